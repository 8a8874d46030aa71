// The print job against a private scheduler: whole runs read back from the
// capture queue (pages, per-page paper and orientation, texts, job names
// the spooler lists), print to file, the job's own copies with and without
// collation, offsets, one job or file per run of equal sort values, the
// page-by-page job, the failures that must be reported and the events a
// page loop dispatches (timers that try to reset or delete the report set,
// the progress dialog's cancel button).
//
// Each page of the test reports shows one word, "P" and the page number,
// at 20 mm, 20 mm of its paper; expected positions are those millimetres
// in points (x 72 / 25.4).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/error_list.h"
#include "engine/command.h"
#include "engine/command_codes.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/registry_settings.h"
#include "engine/report_set.h"
#include "platform/print/framework_printer.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "print/print_dialogs.h"
#include "print/print_job.h"
#include "render/dc.h"
#include "support/command_output.h"
#include "support/list_report.h"
#include "support/pdf_pages.h"
#include "support/sort_report.h"
#include "support/temp_dir.h"
#include "support/widget_printer_suite.h"
#include "support/test_printers.h"

namespace {

namespace fs = std::filesystem;
using namespace qvr::testsupport;

// Serves both as the printer name given to a run and as the key to the scheduler's capture folder,
// so the two must stay the same string.
constexpr const char* kCapture = "qvr_cap_job";
// Points per millimetre: 10 mm come to about 28.35 pt.
constexpr double kPt = 72.0 / 25.4;

// A null message gives an empty string, so a run that reports no error can still be compared or
// streamed into a failure text.
std::string utf8(const char16_t* s) { return s != nullptr ? qvr::utf16ToUtf8(s) : std::string(); }

// A number setting of the run, or nothing when it is not set.
std::optional<int> setting(const CRQrcCMD& settings, int code) {
    int v = 0;
    // A non-zero return is taken as "not set". The optional keeps a setting that is missing apart
    // from one that is set to 0.
    if (settings.GetI(code, &v) != 0) return std::nullopt;
    return v;
}

// One document of a test report set: a page per sort value, on one paper
// (0.01 mm, upright; orientation 2 landscape).
struct DocSpec {
    // The number of values is the number of pages. Equal neighbours form one run when the job is
    // divided, so the order matters as well as the values.
    std::vector<std::string> values;
    // Defaults to A4. Width and height stay those of the upright sheet even with orientation 2:
    // 10000 x 14800 turned prints as a page 148 mm wide and 100 mm high.
    int kind = 9, width = 21000, height = 29700, orientation = 1;
};

// Lays out report: a page per value, the page's word in the header.
void buildReport(CRQrcRPT& report, const std::string& csv, const DocSpec& spec, int firstPage) {
    // firstPage offsets the printed word, so a second document can carry on the numbering of the
    // first.
    const SortPages pages{spec.values, firstPage, spec.kind, spec.width, spec.height, spec.orientation, u"ＭＳ ゴシック"};
    // A fatal assertion returns from this helper alone. A failed build marks the test as failed,
    // but the caller goes on with the report as it is.
    ASSERT_TRUE(buildSortPages(report, csv, pages));
}

// A report set of the documents, pages numbered P1, P2 ... across them.
struct TestSet {
    // Declared first and so destroyed last: the data files of the reports in the set lie in this
    // folder.
    TempDir dir{"qvr_printjob_"};
    CRQrcCMD cmd;
    // Declared after cmd, whose address it is given, so that it is destroyed before it. Held by
    // pointer because one test destroys the set in the middle of a run.
    std::unique_ptr<CRQrcDOCL> set = std::make_unique<CRQrcDOCL>();
    CRQrcCMD settings;

    explicit TestSet(const std::vector<DocSpec>& docs) {
        set->SetCmdReg(&cmd, nullptr);
        set->New();
        // Number of the next document's first page. With three pages and then two, the documents
        // start at 1 and 4, and the words run from P1 to P5.
        int first = 1;
        for (std::size_t i = 0; i < docs.size(); ++i) {
            // The set already has a current report after New, so a report is added for the second
            // and later documents alone. GetCurrent then gives the one just added.
            if (i > 0) {
                EXPECT_EQ(set->AddReport(0), 1);
            }
            buildReport(set->GetCurrent()->GetReport(), dir.path() + "/d" + std::to_string(i) + ".csv", docs[i],
                        first);
            first += static_cast<int>(docs[i].values.size());
        }
        // Runs go without the progress dialog unless a test removes this code again, as the
        // dialog's own test does.
        settings.SetI(RQRC_CMD_PROGRESS, 0);
    }
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
    // Settings hold UTF-16, so the byte string is decoded with the system code page first.
    void printer(const char* name) { settings.SetS(RQRC_CMD_PRINTER, qvr::systemCodePage().decode(name).c_str()); }
    void output(const std::string& file) {
        settings.SetS(RQRC_CMD_OUTPUT_FILE, qvr::systemCodePage().decode(file).c_str());
    }
};

// All pages share one sort value, so a divided run of them is a single run: four pages give one
// part named "[1-4]".
DocSpec pages(int n, const char* value = "A") {
    DocSpec d;
    d.values.assign(static_cast<std::size_t>(n), value);
    return d;
}

// A file that cannot be opened reads as an empty string. A comparison with expected text then
// fails, but an empty file and a missing one look alike here.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class PrintJob : public WidgetPrinterSuite {
protected:
    // The queue is set up once for the suite and shared by its tests, which is why a test that
    // counts jobs clears the captures first.
    static void SetUpTestSuite() { SetUpWidgetSuite("print_job_test", kCapture); }
    void SetUp() override {
        TestPrinterSuite::SetUp();
        // The sink stands in for message boxes: it keeps the text and answers with m_answer as it
        // is at that moment, so a test can change the answer between two runs. The previous sink
        // is kept for TearDown, since this one captures the fixture and must not outlive it.
        m_sink = qvr::setMessageBoxSink([this](const std::u16string& text, const std::u16string&, unsigned) {
            m_asked.push_back(qvr::utf16ToUtf8(text));
            return m_answer;
        });
    }
    void TearDown() override { qvr::setMessageBoxSink(m_sink); }

