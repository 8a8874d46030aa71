// The page view pane on the offscreen platform, over a real list report:
// the zoom modes and margins, scrolling in steps of 8 within the ranges,
// keys and wheel, 15007 after every page change, the popup menu's
// commands, paper-only strips while dragging with the program's own hand
// cursors, the background image read once per file state, and the page as
// shown, checked by its pixels.
#include "print/preview_pane.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/cursors.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/window_defs.h"
#include "print/preview_window.h"
#include "support/list_report.h"
#include "support/temp_dir.h"
#include "support/widget_test.h"

namespace {

using qvr::testsupport::TempDir;

constexpr QRgb kDesk = 0xFF5C5C5C;
constexpr QRgb kWhite = 0xFFFFFFFF;

class PreviewPaneTest : public qvr::testsupport::WidgetTest {
protected:
    static constexpr int kAreaWidth = 800, kAreaHeight = 600;

    void SetUp() override
    {
        WidgetTest::SetUp();
        ASSERT_TRUE(qvr::testsupport::makeListReport(m_set, m_dir.path()));
        m_window.resize(kAreaWidth + kScrollBar, kAreaHeight + kScrollBar);
        Pane().ShowWindow(SW_SHOW);
        ASSERT_EQ(Pane().SetReport(&m_set), 0);
    }
    void TearDown() override
    {
        qvr::setPopupMenuRunner(nullptr);
        qvr::deliverPostedCommands();
        WidgetTest::TearDown();
    }
    CRQrcPREVIEW& Pane() { return m_window.Pane(); }
    int PageCommands() const { return CommandsTo(&m_window, CRQrcPREVIEW::kPageChangedCommand); }
    // What the window shows now, as the screen holds it (no new paint).
    QImage Screen()
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(m_window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The owner shows the program's own cursor of resource id: its image,
    // drawn on the desk for a look, with the hot spot in the palm.
    void ExpectCursor(int id, const char* shot)
    {
        const QCursor cursor = m_window.cursor();
        ASSERT_EQ(cursor.shape(), Qt::BitmapCursor) << id;
        const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(image, qvr::cursorResource(id).pixmap().toImage().convertToFormat(QImage::Format_ARGB32)) << id;
        // The one cursor of the resource, not one made again for each move.
        EXPECT_EQ(cursor.pixmap().cacheKey(), qvr::cursorResource(id).pixmap().cacheKey()) << id;
        ASSERT_EQ(image.size(), QSize(32, 32));
        EXPECT_EQ(cursor.hotSpot(), qvr::cursorHotSpot(id));
        const QPoint hot = cursor.hotSpot();
        EXPECT_EQ(image.pixel(hot), 0xFFFFFFFFu) << id;  // inside the hand
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << id;
        if (const char* dir = std::getenv("QVR_UI_SHOTS")) {
            QImage look(96, 96, QImage::Format_RGB32);
            look.fill(kDesk);
            QPainter(&look).drawImage(QRect(0, 0, 96, 96), image);
            look.save(QString::fromLocal8Bit(dir) + "/" + shot + ".png");
        }
    }
    static bool HasInk(const QImage& image, const QRect& box)
    {
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (qGray(image.pixel(x, y)) < 100)
                    return true;
        return false;
    }

    TempDir m_dir{"qvr_preview_"};
    CRQrcDOCL m_set;
    qvr::PreviewWindow m_window;
};

// The device zoom of each mode in the 800 x 600 area. A4 is 794 x 1123
// pixels at 96 dpi and 100 %; expected values by hand from the fitting
// rules: page width 80000 / 794, with room 80000 / 834, whole page
// min(80000 / 834, 60000 / 1163). Margins centre a smaller paper, else 20.
TEST_F(PreviewPaneTest, ZoomModesAndMargins)
{
    EXPECT_DOUBLE_EQ(Pane().GetDeviceInfo()->scaleX, 96 / 25.4);
    const struct {
        int zoom;
        int device;
        int marginX, marginY;
    } cases[] = {
        {-2, 51, (800 - 405) / 2, (600 - 572) / 2},  // 21000 x 29700 at 51 %: 405 x 572
        {-3, 51, (800 - 405) / 2, (600 - 572) / 2},
        {-1, 95, (800 - 754) / 2, 20},
        {0, 100, 0, 0},
        {100, 100, 3, 20},
        {50, 50, (800 - 397) / 2, (600 - 561) / 2},
        {120, 120, 20, 20},
    };
    for (const auto& c : cases) {
        Pane().SetZoom(c.zoom);
        EXPECT_EQ(Pane().GetDeviceInfo()->zoom, c.device) << c.zoom;
        EXPECT_EQ(Pane().GetMarginX(), c.marginX) << c.zoom;
        EXPECT_EQ(Pane().GetMarginY(), c.marginY) << c.zoom;
    }
    // Wider than the area: the range is the width and both margins.
    EXPECT_EQ(Pane().HorizontalBar()->maximum(), 952 + 40 - 800 + 1);  // 952 pixels at 120 %
}

// The controls along the bottom and the right; hidden ones give their
// room to the horizontal bar.
TEST_F(PreviewPaneTest, ControlsAreLaidOutAlongTheEdges)
{
    EXPECT_EQ(Pane().MenuButton()->geometry(), QRect(0, 600, 17, 17));
    EXPECT_EQ(Pane().PageBar()->geometry(), QRect(17, 600, 133, 17));
    EXPECT_EQ(Pane().HorizontalBar()->geometry(), QRect(150, 600, 650, 17));
    EXPECT_EQ(Pane().VerticalBar()->geometry(), QRect(800, 0, 17, 600));
    EXPECT_EQ(Pane().BackgroundButton()->geometry(), QRect(800, 600, 17, 17));
    EXPECT_EQ(Pane().SetWindowStyle(CRQrcPREVIEW::kNoMenuButton | CRQrcPREVIEW::kNoPageBar), 1);
    EXPECT_EQ(Pane().HorizontalBar()->geometry(), QRect(0, 600, 800, 17));
    EXPECT_TRUE(Pane().MenuButton()->isHidden());
    EXPECT_TRUE(Pane().PageBar()->isHidden());
    Pane().SetWindowStyle(CRQrcPREVIEW::kNoPageBar);
    EXPECT_EQ(Pane().HorizontalBar()->geometry(), QRect(17, 600, 783, 17));
    Pane().ShowWindow(SW_HIDE);
    EXPECT_FALSE(Pane().IsVisible());
    EXPECT_TRUE(Pane().HorizontalBar()->isHidden());
    EXPECT_EQ(Pane().Draw(0), -1);
}

// A paper or an area of no pixels gives a zoom of at least 1, never a
// division by zero.
TEST_F(PreviewPaneTest, EmptyPaperOrAreaKeepsAZoomOfAtLeastOne)
{
    for (int zoom : {0, -1, -2}) {
        m_window.resize(kScrollBar, kScrollBar);
        Pane().SetZoom(zoom);
        EXPECT_GE(Pane().GetDeviceInfo()->zoom, 1) << zoom;
    }
    CRQcATTRL* reports = nullptr;
    m_set.GetCurrent()->GetReport().GetCAL(RQRC_LIST_REPORTS, &reports);
    reports->Get(0)->SetI(RQRC_PAPER_WIDTH, 0);
    reports->Get(0)->SetI(RQRC_PAPER_HEIGHT, 0);
    m_window.resize(kAreaWidth + kScrollBar, kAreaHeight + kScrollBar);
    for (int zoom : {0, -1, -2}) {
        Pane().SetZoom(zoom);
        EXPECT_GE(Pane().GetDeviceInfo()->zoom, 1) << zoom;
    }
}

TEST_F(PreviewPaneTest, ScrollingMovesInStepsOf8WithinTheRanges)
{
    Pane().SetZoom(200);  // 1587 x 2245 pixels
    const struct {
        int x, y;
        int expectX, expectY;
    } cases[] = {{13, 27, 8, 24}, {-5, 0, 0, 0}, {-15, -9, 0, 0}, {400, 801, 400, 800}};
    for (const auto& c : cases) {
        EXPECT_EQ(Pane().ScrollTo(c.x, c.y, 0), 0);
        EXPECT_EQ(Pane().GetScrollX(), c.expectX) << c.x;
        EXPECT_EQ(Pane().GetScrollY(), c.expectY) << c.y;
        EXPECT_EQ(Pane().HorizontalBar()->value(), c.expectX);
        EXPECT_EQ(Pane().VerticalBar()->value(), c.expectY);
    }
    // Ctrl and the arrows go to the edges: the far one is maximum - page
    // size + 1 of the bar, 1587 + 40 - 800 + 1 across.
    QTest::keyClick(&m_window, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Pane().GetScrollX(), 828);
    QTest::keyClick(&m_window, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Pane().GetScrollY(), 2245 + 40 - 600 + 1);
    QTest::keyClick(&m_window, Qt::Key_Left);
    EXPECT_EQ(Pane().GetScrollX(), 784);  // 828 - 40, cut to 8
    QTest::keyClick(&m_window, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Pane().GetScrollY(), 0);
    // The scroll bars: a line is 32, a page the page area.
    Pane().ScrollTo(0, 0, 1);
    Pane().VerticalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(Pane().GetScrollY(), 32);
    Pane().VerticalBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(Pane().GetScrollY(), 632);
    Pane().HorizontalBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(Pane().GetScrollX(), 800);
    EXPECT_EQ(Pane().OnHScroll(SB_LINEUP), 0);
    EXPECT_EQ(Pane().GetScrollX(), 768);
    // A smaller page: 198 pixels centred in 800 give a range of 800 + 0,
    // and the last position, maximum - page size + 1, is 1.
    Pane().SetZoom(25);
    EXPECT_EQ(Pane().ScrollTo(300, 300, 0), 0);
    EXPECT_EQ(Pane().GetScrollX(), 1);
}

// The page keys and the page bar go through the pages, each telling the
// owner 15007, also where the page stays; the wheel scrolls two lines.
TEST_F(PreviewPaneTest, KeysAndWheelPageAndScrollThroughTheReport)
{
    ASSERT_EQ(Pane().GetPageCount(), 3);
    const int before = PageCommands();
    const struct {
        Qt::Key key;
        int page;
    } steps[] = {{Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 2}, {Qt::Key_PageUp, 1},
                 {Qt::Key_Home, 0},     {Qt::Key_PageUp, 0},   {Qt::Key_End, 2}};
    int sent = 0;
    for (const auto& s : steps) {
        QTest::keyClick(&m_window, s.key);
        ++sent;
        EXPECT_EQ(Pane().GetPage(), s.page) << s.key;
        EXPECT_EQ(Pane().PageBar()->GetPage(), s.page + 1);
        EXPECT_EQ(PageCommands() - before, sent);
    }
    // The page bar's first button, as a user presses it.
    QTest::mouseClick(&Pane().PageBar()->FirstButton(), Qt::LeftButton);
    EXPECT_EQ(Pane().GetPage(), 0);
    EXPECT_EQ(PageCommands() - before, sent + 1);

    Pane().SetZoom(100);
    const auto wheel = [this](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(400, 300);
        QWheelEvent e(at, m_window.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&m_window, &e);
    };
    wheel(-120, Qt::NoModifier);
    EXPECT_EQ(Pane().GetScrollY(), 64);
    wheel(120, Qt::NoModifier);
    EXPECT_EQ(Pane().GetScrollY(), 0);
    wheel(0, Qt::NoModifier);  // no turn (a touchpad's scroll phases): no scroll
    EXPECT_EQ(Pane().GetScrollY(), 0);
    Pane().SetZoom(200);
    wheel(-120, Qt::ShiftModifier);
    EXPECT_EQ(Pane().GetScrollX(), 64);
    EXPECT_EQ(Pane().GetScrollY(), 0);
    wheel(-120, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(Pane().GetScrollY(), 64);
}

// The popup menu: the zoom of the pane checked, the chosen command posted
// to the owner; with hide bit 8 a right click opens nothing but the menu
// button still does; a sorting report adds the sort print.
TEST_F(PreviewPaneTest, PopupMenuCommandsReachTheOwner)
{
    std::vector<std::set<int>> shown;  // commands of each menu shown
    std::vector<int> checked;
    int boxes = 0;  // commands drawn with an empty check box
    QString sortText;
    int answer = 0;
    qvr::setPopupMenuRunner([&](QMenu& menu, const QPoint&) {
        std::set<int> ids;
        int check = 0;
        std::function<void(QMenu&)> walk = [&](QMenu& m) {
            for (QAction* a : m.actions()) {
                if (a->menu() != nullptr)
                    walk(*a->menu());
                else if (!a->isSeparator()) {
                    ids.insert(a->data().toInt());
                    if (a->isChecked())
                        check = check == 0 ? a->data().toInt() : -1;
                    boxes += a->isCheckable() && !a->isChecked();
                    if (a->data().toInt() == 32774)
                        sortText = a->text();
                }
            }
        };
        walk(menu);
        if (shown.empty()) {
            QMenu* zoom = qvr::subMenuAt(menu, 2);
            zoom->ensurePolished();
            Shot(zoom, "preview_pane_zoom_menu");
        }
        shown.push_back(ids);
        checked.push_back(check);
        return answer;
    });
    const struct {
        int zoom;
        int check;
    } zooms[] = {{300, 12001}, {250, 12002}, {200, 12003}, {150, 12004}, {100, 12000}, {75, 12005},
                 {50, 12006},  {25, 12007},  {-1, 12008},  {-2, 12009},  {120, 0},     {-3, 0}};
    for (const auto& z : zooms) {
        Pane().SetZoom(z.zoom);
        QTest::mouseClick(&m_window, Qt::RightButton, {}, QPoint(300, 300));
        ASSERT_FALSE(checked.empty());
        EXPECT_EQ(checked.back(), z.check) << z.zoom;
    }
    EXPECT_EQ(boxes, 0);
    const std::set<int> plain = {57607, 10015, 12000, 12001, 12002, 12003, 12004,
                                 12005, 12006, 12007, 12008, 12009, 12010};
    EXPECT_EQ(shown.back(), plain);

    // Every command, chosen, reaches the owner once the menu has closed.
    for (int id : plain) {
        answer = id;
        QTest::mouseClick(&m_window, Qt::RightButton, {}, QPoint(300, 300));
        EXPECT_EQ(CommandsTo(&m_window, id), 0) << id;
        qvr::deliverPostedCommands();
        EXPECT_EQ(CommandsTo(&m_window, id), 1) << id;
    }
    answer = 0;

    const std::size_t opened = shown.size();
    Pane().SetWindowStyle(CRQrcPREVIEW::kNoPopupMenu);
    QTest::mouseClick(&m_window, Qt::RightButton, {}, QPoint(300, 300));
    EXPECT_EQ(shown.size(), opened);
    QTest::mouseClick(Pane().MenuButton(), Qt::LeftButton);
    EXPECT_EQ(shown.size(), opened + 1);

    CRQcATTRL* data = nullptr;
    m_set.GetCurrent()->GetReport().GetCAL(RQRC_LIST_DATA, &data);
    data->Get(0)->SetS(RQRC_DATA_SORT_KEY, u"[grp]");
    answer = 32774;
    QTest::mouseClick(Pane().MenuButton(), Qt::LeftButton);
    std::set<int> sorting = plain;
    sorting.insert(32774);
    EXPECT_EQ(shown.back(), sorting);
    EXPECT_EQ(sortText, QString::fromUtf16(u"仕分印刷(&S)..."));
    qvr::deliverPostedCommands();
    EXPECT_EQ(CommandsTo(&m_window, 32774), 1);

    // The sort print is offered as the owner's command decides it: a set
    // of several reports is never split, even where its current report
    // sorts.
    data->Get(0)->SetS(RQRC_DATA_SORT_KEY, u"");
    ASSERT_EQ(m_set.AddReport(0), 1);
    qvr::testsupport::listOf(&m_set.GetCurrent()->GetReport(), RQRC_LIST_DATA)
        ->Add()
        ->SetS(RQRC_DATA_SORT_KEY, u"[grp]");
    ASSERT_EQ(m_set.IsSort(), 0);
    answer = 0;
    QTest::mouseClick(Pane().MenuButton(), Qt::LeftButton);
    EXPECT_EQ(shown.back(), plain);
}

// The page as shown at 100 %: the desk around the paper, its edge, and
// the first record's text.
TEST_F(PreviewPaneTest, ShowsTheReportPage)
{
    Activate(&m_window);
    const QImage shot = Shot(&m_window, "preview_pane_page");
    // 794 pixels of paper in 800: margin 3 across, 20 down.
    EXPECT_EQ(shot.pixel(2, 300), kDesk);
    EXPECT_EQ(shot.pixel(3, 300), kWhite);
    EXPECT_EQ(shot.pixel(796, 300), kWhite);
    EXPECT_EQ(shot.pixel(797, 300), kDesk);
    EXPECT_EQ(shot.pixel(400, 19), kDesk);
    EXPECT_EQ(shot.pixel(400, 20), kWhite);
    // "R0" at the 10 mm margins (38 pixels), 4 mm high; nothing right of
    // the 60 mm wide items.
    EXPECT_TRUE(HasInk(shot, QRect(3 + 38, 20 + 38, 40, 19)));
    EXPECT_FALSE(HasInk(shot, QRect(3 + 38 + 240, 20, 400, 560)));
    // The bottom row: the controls over the button face.
    EXPECT_EQ(shot.pixel(kAreaWidth + kScrollBar - 1, kAreaHeight + kScrollBar - 1), 0xFF000000);
    EXPECT_EQ(shot.pixel(8, kAreaHeight + 2), 0xFFC0C0C0);  // the menu button's face

    // Another page shows its own first record: page 2 starts at R40.
    QTest::keyClick(&m_window, Qt::Key_PageDown);
    EXPECT_TRUE(HasInk(Shot(&m_window, "preview_pane_page2"), QRect(3 + 38, 20 + 38, 60, 19)));
}

// Dragging moves the pixels and paints only the uncovered strip, with
// paper but no items; the release draws everything. Other moves of a
// scroll bar are positions.
TEST_F(PreviewPaneTest, DraggingPaintsPaperOnlyStrips)
{
    Activate(&m_window);
    QCoreApplication::processEvents();
    // Rows run down the left; the strip that dragging up by 100 uncovers
    // holds rows once drawn in full.
    const QRect rows(41, kAreaHeight - 90, 40, 80);
    ASSERT_TRUE(HasInk(Screen(), rows));
    EXPECT_EQ(Pane().OnLButtonDown(0, 400, 300), 0);
    EXPECT_TRUE(Pane().IsPaperOnly());
    ExpectCursor(qvr::kCursorPan, "preview_pane_cursor_pan");
    EXPECT_EQ(Pane().OnLButtonDown(0, 400, 300), -1);  // already dragging
    Pane().OnMouseMove(0, 400, 200);
    EXPECT_EQ(Pane().GetScrollY(), 96);
    const QImage during = Screen();
    EXPECT_FALSE(HasInk(during, rows));
    EXPECT_EQ(during.pixel(400, kAreaHeight - 50), kWhite);
    // The moved pixels keep their rows: "R0" is now 96 higher... above
    // the area; a row further down came along.
    EXPECT_TRUE(HasInk(during, QRect(41, 200, 40, 100)));
    Pane().OnLButtonUp(0, 400, 200);
    EXPECT_FALSE(Pane().IsPaperOnly());
    ExpectCursor(qvr::kCursorPage, "preview_pane_cursor_page");  // back over the page
    EXPECT_EQ(Pane().OnSetCursor(400, kAreaHeight + 5), 0);  // the bottom row is not the page
    EXPECT_TRUE(HasInk(Screen(), rows));

    // Tracking the thumb is the same: paper only until it is let go.
    QScrollBar* bar = Pane().VerticalBar();
    bar->setSliderDown(true);
    bar->setSliderPosition(205);
    EXPECT_EQ(Pane().GetScrollY(), 200);
    EXPECT_TRUE(Pane().IsPaperOnly());
    EXPECT_FALSE(HasInk(Screen(), rows));
    bar->setSliderDown(false);
    EXPECT_FALSE(Pane().IsPaperOnly());
    EXPECT_EQ(Pane().GetScrollY(), 200);
    EXPECT_TRUE(HasInk(Screen(), rows));

    // Any other move of the bar is a position, drawn in full at once: the
    // slider moved without a drag (a wheel turn over the bar, a middle
    // click) and a value set without an action (its "Scroll here").
    bar->setSliderPosition(253);
    EXPECT_EQ(Pane().GetScrollY(), 248);
    EXPECT_FALSE(Pane().IsPaperOnly());
    EXPECT_TRUE(HasInk(Screen(), rows));
    bar->setValue(301);
    EXPECT_EQ(Pane().GetScrollY(), 296);
    EXPECT_EQ(bar->value(), 296);
    EXPECT_FALSE(Pane().IsPaperOnly());
    EXPECT_TRUE(HasInk(Screen(), rows));
}

// The background image: drawn under the page when the report says so,
// read once per state of its file; the background button turns it off.
TEST_F(PreviewPaneTest, BackgroundImageIsDecodedOncePerFileState)
{
    const std::string path = m_dir.path() + "/back.bmp";
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(path), "BMP"));
    ASSERT_EQ(m_set.SetI(0, RQRC_SHOW_BACK_IMAGE, 1), 1);
    CRQcATTRL* reports = nullptr;
    m_set.GetCurrent()->GetReport().GetCAL(RQRC_LIST_REPORTS, &reports);
    reports->Get(0)->SetS(RQRC_BACK_IMAGE, u"back.bmp");  // beside the report file

