// The page buttons and the page bar on the offscreen platform: the
// buttons' auto-repeat against a hand-driven clock, acting at the release,
// the page limits and the owner's veto, typing a page, and the bar as
// drawn.
#include "print/page_bar.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

#include <vector>

#include "platform/ui/image_list.h"
#include "platform/ui/window_defs.h"
#include "support/fake_ui_timer.h"
#include "support/widget_test.h"

namespace {

using qvr::testsupport::FakeUiClock;

class PageBarTest : public qvr::testsupport::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        m_owner.resize(300, 60);
        ASSERT_EQ(m_bar.Create(WS_CHILD | WS_VISIBLE, RECT{10, 20, 160, 20 + kScrollBar}, &m_owner, 0), 0);
        ASSERT_EQ(m_bar.SetPageCount(10), 0);
        m_bar.SetCallback(
            [this](int page, void*) {
                m_asked.push_back(page);
                return m_refuse ? 1 : 0;
            },
            nullptr);
        Activate(&m_owner);
    }
    QPoint FieldCentre() const { return QPoint(m_bar.width() / 2, m_bar.height() / 2); }

    QWidget m_owner;
    CRQrcPAGEBAR m_bar;
    std::vector<int> m_asked;
    bool m_refuse = false;
};

// Holding "next" on page 1 of 10 moves at once, then a page every 150 ms
// up to the last; released, the button stops.
TEST_F(PageBarTest, HeldNextButtonRepeatsEvery150ms)
{
    FakeUiClock clock;
    CRQrcPAGEBTN& next = m_bar.NextButton();
    QTest::mousePress(&next, Qt::LeftButton);
    EXPECT_TRUE(next.IsPressed());
    EXPECT_EQ(m_bar.GetPage(), 2);
    clock.advance(149);
    EXPECT_EQ(m_bar.GetPage(), 2);
    clock.advance(1);
    EXPECT_EQ(m_bar.GetPage(), 3);
    clock.advance(150 * 3);
    EXPECT_EQ(m_bar.GetPage(), 6);
    clock.advance(150 * 10);
    EXPECT_EQ(m_bar.GetPage(), 10);
    // On the last page "next" asks nothing more.
    EXPECT_EQ(m_asked, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Every press and tick is a command from the button to the bar.
    EXPECT_EQ(CommandsTo(&m_bar, CRQrcPAGEBAR::kNextId), 1 + 1 + 3 + 10);

    QTest::mouseRelease(&next, Qt::LeftButton);
    EXPECT_FALSE(next.IsPressed());
    EXPECT_EQ(clock.activeTimers(), 0);
    m_bar.SetPage(3, 0);
    clock.advance(1000);
    EXPECT_EQ(m_bar.GetPage(), 3);

    // "previous" held from 3 stops at 1; "first" and "last" jump.
    QTest::mousePress(&m_bar.PreviousButton(), Qt::LeftButton);
    clock.advance(150 * 5);
    QTest::mouseRelease(&m_bar.PreviousButton(), Qt::LeftButton);
    EXPECT_EQ(m_bar.GetPage(), 1);
    QTest::mouseClick(&m_bar.LastButton(), Qt::LeftButton);
    EXPECT_EQ(m_bar.GetPage(), 10);
    QTest::mouseClick(&m_bar.FirstButton(), Qt::LeftButton);
    EXPECT_EQ(m_bar.GetPage(), 1);
}

// A button that acts at the release fires once, with the command to its
// parent when it has no callback, and disabling a held button stops it.
TEST_F(PageBarTest, ButtonWithoutRepeatActsOnceAtRelease)
{
    FakeUiClock clock;
    qvr::ImageList images;
    ASSERT_TRUE(images.load(qvr::kBitmapPageBar, 16, 0xFF00FF));
    CRQrcPAGEBTN button;
    EXPECT_EQ(button.Create(WS_CHILD | WS_VISIBLE, RECT{200, 0, 217, 17}, nullptr, 15012, &images, 0), 0);
    EXPECT_EQ(button.Create(WS_CHILD | WS_VISIBLE, RECT{200, 0, 217, 17}, &m_owner, 0, &images, 0), 0);
    ASSERT_EQ(button.Create(WS_CHILD | WS_VISIBLE, RECT{200, 0, 217, 17}, &m_owner, 15012, &images, 0), 1);
    button.m_autoRepeat = 0;
    QTest::mousePress(&button, Qt::LeftButton);
    clock.advance(1000);
    EXPECT_EQ(CommandsTo(&m_owner, 15012), 0);
    // The release counts wherever the pointer is.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(CommandsTo(&m_owner, 15012), 1);

    int calls = 0;
    EXPECT_EQ(button.SetCallback(nullptr, nullptr), -1);
    EXPECT_EQ(button.SetCallback([&](int id, void* data) { return calls += (id == 15012 && data == &calls), 7; }, &calls),
              0);
    EXPECT_EQ(button.Fire(), 7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(CommandsTo(&m_owner, 15012), 1);

    button.m_autoRepeat = 1;
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(calls, 2);
    button.setEnabled(false);
    EXPECT_FALSE(button.IsPressed());
    clock.advance(1000);
    EXPECT_EQ(calls, 2);
}

TEST_F(PageBarTest, PagesStayWithinTheCountAndTheOwnerMayRefuse)
{
    struct Case {
        int page, notify, expectedResult, expectedPage;
    } const cases[] = {
        {0, 0, 0, 1}, {99, 0, 0, 10}, {-5, 0, 0, 1}, {7, 0, 0, 7}, {4, 1, 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_bar.SetPage(c.page, c.notify), c.expectedResult) << c.page;
        EXPECT_EQ(m_bar.GetPage(), c.expectedPage) << c.page;
    }
    EXPECT_EQ(m_asked, std::vector<int>{4});
    m_refuse = true;
    EXPECT_EQ(m_bar.SetPage(8, 1), -1);
    EXPECT_EQ(m_bar.GetPage(), 4);
    EXPECT_EQ(m_bar.SetPage(8, 0), 0);  // without notification nobody is asked
    EXPECT_EQ(m_bar.GetPage(), 8);

    EXPECT_EQ(m_bar.SetPageCount(0), -1);
    EXPECT_EQ(m_bar.GetPageCount(), 10);
    EXPECT_EQ(m_bar.SetPageCount(3), 0);
    EXPECT_EQ(m_bar.GetPage(), 8);  // not adjusted to the new count
    EXPECT_EQ(m_bar.SetCallback(nullptr, nullptr), -1);

    CRQrcPAGEBAR orphan;
    EXPECT_EQ(orphan.Create(WS_CHILD, RECT{0, 0, 150, 17}, nullptr, 0), -1);
    CRQrcPAGEBAR other;
    EXPECT_EQ(other.Create(WS_CHILD, RECT{0, 0, 150, 17}, &m_owner, 321), 0);
    EXPECT_EQ(other.CommandId(), 321);
    EXPECT_EQ(m_bar.CommandId(), CRQrcPAGEBAR::kDefaultCommandId);
}

// A click on the field opens an edit box with the page, all selected.
TEST_F(PageBarTest, TypingAPageGoesThere)
{
    struct Case {
        const char* typed;
        std::vector<int> asked;  // what the owner is asked
        int page;
    } const cases[] = {
        {"7", {7}, 7},
        {"", {}, 1},       // the unchanged text closes without asking
        {"x", {1}, 1},     // no number: page 0, so page 1
        {"25", {10}, 10},  // beyond the count: the last page
    };
    for (const Case& c : cases) {
        m_bar.SetPage(1, 0);
        m_asked.clear();
        QTest::mouseClick(&m_bar, Qt::LeftButton, {}, FieldCentre());
        QPlainTextEdit* edit = m_bar.Input().Edit();
        ASSERT_NE(edit, nullptr) << c.typed;
        EXPECT_EQ(edit->toPlainText(), "1");
        EXPECT_EQ(edit->textCursor().selectedText(), "1");
        EXPECT_EQ(edit->geometry(), QRect(2 * kScrollBar, 0, 150 - 4 * kScrollBar, kScrollBar));
        QTest::keyClicks(edit, c.typed);
        if (c.page == 7)
            Shot(&m_bar, "page_bar_typing");
        const int before = CommandsTo(&m_bar, CRQcINPUT::kCommitCommand);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(CommandsTo(&m_bar, CRQcINPUT::kCommitCommand), before + 1) << c.typed;
        EXPECT_FALSE(m_bar.Input().IsOpen()) << c.typed;
        EXPECT_EQ(m_asked, c.asked) << c.typed;
        EXPECT_EQ(m_bar.GetPage(), c.page) << c.typed;
    }

    // A page button closes an open editor before it acts.
    m_bar.SetPage(1, 0);
    QTest::mouseClick(&m_bar, Qt::LeftButton, {}, FieldCentre());
    ASSERT_TRUE(m_bar.Input().IsOpen());
    QTest::keyClicks(m_bar.Input().Edit(), "5");
    QTest::mouseClick(&m_bar.NextButton(), Qt::LeftButton);
    EXPECT_FALSE(m_bar.Input().IsOpen());
    EXPECT_EQ(m_bar.GetPage(), 2);  // the typed 5 is dropped
}

// The bar as drawn: raised square buttons with their arrows at both ends,
// the white field with its edge, and the page text in black in between.
TEST_F(PageBarTest, BarIsDrawnWithButtonsFieldAndText)
{
    m_bar.SetPage(3, 0);
    const QImage shot = Shot(&m_bar, "page_bar");
    ASSERT_EQ(shot.size(), QSize(150, kScrollBar));
    const QRgb face = qRgb(0xC0, 0xC0, 0xC0), white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    // Buttons: light top-left edge, black bottom-right edge, face inside.
    EXPECT_EQ(shot.pixel(0, 0), face);  // the outer raised line is 3-D light (the face here)
    EXPECT_EQ(shot.pixel(1, 1), white);
    EXPECT_EQ(shot.pixel(16, 16), black);
    EXPECT_EQ(shot.pixel(14, 2), face);
    // Arrows: "first" has its bar in column 4, "last" in column 11.
    EXPECT_EQ(shot.pixel(4, 8), black);
    EXPECT_EQ(shot.pixel(150 - kScrollBar + 11, 8), black);
    // The field: white inside its edge, with dark text ink near the centre.
    EXPECT_EQ(shot.pixel(2 * kScrollBar + 3, 3), white);
    int ink = 0;
    for (int y = 2; y < kScrollBar - 2; ++y)
        for (int x = 60; x < 90; ++x)
            ink += qGray(shot.pixel(x, y)) < 96;
    EXPECT_GT(ink, 10);
}

}  // namespace