    // The capture bases of the queue's jobs, in job order, once count are done.
    static std::vector<std::string> waitForJobs(int count) {
        // Looks every 50 ms, up to 600 times, so about 30 seconds at most. On a timeout it returns
        // what it has found; callers therefore assert the number of jobs before they index into
        // the result.
        const std::string dir = s_scheduler->captureDir(kCapture);
        std::vector<int> ids;
        for (int i = 0; i < 600; ++i) {
            // Each round lists the folder afresh, so the ids of the round before must go or they
            // would be counted twice.
            ids.clear();
            // The folder may not exist yet, as clearCaptures removes it whole. With the error code
            // the listing is then empty instead of throwing.
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec)) {
                const std::string name = e.path().filename().string();
                // "job-" and ".done" take nine characters, so a longer name has at least one
                // character for the number. For "job-12.done" atoi starts at the 1 and stops at
                // the dot, giving 12.
                if (name.size() > 9 && name.compare(name.size() - 5, 5, ".done") == 0)
                    ids.push_back(std::atoi(name.c_str() + 4));
            }
            if (static_cast<int>(ids.size()) >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Sorted as numbers, since the folder is listed in no particular order and job 10 would
        // come before job 9 as text.
        std::sort(ids.begin(), ids.end());
        std::vector<std::string> bases;
        for (int id : ids) bases.push_back(dir + "/job-" + std::to_string(id));
        return bases;
    }
    // Removes the folder itself and not just its files, so that its absence after a run can show
    // that no job was captured. The error code lets it pass when there is nothing to remove.
    static void clearCaptures() {
        std::error_code ec;
        fs::remove_all(s_scheduler->captureDir(kCapture), ec);
    }

    qvr::MessageBoxSink m_sink;
    std::vector<std::string> m_asked;
    // No by default: a question a test did not expect is refused, and the run ends without
    // replacing a file.
    int m_answer = qvr::kIdNo;
};

TEST_F(PrintJob, WholeRunReachesTheQueueWithEachPagesPaperAndText) {
    clearCaptures();
    // The second document differs in paper and orientation, so the test shows that both are
    // switched inside one job, page by page.
    DocSpec hagaki = pages(2);
    hagaki.kind = 43;
    hagaki.width = 10000;
    hagaki.height = 14800;
    hagaki.orientation = 2;
    TestSet t({pages(3), hagaki});
    t.printer(kCapture);
    // Far above the five pages there are. The run must cut it to the count instead of refusing it,
    // unlike a first page beyond the count.
    t.settings.SetI(RQRC_CMD_LAST_PAGE, 99);
    CRQrcPRINT job(-1, 1);
    CRQcERR errors;
    // The third argument is 0 here, so no dialog comes up; the dialog tests pass 1. The error text
    // is streamed so that a failure names its cause.
    ASSERT_EQ(job.OnFilePrint(t.set.get(), "Monthly", 0, 0, &t.settings, &errors), 0) << utf8(errors.GetErrorMessage(0));
    EXPECT_EQ(job.GetCount(), 5);
    // The range is written back before the last page is cut to the count.
    EXPECT_EQ(setting(t.settings, RQRC_CMD_FIRST_PAGE), 1);
    EXPECT_EQ(setting(t.settings, RQRC_CMD_LAST_PAGE), 99);

    // The spooler works apart from this process, so a return of 0 does not yet mean that the
    // captured files are there.
    const auto jobs = waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(readFile(jobs[0] + ".title"), "Monthly");
    const auto got = pdfPages(jobs[0] + ".data");
    ASSERT_EQ(got.size(), 5u);
    // A4 portrait (595 x 842 pt) three times, then the postcard turned
    // (148 x 100 mm = 419.5 x 283.5 pt).
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].width, i < 3 ? 595.3 : 419.5, 0.6);
        EXPECT_NEAR(got[i].height, i < 3 ? 841.9 : 283.5, 0.6);
        // Fatal, because the next lines index the first word.
        ASSERT_FALSE(got[i].words.empty());
        EXPECT_EQ(got[i].words[0].text, "P" + std::to_string(i + 1));
        // 20 mm are 56.7 pt. The same value holds on the turned postcard, so the position is
        // measured from the left edge of the page as it is turned.
        EXPECT_NEAR(got[i].words[0].xMin, 20 * kPt, 2);
    }
    // Asks the spooler itself as well as the capture folder: lpstat lists a finished job as the
    // queue's name, a hyphen and a number.
    const std::string completed = commandOutput("lpstat -W completed -o " + std::string(kCapture));
    EXPECT_NE(completed.find(std::string(kCapture) + "-"), std::string::npos) << completed;
}