    Activate(&m_window);
    QImage shot = Shot(&m_window, "preview_pane_background");
    EXPECT_EQ(shot.pixel(500, 300), 0xFFFF0000);
    EXPECT_EQ(shot.pixel(2, 300), kDesk);
    m_window.repaint();
    m_window.repaint();
    EXPECT_EQ(Pane().Background().DecodeCount(), 1);
    // A new modification time decodes it again.
    struct timeval times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
    m_window.repaint();
    EXPECT_EQ(Pane().Background().DecodeCount(), 2);

    // Off with the button (acting at its release), on again.
    QTest::mouseClick(Pane().BackgroundButton(), Qt::LeftButton);
    int on = -1;
    m_set.GetI(0, RQRC_SHOW_BACK_IMAGE, &on);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(Shot(&m_window, "preview_pane_no_background").pixel(500, 300), kWhite);
    QTest::mouseClick(Pane().BackgroundButton(), Qt::LeftButton);
    m_set.GetI(0, RQRC_SHOW_BACK_IMAGE, &on);
    EXPECT_EQ(on, 1);
}

// Names from a report open regular files of a bounded size only: a FIFO
// is not waited on, a folder or an oversized file is not read.
TEST_F(PreviewPaneTest, BackgroundOpensOnlyRegularFilesOfBoundedSize)
{
    const std::string fifo = m_dir.path() + "/pipe.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = m_dir.path() + "/big.bmp";
    ASSERT_EQ(truncate((std::ofstream(big), big.c_str()), qvr::BackgroundImage::kMaxBytes + 1), 0);
    qvr::BackgroundImage image;
    for (const std::string& path : {fifo, big, m_dir.path(), m_dir.path() + "/missing.bmp", std::string()}) {
        EXPECT_EQ(image.Load(path.c_str()), nullptr) << path;
        EXPECT_EQ(image.DecodeCount(), 0) << path;
    }
    // Shown through the pane, the FIFO leaves the paper plain.
    ASSERT_EQ(m_set.SetI(0, RQRC_SHOW_BACK_IMAGE, 1), 1);
    CRQcATTRL* reports = nullptr;
    m_set.GetCurrent()->GetReport().GetCAL(RQRC_LIST_REPORTS, &reports);
    reports->Get(0)->SetS(RQRC_BACK_IMAGE, u"pipe.bmp");
    EXPECT_EQ(Shot(&m_window, "preview_pane_fifo").pixel(500, 300), kWhite);
}

// A set without pages: the area is desk; page keys stay on page 0.
TEST_F(PreviewPaneTest, ASetWithoutPagesShowsTheDesk)
{
    CRQrcDOCL empty;
    ASSERT_EQ(empty.New(), 1);
    EXPECT_EQ(Pane().SetReport(&empty), 0);
    EXPECT_EQ(Pane().GetPageCount(), 0);
    QTest::keyClick(&m_window, Qt::Key_End);
    EXPECT_EQ(Pane().GetPage(), 0);
    const QImage shot = Shot(&m_window, "preview_pane_empty");
    EXPECT_EQ(shot.pixel(400, 300), kDesk);
    EXPECT_EQ(shot.pixel(10, 10), kDesk);
    EXPECT_EQ(Pane().SetReport(nullptr), -1);
    EXPECT_EQ(Pane().GoPage(1), -1);
    // Not created: everything that needs the owner refuses.
    CRQrcPREVIEW bare;
    RECT r{};
    EXPECT_EQ(bare.GetPageRect(&r), -1);
    EXPECT_EQ(bare.ScrollTo(8, 8, 0), -1);
    EXPECT_EQ(bare.Draw(0), -1);
    EXPECT_EQ(bare.Create(nullptr), -1);
    // An owner window that goes first takes the controls with it.
    {
        CRQrcPREVIEW pane;
        auto* owner = new QWidget;
        ASSERT_EQ(pane.Create(owner), 0);
        EXPECT_EQ(pane.Create(owner), -1);
        delete owner;
        EXPECT_EQ(pane.PageBar(), nullptr);
        EXPECT_EQ(pane.HorizontalBar(), nullptr);
        EXPECT_EQ(pane.GetOwner(), nullptr);
        EXPECT_EQ(pane.ScrollTo(8, 8, 0), -1);
    }
}

}  // namespace
