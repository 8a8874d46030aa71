// Page fitting against the tray test printer (A4, Letter, JIS B5 and
// others listed; custom sizes within 50.8 x 50.8 .. 304.8 x 457.2 mm): the
// paper sent, the zoom and when the device is reset, as a table. Expected
// zooms are worked out by hand from the sizes (0.01 mm report papers over
// the printer's 0.1 mm sizes).
#include <gtest/gtest.h>

#include <string>

#include "engine/command_codes.h"
#include "platform/print/printer_device.h"
#include "print/page_fitting.h"
#include "support/printer_suite.h"
#include "support/test_printers.h"

namespace {

using namespace qvr::testsupport;

class OnePaper : public RQrcPageSource {
public:
    _RQRCRPT_PAPERINFO_ paper{};
    int drawn = -1;
    int GetPaperInformation(int, _RQRCRPT_PAPERINFO_* out) override {
        *out = paper;
        return 0;
    }
    int DrawPage(CRQcDC*, int page, int, const char16_t*, int) override {
        drawn = page;
        return 0;
    }
    void set(int kind, int width, int height, int orientation) {
        paper.kind = kind;
        paper.width = width;
        paper.height = height;
        paper.orientation = orientation;
        paper.paper = orientation == 2 ? RECT{0, 0, height, width} : RECT{0, 0, width, height};
    }
};

class PageFitting : public TestPrinterSuite {};

TEST_F(PageFitting, PaperZoomAndResetsFollowTheSettings) {
    struct Case {
        const char* what;
        int kind, width, height, orientation;  // the report's paper (upright, 0.01 mm)
        int setOrientation;                      // 0xF000A, 0 absent
        const char16_t* setPaper;                // 0xF0005
        int reduce, enlarge;                     // -1 absent
        int paperSent, widthSent, lengthSent;    // the device's DEVMODE
        bool landscape;
        int zoom;
    };
    const Case cases[] = {
        {"A4 turned: 29700/21000 by 21000/29700", 9, 21000, 29700, 1, 2, nullptr, -1, -1, 9, 0, 0, true, 70},
        {"A4 turned, reduce off", 9, 21000, 29700, 1, 2, nullptr, 0, -1, 9, 0, 0, true, 100},
        {"A4 as it is", 9, 21000, 29700, 1, 0, nullptr, -1, -1, 9, 0, 0, false, 100},
        {"landscape A4 of its own", 9, 21000, 29700, 2, 0, nullptr, -1, -1, 9, 0, 0, true, 100},
        {"unlisted, within the extents: user size", 0, 12000, 18000, 1, 0, nullptr, -1, -1, 256, 1200, 1800,
         false, 100},
        {"unlisted landscape: user size upright", 0, 12000, 18000, 2, 0, nullptr, -1, -1, 256, 1200, 1800, true,
         100},
        {"beyond the extents: A4, 2100/4000", 0, 40000, 50000, 1, 0, nullptr, -1, -1, 9, 0, 0, false, 52},
        {"Letter by id: 27940/29700", 9, 21000, 29700, 1, 0, u"#1", -1, -1, 1, 0, 0, false, 94},
        {"a paper the printer lacks: the report's", 9, 21000, 29700, 1, 0, u"Nope", -1, -1, 9, 0, 0, false, 100},
        {"B5 on A4, enlarge on: 21000/18200", 13, 18200, 25700, 1, 0, u"A4", -1, 1, 9, 0, 0, false, 115},
        {"B5 on A4, enlarge absent counts as on", 13, 18200, 25700, 1, 0, u"A4", -1, -1, 9, 0, 0, false, 115},
        {"B5 on A4, enlarge off", 13, 18200, 25700, 1, 0, u"A4", -1, 0, 9, 0, 0, false, 100},
        {"reduce and enlarge off", 0, 40000, 50000, 1, 0, nullptr, 0, 0, 9, 0, 0, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dc = qvr::CreatePrinterDC(nullptr, kTrayQueue, nullptr, nullptr);
        ASSERT_TRUE(dc);
        CRQrcDEVCAPS caps;
        ASSERT_EQ(caps.Load(kTrayQueue, nullptr, nullptr), 0);
        CRQcATTR settings;
        if (c.setOrientation) settings.SetI(RQRC_CMD_ORIENTATION, c.setOrientation);
        if (c.setPaper) settings.SetS(RQRC_CMD_PAPER, c.setPaper);
        if (c.reduce >= 0) settings.SetI(RQRC_CMD_REDUCE, c.reduce);
        if (c.enlarge >= 0) settings.SetI(RQRC_CMD_ENLARGE, c.enlarge);
        OnePaper pages;
        pages.set(c.kind, c.width, c.height, c.orientation);
        DEVMODE dm = dc->devMode();
        const DEVMODE before = dm;
        RQrcPrintInfo info{&dm, 1};
        qvr::DOCINFO doc;
        ASSERT_GT(dc->StartDoc(&doc), 0);
        ASSERT_EQ(RQrcPageFitStatics::sPrepareDC(dc.get(), &info, &pages, &caps, &settings), 0);
        EXPECT_EQ(dc->devMode().dmPaperSize, c.paperSent);
        if (c.paperSent == 256) {
            EXPECT_EQ(dc->devMode().dmPaperWidth, c.widthSent);
            EXPECT_EQ(dc->devMode().dmPaperLength, c.lengthSent);
        }
        EXPECT_EQ(dc->currentPage().landscape, c.landscape);
        EXPECT_EQ(caps.Zoom(), c.zoom);
        // The dialog's DEVMODE is left as it was.
        EXPECT_EQ(dm.dmPaperSize, before.dmPaperSize);
        EXPECT_EQ(dm.dmOrientation, before.dmOrientation);
        EXPECT_EQ(dm.dmFields, before.dmFields);
        dc->AbortDoc();
    }
}

TEST_F(PageFitting, TheDeviceIsResetOnlyWhenThePaperChangesAndOnEveryNewJob) {
    auto dc = qvr::CreatePrinterDC(nullptr, kTrayQueue, nullptr, nullptr);
    ASSERT_TRUE(dc);
    CRQrcDEVCAPS caps;
    ASSERT_EQ(caps.Load(kTrayQueue, nullptr, nullptr), 0);
    CRQcATTR settings;
    settings.SetS(RQRC_CMD_TRAY, u"#2");
    OnePaper pages;
    pages.set(9, 21000, 29700, 1);
    DEVMODE dm = dc->devMode();
    RQrcPrintInfo info{&dm, 1};
    DEVMODE letter = dc->devMode();
    letter.dmFields = DM_PAPERSIZE;
    letter.dmPaperSize = DMPAPER_LETTER;
    qvr::DOCINFO doc;

    ASSERT_GT(dc->StartDoc(&doc), 0);
    ASSERT_EQ(RQrcPageFitStatics::sPrepareDC(dc.get(), &info, &pages, &caps, &settings), 0);
    EXPECT_EQ(dc->devMode().dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(dm.dmDefaultSource, 2);  // the tray stays in the dialog's DEVMODE
    // Changed behind the fitting's back: the same paper again does not
    // reset, so the change stays.
    dc->ResetDC(&letter);
    info.currentPage = 2;
    ASSERT_EQ(RQrcPageFitStatics::sPrepareDC(dc.get(), &info, &pages, &caps, &settings), 0);
    EXPECT_EQ(dc->devMode().dmPaperSize, DMPAPER_LETTER);
    // Another orientation resets.
    settings.SetI(RQRC_CMD_ORIENTATION, 2);
    ASSERT_EQ(RQrcPageFitStatics::sPrepareDC(dc.get(), &info, &pages, &caps, &settings), 0);
    EXPECT_EQ(dc->devMode().dmPaperSize, DMPAPER_A4);
    EXPECT_TRUE(dc->currentPage().landscape);
    dc->AbortDoc();
    // A new job resets on its first page, whatever was sent before.
    dc->ResetDC(&letter);
    ASSERT_GT(dc->StartDoc(&doc), 0);
    ASSERT_EQ(RQrcPageFitStatics::sPrepareDC(dc.get(), &info, &pages, &caps, &settings), 0);
    EXPECT_EQ(dc->devMode().dmPaperSize, DMPAPER_A4);
    dc->AbortDoc();

    // Refusals: no DEVMODE, a paper of zero size; not a printer: nothing.
    RQrcPrintInfo none{nullptr, 1};
    EXPECT_EQ(RQrcPageFitStatics::sPrepareDC(dc.get(), &none, &pages, &caps, &settings), -1);
    pages.set(0, 0, 29700, 1);
    EXPECT_EQ(RQrcPageFitStatics::sPrepareDC(dc.get(), &info, &pages, &caps, &settings), -1);
    EXPECT_EQ(RQrcPageFitStatics::sPrepareDC(nullptr, &info, &pages, &caps, &settings), 0);
}

TEST_F(PageFitting, DrawPageHandsTheZeroBasedPageToTheReportSet) {
    auto dc = qvr::CreatePrinterDC(nullptr, kTrayQueue, nullptr, nullptr);
    ASSERT_TRUE(dc);
    OnePaper pages;
    CRQrcDEVCAPS caps;
    EXPECT_EQ(RQrcPageFitStatics::sDrawPage(dc.get(), &pages, 3, &caps, 0, nullptr, u""), 0);
    EXPECT_EQ(pages.drawn, 2);
}

}  // namespace