TEST_F(PrintJob, OwnCopiesRepeatTheRangeOrEachPageAndOffsetsMoveThePage) {
    struct Case {
        const char* what;
        // Offsets are in 0.01 mm: 1000 moves the page by 10 mm, or 28.35 pt, and -500 moves it
        // back by 5 mm, or 14.17 pt.
        int copies, collate, offsetX, offsetY;
        std::vector<std::string> order;
        double x, y;  // the first word's offset from where it stands without offsets, points
    };
    const Case cases[] = {
        {"collated", 3, 1, 0, 0, {"P1", "P2", "P3", "P1", "P2", "P3", "P1", "P2", "P3"}, 0, 0},
        {"each page three times", 3, 0, 0, 0, {"P1", "P1", "P1", "P2", "P2", "P2", "P3", "P3", "P3"}, 0, 0},
        {"one copy, offsets 10 mm and 5 mm", 1, 0, 1000, 500, {"P1", "P2", "P3"}, 10 * kPt, 5 * kPt},
        {"offsets back by 5 mm", 1, 0, -500, -500, {"P1", "P2", "P3"}, -5 * kPt, -5 * kPt},
    };
    // A run without copies or offsets gives the reference. Positions are compared as differences
    // from it, so the font's own metrics cancel out.
    TestSet plain({pages(3)});
    const std::string base = plain.path("plain.pdf");
    plain.output(base);
    CRQrcPRINT reference(-1, 1);
    ASSERT_EQ(reference.OnFilePrint(plain.set.get(), "T", 0, 0, &plain.settings, nullptr), 0);
    const auto ref = pdfPages(base);
    ASSERT_EQ(ref.size(), 3u);
    ASSERT_FALSE(ref[0].words.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new set for each case, because a run writes into its settings (the page range, for
        // one) and would carry that into the next case.
        TestSet t({pages(3)});
        const std::string file = t.path("out.pdf");
        t.output(file);
        // These are the copies the job makes itself by printing pages again, unlike
        // RQRC_CMD_DEVICE_COPIES, which are the printer's.
        t.settings.SetI(RQRC_CMD_JOB_COPIES, c.copies);
        t.settings.SetI(RQRC_CMD_JOB_COLLATE, c.collate);
        t.settings.SetI(RQRC_CMD_OFFSET_X, c.offsetX);
        t.settings.SetI(RQRC_CMD_OFFSET_Y, c.offsetY);
        CRQrcPRINT job(-1, 1);
        ASSERT_EQ(job.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, nullptr), 0);
        // The count includes the repeats: three pages in three copies count as 9.
        EXPECT_EQ(job.GetCount(), static_cast<int>(c.order.size()));
        EXPECT_EQ(pdfFirstWords(file), c.order);
        const auto got = pdfPages(file);
        ASSERT_FALSE(got.empty());
        ASSERT_FALSE(got[0].words.empty());
        EXPECT_NEAR(got[0].words[0].xMin - ref[0].words[0].xMin, c.x, 0.3);
        // y grows downwards, so a positive offset lowers the word on the page.
        EXPECT_NEAR(got[0].words[0].yMin - ref[0].words[0].yMin, c.y, 0.3);
    }
}

TEST_F(PrintJob, SplitGivesOneJobOrOneFilePerRunOfEqualSortValues) {
    clearCaptures();
    DocSpec spec;
    // The last A equals the first two but does not follow them directly, so it starts a run of its
    // own: pages 1-2, 3 and 4.
    spec.values = {"A", "A", "B", "A"};
    {
        TestSet t({spec});
        t.printer(kCapture);
        t.settings.SetI(RQRC_CMD_DIVISION, 1);
        CRQrcPRINT job(-1, 1);
        ASSERT_EQ(job.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, nullptr), 0);
        // One count for the whole call: the pages of all three jobs together.
        EXPECT_EQ(job.GetCount(), 4);
        const auto jobs = waitForJobs(3);
        ASSERT_EQ(jobs.size(), 3u);
        // A run of several pages is named by its first and last page, a run of one page by that
        // page alone. The job order follows the order of the runs.
        const char* names[] = {"T [1-2]", "T [3]", "T [4]"};
        const std::vector<std::vector<std::string>> words = {{"P1", "P2"}, {"P3"}, {"P4"}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(readFile(jobs[i] + ".title"), names[i]);
            EXPECT_EQ(pdfFirstWords(jobs[i] + ".data"), words[i]);
        }
    }
    {
        // To a file: a file per run, and nothing for the printer.
        clearCaptures();
        TestSet t({spec});
        // Printer and file are both set: the file takes the output, and the printer is still the
        // one the pages are laid out for.
        t.printer(kCapture);
        t.output(t.path("out.pdf"));
        t.settings.SetI(RQRC_CMD_DIVISION, 1);
        CRQrcPRINT job(-1, 1);
        ASSERT_EQ(job.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, nullptr), 0);
        // The range goes before the extension, so the parts keep the type of the name asked for.
        EXPECT_EQ(pdfFirstWords(t.path("out [1-2].pdf")), (std::vector<std::string>{"P1", "P2"}));
        EXPECT_EQ(pdfFirstWords(t.path("out [3].pdf")), std::vector<std::string>{"P3"});
        EXPECT_EQ(pdfFirstWords(t.path("out [4].pdf")), std::vector<std::string>{"P4"});
        // The undivided name is used for no part, so nothing may be left under it.
        EXPECT_FALSE(fs::exists(t.path("out.pdf")));
        EXPECT_FALSE(fs::exists(s_scheduler->captureDir(kCapture)));
    }
    {
        // A run whose file cannot be opened is reported with the file.
        TestSet t({spec});
        // The folder "missing" is not created, so opening the first part fails. The message must
        // name that part, with its range, and not the name that was set.
        t.output(t.path("missing/out.pdf"));
        t.settings.SetI(RQRC_CMD_DIVISION, 1);
        CRQrcPRINT job(-1, 1);
        CRQcERR errors;
        EXPECT_EQ(job.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, &errors), -7);
        EXPECT_EQ(errors.GetErrorCode(0), 11012);
        EXPECT_EQ(utf8(errors.GetErrorMessage(0)),
                  "ファイルを開くことができません。\n\n[ファイル名]\n<" + t.path("missing/out [1-2].pdf") + ">");
        EXPECT_EQ(job.GetCount(), 0);
    }
}

