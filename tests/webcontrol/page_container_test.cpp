// The page container on a real X server: a web page with the web control
// opens, the report page shows inside the web page where the <object>
// element stands (checked on a screenshot of the screen), and the page's
// script gets PrintOut after the print button when printing is handed to
// the page; a page that goes takes its controls with it; what a page reads
// after PrintDialogEx resolves is that call's outcome; a page from the
// network reaches only what it may name; a missing report is told in one
// box.
#include <gtest/gtest.h>

#ifdef QVR_PAGE_HOST

#include <QApplication>
#include <QEventLoop>
#include <QFile>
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

#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>

#include <cmath>
#include <filesystem>

#include "box_watch.h"
#include "support/http_test_server.h"
#include "support/python_server.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"
#include "tools/qvrfphost/page_host.h"
#include "tools/qvrfphost/script_values.h"
#include "webcontrol/attr.h"
#include "webcontrol/stream.h"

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
    // A page with one control at the given place and size, its parameters
    // and its script.
    std::string writeControlPage(const std::string& name, const std::string& padding, int width, int height,
                                 const std::string& params, const std::string& script)
    {
        const std::string path = m_dir.path() + "/" + name;
        std::ofstream(path) << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>loading</title>"
                            << "<style>body { margin: 0; padding: " << padding << " }</style><script>" << script
                            << "</script></head><body><object id=\"qvr\" "
                            << "classid=\"clsid:74F04538-5AF1-11D4-A7EA-5A3C7D91E2B0\" width=\"" << width
                            << "\" height=\"" << height << "\">" << params << "</object></body></html>\n";
        return path;
    }
    std::string salesParams(const std::string& dir = std::string(QVR_EXAMPLES_DIR) + "/sales/")
    {
        return "<param name=\"FileName\" value=\"" + dir + "sales.qvd\"><param name=\"Data1\" value=\"売上," + dir +
               "sales.csv,&quot;,&quot;,&quot;&quot;&quot;&quot;,2\">";
    }
    // The tests' HTTP server over the folder www, which it makes.
    bool startServer(qvr::testsupport::PythonServer& server)
    {
        std::filesystem::create_directories(m_dir.path() + "/www");
        return server.Start(m_dir.file("server.py", std::string(qvr::testsupport::kHttpTestServer)),
                            {m_dir.path() + "/www", m_dir.path() + "/requests.log"});
    }
    bool openPage(QvrfpPageHost& host, const QUrl& url, const char* readyTitle)
    {
        m_host = &host;
        host.View()->resize(900, 700);
        host.View()->move(0, 0);
        host.View()->show();
        host.Open(url);
        return waitFor([&] { return title().startsWith(readyTitle); });
    }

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

// Numbers from script become integers only when whole and within the
// 32-bit range; anything else stays a double (refused where an integer is
// wanted), NaN and 1e10 included.
TEST(ScriptValues, NumbersAreRangeCheckedBeforeTheyBecomeIntegers)
{
    const struct {
        QVariant in;
        qvr::VarType type;
        double value;
    } cases[] = {
        {QVariant(3.0), qvr::VarType::I4, 3},
        {QVariant(-2147483648.0), qvr::VarType::I4, -2147483648.0},
        {QVariant(2147483647.0), qvr::VarType::I4, 2147483647.0},
        {QVariant(2147483648.0), qvr::VarType::R8, 2147483648.0},
        {QVariant(1e10), qvr::VarType::R8, 1e10},
        {QVariant(-1e300), qvr::VarType::R8, -1e300},
        {QVariant(2.5), qvr::VarType::R8, 2.5},
        {QVariant(qlonglong(1) << 40), qvr::VarType::R8, 1099511627776.0},
        {QVariant(qlonglong(-7)), qvr::VarType::I4, -7},
        {QVariant(5), qvr::VarType::I4, 5},
    };
    for (const auto& c : cases) {
        const qvr::Variant v = QvrfpFromScript(c.in);
        EXPECT_EQ(v.Type(), c.type) << c.in.toString().toStdString();
        EXPECT_EQ(v.Type() == qvr::VarType::I4 ? v.I4() : v.R8(), c.value) << c.in.toString().toStdString();
    }
    for (double odd : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        const qvr::Variant v = QvrfpFromScript(QVariant(odd));
        EXPECT_EQ(v.Type(), qvr::VarType::R8);
        qvr::Variant zoom;
        EXPECT_NE(v.ChangeType(qvr::VarType::I4, &zoom), qvr::S_OK);  // a Zoom of NaN is refused
    }
    EXPECT_EQ(QvrfpFromScript(QVariant(true)).Type(), qvr::VarType::Bool);
    EXPECT_EQ(QvrfpFromScript(QVariant(QStringLiteral("x"))).Str(), u"x");
    EXPECT_EQ(QvrfpToScript(qvr::Variant::FromStr(u"売上")).toString(), QString::fromUtf16(u"売上"));
}

