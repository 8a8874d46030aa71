// The report set: page numbers across its documents, capacity, marks and
// roll back, opening files through private copies, URLs, packages, the
// packed download mode and the comment panel.
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/error_list.h"
#include "core/text_stream.h"
#include "engine/command.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "platform/compound/compound_file.h"
#include "platform/fs/framework_file.h"
#include "platform/gdi/qpainter_device.h"
#include "platform/gdi/recording_device.h"
#include "platform/text/codepage.h"
#include "render/dc.h"
#include "support/command_output.h"
#include "support/sort_report.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

class TempDir : public qvr::testsupport::TempDir {
public:
    TempDir() : qvr::testsupport::TempDir("qvr_set_") {}
};

std::string firstMessage(const CRQcERR& errors)
{
    const char16_t* m = errors.GetErrorMessage(0);
    return m ? qvr::utf16ToUtf8(m) : std::string();
}

// A report file holding the default report.
std::string writeReportFile(const TempDir& dir, const std::string& name)
{
    CRQrcDOC document(nullptr, nullptr);
    const std::string path = dir.path() + "/" + name;
    EXPECT_EQ(document.Save(path.c_str()), 1);
    return path;
}

// The document's report counts pages pages.
void setPages(CRQrcDOC* doc, int pages, const char* name)
{
    CRQrcRPT& report = doc->GetReport();
    report.SetDocFile(name);
    ASSERT_EQ(report.AddCtrlInfo(0), 0);
    RQRCRPT_CTRLINFO* ctrl = report.GetCtrl(0);
    // Stored start states of idle pages, as the page flow leaves them.
    for (int i = 0; i < pages; ++i)
        ASSERT_NE(ctrl->pages->Add(), nullptr);
    ctrl->pageCount = pages;
}