TEST_F(PrintJob, BadRangesPrintersAndExistingFilesFailBeforeAnyJob) {
    struct Case {
        const char* what;
        // 0 leaves the setting out. "First beyond the pages" thus sets 10 alone, on a report of
        // four pages.
        int first, last;
        const char* printer;
        int result, message;
    };
    const Case cases[] = {
        {"first above last", 5, 3, nullptr, -2, 11101},
        {"first beyond the pages", 10, 0, nullptr, -2, 11101},
        {"no such printer", 0, 0, "nope", -5, 11102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSet t({pages(4)});
        const std::string file = t.path("out.pdf");
        t.output(file);
        if (c.first) t.settings.SetI(RQRC_CMD_FIRST_PAGE, c.first);
        if (c.last) t.settings.SetI(RQRC_CMD_LAST_PAGE, c.last);
        if (c.printer) t.printer(c.printer);
        CRQrcPRINT job(-1, 1);
        CRQcERR errors;
        // An unknown printer fails the run even though the output goes to a file.
        EXPECT_EQ(job.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, &errors), c.result);
        EXPECT_EQ(errors.GetErrorCode(0), c.message);
        // The check comes before the output is opened: a refused run must not leave an empty file
        // behind.
        EXPECT_FALSE(fs::exists(file));
    }
    // The same failure without an output file, this time with the whole message, which must hold
    // the name as it was given.
    TestSet t({pages(2)});
    CRQcERR errors;
    t.printer("nope");
    CRQrcPRINT job(-1, 1);
    EXPECT_EQ(job.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, &errors), -5);
    EXPECT_EQ(utf8(errors.GetErrorMessage(0)), "プリンタを開くことができません。\n\n[プリンタ名]\n<nope>");

    // An existing output file is replaced only when the user says so.
    for (int answer : {qvr::kIdNo, qvr::kIdYes}) {
        TestSet s({pages(2)});
        const std::string file = s.path("there.pdf");
        std::ofstream(file) << "keep";
        s.output(file);
        m_answer = answer;
        // The fixture lives through both rounds, so the question of the first must be forgotten
        // for the count of one to hold.
        m_asked.clear();
        CRQrcPRINT run(-1, 1);
        // Declining to replace the file gives 1, the same result as a cancelled dialog, and not a
        // negative error code.
        EXPECT_EQ(run.OnFilePrint(s.set.get(), "T", 0, 0, &s.settings, nullptr), answer == qvr::kIdYes ? 0 : 1);
        ASSERT_EQ(m_asked.size(), 1u);
        EXPECT_NE(m_asked[0].find("there.pdf"), std::string::npos);
        // The old content must survive a No, so the file may not be opened for writing before the
        // answer is in.
        if (answer == qvr::kIdNo) EXPECT_EQ(readFile(file), "keep");
        else EXPECT_EQ(pdfFirstWords(file), (std::vector<std::string>{"P1", "P2"}));
    }
}

TEST_F(PrintJob, EventsDuringThePageLoopCannotPullTheReportSetAway) {
    {
        // A timer that resets the set on the second page: refused, every
        // page is printed.
        TestSet t({pages(4)});
        const std::string file = t.path("out.pdf");
        t.output(file);
        int fired = 0, refused = 0;
        QTimer timer;
        // An interval of 0 makes the timer due whenever events are dispatched, so it fires inside
        // the page loop without any waiting.
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++fired;
            // Both calls return 0 while the run holds the set. A tick counts as refused when
            // neither got through.
            if (t.set->New() == 0 && t.set->Create(nullptr) == 0) ++refused;
        });
        timer.start();
        CRQrcPRINT job(-1, 1);
        EXPECT_EQ(job.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, nullptr), 0);
        timer.stop();
        // Without this check the next one would also pass for a loop that dispatches no events, as
        // 0 equals 0.
        EXPECT_GT(fired, 0);
        EXPECT_EQ(refused, fired);
        EXPECT_EQ(pdfFirstWords(file), (std::vector<std::string>{"P1", "P2", "P3", "P4"}));
        // The hold must end with the run, or the set could not be used again; New now returns 1
        // where it returned 0 during the run.
        EXPECT_EQ(t.set->IsHeld(), 0);
        EXPECT_EQ(t.set->New(), 1);
    }
    // Both ways of running are tried, undivided and divided, since each must notice that the set
    // is gone.
    for (int split : {0, 1}) {
        // A timer that destroys the set: the run stops, its job is dropped.
        SCOPED_TRACE(split);
        TestSet t({pages(4)});
        const std::string file = t.path("out.pdf");
        t.output(file);
        t.settings.SetI(RQRC_CMD_DIVISION, split);
        // This test runs no event loop of its own, so the shot goes off when the job dispatches
        // events and the set dies under the running loop.
        QTimer::singleShot(0, [&] { t.set.reset(); });
        CRQrcPRINT job(-1, 1);
        // Taken beforehand because t.set is empty once the timer has fired. The job must find out
        // by itself that this pointer no longer leads to a set.
        CRQrcDOCL* set = t.set.get();
        EXPECT_EQ(job.OnFilePrint(set, "T", 0, 0, &t.settings, nullptr), -1);
        EXPECT_EQ(t.set, nullptr);
        EXPECT_FALSE(fs::exists(file));
        // Four equal sort values make one run, so this is the name the divided output would have
        // had.
        EXPECT_FALSE(fs::exists(t.path("out [1-4].pdf")));
    }
}

TEST_F(PrintJob, ProgressDialogShowsTheRunAndItsCancelStopsIt) {
    TestSet t({pages(4)});
    const std::string file = t.path("out.pdf");
    t.output(file);
    // Takes out the 0 that TestSet puts in; without the code the run shows its progress dialog.
    t.settings.DeleteCode(RQRC_CMD_PROGRESS);
    QWidget owner;
    // Disabled beforehand, so that finding it enabled at the end proves that the run did it.
    owner.setEnabled(false);
    CRQrcPRINT job(-1, 1);
    job.SetOwner(&owner);
    CRQrdPROGRESS& progress = job.Progress();
    std::vector<std::string> seen;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The controls carry their dialog numbers as object names. A label is tried first, then a
        // line edit; a number that is neither gives an empty text.
        auto text = [&](int id) {
            QDialog* w = progress.Window();
            if (auto* l = w->findChild<QLabel*>(QString::number(id))) return l->text().toStdString();
            if (auto* e = w->findChild<QLineEdit*>(QString::number(id))) return e->text().toStdString();
            return std::string();
        };
        // Waits for the first tick at which the dialog is up and its page line is filled.
        // IsCreated is asked before Window is used, and a filled "seen" keeps later ticks from
        // reading or clicking again.
        if (!progress.IsCreated() || !progress.Window()->isVisible() || !seen.empty() || text(10006).empty())
            return;
        seen = {progress.Window()->windowTitle().toStdString(), text(10004), text(10005), text(10009), text(10007),
                text(10008), text(10006)};
        // Optional: when the variable names a folder, a picture of the dialog is saved there. It
        // has no part in the result.
        const std::string shots = std::getenv("QVR_UI_SHOTS") ? std::getenv("QVR_UI_SHOTS") : "";
        if (!shots.empty()) progress.Window()->grab().save(QString::fromStdString(shots + "/print_progress.png"));
        // Clicks the cancel button from inside the page loop, as a user would. The texts have to
        // be read before this, while page 1 is still the current one.
        progress.Window()->findChild<QPushButton*>("2")->click();
    });
    timer.start();
    EXPECT_EQ(job.OnFilePrint(t.set.get(), "Monthly", 0, 0, &t.settings, nullptr), 1);
    timer.stop();
    // Fatal, since the lines below index into it; it stays empty if the timer never saw a filled
    // dialog.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0], "印刷中");
    EXPECT_EQ(seen[1], "Monthly");
    // The test names no printer, so this is the default one the run falls back to.
    EXPECT_EQ(seen[2], "QVR_Trays");
    EXPECT_EQ(seen[3], file);
    EXPECT_EQ(seen[4], "開始ﾍﾟｰｼﾞ: 1");
    EXPECT_EQ(seen[5], "終了ﾍﾟｰｼﾞ: 4");
    EXPECT_EQ(seen[6], "1 ﾍﾟｰｼﾞの印刷中");
    // Cancel takes effect after the page being printed: the job is dropped.
    EXPECT_EQ(job.GetCount(), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(owner.isEnabled());
    // The run does not hide the dialog itself, and the cancel flag can still be read afterwards.
    EXPECT_TRUE(progress.Window()->isVisible());
    EXPECT_EQ(progress.CancelFlag(), 1);
}

