// The window services under the widgets: system metrics from the style
// and fixed for tests, system colours, 3-D edges by pixel, the page bar's
// image list, key presses by virtual key, and message boxes as windows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <thread>
#include <vector>

#include "platform/ui/image_list.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/system_metrics.h"
#include "platform/ui/window_defs.h"
#include "platform/ui/window_message_box.h"

namespace {

class UiServicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "ui_services_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete app_;
        app_ = nullptr;
    }
    void TearDown() override { qvr::unfixSystemMetrics(); }
    static inline QApplication* app_ = nullptr;
};

TEST_F(UiServicesTest, ScrollBarMetricsComeFromTheStyleUnlessFixed)
{
    const int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    ASSERT_GT(extent, 0);
    EXPECT_EQ(qvr::systemMetric(SM_CXVSCROLL), extent);
    EXPECT_EQ(qvr::systemMetric(SM_CYHSCROLL), extent);
    EXPECT_EQ(qvr::fixSystemMetric(SM_CYHSCROLL, extent + 5), -1);
    EXPECT_EQ(qvr::systemMetric(SM_CYHSCROLL), extent + 5);
    EXPECT_EQ(qvr::systemMetric(SM_CXVSCROLL), extent);  // fixed one by one
    EXPECT_EQ(qvr::fixSystemMetric(SM_CYHSCROLL, -1), extent + 5);
    EXPECT_EQ(qvr::systemMetric(SM_CYHSCROLL), extent);
    EXPECT_EQ(qvr::systemMetric(9999), 0);

    const QColor base = QApplication::palette().color(QPalette::Base);
    EXPECT_EQ(qvr::sysColor(COLOR_WINDOW), RGB(base.red(), base.green(), base.blue()));
    EXPECT_FALSE(qvr::fixSysColor(COLOR_WINDOW, 0x123456));
    EXPECT_EQ(qvr::sysColor(COLOR_WINDOW), 0x123456u);
}

// Raised: light then highlight at the top and left, dark shadow then
// shadow at the bottom and right; sunken the other way round.
TEST_F(UiServicesTest, EdgesAreDrawnWithTheSystemColours)
{
    const COLORREF light = 0x0000C0, highlight = 0x00FF00, shadow = 0xFF0000, dark = 0x400040;
    qvr::fixSysColor(COLOR_3DLIGHT, light);
    qvr::fixSysColor(COLOR_BTNHIGHLIGHT, highlight);
    qvr::fixSysColor(COLOR_BTNSHADOW, shadow);
    qvr::fixSysColor(COLOR_3DDKSHADOW, dark);
    const auto rgb = [](COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); };
    struct Case {
        unsigned edge;
        COLORREF outerTopLeft, innerTopLeft, innerBottomRight, outerBottomRight;
    } const cases[] = {
        {EDGE_RAISED, light, highlight, shadow, dark},
        {EDGE_SUNKEN, shadow, dark, light, highlight},
    };
    for (const Case& c : cases) {
        QImage image(10, 8, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            qvr::drawEdge(p, RECT{0, 0, 10, 8}, c.edge, BF_RECT);
        }
        EXPECT_EQ(image.pixel(0, 0), rgb(c.outerTopLeft)) << c.edge;
        EXPECT_EQ(image.pixel(5, 0), rgb(c.outerTopLeft));
        EXPECT_EQ(image.pixel(0, 6), rgb(c.outerTopLeft));
        EXPECT_EQ(image.pixel(1, 1), rgb(c.innerTopLeft));
        EXPECT_EQ(image.pixel(8, 6), rgb(c.innerBottomRight));
        EXPECT_EQ(image.pixel(9, 7), rgb(c.outerBottomRight));
        EXPECT_EQ(image.pixel(9, 0), rgb(c.outerBottomRight));
        EXPECT_EQ(image.pixel(4, 4), qRgb(255, 255, 255));  // inside untouched
    }
}

TEST_F(UiServicesTest, ImageListCutsTheBitmapAndLeavesTheMaskTransparent)
{
    qvr::ImageList images;
    EXPECT_FALSE(images.load(1, 16, 0xFF00FF));
    EXPECT_FALSE(images.load(qvr::kBitmapPageBar, 0, 0xFF00FF));
    ASSERT_TRUE(images.load(qvr::kBitmapPageBar, 16, 0xFF00FF));
    EXPECT_EQ(images.count(), 4);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter p(&image);
    EXPECT_FALSE(images.draw(p, 4, 0, 0));
    EXPECT_FALSE(images.draw(p, -1, 0, 0));
    EXPECT_TRUE(images.draw(p, 3, 0, 0));  // "last": triangle, then a bar in column 11
    p.end();
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::gray).rgb());
    EXPECT_EQ(image.pixel(11, 4), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(9, 7), qRgb(0, 0, 0));
}

class KeyRecorder : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return QObject::event(e);
        auto* k = static_cast<QKeyEvent*>(e);
        keys.push_back({k->key(), k->text()});
        return true;
    }
    std::vector<std::pair<int, QString>> keys;
};

TEST_F(UiServicesTest, VirtualKeysArePostedAsPresses)
{
    KeyRecorder r;
    EXPECT_FALSE(qvr::postVirtualKey(&r, 0));
    EXPECT_FALSE(qvr::postVirtualKey(nullptr, '7'));
    EXPECT_FALSE(qvr::postVirtualKey(&r, 0xE5));
    for (int vk : {int('7'), int('A'), VK_NUMPAD0 + 3, VK_RETURN, VK_ESCAPE, VK_F4})
        EXPECT_TRUE(qvr::postVirtualKey(&r, vk)) << vk;
    EXPECT_TRUE(r.keys.empty());  // posted, not sent
    QCoreApplication::sendPostedEvents(&r);
    const std::vector<std::pair<int, QString>> expected = {
        {Qt::Key_7, "7"}, {Qt::Key_A, "a"}, {Qt::Key_3, "3"},
        {Qt::Key_Return, ""}, {Qt::Key_Escape, ""}, {Qt::Key_F4, ""}};
    EXPECT_EQ(r.keys, expected);
}

// Installed, the sink shows a modal box over the innermost owner, with the
// default caption when the message has none, and answers what was
// pressed; on a thread without the widget application the text goes to
// standard error with the default answer.
TEST_F(UiServicesTest, WindowMessageBoxesShowOverTheirOwnerOrGoToStandardError)
{
    qvr::installWindowMessageBoxes(u"既定の題");
    QWidget owner;
    owner.show();
    QString title, text;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        title = box->windowTitle();
        text = box->text();
        parent = box->parentWidget();
        modality = box->windowModality();
        box->button(QMessageBox::No)->click();
    });
    timer.start();
    int answer = 0;
    {
        qvr::MessageBoxOwner scope(&owner);
        answer = qvr::showMessageBox(u"続けますか。", u"", qvr::kMbYesNo | qvr::kMbIconQuestion);
    }
    timer.stop();
    EXPECT_EQ(answer, qvr::kIdNo);
    EXPECT_EQ(title, QString::fromUtf16(u"既定の題"));
    EXPECT_EQ(text, QString::fromUtf16(u"続けますか。"));
    EXPECT_EQ(parent, &owner);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_EQ(qvr::messageBoxOwner(), nullptr);

    testing::internal::CaptureStderr();
    std::thread([&] { answer = qvr::showMessageBox(u"別のスレッド", u"題", qvr::kMbYesNo); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "題: 別のスレッド\n");
    EXPECT_EQ(answer, qvr::kIdYes);
    qvr::setMessageBoxSink(nullptr);
}

}  // namespace
