// The zoom combo box: its place in the toolbar, its items, the zoom it
// shows and reads, and the command a user's choice sends to the main
// window.
#include "print/zoom_combo.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QToolBar>

#include "support/widget_test.h"

namespace {

constexpr int kZoomCommand = 10101;

QString Q(const char16_t* text) { return QString::fromStdU16String(text); }

class ZoomComboTest : public qvr::testsupport::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        m_toolbar.addAction(QStringLiteral("open"));
        m_toolbar.addAction(QStringLiteral("placeholder"));
        m_toolbar.addAction(QStringLiteral("print"));
        ASSERT_EQ(m_zoom.Create(&m_toolbar, kZoomCommand, 1), 0);
        Activate(&m_toolbar);
    }
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < m_zoom.count(); ++i)
            items << m_zoom.itemText(i);
        return items;
    }

    QToolBar m_toolbar;
    CRQrcZOOM m_zoom;
};

TEST_F(ZoomComboTest, TakesTheButtonsPlaceWithItsItemsInOrder)
{
    const QList<QAction*> actions = m_toolbar.actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "open");
    EXPECT_EQ(m_toolbar.widgetForAction(actions[1]), &m_zoom);
    EXPECT_EQ(actions[1]->data().toInt(), kZoomCommand);
    EXPECT_EQ(actions[2]->text(), "print");
    EXPECT_EQ(m_zoom.width(), CRQrcZOOM::kWidth);
    EXPECT_FALSE(m_zoom.isEditable());

    const QStringList expected = {"300%", "250%", "200%", "150%", "100%", "75%", "50%", "25%",
                                  Q(u"ﾍﾟｰｼﾞ幅を基準"), Q(u"ﾍﾟｰｼﾞ全体を表示")};
    EXPECT_EQ(Items(), expected);
    EXPECT_EQ(m_zoom.currentText(), "100%");
    EXPECT_EQ(m_zoom.GetZoom(), 100);
    EXPECT_EQ(CRQrcZOOM().Create(nullptr, kZoomCommand, 0), -1);

    Shot(&m_toolbar, "zoom_combo");
}

TEST_F(ZoomComboTest, ZoomsAreShownWithin10And500)
{
    struct Case {
        int zoom;
        QString shown;
        int read;
        bool added;
    } const cases[] = {
        {75, "75%", 75, false},
        {120, "120%", 120, true},
        {5, "10%", 10, true},
        {10, "10%", 10, false},  // found now, not added twice
        {600, "500%", 500, true},
        {-1, Q(u"ﾍﾟｰｼﾞ幅を基準"), -1, false},
        {-3, Q(u"ﾍﾟｰｼﾞ全体を表示"), -2, false},
        {-2, Q(u"ﾍﾟｰｼﾞ全体を表示"), -2, false},
        {25, "25%", 25, false},  // not "250%"
        {0, "10%", 10, false},
    };
    for (const Case& c : cases) {
        const int before = m_zoom.count();
        EXPECT_EQ(m_zoom.SetZoom(c.zoom), 0);
        EXPECT_EQ(m_zoom.currentText(), c.shown) << c.zoom;
        EXPECT_EQ(m_zoom.GetZoom(), c.read) << c.zoom;
        EXPECT_EQ(m_zoom.count(), before + (c.added ? 1 : 0)) << c.zoom;
        if (c.added) {
            EXPECT_EQ(m_zoom.itemText(m_zoom.count() - 1), c.shown);  // at the end: the list is not sorted
        }
    }
    // Setting a zoom is not the user's choice: the main window heard nothing.
    EXPECT_TRUE(m_commands.empty());
}

TEST_F(ZoomComboTest, UsersChoiceGoesToTheMainWindow)
{
    QWidget mainWindow;
    qvr::setMainCommandWindow(&mainWindow);
    int zoomRead = 0;
    qvr::CommandHandler handler = qvr::registerCommandHandler(&mainWindow, [&](const qvr::Command& c) {
        if (c.id == kZoomCommand)
            zoomRead = m_zoom.GetZoom();
        return 0;
    });
    m_zoom.setFocus();
    QTest::keyClick(&m_zoom, Qt::Key_Down);  // 100% -> 75%
    EXPECT_EQ(CommandsTo(&mainWindow, kZoomCommand), 1);
    EXPECT_EQ(zoomRead, 75);
    qvr::setMainCommandWindow(nullptr);
}

}  // namespace