TEST_F(PrintJob, PageByPageJob) {
    TestSet t({pages(3)});
    CRQrcPRINT job(-1, 1);
    // No job is open yet. The same -4 comes back after PrintEnd, further down.
    EXPECT_EQ(job.PrintPage(1), -4);
    EXPECT_EQ(job.PrintStart(nullptr, &t.settings, nullptr, nullptr, nullptr), -1);
    const std::string first = t.path("first.pdf"), second = t.path("second.pdf");
    ASSERT_EQ(job.PrintStart(t.set.get(), &t.settings, "Doc", kCapture, first.c_str()), 0);
    EXPECT_EQ(job.PrintPage(1), 0);
    // A second start drops the first job.
    ASSERT_EQ(job.PrintStart(t.set.get(), &t.settings, nullptr, "", second.c_str()), 0);
    // Page numbers start at 1, so 0 and 4 are both outside a report of three pages. The refusal
    // leaves the job open: the two pages after it print.
    EXPECT_EQ(job.PrintPage(0), -2);
    EXPECT_EQ(job.PrintPage(4), -2);
    // Pages come out in the order of the calls, here 3 before 2, and not in report order.
    EXPECT_EQ(job.PrintPage(3), 0);
    EXPECT_EQ(job.PrintPage(2), 0);
    EXPECT_EQ(utf8(job.GetJob()->docName.GetS()), "無題");
    EXPECT_EQ(t.set->New(), 0);  // held while the job is open
    // Ends the job and keeps its output; the checks below show the file written, the job gone and
    // its device record emptied.
    EXPECT_EQ(job.PrintEnd(1), 0);
    EXPECT_EQ(job.GetJob(), nullptr);
    EXPECT_EQ(job.Record().hDevMode, nullptr);
    // The first job had printed a page, yet dropping it leaves no file.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(pdfFirstWords(second), (std::vector<std::string>{"P3", "P2"}));
    EXPECT_EQ(job.PrintPage(1), -4);
    // A set that is not created.
    CRQrcDOCL empty;
    EXPECT_EQ(job.PrintStart(&empty, &t.settings, nullptr, nullptr, nullptr), -3);
}

TEST_F(PrintJob, AFileHoldsThePrintersCopiesAndIsAnOrdinaryFile) {
    struct Case {
        const char* what;
        // With a file there is no printer to make the copies, so the run writes the repeated pages
        // into it. On a queue the count is handed to the spooler and the data holds each page
        // once.
        int copies, collate, split;
        std::vector<std::vector<std::string>> files;  // out.pdf, or out [1-2].pdf and out [3].pdf
    };
    const Case cases[] = {
        {"collated", 2, 1, 0, {{"P1", "P2", "P3", "P1", "P2", "P3"}}},
        {"not collated", 2, 0, 0, {{"P1", "P1", "P2", "P2", "P3", "P3"}}},
        {"split, collated", 2, 1, 1, {{"P1", "P2", "P1", "P2"}, {"P3", "P3"}}},
        {"split, not collated", 3, 0, 1, {{"P1", "P1", "P1", "P2", "P2", "P2"}, {"P3", "P3", "P3"}}},
    };
    DocSpec spec;
    spec.values = {"A", "A", "B"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSet t({spec});
        t.output(t.path("out.pdf"));
        t.settings.SetI(RQRC_CMD_DEVICE_COPIES, c.copies);
        t.settings.SetI(RQRC_CMD_DEVICE_COLLATE, c.collate);
        t.settings.SetI(RQRC_CMD_DIVISION, c.split);
        CRQrcPRINT job(-1, 1);
        ASSERT_EQ(job.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, nullptr), 0);
        if (c.split) {
            EXPECT_EQ(pdfFirstWords(t.path("out [1-2].pdf")), c.files[0]);
            EXPECT_EQ(pdfFirstWords(t.path("out [3].pdf")), c.files[1]);
        } else {
            EXPECT_EQ(pdfFirstWords(t.path("out.pdf")), c.files[0]);
        }
    }
    // Made with the user's file mode mask, also where it replaces a file.
    for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        // The mask belongs to the whole process, so the old one is kept and put back before the
        // fatal check below can leave the test.
        const mode_t old = ::umask(mask);
        TestSet t({pages(1)});
        const std::string file = t.path("out.pdf");
        t.output(file);
        CRQrcPRINT job(-1, 1);
        EXPECT_EQ(job.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, nullptr), 0);
        // The second run finds the file of the first and asks, so the answer must now be Yes.
        m_answer = qvr::kIdYes;
        CRQrcPRINT again(-1, 1);
        ::chmod(file.c_str(), 0600);
        // The file was set to 0600 just before. The mode expected below shows that the replaced
        // file's own mode is not taken over.
        EXPECT_EQ(again.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, nullptr), 0);
        ::umask(old);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // With mask 022 this is 0644, with 027 it is 0640.
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        EXPECT_EQ(pdfFirstWords(file), std::vector<std::string>{"P1"});
    }
}