// A page that goes takes its controls with it: the next page starts with
// none, its own control stands where its element does, and its script
// drives that control.
TEST_F(PageContainer, ANewPageStartsWithItsOwnControls)
{
    QvrfpPageHost host(QVRFP_LIBRARY);
    ASSERT_NE(host.Factory(), nullptr);
    writeControlPage("second.html", "120px 200px", 320, 240, salesParams(),
                     "function QvrfpReady() { var el = document.getElementById('qvr'); el.Zoom = 50;"
                     " document.title = 'ready second'; }");
    const std::string first = writeControlPage("first.html", "40px 60px", 640, 480, salesParams(),
                                               "function QvrfpReady() { document.title = 'ready first'; }");
    ASSERT_TRUE(openPage(host, QUrl::fromLocalFile(QString::fromStdString(first)), "ready first"))
        << title().toStdString();
    ASSERT_EQ(host.ControlCount(), 1);
    QPointer<QWidget> old = host.ControlWindow(0);
    // The page itself moves on.
    host.View()->page()->runJavaScript("location.href = 'second.html';");
    ASSERT_TRUE(waitFor([&] { return title().startsWith("ready second"); })) << title().toStdString();
    EXPECT_TRUE(old.isNull());
    ASSERT_EQ(host.ControlCount(), 1);
    QWidget* control = host.ControlWindow(0);
    ASSERT_TRUE(waitFor([&] { return control->geometry() == QRect(200, 120, 320, 240); }))
        << control->x() << "," << control->y() << " " << control->width() << "x" << control->height();
    EXPECT_TRUE(control->isVisible());
    auto* zoom = control->findChild<QComboBox*>();
    ASSERT_NE(zoom, nullptr);
    EXPECT_TRUE(waitFor([&] { return zoom->currentText() == "50%"; })) << zoom->currentText().toStdString();
    m_host = nullptr;
}

// The next document reaches none of the controls of the page before it:
// its script, run while it still loads, gets no answer from them, and a
// document that claims the mark of the page before is a new one all the
// same (its own controls: none).
TEST_F(PageContainer, TheNextDocumentReachesNoControlOfThePageBefore)
{
    qvr::testsupport::PythonServer server;
    ASSERT_TRUE(startServer(server));
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    ASSERT_TRUE(channelScript.open(QIODevice::ReadOnly));
    // Still loading (an image that never comes), it calls the controls it
    // finds on the channel.
    std::ofstream(m_dir.path() + "/reach.html")
        << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>loading</title><script>"
        << channelScript.readAll().toStdString()
        << "new QWebChannel(qt.webChannelTransport, function (ch) {"
           " var names = Object.keys(ch.objects).filter(function (n) { return n.indexOf('qvrfp') === 0; });"
           " if (names.length === 0) { document.title = 'reached none'; return; }"
           " ch.objects[names[0]].invoke('PrintDialogEx', 1, ['t', 1, 1, '/nonexistent', '', ''],"
           " function (r) { document.title = 'reached ' + r; }); });"
           "</script></head><body><img src=\"http://127.0.0.1:" << server.port() << "/stall\"></body></html>\n";
    std::ofstream(m_dir.path() + "/claim.html")
        << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>claimed</title><script>"
           "window.qvrfpPage = 1;</script></head><body></body></html>\n";
    const std::string first = writeControlPage("first.html", "20px", 400, 300, salesParams(),
                                               "function QvrfpReady() { document.title = 'ready first'; }");
    QvrfpPageHost host(QVRFP_LIBRARY);
    ASSERT_TRUE(openPage(host, QUrl::fromLocalFile(QString::fromStdString(first)), "ready first"))
        << title().toStdString();
    ASSERT_EQ(host.ControlCount(), 1);
    QPointer<QWidget> old = host.ControlWindow(0);
    host.View()->page()->runJavaScript("location.href = 'claim.html';");
    ASSERT_TRUE(waitFor([&] { return title() == "claimed"; })) << title().toStdString();
    EXPECT_TRUE(waitFor([&] { return host.ControlCount() == 0 && old.isNull(); })) << host.ControlCount();
    host.View()->page()->runJavaScript("location.href = 'first.html';");
    ASSERT_TRUE(waitFor([&] { return title() == "ready first" && host.ControlCount() == 1; }))
        << title().toStdString();
    host.View()->page()->runJavaScript("location.href = 'reach.html';");
    ASSERT_TRUE(waitFor([&] { return title().startsWith("reached"); })) << title().toStdString();
    EXPECT_EQ(title(), "reached null");
    m_host = nullptr;
}

