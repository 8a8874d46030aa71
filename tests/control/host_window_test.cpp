// The host window and its toolbar inside the test program: layout under a
// parent window, the toolbar's child rectangles and zoom ladder, the tool
// buttons' clicks, zoom and style through the C interface, the print
// handover, and a deletion asked for while the object is busy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QWidget>

#include "control/host_window.h"
#include "control/qvrfc10.h"
#include "control/toolbar.h"
#include "control/version_dialog.h"
#include "engine/command_codes.h"
#include "platform/ui/window_command.h"
#include "print/preview_pane.h"
#include "support/widget_test.h"
#include "control/control_test_env.h"

namespace {

using qvr::testsupport::CommandEvents;
using qvr::testsupport::WidgetTest;

// RECT counts right and bottom as just outside, so a width is a plain difference: {47, 3, 165,
// 120} becomes 118 wide and 117 high at (47, 3).
QRect qrect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Each test gets a control made through the C interface on a parent of its own. The host pointer
// is the same object under its class, so a test can call from outside and check inside.
class HostWindow : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        parent.resize(640, 480);
        Activate(&parent);
        // The parent has its 640 x 480 before the object is made; the layout test checks the first
        // layout without asking for one.
        handle = QvrCreateObject(&parent);
        ASSERT_NE(handle, nullptr);
        host = static_cast<RQraHostWnd*>(handle);
    }
    void TearDown() override
    {
        // The control goes before its parent, which is a member and lives until the fixture does.
        // The handle is null here when creation failed or when a test has already seen the object
        // deleted.
        QvrDeleteObject(handle);
        WidgetTest::TearDown();
    }
    // Windows are found by their object name, the id in decimal. The bar's own children are named
    // the same way, so the search must stop at direct children.
    QWidget* child(int id) { return parent.findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly); }

    QWidget parent;
    void* handle = nullptr;
    RQraHostWnd* host = nullptr;
};

// With s = 42, a is 45: the combo starts at a + 2 = 47 and is 118 wide, zoom-in follows at 165,
// and zoom-out 2 after it at 209. The version button is placed from the right: 640 - 2 = 638, less
// 42 gives 596.
TEST(HostToolbar, ChildRectanglesForBothBarHeights)
{
    // (left, top, right, bottom) with s the button size, a = s + 3, W = 640.
    const struct {
        int id, s;
        RECT r;
    } cases[] = {
        {RQraToolBar::kIdPrint, 42, {1, 1, 43, 40}},      {RQraToolBar::kIdZoomCombo, 42, {47, 3, 165, 120}},
        {RQraToolBar::kIdZoomIn, 42, {165, 1, 207, 40}},  {RQraToolBar::kIdZoomOut, 42, {209, 1, 251, 40}},
        {RQraToolBar::kIdVersion, 42, {596, 1, 638, 40}}, {RQraToolBar::kIdPrint, 24, {1, 1, 25, 22}},
        {RQraToolBar::kIdZoomCombo, 24, {29, 3, 147, 120}}, {RQraToolBar::kIdZoomIn, 24, {147, 1, 171, 22}},
        {RQraToolBar::kIdZoomOut, 24, {173, 1, 197, 22}}, {RQraToolBar::kIdVersion, 24, {614, 1, 638, 22}},
    };
    for (const auto& c : cases) {
        const RECT r = RQraToolBar::ChildRect(c.id, c.s, 640);
        EXPECT_EQ(qrect(r), qrect(c.r)) << "id " << c.id << " s " << c.s;
    }
}