TEST_F(PrintJob, FrameworkDialogShowsAndKeepsThePrintersCopiesAndChoosesTheApplicationPrinter) {
    clearCaptures();
    TestSet t({pages(2)});
    t.settings.SetI(RQRC_CMD_DEVICE_COPIES, 3);
    t.settings.SetI(RQRC_CMD_DEVICE_COLLATE, 1);
    int shownCopies = 0;
    bool shownCollate = false;
    // The first hook gets the dialog in place of the user, the second would supply the file name
    // and is left empty, since nothing is printed to a file. The call returns the hooks that were
    // set before.
    const auto previous = CRQrcPRINT::sSetDialogHooks({[&](RQrdPrinterDialog& d) {
                                                           // Fills the controls from the settings, so the
                                                           // values can be read from here on.
                                                           d.OnInitDialog();
                                                           shownCopies = d.findChild<QSpinBox*>("1154")->value();
                                                           shownCollate = d.findChild<QCheckBox*>("1041")->isChecked();
                                                           auto* printers = d.findChild<QComboBox*>("1139");
                                                           const int i = printers->findText(kCapture);
                                                           printers->setCurrentIndex(i);
                                                           // Setting the index from code does not emit
                                                           // activated, which Qt sends for a choice by the
                                                           // user, so it is emitted by hand for the dialog to
                                                           // take up the new printer.
                                                           emit printers->activated(i);
                                                           d.OnOK();
                                                           return kRqrdIdOk;
                                                       },
                                                       {}});
    CRQrcPRINT job(-1, 1);
    const int result = job.OnFilePrint(t.set.get(), "Copies", 1, 0, &t.settings, nullptr);
    // Put back before the first fatal check, because the hook refers to local variables of this
    // test.
    CRQrcPRINT::sSetDialogHooks(previous);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(shownCopies, 3);
    EXPECT_TRUE(shownCollate);
    // Changing the printer in the dialog must not reset the copies that came with the run.
    EXPECT_EQ(setting(t.settings, RQRC_CMD_DEVICE_COPIES), 3);
    EXPECT_EQ(setting(t.settings, RQRC_CMD_DEVICE_COLLATE), 1);
    const auto jobs = waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(readFile(jobs[0] + ".title"), "Copies");
    // The spooler gets the number 3 while the data holds the two pages once: the copies are left
    // to the printer.
    EXPECT_EQ(readFile(jobs[0] + ".copies"), "3");
    EXPECT_EQ(pdfFirstWords(jobs[0] + ".data"), (std::vector<std::string>{"P1", "P2"}));
    // The chosen printer is the application printer now.
    std::string device, port;
    ASSERT_EQ(RQrcPrinterStatics::sGetDevicePort(RQrcGetDevNames(), device, port), 1);
    EXPECT_EQ(device, kCapture);
    qvr::HGlobal mode = nullptr, names = nullptr;
    // Asks the application for its defaults as well, so that the choice is seen to reach them and
    // not just the global names above. The two handles belong to the caller and are freed below.
    ASSERT_TRUE(qvr::appGetPrinterDeviceDefaults(&mode, &names));
    ASSERT_EQ(RQrcPrinterStatics::sGetDevicePort(names, device, port), 1);
    EXPECT_EQ(device, kCapture);
    qvr::GlobalFree(mode);
    qvr::GlobalFree(names);
    // The application printer is global to the process. Without this reset later tests would start
    // with the capture queue chosen here.
    qvr::testing::appPrinterReset();
    RQrcSetDevMode(nullptr);
    RQrcSetDevNames(nullptr);
}

TEST_F(PrintJob, DeviceCopiesOfOneRunStayInThatRun) {
    TestSet t({pages(1)});
    t.output(t.path("a.pdf"));
    t.settings.SetI(RQRC_CMD_DEVICE_COPIES, 3);
    // The tray is set along with the copies because both end up in the device mode, the structure
    // that must not leak out of the run.
    t.settings.SetS(RQRC_CMD_TRAY, u"Upper Tray");
    CRQrcPRINT job(-1, 1);
    ASSERT_EQ(job.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, nullptr), 0);
    EXPECT_EQ(job.Record().hDevMode, nullptr);  // the run's handles are gone
    qvr::HGlobal mode = nullptr, names = nullptr;
    // Reads the application's defaults after the run. If the run had changed them in place, the
    // next one would start with three copies from the upper tray.
    ASSERT_TRUE(qvr::appGetPrinterDeviceDefaults(&mode, &names));
    const auto* dm = static_cast<const DEVMODE*>(qvr::GlobalLock(mode));
    EXPECT_NE(dm->dmCopies, 3);
    EXPECT_NE(dm->dmDefaultSource, DMBIN_UPPER);
    qvr::GlobalUnlock(mode);
    qvr::GlobalFree(mode);
    qvr::GlobalFree(names);
}