// What the page reads once PrintDialogEx resolves is that call's outcome.
TEST_F(PageContainer, PrintResultsAreCurrentWhenTheDialogResolves)
{
    QvrfpAttrList list;
    QvrfpAttr* set = list.Insert();
    set->SetS(1, u"Office");
    set->SetS(2, u"LaserJet");
    QvrfpStream out;
    ASSERT_EQ(list.Write(out), 1);
    const std::string info =
        m_dir.file("info.bin", std::string(static_cast<const char*>(out.GetData()), out.GetSize()));
    const std::string page = writeControlPage(
        "print.html", "20px", 400, 300, salesParams(),
        "function QvrfpReady() { document.title = 'ready'; var el = document.getElementById('qvr');"
        " el.PrintDialogEx('t', 13, 1, '" + info + "', '', '').then(function (r) {"
        " document.title = 'done ' + r + ' ' + el.PrintInfoEx_Name + '|' + el.PrintInfoEx_Printer + '|' +"
        " (el.PrintInfoEx.length > 0); }); }");
    QvrfpPageHost host(QVRFP_LIBRARY);
    QTimer ok;
    QObject::connect(&ok, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            if (auto* button = d->findChild<QPushButton*>("1"))
                button->click();
    });
    ok.start(50);
    ASSERT_TRUE(openPage(host, QUrl::fromLocalFile(QString::fromStdString(page)), "ready"));
    EXPECT_TRUE(waitFor([&] { return title().startsWith("done"); })) << title().toStdString();
    EXPECT_EQ(title(), "done 1 Office|LaserJet|true");
    m_host = nullptr;
}

// A page that goes while its print dialog is up (the container opens
// another) takes the dialog with it; the next page comes up with its own
// control.
TEST_F(PageContainer, APageThatGoesDuringItsDialogTakesTheDialog)
{
    QvrfpAttrList list;
    list.Insert()->SetS(1, u"Office");
    QvrfpStream out;
    ASSERT_EQ(list.Write(out), 1);
    const std::string info =
        m_dir.file("info.bin", std::string(static_cast<const char*>(out.GetData()), out.GetSize()));
    writeControlPage("next.html", "20px", 300, 200, salesParams(),
                     "function QvrfpReady() { document.title = 'ready next'; }");
    const std::string page = writeControlPage(
        "dialog.html", "20px", 400, 300, salesParams(),
        "function QvrfpReady() { document.title = 'ready'; var el = document.getElementById('qvr');"
        " el.PrintDialogEx('t', 13, 1, '" + info + "', '', '').then(function (r) { document.title = 'done'; }); }");
    QvrfpPageHost host(QVRFP_LIBRARY);
    // The dialog runs inside the page's call: the next page is opened from
    // within it, once it is up.
    QPointer<QWidget> dialog;
    QTimer move;
    QObject::connect(&move, &QTimer::timeout, [&] {
        if (dialog.isNull() && qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr) {
            dialog = QApplication::activeModalWidget();
            host.Open(QUrl::fromLocalFile(QString::fromStdString(m_dir.path() + "/next.html")));
        }
    });
    move.start(50);
    ASSERT_TRUE(openPage(host, QUrl::fromLocalFile(QString::fromStdString(page)), "ready"));
    ASSERT_TRUE(waitFor([&] { return title().startsWith("ready next"); })) << title().toStdString();
    move.stop();
    EXPECT_TRUE(waitFor([&] { return dialog.isNull(); }));
    EXPECT_EQ(host.ControlCount(), 1);
    EXPECT_TRUE(host.ControlWindow(0)->isVisible());
    m_host = nullptr;
}

