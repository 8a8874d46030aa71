// Sort print against a private scheduler: one job per sort-table row
// named after its pages (the jobs read back from a capture queue and the
// spooler's list of completed jobs), the marks and error texts of failing
// rows, a cancel, FAX rows through the recording FAX control and through the
// HylaFAX control with a stand-in sendfax, and the result dialog showing
// the marks. With QVR_DIALOG_PNG_DIR set, the result dialog is saved as a
// picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/command.h"
#include "engine/registry_settings.h"
#include "engine/report_set.h"
#include "engine/sort_list.h"
#include "platform/fax/fax_control.h"
#include "platform/fax/hylafax_control.h"
#include "platform/text/codepage.h"
#include "print/print_job.h"
#include "print/sort_dialogs.h"
#include "print/sort_rows.h"
#include "support/command_output.h"
#include "support/pdf_pages.h"
#include "support/sendfax_standin.h"
#include "support/sort_list_file.h"
#include "support/sort_report.h"
#include "support/temp_dir.h"
#include "support/widget_printer_suite.h"

namespace {

namespace fs = std::filesystem;
using namespace qvr::testsupport;
using qvr::fax::FaxRecord;
using qvr::fax::FaxValue;

constexpr const char* kCapture = "qvr_cap_sort";

std::string utf8(const char16_t* s) { return s != nullptr ? qvr::utf16ToUtf8(s) : std::string(); }
std::u16string u16(const std::string& s) { return qvr::utf8ToUtf16(s); }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A report set of pages with these sort values and settings of its own.
struct SortSet {
    TempDir dir{"qvr_sortprint_"};
    CRQrcCMD cmd;
    CRQrcDOCL set;
    CRQrcCMD settings;

    explicit SortSet(const std::vector<std::string>& values)
    {
        set.SetCmdReg(&cmd, nullptr);
        EXPECT_TRUE(makeSortReport(set, dir.path(), values));
    }
    CRQcTBL& table() { return set.GetSortInfo(); }
    // A hand-made table row: key, method, printer, first and last page.
    int addRow(const char* key, const char* method, const char* printer, const char* first, const char* last)
    {
        CRQcTBL& t = table();
        if (t.GetCount() == 0) {
            t.Create(kSortColumns);
            t.AddRow();
        }
        t.AddRow();
        const int row = t.GetCount() - 1;
        const std::pair<int, const char*> cells[] = {{kSortKey, key},          {kSortMethod, method},
                                                     {kSortPrinter, printer},  {kSortFirstPage, first},
                                                     {kSortLastPage, last}};
        for (const auto& [column, text] : cells)
            t.SetText(column, row, u16(text).c_str());
        return row;
    }
    void set_(int row, int column, const char* text) { table().SetText(column, row, u16(text).c_str()); }
    std::string mark(int row) { return utf8(table().GetText(kSortResult, row)); }
    std::string error(int row) { return utf8(table().GetText(kSortError, row)); }
    // during: called with the job before the run starts.
    int run(const CRQcVAR* rows = nullptr, int* count = nullptr, const std::function<void(CRQrcPRINT&)>& during = {})
    {
        CRQrcPRINT job(-1, 2);
        job.SetDrawFlags(4);
        if (during)
            during(job);
        const int result = job.SortPrint(&set, &settings, "T", &table(), rows);
        if (count != nullptr)
            *count = job.GetCount();
        return result;
    }
};

class SortPrint : public WidgetPrinterSuite {
protected:
    static void SetUpTestSuite() { SetUpWidgetSuite("sort_print_test", kCapture); }
    void SetUp() override
    {
        TestPrinterSuite::SetUp();
        std::error_code ec;
        fs::remove_all(s_scheduler->captureDir(kCapture), ec);
        m_record = std::make_shared<FaxRecord>();
        m_record->SetAnswer(qvr::fax::kDispGetPrinterName, FaxValue::String(kCapture));
        m_factory = qvr::fax::setFaxControlFactory(
            [r = m_record] { return std::make_unique<qvr::fax::RecordingFaxControl>(r); });
    }
    void TearDown() override { qvr::fax::setFaxControlFactory(m_factory); }