TEST(ReportSetTest, PagesAreNumberedAcrossTheDocuments)
{
    CRQrcDOCL set;
    EXPECT_EQ(set.GetPageCount(), 0);
    EXPECT_EQ(set.DrawPage(nullptr, 0, nullptr), 0);
    _RQRCRPT_PAPERINFO_ paper{};
    EXPECT_EQ(set.GetPaperInformation(0, &paper), 0);

    ASSERT_EQ(set.New(), 1);
    EXPECT_EQ(set.IsFirst(), 1);
    ASSERT_EQ(set.AddReport(0), 1);
    ASSERT_EQ(set.AddReport(0), 1);
    EXPECT_EQ(set.IsFirst(), 0);
    const int pages[] = {2, 0, 3};
    const char* names[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i)
        setPages(set.GetDoc(i), pages[i], names[i]);
    EXPECT_EQ(set.GetPageCount(), 5);

    const struct {
        int page;
        const char* owner;  // NULL: none
        int local;
    } cases[] = {
        {-1, nullptr, 0}, {0, "first", 0}, {1, "first", 1}, {2, "third", 0},
        {3, "third", 1},  {4, "third", 2}, {5, nullptr, 0}, {100, nullptr, 0},
    };
    for (const auto& c : cases) {
        int local = -1;
        CRQrcDOC* owner = set.FindPage(c.page, &local);
        const char* file = set.GetDocFile(c.page);
        if (c.owner == nullptr) {
            EXPECT_EQ(owner, nullptr) << c.page;
            EXPECT_EQ(file, nullptr) << c.page;
            EXPECT_EQ(set.GetPaperInformation(c.page, &paper), -1) << c.page;
            EXPECT_EQ(set.DrawPage(nullptr, c.page, nullptr), -1) << c.page;
            int value = 0;
            EXPECT_EQ(set.GetI(c.page, RQRC_SHOW_BACK_IMAGE, &value), -1) << c.page;
            continue;
        }
        ASSERT_NE(file, nullptr) << c.page;
        EXPECT_STREQ(file, c.owner) << c.page;
        EXPECT_EQ(local, c.local) << c.page;
        EXPECT_EQ(set.GetPaperInformation(c.page, &paper), 0) << c.page;
        EXPECT_EQ(paper.width, 21000) << c.page;
    }
    // Root attributes of the report owning a page.
    EXPECT_EQ(set.SetI(3, RQRC_SHOW_BACK_IMAGE, 1), 1);
    int value = 0;
    EXPECT_EQ(set.GetI(2, RQRC_SHOW_BACK_IMAGE, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(set.GetI(0, RQRC_SHOW_BACK_IMAGE, &value), 0);
    EXPECT_EQ(value, 0);
}

// A report of one page per value whose main data's sort key is the field
// "s", laid out.
void makeSortReport(CRQrcRPT& report, const TempDir& dir, const std::string& name,
                    const std::vector<std::string>& values)
{
    ASSERT_TRUE(qvr::testsupport::defineSortPages(report, dir.path() + "/" + name + ".csv",
                                                  qvr::testsupport::SortPages{values}));
    CRQcERR errors;
    ASSERT_EQ(report.CreateDB(&errors), 0) << firstMessage(errors);
    ASSERT_EQ(report.CreateInfo(1), 0);
    ASSERT_EQ(report.GetPageCount(0), static_cast<int>(values.size()));
}

TEST(ReportSetTest, SortSplittingAndSortValuesNeedASetOfOneReport)
{
    TempDir dir;
    CRQrcDOCL set;
    ASSERT_EQ(set.New(), 1);
    makeSortReport(set.GetDoc(0)->GetReport(), dir, "a", {"A", "B"});
    EXPECT_EQ(set.IsSort(), 1);
    EXPECT_EQ(qvr::utf16ToUtf8(set.GetPageSortValue(1)), "B");
    ASSERT_EQ(set.AddReport(0), 1);
    makeSortReport(set.GetDoc(1)->GetReport(), dir, "b", {"C"});
    ASSERT_EQ(set.GetPageCount(), 3);
    EXPECT_EQ(set.GetCurrent()->GetReport().IsSort(), 1);
    EXPECT_EQ(set.IsSort(), 0);
    for (int page : {0, 1, 2})
        EXPECT_EQ(set.GetPageSortValue(page), nullptr) << page;
}

TEST(ReportSetTest, DrawPageLendsItsTimeOnlyToAReportWithoutItsOwn)
{
    CRQrcDOCL set;
    ASSERT_EQ(set.New(), 1);
    CRQrcRPT& report = set.GetDoc(0)->GetReport();
    CRQcATTRL* reports = nullptr;
    report.GetCAL(RQRC_LIST_REPORTS, &reports);
    CRQcATTRL* items = nullptr;
    if (reports->Get(0)->GetCAL(RQRC_LIST_ITEMS, &items) != 0) {
        reports->Get(0)->SetCAL(RQRC_LIST_ITEMS, new CRQcATTRL);
        reports->Get(0)->GetCAL(RQRC_LIST_ITEMS, &items);
    }
    CRQcATTR* item = items->Add();
    item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
    item->SetI(RQRC_ITEM_KIND, 3);
    item->SetI(RQRC_ITEM_X, 0);
    item->SetI(RQRC_ITEM_Y, 0);
    item->SetI(RQRC_ITEM_WIDTH, 15000);
    item->SetI(RQRC_ITEM_HEIGHT, 500);
    item->SetI(RQRC_ITEM_TEXT_SOURCE, 3);
    item->SetS(RQRC_ITEM_CALCULATION, u"[DATE_NOW]");
    item->SetS(RQRC_ITEM_VALUE, u"");
    ASSERT_EQ(report.CreateInfo(1), 0);
    ASSERT_EQ(set.GetPageCount(), 1);
    auto drawn = [&](const char16_t* given) {
        qvr::gdi::RecordingDevice rec;
        CRQcDC dc;
        dc.SpecifyDC(&rec, 1, 1);
        dc.SetDeviceInfoMM(254, 254);
        EXPECT_EQ(set.DrawPage(&dc, 0, given), 0);
        std::string text;
        for (const auto& c : rec.calls())
            if (c.name == "TextOutW")
                text += qvr::utf16ToUtf8(c.text);
        return text;
    };
    const struct {
        const char16_t* own;
        const char16_t* given;
        std::string shown;  // empty: the time of the drawing
    } cases[] = {
        {u"", u"2001/2/3 4:5:6", "2001/2/3 4:5:6"},
        {u"1999/12/31 23:59:59", u"2001/2/3 4:5:6", "1999/12/31 23:59:59"},
        {u"", u"", ""},
        {u"", nullptr, ""},
    };
    for (const auto& c : cases) {
        report.SetDateTime(c.own);
        const std::string text = drawn(c.given);
        if (c.shown.empty()) {
            EXPECT_FALSE(text.empty());
            EXPECT_NE(text, "2001/2/3 4:5:6");
        } else {
            EXPECT_EQ(text, c.shown);
        }
        // A lent time is the report's for the one drawing only.
        EXPECT_EQ(qvr::utf16ToUtf8(report.GetDateTime().GetS() ? report.GetDateTime().GetS() : u""),
                  qvr::utf16ToUtf8(c.own));
    }
}

TEST(ReportSetTest, TheHundredAndFirstReportIsRefusedAndTheSettingsStay)
{
    CRQrcCMD settings;
    CRQrcDOCL set;
    set.SetCmdReg(&settings, nullptr);
    ASSERT_EQ(set.New(), 1);
    for (int i = 1; i < CRQrcDOCL::kMaxDocuments; ++i)
        ASSERT_EQ(set.AddReport(0), 1) << i;
    ASSERT_EQ(settings.SetItemValue(u"R.item", u"v"), 0);
    CRQrcDOC* current = set.GetCurrent();
    EXPECT_EQ(set.AddReport(1), 0);
    EXPECT_EQ(set.GetLastIndex(), CRQrcDOCL::kMaxDocuments - 1);
    EXPECT_EQ(set.GetCurrent(), current);
    EXPECT_EQ(set.GetMark(), 0);
    EXPECT_NE(settings.Search(RQRC_CMD_ITEM_PATHS), nullptr);
    // Below the capacity the per-report settings go with the new report.
    set.Init();
    ASSERT_EQ(set.AddReport(1), 1);
    EXPECT_EQ(settings.Search(RQRC_CMD_ITEM_PATHS), nullptr);
    EXPECT_EQ(settings.Search(RQRC_CMD_ITEM_VALUES), nullptr);
}

TEST(ReportSetTest, WithoutAMarkRollBackAndOpenFailCleanly)
{
    TempDir dir;
    const std::string file = writeReportFile(dir, "a.qvd");
    CRQrcCMD settings;
    CRQrcDOCL set;
    set.SetCmdReg(&settings, nullptr);
    EXPECT_EQ(set.RollBack(), 0);
    CRQcERR errors;
    EXPECT_EQ(set.Open(file.c_str(), &errors), 0);
    EXPECT_EQ(errors.GetErrorCode(0), 11024);
    EXPECT_NE(firstMessage(errors).find("(808)"), std::string::npos);
    EXPECT_EQ(set.GetLastIndex(), -1);
    EXPECT_EQ(set.GetTempFiles().GetCount(), 0);
    // Without run settings there is nothing to open with.
    CRQrcDOCL bare;
    ASSERT_EQ(bare.New(), 1);
    CRQcERR bareErrors;
    EXPECT_EQ(bare.Open(file.c_str(), &bareErrors), 0);
    EXPECT_NE(firstMessage(bareErrors).find("(820)"), std::string::npos);
}

TEST(ReportSetTest, EmptySetAnswersEmptySortListAndTable)
{
    CRQrcDOCL set;
    EXPECT_TRUE(set.GetSortListFile().empty());
    set.GetSortListFile() = "written by a caller";
    EXPECT_TRUE(set.GetSortListFile().empty());
    EXPECT_EQ(set.GetSortInfo().GetCount(), 0);
    EXPECT_EQ(set.CreateSortInfo("x.csv"), 0);
    EXPECT_EQ(set.IsCreate(), 0);
    EXPECT_EQ(set.CreateInfo(), -1);
    EXPECT_EQ(set.SetItemProperty(nullptr, u"Value", u"x"), 0);
    EXPECT_EQ(set.GetTitle(), nullptr);
    CRQcERR errors;
    EXPECT_EQ(set.Create(&errors), 0);
    EXPECT_NE(firstMessage(errors).find("(1263)"), std::string::npos);
}

TEST(ReportSetTest, FilesOpenFromListedPrivateCopies)
{
    TempDir dir;
    const std::string plain = writeReportFile(dir, "plain.qvd");
    const std::string packed = dir.path() + "/packed.qz1";
    int status = 0;
    qvr::testsupport::commandOutput(std::string(QVR_TOOLS_DIR) + "/qvrprobe qz1 encode '" + plain + "' '" + packed + "'",
                                    &status);
    ASSERT_EQ(status, 0);

    CRQrcCMD settings;
    CRQrcDOCL set;
    set.SetCmdReg(&settings, nullptr);
    ASSERT_EQ(set.New(), 1);
    EXPECT_STREQ(set.GetTitle(), RQcT_WtoA(u"無題"));
    std::vector<std::string> made;
    for (const std::string& path : {plain, packed}) {
        CRQcERR errors;
        ASSERT_EQ(set.Open(path.c_str(), &errors), 1) << path << firstMessage(errors);
        ASSERT_EQ(set.GetTempFiles().GetCount(), 1) << path;
        const std::string copy = qvr::utf16ToUtf8(set.GetTempFiles().Get(0));
        EXPECT_TRUE(fs::exists(copy)) << copy;
        EXPECT_NE(copy, path);
        made.push_back(copy);
        // The report is named by the file the user gave.
        EXPECT_EQ(set.GetCurrent()->GetReport().GetDocFile(), path);
        CRQcERR createErrors;
        EXPECT_EQ(set.Create(&createErrors), 1) << firstMessage(createErrors);
        EXPECT_EQ(set.GetPageCount(), 1);
    }
    // Each open rolled the one before back, its copy deleted.
    EXPECT_FALSE(fs::exists(made[0]));
    set.Init();
    EXPECT_FALSE(fs::exists(made[1]));
    EXPECT_EQ(set.GetTempFiles().GetCount(), 0);
}

TEST(ReportSetTest, FailedOpens)
{
    TempDir dir;
    const std::string notReport = dir.file("text.qvd", std::string("plain text, no report"));
    const std::string package = dir.file("image.qvp", std::string("QVR_IMG 0100 rest of a package"));
    // Too short to be a compressed file: a plain file that is no report.
    const std::string shortQz1 = dir.file("short.qz1", std::string("QZ1\x05\0"));
    const std::string fifo = dir.path() + "/fifo.qvd";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string url = "file://" + dir.path() + "/missing.qvd";
    CRQrcCMD settings;
    CRQrcDOCL set;
    set.SetCmdReg(&settings, nullptr);
    ASSERT_EQ(set.New(), 1);
    ASSERT_EQ(set.AddReport(1), 1);  // the mark on slot 1; slot 0 stays
    CRQrcDOC* first = set.GetDoc(0);

    const struct {
        std::string path;
        unsigned message;
        std::string text;  // in the first message
        int tempFiles;     // listed after the failure
    } cases[] = {
        {dir.path() + "/missing.qvd", 11024, "(906)", 1},
        {notReport, 11012, "<" + notReport + ">", 1},
        {shortQz1, 11012, "<" + shortQz1 + ">", 1},
        // Never waited on.
        {fifo, 11024, "(906)", 1},
        {url, 11020, url, 1},
        // A password in the URL never reaches the message.
        {"ftp://user:secret@127.0.0.1:1/r.qvd", 11020, "<ftp://user:****@127.0.0.1:1/r.qvd>", 1},
        // A package whose header is cut short cannot be opened: rolled
        // back, its copy gone.
        {package, 11012, "<" + package + ">", 0},
    };
    for (const auto& c : cases) {
        CRQcERR errors;
        EXPECT_EQ(set.Open(c.path.c_str(), &errors), 0) << c.path;
        EXPECT_EQ(errors.GetErrorCode(0), static_cast<int>(c.message)) << c.path;
        EXPECT_NE(firstMessage(errors).find(c.text), std::string::npos) << firstMessage(errors);
        EXPECT_EQ(firstMessage(errors).find("secret"), std::string::npos) << firstMessage(errors);
        EXPECT_EQ(set.GetTempFiles().GetCount(), c.tempFiles) << c.path;
        EXPECT_EQ(set.GetDoc(0), first) << c.path;
        EXPECT_EQ(set.GetLastIndex(), 1) << c.path;
    }
    // The next roll back deletes what a failure left listed.
    ASSERT_EQ(set.Open(notReport.c_str(), nullptr), 0);
    const std::string left = qvr::utf16ToUtf8(set.GetTempFiles().Get(0));
    EXPECT_TRUE(fs::exists(left));
    EXPECT_EQ(set.RollBack(), 1);
    EXPECT_FALSE(fs::exists(left));

    // Data settings with a package are refused before anything is copied.
    ASSERT_EQ(settings.SetItemValue(u"R.item", u"v"), 0);
    CRQcERR errors;
    EXPECT_EQ(set.Open(package.c_str(), &errors), 0);
    EXPECT_EQ(errors.GetErrorCode(0), 11023);
    EXPECT_EQ(set.GetTempFiles().GetCount(), 0);
}

TEST(ReportSetTest, PackedDownloadMode)
{
    CRQrcDOCL set;
    ASSERT_EQ(set.New(), 1);
    EXPECT_EQ(set.GetDownloadMode(), 0x11);
    const struct {
        int packed, after;
    } steps[] = {
        {0x25, 0x25},  // mode 5, URL mode 2
        {0x47, 0x25},  // neither changes
        {0x03, 0x03},  // URL mode 0 sets no bits
        {0x3F, 0x33},
        {0, 0},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(set.SetDownloadMode(s.packed), 1);
        EXPECT_EQ(set.GetDownloadMode(), s.after) << std::hex << s.packed;
    }
    ASSERT_EQ(set.SetDownloadMode(0x14), 1);
    EXPECT_EQ(set.GetCurrent()->GetReport().GetDownloadMode(), 4);
    ASSERT_EQ(set.AddReport(0), 1);
    EXPECT_EQ(set.GetCurrent()->GetReport().GetDownloadMode(), 4);
}

TEST(ReportSetTest, CommentPanelColours)
{
    // 0.01 mm at 254 dpi: one pixel is 0.1 mm, 10 units.
    QImage image(1000, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int dpm = static_cast<int>(254 / 0.0254 + 0.5);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    auto device = qvr::gdi::CreateImageDevice(&image);
    CRQcDC dc;
    ASSERT_EQ(dc.SpecifyDC(device.get(), 1, 1), 0);

    CRQrcDOCL set;
    EXPECT_EQ(set.DrawMessage(nullptr), -1);
    EXPECT_EQ(set.DrawMessage(&dc), 0);  // no comment: nothing drawn
    dc.DeleteDC();
    device.reset();
    EXPECT_EQ(image.pixel(100, 100), qRgb(255, 255, 255));

    device = qvr::gdi::CreateImageDevice(&image);
    CRQcDC dc2;
    ASSERT_EQ(dc2.SpecifyDC(device.get(), 1, 1), 0);
    set.SetComment(u"エラー");
    EXPECT_EQ(set.DrawMessage(&dc2), 0);
    dc2.DeleteDC();
    device.reset();
    // Title bar navy (0x800000 is blue 0x80), body light yellow (red and
    // green full, blue 0xC0), the shadow black, outside white.
    EXPECT_EQ(image.pixel(895, 85), qRgb(0, 0, 128));
    EXPECT_EQ(image.pixel(895, 470), qRgb(255, 255, 192));
    EXPECT_EQ(image.pixel(930, 510), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(50, 50), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(960, 550), qRgb(255, 255, 255));
}

}  // namespace