// The steps are 25, 50, 75, 100, 150, 200, 250 and 300. Past either end the zoom given comes back
// unchanged, so a fitted zoom stays fitted: 0 shown at 300 stays 0 on zooming in.
TEST(HostToolbar, ZoomLadder)
{
    const struct {
        // z is the zoom set and effective the percentage shown. A fitted zoom moves to the nearest
        // step strictly beyond effective: at 26 that is 50 or 25, while at 25 there is nothing
        // lower.
        int z, effective, in, out;
    } cases[] = {
        {25, 25, 50, 25},     {50, 50, 75, 25},     {75, 75, 100, 50},   {100, 100, 150, 75},
        {150, 150, 200, 100}, {200, 200, 250, 150}, {250, 250, 300, 200}, {300, 300, 300, 250},
        // Fitted zooms go by the percentage shown.
        {0, 137, 150, 100},   {-1, 137, 150, 100},  {-2, 20, 25, -2},    {0, 25, 50, 0},
        {0, 26, 50, 25},      {-1, 50, 75, 25},     {-1, 51, 75, 50},    {0, 100, 150, 75},
        {0, 101, 150, 100},   {0, 299, 300, 250},   {0, 300, 0, 250},    {-2, 320, -2, 300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RQraToolBar::NextZoomIn(c.z, c.effective), c.in) << c.z << " at " << c.effective;
        EXPECT_EQ(RQraToolBar::NextZoomOut(c.z, c.effective), c.out) << c.z << " at " << c.effective;
    }
}

TEST_F(HostWindow, LaysOutToolbarAndHostInTheParent)
{
    QWidget* bar = child(RQraToolBar::kControlId);
    QWidget* window = child(RQraHostWnd::kHostId);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 640, 42));
    // The host takes what the bar leaves: 480 - 42 = 438.
    EXPECT_EQ(window->geometry(), QRect(0, 42, 640, 438));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(bar->windowTitle(), "QVR");
    EXPECT_EQ(window->windowTitle(), "QVR");
    for (int id : {1, 2, 3, 4, 5}) {
        QWidget* c = bar->findChild<QWidget*>(QString::number(id));
        ASSERT_NE(c, nullptr) << id;
        const QRect expected = qrect(RQraToolBar::ChildRect(id, 42, 640));
        // Only the combo's position and width are compared. Its rectangle reaches down to 120, far
        // below the bar, so the expected height is put in place of the widget's own.
        if (id == RQraToolBar::kIdZoomCombo)
            EXPECT_EQ(QRect(c->pos(), QSize(c->width(), expected.height())), expected);
        else
            EXPECT_EQ(c->geometry(), expected) << id;
    }
    // Hidden captions: a lower bar.
    QvrStyle(handle, 0x1);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 640, 24));
    EXPECT_EQ(window->geometry(), QRect(0, 24, 640, 456));
    EXPECT_EQ(bar->findChild<QWidget*>("2")->geometry(), qrect(RQraToolBar::ChildRect(2, 24, 640)));
    // A parent lower than the bar leaves the host no room, never less.
    QvrStyle(handle, 0);
    parent.resize(300, 20);
    // 20 - 42 would give the host a height of -22; it must be held at 0, while the bar keeps its
    // full 42.
    QvrOnSize(handle);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 300, 42));
    EXPECT_EQ(window->geometry(), QRect(0, 42, 300, 0));
    EXPECT_EQ(bar->findChild<QWidget*>("2")->geometry(), qrect(RQraToolBar::ChildRect(2, 42, 300)));
}