TEST_F(PrintJob, DialogPathsTakeTheirRangeAndPrintToFile) {
    // The dialogs are driven as the user would: controls set, then OK.
    struct Case {
        const char* what;
        int dialogKind;
        bool list;  // the printer list 0xF0034
        // The two dialogs number their controls differently, so each case brings its own ids. The
        // cancelled cases leave them at 0, as no control is looked up.
        int pagesId, firstId, lastId, fileId;
        // The answer is what the dialog returns, the result what OnFilePrint makes of it: Cancel
        // turns into 1.
        int answer, result;
        std::vector<std::string> words;
        int rangeKind;
    };
    const Case cases[] = {
        {"the system's dialog, pages 2-3 to a file", 2, false, CRQrdPRNDLG::kIdPages, CRQrdPRNDLG::kIdFirst,
         CRQrdPRNDLG::kIdLast, CRQrdPRNDLG::kIdPrintToFile, kRqrdIdOk, 0, {"P2", "P3"}, 2},
        {"the framework path's dialog, pages 2-3 to a file", 1, false, CRQrdPRN::kIdPages, CRQrdPRN::kIdFrom,
         CRQrdPRN::kIdTo, CRQrdPRN::kIdPrintToFile, kRqrdIdOk, 0, {"P2", "P3"}, 2},
        {"cancelled", 2, false, 0, 0, 0, 0, kRqrdIdCancel, 1, {}, -1},
        {"the printer list, cancelled", 1, true, 0, 0, 0, 0, kRqrdIdCancel, 1, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSet t({pages(4)});
        const std::string file = t.path("chosen.pdf");
        if (c.list) t.settings.SetS(RQRC_CMD_PRINTER_LIST, u"QVR_Trays,qvr_raw");
        int shown = 0;
        const auto previous = CRQrcPRINT::sSetDialogHooks(
            {[&](RQrdPrinterDialog& d) {
                 ++shown;
                 d.OnInitDialog();
                 // Leaves before any control is touched, but after the dialog has filled itself
                 // in.
                 if (c.answer != kRqrdIdOk) return c.answer;
                 d.findChild<QRadioButton*>(QString::number(c.pagesId))->setChecked(true);
                 d.findChild<QLineEdit*>(QString::number(c.firstId))->setText("2");
                 d.findChild<QLineEdit*>(QString::number(c.lastId))->setText("3");
                 d.findChild<QCheckBox*>(QString::number(c.fileId))->setChecked(true);
                 d.OnOK();
                 // The dialog's own result is passed on, so input that OnOK does not accept shows
                 // up as a cancelled run.
                 return d.result() == QDialog::Accepted ? kRqrdIdOk : kRqrdIdCancel;
             },
             [&](QWidget*, std::string* path) {
                 *path = file;
                 return true;
             }});
        CRQrcPRINT job(0, c.dialogKind);
        EXPECT_EQ(job.OnFilePrint(t.set.get(), "T", 1, 1, &t.settings, nullptr), c.result);
        CRQrcPRINT::sSetDialogHooks(previous);
        // Exactly one dialog per run, whichever kind was asked for.
        EXPECT_EQ(shown, 1);
        if (c.result != 0) {
            EXPECT_FALSE(fs::exists(file));
            continue;
        }
        EXPECT_EQ(pdfFirstWords(file), c.words);
        // The choice made in the dialog is written back to the settings, which did not have these
        // codes before the run.
        EXPECT_EQ(setting(t.settings, RQRC_CMD_RANGE_KIND), c.rangeKind);
        EXPECT_EQ(setting(t.settings, RQRC_CMD_FIRST_PAGE), 2);
    }
}

TEST_F(PrintJob, ImageAutoSaveRunsFirstAndStopsTheRunOnlyWhenItsOptionSaysSo) {
    struct Case {
        // With 0x10 a failed save ends the run with -1 and message 11103. With 0 the same failure
        // is passed over: the run returns 0 and the error list stays empty.
        int option, saveResult, result, message;
        bool printed;
    };
    const Case cases[] = {
        {0x10, -1, -1, 11103, false},
        {0, -1, 0, 0, true},
        {0x10, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + c.saveResult);
        TestSet t({pages(2)});
        CRQrcREG registry;
        registry.ImageAutoSaveOption() = c.option;
        // Called again to give the set a registry; TestSet passes none.
        t.set->SetCmdReg(&t.cmd, &registry);
        const std::string file = t.path("out.pdf");
        t.output(file);
        std::string device, startTime;
        // The hooks replace the saving itself: the first answers 1 for the set, the second notes
        // what it is given and returns the result the case asks for.
        CRQrcPRINT::sSetImageAutoSave({[](CRQrcDOCL&) { return 1; },
                                       [&](CRQrcDOCL&, const char16_t* start, const char* name) {
                                           startTime = utf8(start);
                                           device = name;
                                           return c.saveResult;
                                       }});
        CRQrcPRINT job(-1, 1);
        CRQcERR errors;
        EXPECT_EQ(job.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, &errors), c.result);
        // Taken out inside the loop, because the hooks refer to this round's variables and the
        // next test needs the real saving.
        CRQrcPRINT::sSetImageAutoSave({});
        EXPECT_EQ(errors.GetErrorCode(0), c.message);
        EXPECT_EQ(device, "QVR_Trays");
        // The save gets the very start time the job keeps, so both name the same moment. The two
        // slashes on the next line show that it holds a date.
        EXPECT_EQ(startTime, utf8(job.GetStartTime().GetS()));
        EXPECT_EQ(std::count(startTime.begin(), startTime.end(), '/'), 2) << startTime;
        // Where the save stops the run, no output may exist: the save comes first.
        EXPECT_EQ(fs::exists(file), c.printed);
    }
}

TEST_F(PrintJob, ImageAutoSaveWritesThePackageOfTheRunIntoItsFolder) {
    TestSet t({pages(2)});
    TempDir folder("qvr_auto_save_");
    CRQrcREG registry;
    // No hooks here: the registry turns the saving on and names the folder, so the package is
    // really written.
    registry.ImageAutoSave() = 1;
    ASSERT_EQ(registry.Set(9, folder.path().c_str()), 0);
    t.set->SetCmdReg(&t.cmd, &registry);
    const std::string file = t.path("out.pdf");
    t.output(file);
    CRQrcPRINT job(-1, 1);
    CRQcERR errors;
    EXPECT_EQ(job.OnFilePrint(t.set.get(), "T", 0, 0, &t.settings, &errors), 0);
    EXPECT_EQ(errors.GetCount(), 0);
    EXPECT_TRUE(fs::exists(file));
    std::vector<std::string> saved;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        saved.push_back(entry.path().filename().string());
    // One package for the run, although the report has two pages.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].substr(saved[0].size() - 4), ".qvd");
    std::ifstream in(folder.path() + "/" + saved[0], std::ios::binary);
    // Eight bytes without a terminating zero, the last one a space, so the string below is built
    // with an explicit length.
    char magic[8] = {};
    in.read(magic, sizeof magic);
    EXPECT_EQ(std::string(magic, sizeof magic), "QVR_IMG ");
}