    // The capture bases of the queue's jobs in job order, once count are
    // done.
    static std::vector<std::string> waitForJobs(std::size_t count)
    {
        const std::string dir = s_scheduler->captureDir(kCapture);
        std::vector<int> ids;
        for (int i = 0; i < 600 && ids.size() < count; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ids.clear();
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec)) {
                const std::string name = e.path().filename().string();
                if (name.size() > 9 && name.compare(name.size() - 5, 5, ".done") == 0)
                    ids.push_back(std::atoi(name.c_str() + 4));
            }
        }
        std::sort(ids.begin(), ids.end());
        std::vector<std::string> bases;
        for (int id : ids)
            bases.push_back(dir + "/job-" + std::to_string(id));
        return bases;
    }
    static std::vector<std::string> titles(const std::vector<std::string>& jobs)
    {
        std::vector<std::string> out;
        for (const std::string& job : jobs)
            out.push_back(readFile(job + ".title"));
        return out;
    }
    // The jobs of the queue the spooler lists as completed.
    static int completedJobs()
    {
        std::istringstream lines(commandOutput("lpstat -W completed -o " + std::string(kCapture)));
        int n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line.rfind(std::string(kCapture) + "-", 0) == 0 ? 1 : 0;
        return n;
    }

    std::shared_ptr<FaxRecord> m_record;
    qvr::fax::FaxControlFactory m_factory;
};

TEST_F(SortPrint, EachRunOfASortListIsOneJobNamedAfterItsPages)
{
    SortSet s({"A", "A", "B", "A"});
    const std::string list = s.dir.path() + "/list.csv";
    ASSERT_TRUE(writeSortList(list, {{"方法", "キー", "P出力先"}, {"PRN", "A", kCapture}, {"prn", "B", kCapture}},
                              "cp932"));
    ASSERT_EQ(s.set.CreateSortInfo(list.c_str()), 1);
    ASSERT_EQ(s.table().GetCount(), 4);
    const int before = completedJobs();
    int count = 0;
    EXPECT_EQ(s.run(nullptr, &count), 0);
    EXPECT_EQ(count, 3);
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(s.mark(row), "○") << row;
        EXPECT_EQ(s.error(row), "") << row;
    }
    const auto jobs = waitForJobs(3);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(titles(jobs), (std::vector<std::string>{"T [1-2]", "T [3]", "T [4]"}));
    const std::vector<std::vector<std::string>> words = {{"P1", "P2"}, {"P3"}, {"P4"}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pdfFirstWords(jobs[i] + ".data"), words[i]) << i;
    for (int i = 0; i < 100 && completedJobs() < before + 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(completedJobs(), before + 3);
}