TEST_F(HostWindow, ZoomGoesToPaneComboAndRunSettings)
{
    auto* combo = child(RQraToolBar::kControlId)->findChild<QComboBox*>("3");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 11);
    EXPECT_EQ(combo->currentText(), QString::fromUtf16(u"標準"));
    // A zoom that is no step and no fit becomes 0, not the nearest step: 120 does not turn into
    // 100.
    const struct {
        int given, zoom;
        const char16_t* entry;
    } cases[] = {{120, 0, u"標準"}, {-2, -2, u"全体を表示"}, {-1, -1, u"幅を基準"}, {75, 75, u"75%"},
                 {300, 300, u"300%"}, {7, 0, u"標準"}, {-3, 0, u"標準"}};
    for (const auto& c : cases) {
        QvrZoom(handle, c.given);
        EXPECT_EQ(host->Pane()->GetZoom(), c.zoom) << c.given;
        EXPECT_EQ(combo->currentText(), QString::fromUtf16(c.entry)) << c.given;
        // A value that no case expects, so a read that reports success without storing anything is
        // caught.
        int stored = 12345;
        EXPECT_EQ(host->Settings().GetI(RQRC_CMD_ZOOM, &stored), 0);
        EXPECT_EQ(stored, c.zoom);
    }
    // The zoom-out button from 300 through the same path.
    QvrZoom(handle, 300);
    RQraToolButton* out = static_cast<RQraToolBar*>(child(RQraToolBar::kControlId))->Button(RQraToolBar::kIdZoomOut);
    // The handlers are called directly, so no real pointer is involved. The step down from 300 is
    // 250, and the combo must follow it.
    out->OnLButtonDown(5, 5);
    out->OnLButtonUp(5, 5);
    EXPECT_EQ(host->Pane()->GetZoom(), 250);
    EXPECT_EQ(combo->currentText(), "250%");
    // The popup menu's zooms change the pane only.
    qvr::sendCommand(host->Window(), 12001);
    // The menu command takes the pane from 250 back to 300, and the combo goes on showing the step
    // from the button.
    EXPECT_EQ(host->Pane()->GetZoom(), 300);
    EXPECT_EQ(combo->currentText(), "250%");
}

TEST_F(HostWindow, AButtonFiresOnlyWhenPressedAndReleasedOnItself)
{
    auto* bar = static_cast<RQraToolBar*>(child(RQraToolBar::kControlId));
    RQraToolButton* in = bar->Button(RQraToolBar::kIdZoomIn);
    ASSERT_NE(in, nullptr);
    // Release points are relative to the button, which is 42 wide and 39 high here: (-5, 5) lies
    // left of it and (5, 60) below it. The last case releases without a press.
    const struct {
        bool press;
        QPoint release;
        int fired;
    } cases[] = {{true, {5, 5}, 1}, {true, {-5, 5}, 0}, {true, {5, 60}, 0}, {false, {5, 5}, 0}};
    for (const auto& c : cases) {
        // Commands add up over the fixture's life, so each case starts its count from nothing.
        m_commands.clear();
        if (c.press)
            in->OnLButtonDown(5, 5);
        EXPECT_EQ(in->CurrentEdge(), c.press ? RQraToolButton::kPressed : RQraToolButton::kFlat);
        in->OnLButtonUp(c.release.x(), c.release.y());
        EXPECT_EQ(CommandsTo(bar, RQraToolBar::kIdZoomIn), c.fired) << c.release.x() << "," << c.release.y();
    }
    // Hovering takes the capture and raises the edge; leaving lets go.
    in->OnMouseMove(3, 3);
    // Only with the capture does the button hear of a move outside itself, which it needs in order
    // to drop the raised edge again.
    EXPECT_EQ(QWidget::mouseGrabber(), in);
    EXPECT_EQ(in->CurrentEdge(), RQraToolButton::kRaised);
    in->OnMouseMove(100, 3);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(in->CurrentEdge(), RQraToolButton::kFlat);
}

TEST_F(HostWindow, StyleBit0x10HandsPrintingToTheParent)
{
    CommandEvents events;
    parent.installEventFilter(&events);
    // Two bits at once: 0x01 hides the captions, hence the height of 24 below, and 0x10 hands
    // printing over.
    QvrStyle(handle, 0x11);
    EXPECT_EQ(child(RQraToolBar::kControlId)->height(), 24);
    EXPECT_EQ(QvrPrintOutFromDialog(handle), 1);
    // The event carries 0x1001 both as id and as code, and it must come exactly once.
    EXPECT_EQ(events.received, (std::vector<std::pair<int, int>>{{0x1001, 0x1001}}));
    EXPECT_EQ(CommandsTo(&parent, 0x1001), 1);
    // The toolbar's print button takes the same way.
    RQraToolButton* print = static_cast<RQraToolBar*>(child(RQraToolBar::kControlId))->Button(RQraToolBar::kIdPrint);
    print->OnLButtonDown(2, 2);
    print->OnLButtonUp(2, 2);
    EXPECT_EQ(events.received.size(), 2u);
    // The filter is local to this test, while the parent lives on through TearDown.
    parent.removeEventFilter(&events);
}

