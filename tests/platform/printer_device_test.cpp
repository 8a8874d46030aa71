// The printer device against a private scheduler: jobs of pages with their
// own papers read back from the capture queue with poppler (page sizes,
// text positions), the job's title, copies, collation and tray as the
// backend received them, print to file, aborting, and the job calls'
// results.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/print/devmode.h"
#include "platform/print/printer_device.h"
#include "support/command_output.h"
#include "support/printer_suite.h"
#include "support/temp_dir.h"
#include "support/test_printers.h"

namespace {

using namespace qvr;
using namespace qvr::testsupport;

constexpr const char* kTrayCapture = "qvr_cap_trays";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

DEVMODE paperMode(std::int16_t paper, std::int16_t orientation, std::int16_t width = 0, std::int16_t length = 0) {
    DEVMODE dm{};
    dm.dmSize = sizeof(DEVMODE);
    dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
    dm.dmPaperSize = paper;
    dm.dmOrientation = orientation;
    if (width > 0) {
        dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
        dm.dmPaperWidth = width;
        dm.dmPaperLength = length;
    }
    return dm;
}

void selectFont(CDC* dc, int height) {
    LOGFONTW lf{};
    lf.lfHeight = -height;
    const char16_t face[] = u"ＭＳ ゴシック";
    for (int i = 0; face[i] != 0; ++i) lf.lfFaceName[i] = face[i];
    dc->SelectObject(dc->CreateFontIndirect(&lf));
}

// Page sizes in points as pdfinfo reports them, one per page.
std::vector<std::pair<double, double>> pageSizes(const std::string& pdf, int pages) {
    std::vector<std::pair<double, double>> sizes;
    const std::string out =
        commandOutput("pdfinfo -f 1 -l " + std::to_string(pages) + " '" + pdf + "' 2>/dev/null");
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        double w = 0, h = 0;
        int n = 0;
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &n, &w, &h) == 3) sizes.emplace_back(w, h);
    }
    return sizes;
}