TEST_F(SortPrint, FailingRowsAreMarkedTheOthersGoOnAndTheResultShowsIt)
{
    SortSet s({"A", "B", "C", "D"});
    const int missing = s.addRow("k", "PRN", "qvr_no_such_printer", "1", "1");
    const int pastEnd = s.addRow("k", "PRN", kCapture, "3", "6");
    const int badPages = s.addRow("k", "PRN", kCapture, "2", "1");
    const int unknown = s.addRow("k", "FAXX", kCapture, "1", "1");
    const int none = s.addRow("k", "NON", "", "1", "1");
    const int noRecord = s.addRow("", "PRN", kCapture, "1", "1");
    const int printed = s.addRow("k", "PRN", kCapture, "2", "3");
    // Marks of an earlier run go.
    for (int row : {none, noRecord}) {
        s.set_(row, kSortResult, "○");
        s.set_(row, kSortError, "old");
    }
    int count = 0;
    const int result = s.run(nullptr, &count);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(utf8(RQrdSortSummary(result, count)), "仕分印刷中にエラーが発生しました。");
    struct Expect {
        int row;
        const char* mark;
        const char* error;
    };
    const Expect expected[] = {
        {missing, "×", "出力デバイスの準備中にエラーが発生しました。"},
        // Its first page printed, the next one is past the report's end.
        {pastEnd, "×", "原因不明"},
        {badPages, "×", "原因不明"},
        {unknown, "×", "不明な種別が指定されています。"},
        {none, "", ""},
        {noRecord, "", ""},
        {printed, "○", ""},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(s.mark(e.row), e.mark) << e.row;
        EXPECT_EQ(s.error(e.row), e.error) << e.row;
    }
    // The abandoned job never reaches the printer.
    const auto jobs = waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(titles(jobs), std::vector<std::string>{"T [2-3]"});

    CRQrdSORTRESULT dialog;
    ASSERT_EQ(dialog.SetInfo(&s.set, nullptr, RQrdSortSummary(result, count)), 1);
    dialog.OnInitDialog();
    auto* message = dialog.findChild<QLabel*>("15312");
    auto* list = dialog.findChild<QTreeWidget*>("15311");
    ASSERT_NE(message, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(message->text().toStdString(), "仕分印刷中にエラーが発生しました。");
    ASSERT_EQ(list->topLevelItemCount(), 7);
    for (int i = 0; i < 7; ++i) {
        const Expect& e = expected[i];
        EXPECT_EQ(list->topLevelItem(i)->text(4).toStdString(), *e.mark ? e.mark : "-") << i;
        EXPECT_EQ(list->topLevelItem(i)->text(5).toStdString(), *e.error ? e.error : "-") << i;
    }
    if (const char* dir = std::getenv("QVR_DIALOG_PNG_DIR"); dir != nullptr && *dir != '\0') {
        dialog.resize(1100, 320);
        dialog.grab().save(QString::fromUtf8(dir) + "/sort_print_result.png");
    }
}

TEST_F(SortPrint, CancelDuringARowMarksItAndStopsTheRun)
{
    SortSet s({"A", "B", "B", "C"});
    const int first = s.addRow("k", "PRN", kCapture, "1", "1");
    const int second = s.addRow("k", "PRN", kCapture, "2", "3");
    const int third = s.addRow("k", "PRN", kCapture, "4", "4");
    // The cancel button is pressed while the second row's job is open.
    QTimer press;
    int count = 0;
    const int result = s.run(nullptr, &count, [&press](CRQrcPRINT& job) {
        QObject::connect(&press, &QTimer::timeout, [&job] {
            if (job.GetJob() != nullptr && std::string(job.GetJob()->docName.GetA()) == "T [2-3]")
                job.Progress().CancelFlag() = 1;
        });
        press.start(0);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(s.mark(first), "○");
    EXPECT_EQ(s.mark(second), "×");
    EXPECT_EQ(s.error(second), "ユーザによりキャンセルされました。");
    EXPECT_EQ(s.mark(third), "");
    EXPECT_EQ(titles(waitForJobs(1)), std::vector<std::string>{"T [1]"});
}

// The spooler refuses the job of a row once its pages are drawn: the
// device failed, and the row says so; the next row goes on.
TEST_F(SortPrint, ADeviceFailingDuringARowIsReportedAsSuch)
{
    SortSet s({"A", "B", "C"});
    const int refused = s.addRow("k", "PRN", kCapture, "1", "2");
    const int next = s.addRow("k", "PRN", kCapture, "3", "3");
    QTimer stop;
    int count = 0;
    const int result = s.run(nullptr, &count, [&stop](CRQrcPRINT& job) {
        QObject::connect(&stop, &QTimer::timeout, [&job, &stop] {
            _RQRCPRINT_JOB_* open = job.GetJob();
            if (open == nullptr)
                return;
            const bool first = std::string(open->docName.GetA()) == "T [1-2]";
            s_scheduler->run(first ? "/usr/sbin/cupsreject" : "/usr/sbin/cupsaccept", {kCapture});
            if (!first)
                stop.stop();
        });
        stop.start(0);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(s.mark(refused), "×");
    EXPECT_EQ(s.error(refused), "出力デバイスの準備中にエラーが発生しました。");
    EXPECT_EQ(s.mark(next), "○");
    EXPECT_EQ(titles(waitForJobs(1)), std::vector<std::string>{"T [3]"});
}

// Image auto-save runs before the first row; when it fails, option bit
// 0x10 stops the run before any output, without it the rows print.
TEST_F(SortPrint, FailingAutoSaveStopsTheRunUnderOption0x10)
{
    SortSet s({"A"});
    const std::string folder = s.dir.path() + "/saved";
    const std::string notFolder = s.dir.path() + "/plain";
    fs::create_directory(folder);
    std::ofstream(notFolder) << "x";
    const struct {
        int option;
        const std::string* where;
        int result;
        const char* mark;
        bool saved;
    } cases[] = {{0x10, &notFolder, -1, "", false}, {0, &notFolder, 0, "○", false}, {0x10, &folder, 0, "○", true}};
    const int row = s.addRow("k", "PRN", kCapture, "1", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        CRQrcREG registry;
        registry.ImageAutoSave() = 1;
        registry.ImageAutoSaveOption() = c.option;
        ASSERT_EQ(registry.Set(9, c.where->c_str()), 0);
        s.set.SetCmdReg(&s.cmd, &registry);
        int count = -1;
        EXPECT_EQ(s.run(nullptr, &count), c.result);
        EXPECT_EQ(count, c.result == 0 ? 1 : 0);
        EXPECT_EQ(s.mark(row), c.mark);
        EXPECT_EQ(!fs::is_empty(folder), c.saved);
        s.set.SetCmdReg(&s.cmd, nullptr);
    }
    // The two runs that printed are through the spooler before the next
    // test clears the queue's captures.
    EXPECT_EQ(titles(waitForJobs(2)), (std::vector<std::string>{"T [1]", "T [1]"}));
}

// "縮小" reduces a page to a smaller paper and never enlarges it onto a
// larger one, although the caller's settings ask to enlarge; "拡大" does.
// The pages of a postcard-sized report, as pdftoppm renders them.
TEST_F(SortPrint, ZoomReduceOnlyShrinksButNeverEnlargesThePrintedPage)
{
    SortSet s({"A"});
    ASSERT_EQ(s.set.New(), 1);
    SortPages postcard{{"A", "B", "C"}};
    postcard.kind = 43;
    postcard.width = 10000;
    postcard.height = 14800;
    ASSERT_TRUE(buildSortPages(s.set.GetCurrent()->GetReport(), s.dir.path() + "/postcard.csv", postcard));
    ASSERT_EQ(s.set.GetPageCount(), 3);
    s.settings.SetI(RQRC_CMD_REDUCE, 0);
    s.settings.SetI(RQRC_CMD_ENLARGE, 1);
    const struct {
        const char* page;
        const char* paper;
        const char* zoom;
        double scale;  // of the page on its paper
        double width;  // of the paper, mm
    } rows[] = {{"1", "A4", "縮小", 1.0, 210},
                {"2", "A4", "拡大", std::min(210.0 / 100, 297.0 / 148), 210},
                {"3", "Long Strip", "縮小", 70.6 / 100, 70.6}};
    for (const auto& r : rows) {
        const int row = s.addRow("k", "PRN", kCapture, r.page, r.page);
        s.set_(row, kSortPaper, r.paper);
        s.set_(row, kSortZoom, r.zoom);
    }
    EXPECT_EQ(s.run(), 0);
    const auto jobs = waitForJobs(3);
    ASSERT_EQ(jobs.size(), 3u);
    // The ink of "Pn" (its item 20 mm from the paper's corner, 4 mm high):
    // left, top and height in millimetres on a 150 dpi rendering, and the
    // paper's width.
    const auto ink = [](const std::string& pdf) {
        const std::string base = pdf + ".render";
        commandOutput("pdftoppm -r 150 -gray -singlefile '" + pdf + "' '" + base + "'");
        const QImage page(QString::fromStdString(base + ".pgm"));
        if (const char* dir = std::getenv("QVR_DIALOG_PNG_DIR"); dir != nullptr && *dir != '\0')
            page.save(QString::fromUtf8(dir) + "/sort_zoom_" + QString::fromStdString(fs::path(pdf).stem().string()) +
                      ".png");
        QRect box;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (qGray(page.pixel(x, y)) < 128)
                    box |= QRect(x, y, 1, 1);
        const double mm = 25.4 / 150;
        return std::vector<double>{box.left() * mm, box.top() * mm, box.height() * mm, page.width() * mm};
    };
    const std::vector<double> plain = ink(jobs[0] + ".data");
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_NEAR(plain[0], 20, 1);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].zoom + std::string(" ") + rows[i].paper);
        const std::vector<double> box = ink(jobs[i] + ".data");
        EXPECT_NEAR(box[0], plain[0] * rows[i].scale, 0.5);
        EXPECT_NEAR(box[1], plain[1] * rows[i].scale, 0.5);
        EXPECT_NEAR(box[2] / plain[2], rows[i].scale, 0.15 * rows[i].scale);  // glyphs are hinted
        EXPECT_NEAR(box[3], rows[i].width, 1);
    }
}

TEST_F(SortPrint, FaxRowsGoThroughTheFaxControlAndEveryLaterRowIsEndedThere)
{
    SortSet s({"A", "B", "B", "C"});
    const int before = s.addRow("k", "PRN", kCapture, "1", "1");
    const int fax = s.addRow("k", "fax", "", "2", "3");
    s.set_(fax, kSortFaxNumber, "5");
    s.set_(fax, kSortFaxCover, "なし");
    const int after = s.addRow("k", "PRN", kCapture, "4", "4");
    int count = 0;
    EXPECT_EQ(s.run(nullptr, &count), 0);
    EXPECT_EQ(count, 3);
    for (int row : {before, fax, after})
        EXPECT_EQ(s.mark(row), "○") << row;
    // The dialog asks the control whether it can send when it opens; the
    // PRN row before the first FAX row is not ended at the control.
    EXPECT_EQ(m_record->Calls(),
              (std::vector<std::string>{
                  "30()", "32()", "30()", "7(null)", "8(\"\")",
                  "37(81, \"\", \"5\", null, FALSE, \"\", null, \"\", \"\", null, \"\", \"\", null)", "1()", "1()"}));
    // The FAX row's pages go to the control's printer as one job.
    const auto jobs = waitForJobs(3);
    EXPECT_EQ(titles(jobs), (std::vector<std::string>{"T [1]", "T [2-3]", "T [4]"}));

    // A refused destination fails the row and ends it; a control that
    // cannot be made fails the row as well.
    m_record->calls.clear();
    m_record->SetAnswer(qvr::fax::kDispSetDestination, FaxValue::Long(0));
    CRQcVAR rows;
    rows.SetElementSize(static_cast<int>(sizeof(int)));
    *static_cast<int*>(rows.Add()) = fax;
    EXPECT_EQ(s.run(&rows, &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(s.mark(fax), "×");
    EXPECT_EQ(s.error(fax), "まいとーくFAXへの接続に失敗しました。");
    ASSERT_FALSE(m_record->Calls().empty());
    EXPECT_EQ(m_record->Calls().back(), "1()");
    qvr::fax::setFaxControlFactory([] { return std::unique_ptr<qvr::fax::FaxControl>(); });
    s.set_(fax, kSortResult, "");
    EXPECT_EQ(s.run(&rows, &count), -1);
    EXPECT_EQ(s.error(fax), "まいとーくFAXへの接続に失敗しました。");
}

TEST_F(SortPrint, HylafaxGetsTheFaxRowsPagesAsOnePdf)
{
    SortSet s({"A", "A", "B"});
    // The stand-in keeps the page file it is handed (the last argument).
    const std::string sent = s.dir.path() + "/sent.pdf";
    const std::string program = s.dir.path() + "/sendfax";
    std::ofstream(program) << "#!/bin/sh\nfor a; do last=\"$a\"; done\ncp \"$last\" '" << sent << "'\n";
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    qvr::fax::setFaxControlFactory([program] {
        qvr::fax::HylafaxControl::Options options;
        options.program = program;
        options.printer = kCapture;
        return std::make_unique<qvr::fax::HylafaxControl>(options);
    });
    const int fax = s.addRow("k", "FAX", "", "1", "2");
    s.set_(fax, kSortFaxNumber, "0312345678");
    int count = 0;
    EXPECT_EQ(s.run(nullptr, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(s.mark(fax), "○");
    EXPECT_EQ(s.error(fax), "");
    EXPECT_EQ(pdfFirstWords(sent), (std::vector<std::string>{"P1", "P2"}));
}

TEST_F(SortPrint, ASendfaxThatFailsOrIsCancelledFailsItsRowAndTheWindowsStayInView)
{
    SortSet s({"A", "B", "C"});
    const int first = s.addRow("k", "FAX", "", "1", "1");
    const int second = s.addRow("k", "PRN", kCapture, "2", "2");
    const int third = s.addRow("k", "FAX", "", "3", "3");
    for (int row : {first, third})
        s.set_(row, kSortFaxNumber, "0312345678");
    qvr::fax::setFaxControlFactory([] {
        qvr::fax::HylafaxControl::Options options;
        options.printer = kCapture;
        return std::make_unique<qvr::fax::HylafaxControl>(options);
    });
    {
        // A failure: the row says what sendfax said, the others go on.
        SendfaxStandIn standIn(2, 0, "sendfax: Unable to connect to server");
        int count = 0;
        EXPECT_EQ(s.run(nullptr, &count), -1);
        EXPECT_EQ(count, 1);
        const std::string error = "まいとーくFAXへの接続に失敗しました。sendfax がエラーで終わりました (終了コード 2)。\n"
                                  "sendfax: Unable to connect to server";
        EXPECT_EQ(s.mark(first), "×");
        EXPECT_EQ(s.error(first), error);
        EXPECT_EQ(s.mark(second), "○");
        EXPECT_EQ(s.error(third), error);
        // The result list is wide enough to read it.
        CRQrdSORTRESULT dialog;
        ASSERT_EQ(dialog.SetInfo(&s.set, nullptr, RQrdSortSummary(-1, count)), 1);
        dialog.OnInitDialog();
        auto* list = dialog.findChild<QTreeWidget*>("15311");
        ASSERT_NE(list, nullptr);
        const QString shown = list->topLevelItem(0)->text(5);
        EXPECT_GE(list->header()->sectionSize(5), list->fontMetrics().horizontalAdvance(shown.section('\n', 0, 0)));
        EXPECT_EQ(list->topLevelItem(0)->toolTip(5), shown);
        if (const char* dir = std::getenv("QVR_DIALOG_PNG_DIR"); dir != nullptr && *dir != '\0') {
            dialog.resize(1100, 320);
            dialog.show();
            dialog.grab().save(QString::fromUtf8(dir) + "/sort_print_fax_failed.png");
        }
    }
    {
        // A send that does not end: the progress dialog's cancel ends it,
        // and the run stops there. Meanwhile both dialogs can be seen.
        SendfaxStandIn standIn(0, 600);
        for (int row : {first, second, third})
            s.set_(row, kSortResult, "");
        QTimer press;
        bool apart = false;
        int count = 0;
        const int result = s.run(nullptr, &count, [&](CRQrcPRINT& job) {
            QObject::connect(&press, &QTimer::timeout, [&] {
                QWidget* fax = nullptr;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->objectName() == "15100" && w->isVisible())
                        fax = w;
                QDialog* progress = job.Progress().Window();
                if (fax == nullptr || progress == nullptr || !progress->isVisible() || standIn.lines().empty())
                    return;
                if (const char* dir = std::getenv("QVR_DIALOG_PNG_DIR"); dir != nullptr && *dir != '\0') {
                    fax->grab().save(QString::fromUtf8(dir) + "/sort_print_fax.png");
                    progress->grab().save(QString::fromUtf8(dir) + "/sort_print_progress.png");
                }
                apart = !fax->frameGeometry().intersects(progress->frameGeometry());
                press.stop();
                QTest::mouseClick(progress->findChild<QPushButton*>("2"), Qt::LeftButton);
            });
            press.start(20);
        });
        EXPECT_TRUE(apart);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(s.mark(first), "×");
        EXPECT_EQ(s.error(first), "ユーザによりキャンセルされました。");
        EXPECT_EQ(s.mark(second), "");
        EXPECT_EQ(s.mark(third), "");
    }
}

}  // namespace