// A page from the network: relative names reach its own server, and the
// report opens from there; a local path or file URL handed to
// PrintDialogEx gives 3, as an unreadable file would.
TEST_F(PageContainer, APageFromTheNetworkReachesOnlyItsServer)
{
    const std::string www = m_dir.path() + "/www";
    std::filesystem::create_directories(www);
    for (const char* f : {"sales.qvd", "sales.csv"})
        std::filesystem::copy_file(std::string(QVR_EXAMPLES_DIR) + "/sales/" + f, www + "/" + f);
    qvr::testsupport::PythonServer server;
    ASSERT_TRUE(server.Start(m_dir.file("server.py", std::string(qvr::testsupport::kHttpTestServer)),
                             {www, m_dir.path() + "/requests.log"}));
    const std::string local = std::string(QVR_EXAMPLES_DIR) + "/sales/sales.qvd";
    std::ofstream(www + "/page.html")
        << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>loading</title><script>"
           "function QvrfpReady() { var el = document.getElementById('qvr'); var seen = [];"
           " el.PrintDialogEx('t', 1, 1, '/etc/passwd', '', '').then(function (r) { seen.push(r);"
           " return el.PrintDialogEx('t', 1, 1, 'file:///etc/passwd', '', ''); }).then(function (r) {"
           " seen.push(r); document.title = 'done ' + seen.join(' '); }); }"
           "</script></head><body style=\"margin: 0\"><object id=\"qvr\" "
           "classid=\"clsid:74F04538-5AF1-11D4-A7EA-5A3C7D91E2B0\" width=\"600\" height=\"400\">"
           "<param name=\"FileName\" value=\"sales.qvd\">"
           "<param name=\"Data1\" value=\"売上,sales.csv,&quot;,&quot;,&quot;&quot;&quot;&quot;,2\">"
           "<param name=\"Style\" value=\"PrintOutEvent=on\">"
           "</object></body></html>\n";
    QvrfpPageHost host(QVRFP_LIBRARY);
    const QUrl url(QString::fromStdString("http://127.0.0.1:" + std::to_string(server.port()) + "/f/page.html"));
    ASSERT_TRUE(openPage(host, url, "done")) << title().toStdString();
    EXPECT_EQ(title(), "done 3 3");
    std::ifstream log(m_dir.path() + "/requests.log");
    const std::string requests((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(requests.find("REQUEST GET /f/sales.qvd"), std::string::npos) << requests;
    EXPECT_NE(requests.find("REQUEST GET /f/sales.csv"), std::string::npos) << requests;
    EXPECT_NE(requests.find("REQUEST GET /etc/passwd"), std::string::npos) << requests;
    // The report came from the server: its thirteen pages.
    QWidget* control = host.ControlWindow(0);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(waitFor([&] { return control->findChild<QWidget*>("1234") != nullptr; }));
    m_host = nullptr;
}

// A report that cannot be had (404) is told in one box, owned by the
// control's window.
TEST_F(PageContainer, AMissingReportIsToldInOneBox)
{
    qvr::testsupport::PythonServer server;
    ASSERT_TRUE(startServer(server));
    const std::string missing = "http://127.0.0.1:" + std::to_string(server.port()) + "/f/missing.qvd";
    const std::string page =
        writeControlPage("missing.html", "20px", 400, 300, "<param name=\"FileName\" value=\"" + missing + "\">",
                         "function QvrfpReady() { document.title = 'ready'; }");
    QvrfpPageHost host(QVRFP_LIBRARY);
    qvr::testsupport::BoxWatch watch;
    ASSERT_TRUE(openPage(host, QUrl::fromLocalFile(QString::fromStdString(page)), "ready"));
    QTest::qWait(300);
    ASSERT_EQ(watch.boxes.size(), 1u);
    const std::string text = QString::fromStdU16String(watch.boxes[0].text).toStdString();
    EXPECT_EQ(text.rfind("帳票を開くことができませんでした。", 0), 0u) << text;
    EXPECT_NE(text.find(missing), std::string::npos) << text;
    ASSERT_NE(watch.boxes[0].owner, nullptr);
    EXPECT_EQ(watch.boxes[0].owner->window(), host.View()->window());
    m_host = nullptr;
}

// A page that goes while a box of the preview control library is up (the
// report its script named is missing) takes the box with it; the next page
// comes up with its own control.
TEST_F(PageContainer, APageThatGoesDuringAMessageBoxTakesTheBox)
{
    qvr::testsupport::PythonServer server;
    ASSERT_TRUE(startServer(server));
    const std::string missing = "http://127.0.0.1:" + std::to_string(server.port()) + "/f/missing.qvd";
    writeControlPage("next.html", "20px", 300, 200, salesParams(),
                     "function QvrfpReady() { document.title = 'ready next'; }");
    const std::string page = writeControlPage(
        "missing.html", "20px", 400, 300, "",
        "function QvrfpReady() { document.title = 'ready'; setTimeout(function () {"
        " document.getElementById('qvr').FileName = '" + missing + "'; }, 100); }");
    QvrfpPageHost host(QVRFP_LIBRARY);
    // The box runs inside the page's call: the next page is opened from
    // within it, once it is up.
    QPointer<QWidget> box;
    QTimer move;
    QObject::connect(&move, &QTimer::timeout, [&] {
        if (!box.isNull())
            return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible()) {
                box = w;
                host.Open(QUrl::fromLocalFile(QString::fromStdString(m_dir.path() + "/next.html")));
                return;
            }
        }
    });
    move.start(50);
    ASSERT_TRUE(openPage(host, QUrl::fromLocalFile(QString::fromStdString(page)), "ready"));
    ASSERT_TRUE(waitFor([&] { return title().startsWith("ready next"); })) << title().toStdString();
    move.stop();
    EXPECT_TRUE(waitFor([&] { return box.isNull(); }));
    EXPECT_EQ(host.ControlCount(), 1);
    m_host = nullptr;
}

}  // namespace

#else

TEST(PageContainer, NeedsQtWebEngine)
{
    GTEST_SKIP() << "built without Qt WebEngine";
}

#endif