TEST_F(PrintJob, ProbePrintsAReportFileWithoutDialogs) {
    TempDir dir("qvr_probe_print_");
    const std::string csv = dir.path() + "/rows.csv";
    CRQrcDOC document(nullptr, nullptr);
    buildReport(document.GetReport(), csv, pages(3), 1);
    const std::string qvd = dir.path() + "/report.qvd";
    // The tool is a process of its own, so the report has to reach it as a file.
    ASSERT_EQ(document.Save(qvd.c_str()), 1);
    const std::string out = dir.path() + "/out.pdf";
    const std::string probe = std::string(QVR_TOOLS_DIR) + "/qvrprobe print '" + qvd + "'";
    int status = 0;
    // The error stream is dropped because the output is compared as a whole; a stray warning would
    // break the match.
    const std::string text = commandOutput(probe + " --out '" + out + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text, "result: 0\npages: 3\n");
    EXPECT_EQ(pdfFirstWords(out), (std::vector<std::string>{"P1", "P2", "P3"}));
    // The file is there now: never replaced.
    commandOutput(probe + " --out '" + out + "' 2>&1", &status);
    // The tool has nobody to ask, so an existing file must make it fail instead of waiting for an
    // answer.
    EXPECT_NE(status, 0);
    // A command file's range and the named queue.
    clearCaptures();
    const std::string cmd = dir.path() + "/run.txt";
    // The last two fields are the range, pages 2 to 3, and the captured job must hold just these.
    std::ofstream(cmd) << "PrintOut,,2,3\n";
    const std::string queued = commandOutput(probe + " --printer " + kCapture + " --cmd '" + cmd + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << queued;
    const auto jobs = waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(pdfFirstWords(jobs[0] + ".data"), (std::vector<std::string>{"P2", "P3"}));
    // Titled as the viewer titles a report: the file's name.
    EXPECT_EQ(readFile(jobs[0] + ".title"), "report");
}

// A command file's data replaces the report's own for every tool that
// opens a report with run settings: the report names a data file that is
// gone, the command file (UTF-16 with a byte-order mark) names another.
TEST_F(PrintJob, CommandFileDataReachesPrintPackageAndDump)
{
    TempDir dir("qvr_probe_cmd_");
    CRQrcDOCL built;
    ASSERT_TRUE(makeListReport(built, dir.path()));
    const std::string report = dir.path() + "/list.qvd";
    ASSERT_EQ(built.GetCurrent()->Save(report.c_str()), 1);
    // With the report's own data gone, rows can come from the command file's data alone. remove
    // returns true if the file was there, which also proves the name is right.
    ASSERT_TRUE(fs::remove(dir.path() + "/rows.csv"));
    std::string rows = "all,grp,id,name,qty,price,note\n";
    // r / 40 puts rows 0 to 39 in group G0 and 40 to 49 in G1. That makes two pages, which start
    // with S0 and S40.
    for (int r = 0; r < 50; ++r)
        rows += "x,G" + std::to_string(r / 40) + ",S" + std::to_string(r) + ",n,1,2,3\n";
    const std::string data = dir.file("other.csv", rows);
    std::string cmd = "\xFF\xFE";
    // Each unit is written low byte first, to match the FF FE mark in front.
    for (char16_t c : qvr::utf8ToUtf16("SetDataText,rows," + data + ",,,2\r\n"))
        cmd += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    const std::string commands = dir.file("run.txt", cmd);
    const std::string run = std::string(QVR_TOOLS_DIR) + "/qvrprobe ";
    // Puts a space before the argument and single quotes around it, so the pieces of a command can
    // be joined directly.
    const auto quoted = [](const std::string& s) { return " '" + s + "'"; };
    // The oracles beside the tests of the other folders.
    const fs::path tests = fs::path(QVR_TEST_FIXTURES).parent_path().parent_path();
    const auto oracle = [&](const char* script, const std::string& args, int* status) {
        return commandOutput(std::string(QVR_PYTHON) + quoted((tests / script).string()) + args + " 2>&1", status);
    };
    const std::string withCmd = " --cmd" + quoted(commands) + " 2>/dev/null";
    int status = 0;

    const std::string pdf = dir.path() + "/out.pdf";
    EXPECT_EQ(commandOutput(run + "print" + quoted(report) + " --out" + quoted(pdf) + withCmd, &status),
              "result: 0\npages: 2\n");
    EXPECT_EQ(status, 0);
    const std::string info = commandOutput("pdfinfo" + quoted(pdf) + " 2>&1");
    const std::size_t pagesAt = info.find("Pages:");
    ASSERT_NE(pagesAt, std::string::npos) << info;
    // "Pages:" is six characters long; atoi skips the blanks after it and reads the number.
    EXPECT_EQ(std::atoi(info.c_str() + pagesAt + 6), 2) << info;
    EXPECT_EQ(pdfFirstWords(pdf), (std::vector<std::string>{"S0", "S40"}));

    const std::string package = dir.path() + "/pkg.qvd";
    EXPECT_EQ(commandOutput(run + "package save" + quoted(report) + quoted(package) + withCmd, &status), "pages 2\n");
    EXPECT_EQ(status, 0);
    const std::string entries = dir.path() + "/entries";
    // Created beforehand for the reader script, which unpacks the package's entries into it.
    fs::create_directory(entries);
    const std::string listing = oracle("core/fpi_reader.py", quoted(package) + quoted(entries), &status);
    ASSERT_EQ(status, 0) << listing;
    std::string stored;  // the UTF-16 entries: the data and the script
    for (const auto& e : fs::directory_iterator(entries)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Keeps the entries that start with the UTF-16 mark and skips the others, such as binary
        // ones.
        if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0)
            continue;
        std::u16string text;
        // Starts behind the two mark bytes and leaves out an odd byte at the end. The casts to
        // unsigned char matter: a negative char would spread its sign over the high byte.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8);
        stored += qvr::utf16ToUtf8(text);
    }
    // S49 is the last row, so finding it shows that the data was stored to its end.
    EXPECT_NE(stored.find("S49"), std::string::npos) << stored;
    EXPECT_NE(stored.find("SetData,"), std::string::npos) << stored;

    const std::string xml = dir.path() + "/dump.xml";
    commandOutput(run + "dump" + quoted(report) + quoted(xml) + withCmd, &status);
    EXPECT_EQ(status, 0);
    const std::string pages = oracle("engine/page_dump.py", quoted(xml), nullptr);
    // The line break belongs to the search, so that a longer text beginning the same way does not
    // count.
    EXPECT_NE(pages.find("TEXT S49\n"), std::string::npos) << pages;
    EXPECT_EQ(pages.find("TEXT R0\n"), std::string::npos) << pages;
}

}  // namespace
