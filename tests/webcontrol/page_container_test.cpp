// The page container on a real X server: a web page with the web control
// opens, the report page shows inside the web page where the <object>
// element stands (checked on a screenshot of the screen), and the page's
// script gets PrintOut after the print button when printing is handed to
// the page.
#include <gtest/gtest.h>

#ifdef QVR_PAGE_HOST

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QUrl>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "support/temp_dir.h"
#include "support/xvfb_server.h"
#include "tools/qvrfphost/page_host.h"

// The browser engine's own code deletes some of its objects through a base
// of another size and leaves process-wide state behind at exit (some of it
// from code no symbol names); neither is this program's to mend. The web
// control's own leaks are checked by the tests that run it without the
// browser.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    // (The run's own ASAN_OPTIONS take precedence for what they name, so
    // scripts/test.sh leaves leak detection at its default. The X keyboard
    // library's strndup read is the one the viewer's frame test
    // describes.)
    return "new_delete_type_mismatch=0:detect_leaks=0:intercept_strndup=0";
}
#endif

namespace {

using qvr::testsupport::TempDir;
using qvr::testsupport::XvfbServer;

// The page's own colour around the control.
constexpr QRgb kPageColour = 0xFF3366CC;

class PageContainer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_xvfb = new XvfbServer;
        if (!s_xvfb->Start())
            return;
        setenv("DISPLAY", s_xvfb->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No GPU here, and the sandbox cannot run as root.
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int argc = 1;
        static char name[] = "webcontrol_page_container_test";
        static char* argv[] = {name, nullptr};
        s_app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
        delete s_xvfb;
        s_xvfb = nullptr;
    }
    void SetUp() override
    {
        if (s_app == nullptr)
            GTEST_SKIP() << "Xvfb is not installed";
    }
    // Runs the event loop until done() holds (or a generous limit passes).
    static bool waitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 600 && !done(); ++i)
            QTest::qWait(50);
        return done();
    }
    std::string writePage(const std::string& style)
    {
        const std::string dir = std::string(QVR_EXAMPLES_DIR) + "/sales/";
        const std::string path = m_dir.path() + "/page.html";
        std::ofstream(path) << R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>loading</title>
<style>body { background: #3366cc; margin: 0; padding: 40px 60px; color: white; font: 20px sans-serif }</style>
<script>
function QvrfpReady() { document.title = 'ready ' + document.getElementById('qvr').Title + '|'; }
function qvr_PrintOut(count, current) { document.title = 'PrintOut ' + count + ' ' + current; }
</script></head>
<body><p>Sales report</p>
<object id="qvr" classid="clsid:74F04538-5AF1-11D4-A7EA-5A3C7D91E2B0" width="640" height="480">
<param name="FileName" value=")" + dir + R"(sales.qvd">
<param name="Data1" value="売上,)" + dir + R"(sales.csv,&quot;,&quot;,&quot;&quot;&quot;&quot;,2">
<param name="Zoom" value="-2">
<param name="Style" value=")" + style + R"(">
</object>
</body></html>
)";
        return path;
    }
    QString title() { return m_host->View()->page()->title(); }

    inline static XvfbServer* s_xvfb = nullptr;
    inline static QApplication* s_app = nullptr;
    TempDir m_dir{"qvr_page_container_"};
    QvrfpPageHost* m_host = nullptr;
};

TEST_F(PageContainer, ShowsTheReportInsideThePageAndHandsPrintingToItsScript)
{
    QvrfpPageHost host(QVRFP_LIBRARY);
    m_host = &host;
    ASSERT_NE(host.Factory(), nullptr);
    int ready = -1;
    QObject::connect(&host, &QvrfpPageHost::ready, [&](int n) { ready = n; });
    host.View()->resize(900, 700);
    host.View()->move(0, 0);
    host.View()->show();
    host.Open(QUrl::fromLocalFile(QString::fromStdString(writePage("ToolButtonNameOff,PrintOutEvent=on"))));
    ASSERT_TRUE(waitFor([&] { return ready >= 0 && title().startsWith("ready"); })) << title().toStdString();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(title(), "ready |");
    QWidget* control = host.ControlWindow(0);
    ASSERT_NE(control, nullptr);
    // Where the element stands: below the paragraph, inside the padding.
    ASSERT_TRUE(waitFor([&] { return control->width() == 640 && control->x() == 60; }));
    EXPECT_EQ(control->size(), QSize(640, 480));
    EXPECT_GT(control->y(), 40);
    QTest::qWait(500);  // the page painted around the control

    const QRect r(control->mapTo(host.View()->window(), QPoint(0, 0)), control->size());
    const QPoint origin = host.View()->window()->mapToGlobal(QPoint(0, 0));
    QImage shot = host.View()->screen()->grabWindow(0, origin.x(), origin.y(), 900, 700).toImage();
    if (const char* dir = std::getenv("QVR_UI_SHOTS"))
        shot.save(QString::fromLocal8Bit(dir) + "/webcontrol_page_container.png");
    // The web page's own colour around the control, and not inside it.
    EXPECT_EQ(shot.pixel(20, 20), kPageColour);
    EXPECT_EQ(shot.pixel(r.left() - 10, r.center().y()), kPageColour);
    EXPECT_EQ(shot.pixel(r.right() + 10, r.center().y()), kPageColour);
    int white = 0;
    int page = 0;
    for (int y = r.top() + 30; y < r.bottom(); y += 4) {
        for (int x = r.left(); x < r.right(); x += 4) {
            const QRgb p = shot.pixel(x, y);
            white += p == 0xFFFFFFFF;
            page += p == kPageColour;
        }
    }
    // A report page (white paper) fills much of the view; none of the
    // page's colour shows through.
    EXPECT_GT(white, 1000);
    EXPECT_EQ(page, 0);

    // The print button hands printing to the page's script.
    QWidget* print = control->findChild<QWidget*>("1234")->findChild<QWidget*>("1");
    ASSERT_NE(print, nullptr);
    QTest::mouseClick(print, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(waitFor([&] { return title().startsWith("PrintOut"); })) << title().toStdString();
    EXPECT_EQ(title(), "PrintOut 13 1");
    m_host = nullptr;
}

}  // namespace

#else

TEST(PageContainer, NeedsQtWebEngine)
{
    GTEST_SKIP() << "built without Qt WebEngine";
}

#endif