TEST_F(HostWindow, CallsWhileBusyAreRefusedAndDeletionWaits)
{
    bool ran = false;
    void* const h = handle;
    // The function put in place of the version dialog runs inside the button's click, so every
    // call in it meets an object that is still busy.
    RQraSetVersionDialog([&] {
        ran = true;
        EXPECT_EQ(QvrOpen(h, u"any.qvd"), 0);
        EXPECT_EQ(QvrData(h, u"a,b"), 0);
        // The page count is refused with -1, as 0 could be taken for a count.
        EXPECT_EQ(QvrGetPageCount(h), -1);
        EXPECT_EQ(QvrPrintOutFromDialog(h), 0);
        // Deletion is accepted with 1 but only noted: the click still has to return through the
        // toolbar, so its widgets must exist until then.
        EXPECT_EQ(QvrDeleteObject(h), 1);
        EXPECT_NE(child(RQraToolBar::kControlId), nullptr);
    });
    RQraToolButton* version = static_cast<RQraToolBar*>(child(RQraToolBar::kControlId))->Button(RQraToolBar::kIdVersion);
    version->OnLButtonDown(2, 2);
    version->OnLButtonUp(2, 2);
    // The function refers to locals of this test and must not stay installed after it.
    RQraSetVersionDialog({});
    EXPECT_TRUE(ran);
    // The end of the click alone does not delete anything; the event loop does it on its next
    // turn.
    EXPECT_NE(child(RQraToolBar::kControlId), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(child(RQraToolBar::kControlId), nullptr);
    EXPECT_EQ(child(RQraHostWnd::kHostId), nullptr);
    // The object is gone, so TearDown must not be given its old address.
    handle = nullptr;
}

TEST_F(HostWindow, ToolbarPicture)
{
    auto* bar = static_cast<RQraToolBar*>(child(RQraToolBar::kControlId));
    for (int style : {0, 1}) {
        QvrStyle(handle, style);
        const QImage image = Shot(bar, style == 0 ? "host_toolbar_captions" : "host_toolbar_plain");
        // Column 300 is bare in both heights, between zoom-out (ending at 251 or 197) and the
        // version button (from 596 or 614).
        const int s = style == 0 ? 42 : 24;
        ASSERT_EQ(image.height(), s);
        // Face, the highlight along the top, the shadow along the bottom and
        // the separator after the print button.
        EXPECT_EQ(image.pixel(300, s / 2), QColor(0xC0, 0xC0, 0xC0).rgb());
        EXPECT_EQ(image.pixel(300, 0), QColor(Qt::white).rgb());
        EXPECT_EQ(image.pixel(300, s - 1), QColor(0x80, 0x80, 0x80).rgb());
        // The print button covers columns 1 to s, so the separator's dark and light lines take the
        // next two, s + 1 and s + 2.
        EXPECT_EQ(image.pixel(s + 1, s / 2), QColor(0x80, 0x80, 0x80).rgb());
        EXPECT_EQ(image.pixel(s + 2, s / 2), QColor(Qt::white).rgb());
        // The print picture lies centred at the top of its button.
        EXPECT_NE(image.pixel(1 + (s - 24) / 2 + 12, 1 + 12), QColor(0xC0, 0xC0, 0xC0).rgb());
    }
}

}  // namespace
