// The in-place input controls on the offscreen platform: commits on Enter
// and on losing the focus, Escape, the commit command to the parent, the
// lists and their choices, the owner-drawn list, the "…" button, and the
// controls as drawn.
#include "print/inplace_input.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/device.h"
#include "platform/text/codepage.h"
#include "render/dc.h"
#include "support/widget_test.h"

namespace {

class InputTest : public qvr::testsupport::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        m_parent.resize(300, 200);
        m_other = new QLineEdit(&m_parent);
        m_other->setGeometry(0, 150, 100, 20);
        m_input.m_commit = [this](CRQcINPUT* editor, const char* text, int userData) {
            EXPECT_EQ(editor, &m_input);
            EXPECT_EQ(userData, 77);
            m_committed.emplace_back(text);
            if (m_onCommit)
                m_onCommit();
            return m_keepOpen;
        };
        Activate(&m_parent);
    }
    int OpenWith(int kind, std::vector<const char16_t*> items, int firstKey = 0)
    {
        CRQcSTR list;
        for (const char16_t* item : items)
            list.Add(item);
        return m_input.Open(kind, &list, &m_rect, 77, &m_parent, firstKey);
    }
    int Commits() const { return CommandsTo(&m_parent, CRQcINPUT::kCommitCommand); }
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < m_input.Combo()->count(); ++i)
            items << m_input.Combo()->itemText(i);
        return items;
    }

    QWidget m_parent;
    QLineEdit* m_other = nullptr;
    RECT m_rect{20, 30, 140, 47};
    CRQcINPUT m_input;
    std::vector<std::string> m_committed;
    std::function<void()> m_onCommit;
    int m_keepOpen = 0;
};

TEST_F(InputTest, EnterCommitsAChangedTextAndEscapeAbandons)
{
    // Unchanged: the parent hears of the commit, the callback does not.
    ASSERT_EQ(OpenWith(CRQcINPUT::kEdit, {u"12"}), 0);
    QPlainTextEdit* edit = m_input.Edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->geometry(), QRect(20, 30, 120, 17));
    EXPECT_EQ(edit->textCursor().selectedText(), "12");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Commits(), 1);
    EXPECT_TRUE(m_committed.empty());
    EXPECT_FALSE(m_input.IsOpen());
    EXPECT_TRUE(m_parent.hasFocus());

    // Changed, and kept open by the callback with the typed text.
    m_keepOpen = 1;
    ASSERT_EQ(OpenWith(CRQcINPUT::kEdit, {u"12"}), 0);
    QTest::keyClicks(m_input.Edit(), "42");
    QTest::keyClick(m_input.Edit(), Qt::Key_Enter);
    EXPECT_EQ(Commits(), 2);
    EXPECT_EQ(m_committed, std::vector<std::string>{"42"});
    ASSERT_TRUE(m_input.IsOpen());
    std::string text;
    EXPECT_EQ(m_input.GetText(&text), 0);
    EXPECT_EQ(text, "42");

    // Ctrl+Enter neither commits nor makes a new line.
    QTest::keyClick(m_input.Edit(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Commits(), 2);
    EXPECT_EQ(m_input.Edit()->toPlainText(), "42");

    // Escape closes without a commit.
    QTest::keyClick(m_input.Edit(), Qt::Key_Escape);
    EXPECT_FALSE(m_input.IsOpen());
    EXPECT_EQ(Commits(), 2);
    EXPECT_EQ(m_committed.size(), 1u);
    EXPECT_EQ(m_input.GetText(&text), -1);
}

TEST_F(InputTest, OpenNeedsARectangleAndAParent)
{
    CRQcSTR list;
    list.Add(u"1");
    EXPECT_EQ(m_input.Open(CRQcINPUT::kEdit, &list, nullptr, 0, &m_parent, 0), -1);
    EXPECT_EQ(m_input.Open(CRQcINPUT::kEdit, &list, &m_rect, 0, nullptr, 0), -1);
    EXPECT_FALSE(m_input.IsOpen());
    EXPECT_EQ(m_input.Open(0, &list, &m_rect, 0, &m_parent, 0), 0);  // no control named
    EXPECT_FALSE(m_input.IsOpen());

    // The first key is pressed in the new edit box, over the selected text.
    ASSERT_EQ(OpenWith(CRQcINPUT::kEdit, {u"12"}, '7'), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_input.Edit()->toPlainText(), "7");
    // A read-only edit box keeps its text.
    ASSERT_EQ(OpenWith(CRQcINPUT::kEdit | CRQcINPUT::kReadOnly, {u"12"}, '7'), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_input.Edit()->toPlainText(), "12");
    EXPECT_TRUE(m_input.Edit()->textCursor().selectedText().isEmpty());
}