int pageCount(const std::string& pdf) {
    const std::string out = commandOutput("pdfinfo '" + pdf + "' 2>/dev/null");
    const auto at = out.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

// xMin and yMin in points of the first word equal to word, from
// pdftotext -bbox; (-1, -1) when it is not there.
std::pair<double, double> wordAt(const std::string& pdf, const std::string& word) {
    const std::string out = commandOutput("pdftotext -q -bbox '" + pdf + "' -");
    const std::string tail = ">" + word + "</word>";
    const auto end = out.find(tail);
    if (end == std::string::npos) return {-1, -1};
    const auto start = out.rfind("<word", end);
    double x = -1, y = -1;
    std::sscanf(out.c_str() + start, "<word xMin=\"%lf\" yMin=\"%lf\"", &x, &y);
    return {x, y};
}

class PrinterDeviceTest : public TestPrinterSuite {
protected:
    static void SetUpTestSuite() {
        TestPrinterSuite::SetUpTestSuite();
        if (s_ok) s_ok = s_scheduler->addCaptureQueue(kTrayCapture, trayQueuePpd(true));
    }

    // The capture of the job the device sent last, once the backend is done.
    static std::string waitForJob(const std::string& queue, int job) {
        const std::string base = s_scheduler->captureDir(queue) + "/job-" + std::to_string(job);
        for (int i = 0; i < 600 && access((base + ".done").c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return base;
    }
};

TEST_F(PrinterDeviceTest, PagesKeepTheirOwnPaperAndOrientationOnTheWayToTheQueue) {
    const DEVMODE a4 = paperMode(DMPAPER_A4, DMORIENT_PORTRAIT);
    auto dc = CreatePrinterDC(nullptr, kRawQueue, nullptr, &a4);
    ASSERT_TRUE(dc);
    DOCINFO info;
    info.lpszDocName = "Monthly report";
    ASSERT_GT(dc->StartDoc(&info), 0);

    // Paper, orientation, the sheet in points (pdfinfo), and where a word
    // drawn at 600, 1200 device pixels must land: 72, 144 points.
    struct Page {
        DEVMODE mode;
        double width, height;
        const char* word;
    };
    const Page pages[] = {
        {paperMode(DMPAPER_A4, DMORIENT_PORTRAIT), 595.28, 841.89, "PageOne"},
        {paperMode(DMPAPER_A4, DMORIENT_LANDSCAPE), 841.89, 595.28, "PageTwo"},
        {paperMode(DMPAPER_LETTER, DMORIENT_PORTRAIT), 612, 792, "PageThree"},
        // A user size of 100 x 148 mm, in 0.1 mm.
        {paperMode(DMPAPER_USER, DMORIENT_PORTRAIT, 1000, 1480), 283.46, 419.53, "PageFour"},
        // A standard paper the printer lists nothing for: A3 by its number.
        {paperMode(8, DMORIENT_LANDSCAPE), 1190.55, 841.89, "PageFive"},
    };
    for (const Page& p : pages) {
        ASSERT_EQ(dc->ResetDC(&p.mode), dc.get());
        ASSERT_GT(dc->StartPage(), 0);
        selectFont(dc.get(), 100);
        std::u16string word(p.word, p.word + std::strlen(p.word));
        EXPECT_TRUE(dc->TextOutW(600, 1200, word.c_str(), static_cast<int>(word.size())));
        ASSERT_GT(dc->EndPage(), 0);
    }
    ASSERT_GT(dc->EndDoc(), 0);
    ASSERT_GT(dc->spoolerJobId(), 0);

    const std::string base = waitForJob(kRawQueue, dc->spoolerJobId());
    const std::string pdf = base + ".data";
    EXPECT_EQ(readFile(base + ".title"), "Monthly report");
    ASSERT_EQ(pageCount(pdf), 5);
    const auto sizes = pageSizes(pdf, 5);
    ASSERT_EQ(sizes.size(), 5u);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(pages[i].word);
        EXPECT_NEAR(sizes[i].first, pages[i].width, 0.6);
        EXPECT_NEAR(sizes[i].second, pages[i].height, 0.6);
        const auto at = wordAt(pdf, pages[i].word);
        EXPECT_NEAR(at.first, 72, 2);
        // The top of the text cell at 144 points; the word's box starts
        // a little below it.
        EXPECT_GE(at.second, 143);
        EXPECT_LE(at.second, 160);
    }
    // The spooler knows the job among the completed ones.
    const std::string completed = commandOutput("lpstat -W completed -o " + std::string(kRawQueue));
    EXPECT_NE(completed.find(std::string(kRawQueue) + "-" + std::to_string(dc->spoolerJobId())), std::string::npos)
        << completed;
}

TEST_F(PrinterDeviceTest, CopiesCollationAndTrayOfTheFirstPageReachTheJob) {
    struct Case {
        std::int16_t copies, collate, tray;
        const char* collateOption;
        const char* slot;  // the PPD keyword of the tray
    };
    const Case cases[] = {
        {3, DMCOLLATE_TRUE, DMBIN_UPPER, "separate-documents-collated-copies", "Upper"},
        {2, DMCOLLATE_FALSE, 256, "separate-documents-uncollated-copies", "Tray3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        DEVMODE dm = paperMode(DMPAPER_A4, DMORIENT_PORTRAIT);
        dm.dmFields |= DM_COPIES | DM_COLLATE | DM_DEFAULTSOURCE;
        dm.dmCopies = c.copies;
        dm.dmCollate = c.collate;
        dm.dmDefaultSource = c.tray;
        auto dc = CreatePrinterDC(nullptr, kTrayCapture, nullptr, &dm);
        ASSERT_TRUE(dc);
        DOCINFO info;
        info.lpszDocName = "Copies";
        ASSERT_GT(dc->StartDoc(&info), 0);
        for (int i = 0; i < 2; ++i) {
            ASSERT_GT(dc->StartPage(), 0);
            ASSERT_GT(dc->EndPage(), 0);
        }
        ASSERT_GT(dc->EndDoc(), 0);
        const std::string base = waitForJob(kTrayCapture, dc->spoolerJobId());
        EXPECT_EQ(readFile(base + ".copies"), std::to_string(c.copies));
        const std::string options = readFile(base + ".options");
        EXPECT_NE(options.find(c.collateOption), std::string::npos) << options;
        EXPECT_NE(options.find(std::string("media-source=") + c.slot), std::string::npos) << options;
        EXPECT_NE(options.find("PageSize=A4"), std::string::npos) << options;
        EXPECT_EQ(pageCount(base + ".data"), 2);
    }
}

TEST_F(PrinterDeviceTest, PrintToFileNeverReplacesAFileUnasked) {
    TempDir dir("qvr-prndev-");
    const std::string path = dir.path() + "/out.pdf";
    auto dc = CreatePrinterDC(nullptr, kRawQueue, nullptr, nullptr);
    ASSERT_TRUE(dc);
    auto print = [&](std::uint32_t flags, int pages) {
        DOCINFO info;
        info.lpszDocName = "To file";
        info.lpszOutput = path.c_str();
        info.fwType = flags;
        if (dc->StartDoc(&info) <= 0) return false;
        for (int i = 0; i < pages; ++i) {
            dc->StartPage();
            dc->EndPage();
        }
        return dc->EndDoc() > 0;
    };
    ASSERT_TRUE(print(0, 2));
    EXPECT_EQ(pageCount(path), 2);
    EXPECT_EQ(dc->spoolerJobId(), 0);

    // The file is there now: refused, and left as it was.
    EXPECT_FALSE(print(0, 3));
    EXPECT_EQ(dc->lastError(), EEXIST);
    EXPECT_EQ(pageCount(path), 2);
    // Asked for, it is replaced.
    ASSERT_TRUE(print(DI_REPLACE_OUTPUT, 3));
    EXPECT_EQ(pageCount(path), 3);

    // Nothing but the target is left in the folder.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    // An ordinary file of the user's, made with the file mode mask.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(PrinterDeviceTest, JobCallsGiveTheSpoolerResultsAndAbortLeavesNothing) {
    TempDir dir("qvr-prndev-");
    const std::string path = dir.path() + "/aborted.pdf";
    auto dc = CreatePrinterDC(nullptr, kRawQueue, nullptr, nullptr);
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc->StartPage(), SP_ERROR);
    EXPECT_EQ(dc->EndPage(), SP_ERROR);
    EXPECT_EQ(dc->EndDoc(), SP_ERROR);
    EXPECT_EQ(dc->AbortDoc(), SP_ERROR);
    EXPECT_EQ(dc->StartDoc(nullptr), SP_ERROR);
    EXPECT_EQ(dc->ResetDC(nullptr), nullptr);

    DOCINFO info;
    info.lpszOutput = path.c_str();
    dc->resetCache().valid = true;
    ASSERT_GT(dc->StartDoc(&info), 0);
    EXPECT_FALSE(dc->resetCache().valid);  // every job resets on its first page
    EXPECT_EQ(dc->StartDoc(&info), SP_ERROR);
    ASSERT_GT(dc->StartPage(), 0);
    EXPECT_EQ(dc->StartPage(), SP_ERROR);
    EXPECT_GT(dc->AbortDoc(), 0);
    EXPECT_FALSE(dc->docOpen());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // A job without pages sends nothing and succeeds.
    info.lpszOutput = nullptr;
    ASSERT_GT(dc->StartDoc(&info), 0);
    EXPECT_GT(dc->EndDoc(), 0);
    EXPECT_EQ(dc->spoolerJobId(), 0);

    EXPECT_EQ(CreatePrinterDC(nullptr, "no_such_queue", nullptr, nullptr), nullptr);
}

TEST_F(PrinterDeviceTest, MetricsAreThoseOfA600DpiPrinterWithTheNextPagesPaper) {
    // Pixels: millimetres / 25.4 * 600, rounded.
    struct Case {
        DEVMODE mode;
        int horzRes, vertRes, horzSize, vertSize;
    };
    const Case cases[] = {
        {paperMode(DMPAPER_A4, DMORIENT_PORTRAIT), 4961, 7016, 210, 297},
        {paperMode(DMPAPER_A4, DMORIENT_LANDSCAPE), 7016, 4961, 297, 210},
        {paperMode(DMPAPER_USER, DMORIENT_PORTRAIT, 1000, 1480), 2362, 3496, 100, 148},
    };
    auto dc = CreatePrinterDC(nullptr, kRawQueue, nullptr, nullptr);
    ASSERT_TRUE(dc);
    for (const Case& c : cases) {
        ASSERT_EQ(dc->ResetDC(&c.mode), dc.get());
        for (int inPage = 0; inPage < 2; ++inPage) {
            EXPECT_EQ(dc->GetDeviceCaps(HORZRES), c.horzRes);
            EXPECT_EQ(dc->GetDeviceCaps(VERTRES), c.vertRes);
            EXPECT_EQ(dc->GetDeviceCaps(PHYSICALWIDTH), c.horzRes);
            EXPECT_EQ(dc->GetDeviceCaps(PHYSICALHEIGHT), c.vertRes);
            EXPECT_EQ(dc->GetDeviceCaps(HORZSIZE), c.horzSize);
            EXPECT_EQ(dc->GetDeviceCaps(VERTSIZE), c.vertSize);
            EXPECT_EQ(dc->GetDeviceCaps(LOGPIXELSX), 600);
            EXPECT_EQ(dc->GetDeviceCaps(LOGPIXELSY), 600);
            EXPECT_EQ(dc->GetDeviceCaps(PHYSICALOFFSETX), 0);
            EXPECT_EQ(dc->GetDeviceCaps(TECHNOLOGY), DT_RASPRINTER);
            if (inPage == 0) {
                DOCINFO info;
                ASSERT_GT(dc->StartDoc(&info), 0);
                ASSERT_GT(dc->StartPage(), 0);
            }
        }
        // Settings made during a page are for the next one.
        const DEVMODE other = paperMode(DMPAPER_LETTER, DMORIENT_PORTRAIT);
        dc->ResetDC(&other);
        EXPECT_EQ(dc->GetDeviceCaps(HORZRES), c.horzRes);
        EXPECT_GT(dc->AbortDoc(), 0);
        EXPECT_EQ(dc->GetDeviceCaps(HORZRES), 5100);  // 8.5 in
    }
    EXPECT_NE(AsPrinterDevice(dc.get()), nullptr);
}

}  // namespace