// Focus going elsewhere commits the typed text, once; a callback that
// moves the focus itself (to a dialog, another control) does not commit a
// second time from inside the first commit.
TEST_F(InputTest, LosingTheFocusCommitsOnce)
{
    ASSERT_EQ(OpenWith(CRQcINPUT::kEdit, {u"1"}), 0);
    QTest::keyClicks(m_input.Edit(), "3");
    m_other->setFocus();
    EXPECT_EQ(m_committed, std::vector<std::string>{"3"});
    EXPECT_EQ(Commits(), 1);
    EXPECT_FALSE(m_input.IsOpen());

    // A click elsewhere in a parent that takes the focus on a click.
    m_committed.clear();
    m_parent.setFocusPolicy(Qt::ClickFocus);
    ASSERT_EQ(OpenWith(CRQcINPUT::kEdit, {u"1"}), 0);
    QTest::keyClicks(m_input.Edit(), "4");
    QTest::mouseClick(&m_parent, Qt::LeftButton, {}, QPoint(250, 100));
    EXPECT_EQ(m_committed, std::vector<std::string>{"4"});
    EXPECT_FALSE(m_input.IsOpen());

    for (int keepOpen : {0, 1}) {
        m_committed.clear();
        m_keepOpen = keepOpen;
        m_onCommit = [this] { m_other->setFocus(); };
        ASSERT_EQ(OpenWith(CRQcINPUT::kEdit, {u"1"}), 0);
        QTest::keyClicks(m_input.Edit(), "5");
        QTest::keyClick(m_input.Edit(), Qt::Key_Return);
        EXPECT_EQ(m_committed, std::vector<std::string>{"5"}) << keepOpen;
        EXPECT_EQ(m_input.IsOpen(), keepOpen == 1);
        m_onCommit = nullptr;
        m_input.Close();
    }

    // A parent whose commit handler moves the focus: one commit as well.
    m_committed.clear();
    m_keepOpen = 0;
    qvr::CommandHandler handler = qvr::registerCommandHandler(&m_parent, [this](const qvr::Command& c) {
        if (c.id == CRQcINPUT::kCommitCommand)
            m_other->setFocus();
        return 0;
    });
    const int before = Commits();
    ASSERT_EQ(OpenWith(CRQcINPUT::kEdit, {u"1"}), 0);
    QTest::keyClicks(m_input.Edit(), "8");
    QTest::keyClick(m_input.Edit(), Qt::Key_Return);
    EXPECT_EQ(Commits(), before + 1);
    EXPECT_EQ(m_committed, std::vector<std::string>{"8"});
}

TEST_F(InputTest, ListsHoldTheChoicesAndCommitAChoiceAtOnce)
{
    struct Case {
        int kind;
        QStringList items;
    } const cases[] = {
        // Item 0 is not among the choices: it is added and selected.
        {CRQcINPUT::kList, {"Red", "green", "Blue"}},
        {CRQcINPUT::kList | CRQcINPUT::kSorted, {"Blue", "green", "Red"}},
        {CRQcINPUT::kCombo, {"Red", "green", "Blue"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(OpenWith(c.kind, {u"Blue", u"Red", u"green", u"RED"}), 0);
        QComboBox* combo = m_input.Combo();
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(m_input.Edit(), nullptr);
        EXPECT_EQ(Items(), c.items) << c.kind;  // "RED" matches "Red" as the list compares
        EXPECT_EQ(combo->currentText(), "Blue");
        EXPECT_EQ(combo->isEditable(), (c.kind & CRQcINPUT::kCombo) != 0);
        EXPECT_TRUE(combo->view()->isVisible()) << "the list is dropped";
        if (c.kind == CRQcINPUT::kList)
            Shot(combo->view(), "input_list_dropped");
        EXPECT_EQ(combo->geometry().topLeft(), QPoint(20, 29));
        combo->hidePopup();
        m_input.Close();
    }

    // With the list shut, a choice by arrow key commits at once.
    ASSERT_EQ(OpenWith(CRQcINPUT::kList | CRQcINPUT::kSorted, {u"Blue", u"Red", u"green"}), 0);
    QComboBox* combo = m_input.Combo();
    combo->hidePopup();
    QTest::keyClick(combo, Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_committed, std::vector<std::string>{"green"});
    EXPECT_FALSE(m_input.IsOpen());

    // The editable combo box: the first key types, Enter commits the text
    // shown, Escape closes.
    m_committed.clear();
    ASSERT_EQ(OpenWith(CRQcINPUT::kCombo, {u"ab", u"x"}, 'C'), 0);
    m_input.Combo()->hidePopup();
    m_input.Combo()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_input.Combo()->currentText(), "abc");
    QTest::keyClick(m_input.Combo(), Qt::Key_Return);
    EXPECT_EQ(m_committed, std::vector<std::string>{"abc"});
    ASSERT_EQ(OpenWith(CRQcINPUT::kCombo, {u"ab", u"x"}), 0);
    m_input.Combo()->hidePopup();
    const int before = Commits();
    QTest::keyClick(m_input.Combo(), Qt::Key_Escape);
    EXPECT_FALSE(m_input.IsOpen());
    EXPECT_EQ(Commits(), before);
}

// The owner-drawn list: each item is filled white and handed to the draw
// callback with a context in pixels; the selection field is never drawn
// as selected.
TEST_F(InputTest, OwnerDrawnItemsArePaintedByTheCallback)
{
    struct Drawn {
        std::string text;
        bool selected;
    };
    std::vector<Drawn> drawn;
    m_input.m_draw = [&](CRQcINPUT*, CRQcDC* dc, const RECT& rect, const char* text, int userData, bool selected) {
        EXPECT_EQ(userData, 77);
        drawn.push_back({text, selected});
        // A red square at the item's left.
        CDC* device = dc->GetDc();
        HBRUSH red = device->CreateSolidBrush(RGB(255, 0, 0));
        const RECT box{rect.left + 2, rect.top + 2, rect.left + 10, rect.bottom - 3};
        device->FillRect(&box, red);
        device->DeleteObject(red);
        return 0;
    };
    ASSERT_EQ(OpenWith(CRQcINPUT::kOwnerDrawList, {u"two", u"one", u"two", u"three"}), 0);
    QComboBox* combo = m_input.Combo();
    combo->hidePopup();
    const QImage field = Shot(combo, "input_owner_drawn");
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().text, "two");
    EXPECT_FALSE(drawn.back().selected);
    int red = 0, white = 0;
    for (int y = 0; y < field.height(); ++y)
        for (int x = 0; x < field.width(); ++x) {
            red += field.pixel(x, y) == qRgb(255, 0, 0);
            white += field.pixel(x, y) == qRgb(255, 255, 255);
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(white, 100);

    // The dropped list: every item, the current one selected.
    drawn.clear();
    combo->showPopup();
    QCoreApplication::processEvents();
    Shot(combo->view(), "input_owner_drawn_list");
    std::vector<std::string> texts;
    bool twoSelected = false;
    for (const Drawn& d : drawn) {
        texts.push_back(d.text);
        twoSelected |= d.text == "two" && d.selected;
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "one"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "three"), texts.end());
    EXPECT_TRUE(twoSelected);
    EXPECT_EQ(combo->view()->visualRect(combo->model()->index(0, 0)).height(), 14);
    combo->hidePopup();
}

TEST_F(InputTest, EllipsisButtonAsksForAValue)
{
    struct Case {
        int answer;
        std::u16string value;
        bool fill;  // fills the whole buffer, no terminating NUL
        std::vector<std::string> committed;
    } const cases[] = {
        {1, u"chosen", false, {"chosen"}},
        {0, u"ignored", false, {}},
        {-1, u"ignored", false, {}},
        {1, u"", true, {std::string(CRQcINPUT::kButtonBufferSize - 1, 'z')}},
    };
    for (const Case& c : cases) {
        m_committed.clear();
        int capacity = 0;
        std::string current;
        m_input.m_buttonCallback = [&](CRQcINPUT*, const char* text, char16_t* buffer, int cap, int userData) {
            EXPECT_EQ(userData, 77);
            capacity = cap;
            current = text;
            // The callback's dialog takes the focus: no commit from that.
            m_other->setFocus();
            if (c.fill)
                std::fill(buffer, buffer + cap, u'z');
            else
                std::copy(c.value.begin(), c.value.end(), buffer);
            return c.answer;
        };
        ASSERT_EQ(OpenWith(CRQcINPUT::kEdit | CRQcINPUT::kButton, {u"old"}), 0);
        QPushButton* button = m_input.Button();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->geometry(), QRect(124, 30, 16, 17));
        EXPECT_EQ(m_input.Edit()->geometry(), QRect(20, 30, 104, 17));
        EXPECT_EQ(button->text(), QString::fromUtf8("…"));
        if (c.answer == 1 && !c.fill)
            Shot(&m_parent, "input_edit_button");
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(capacity, CRQcINPUT::kButtonBufferSize);
        EXPECT_EQ(current, "old");
        EXPECT_EQ(m_committed, c.committed) << c.answer;
        EXPECT_FALSE(m_input.IsOpen());
    }
    m_input.m_buttonCallback = nullptr;
    EXPECT_EQ(m_input.OnButton(), -1);
}

// The edit box keeps a font that is taller than its rectangle within it.
TEST_F(InputTest, EditFontFitsTheRectangle)
{
    m_input.m_font.lfHeight = -12;
    const std::string face = qvr::utf8ToAnsi("ＭＳ ゴシック");
    std::copy(face.begin(), face.end(), m_input.m_font.lfFaceName);
    m_rect = RECT{20, 30, 140, 50};
    ASSERT_EQ(OpenWith(CRQcINPUT::kEdit, {u"123"}), 0);
    const int roomy = QFontInfo(m_input.Edit()->font()).pixelSize();
    m_rect = RECT{20, 30, 140, 38};
    ASSERT_EQ(OpenWith(CRQcINPUT::kEdit, {u"123"}), 0);
    const int tight = QFontInfo(m_input.Edit()->font()).pixelSize();
    EXPECT_EQ(roomy, 12);
    EXPECT_LT(tight, 9);
    m_input.Close();
}

}  // namespace
