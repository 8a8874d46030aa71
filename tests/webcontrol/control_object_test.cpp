// The web control object over a call-logging stand-in of the preview
// control library: page parameters, the order they reach the host object
// in, calls before the window exists, missing functions, size changes,
// the print handover and the dispatch table.
#include "webcontrol/qvrfp_control.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "box_watch.h"
#include "platform/text/codepage.h"
#include "platform/ui/window_command.h"
#include "support/temp_dir.h"
#include "webcontrol/page_names.h"
#include "webcontrol/stream.h"

namespace {

using qvr::Variant;

// Fixture shared by the control tests. Each test builds a control with make(), reads what reached
// the library through takeLog() and ends by calling Release() on the control. The log lives in the
// library and outlasts a single control, so tests that compare it empty it first.
class ControlObject : public ::testing::Test {
protected:
    // Qt keeps references to argc and argv for as long as the application object lives, so both
    // are static and the object is left alive until the process ends. The instance check lets
    // suites share one application, and setenv with 0 keeps a platform that the caller has already
    // chosen.
    static void SetUpTestSuite()
    {
        if (QApplication::instance() == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "webcontrol_control_object_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    // The stand-in's log since the last call, a line per call.
    static std::string takeLog(const char* folder)
    {
        // RTLD_NOLOAD only finds a library that is already in the process, so asking for the log
        // cannot itself load what a test expects to be absent. The folder is put directly before
        // the file name and has to end in a slash. A successful dlopen still counts as a
        // reference, which the dlclose below gives back.
        void* lib = dlopen((std::string(folder) + "libqvrfc10.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (lib == nullptr)
            return "(not loaded)";
        auto log = reinterpret_cast<const char* (*)()>(dlsym(lib, "QvrStandinLog"));
        auto clear = reinterpret_cast<void (*)()>(dlsym(lib, "QvrStandinClear"));
        // The text is copied before the log is cleared and the library let go, because the
        // returned pointer belongs to the library.
        std::string text = log();
        clear();
        dlclose(lib);
        return text;
    }
    // Builds a control and loads the parameters, but creates no window, so nothing has been sent
    // to a host object yet. The caller owns the reference and gives it back with Release(). Tests
    // that look only at parsed values pass an empty folder.
    static QvrfpControl* make(const std::vector<std::pair<std::u16string, std::u16string>>& params,
                              const char* folder = QVR_STANDIN_DIR)
    {
        auto* c = new QvrfpControl(folder);
        QvrfpParamBag bag;
        for (const auto& [name, value] : params)
            bag.Set(name, value);
        c->Load(&bag);
        return c;
    }
};

// Records each event as its id and its arguments read as 32-bit integers, so that a test can
// compare the whole sequence in one step.
class Events final : public IQvrfpEventSink {
public:
    void Invoke(qvr::DISPID dispid, std::span<const Variant> args) override
    {
        std::vector<int> values;
        for (const Variant& a : args)
            values.push_back(a.I4());
        fired.emplace_back(dispid, values);
    }
    std::vector<std::pair<qvr::DISPID, std::vector<int>>> fired;
};

// Reads the parsed values straight from the control, with no window and no host. Style and
// PrintDialogVersion feed the same style word and share the flag 0x10000.
TEST_F(ControlObject, PageParametersGiveStyleAndDownloadMode)
{
    // The style starts at 0x20000; ToolButtonNameOff adds 0x1, PrintOutEvent=on adds 0x10, and
    // PrintDialogVersion 1 takes 0x20000 away. Both tokens together give 0x20011. Tokens apply
    // from left to right and the last one wins. Case is ignored and on/off match by their
    // beginning, so "ONwards" is on and "offset" is off. Hexadecimal download modes are taken as a
    // 32-bit pattern, so 0xffffffff is -1, while decimal 2147483648 is out of range and leaves the
    // default 17.
    const struct {
        std::vector<std::pair<std::u16string, std::u16string>> params;
        int style;
        int download;
        int flags;
    } cases[] = {
        {{}, 0x20000, 17, 0},
        {{{u"Style", u"ToolButtonNameOff,PrintOutEvent=on"}}, 0x20011, 17, 0x10000},
        {{{u"style", u"toolbuttonnameoff,printoutevent=ONwards"}}, 0x20011, 17, 0x10000},
        // A blank before a token: not recognised.
        {{{u"Style", u"ToolButtonNameOff, PrintOutEvent=on"}}, 0x20001, 17, 0x10000},
        {{{u"Style", u"ToolButtonNameOff,ToolButtonNameOn"}}, 0x20000, 17, 0x10000},
        {{{u"Style", u"ToolButtonName=off,PrintOutEvent=on,PrintOutEvent=off"}}, 0x20001, 17, 0x10000},
        {{{u"Style", u"ToolButtonName=offset"}}, 0x20001, 17, 0x10000},
        {{{u"Style", u"DownloadMode=0x21"}}, 0x20000, 33, 0x10000},
        {{{u"Style", u"DownloadMode=5"}}, 0x20000, 5, 0x10000},
        {{{u"Style", u"DownloadMode=12abc"}}, 0x20000, 12, 0x10000},
        {{{u"Style", u"DownloadMode=-3"}}, 0x20000, -3, 0x10000},
        {{{u"Style", u"DownloadMode=0xffffffff"}}, 0x20000, -1, 0x10000},
        // Numbers beyond 32 bits are refused, not cut.
        {{{u"Style", u"DownloadMode=9999999999999999999"}}, 0x20000, 17, 0x10000},
        {{{u"Style", u"DownloadMode=2147483648"}}, 0x20000, 17, 0x10000},
        {{{u"Style", u"DownloadMode=0x100000000"}}, 0x20000, 17, 0x10000},
        {{{u"Style", u"Nonsense,,"}}, 0x20000, 17, 0x10000},
        {{{u"PrintDialogVersion", u"1"}}, 0, 17, 0x10000},
        {{{u"PrintDialogVersion", u"2"}}, 0x20000, 17, 0x10000},
        {{{u"PrintDialogVersion", u"1"}, {u"Style", u"PrintOutEvent=on"}}, 0x10, 17, 0x10000},
        // Not a number, or beyond the 32-bit range: as if not given.
        {{{u"PrintDialogVersion", u"x"}}, 0x20000, 17, 0},
        {{{u"PrintDialogVersion", u"9999999999999999999"}}, 0x20000, 17, 0},
    };
    for (const auto& c : cases) {
        // The distance from the start of the table is the row's index, which a failure then
        // prints. It needs c to be a reference into the table; a copy would have an unrelated
        // address.
        SCOPED_TRACE(&c - cases);
        QvrfpControl* control = make(c.params, "");
        EXPECT_EQ(control->StyleValue(), c.style);
        EXPECT_EQ(control->DownloadModeValue(), c.download);
        EXPECT_EQ(control->Flags(), c.flags);
        control->Release();
    }
    // Any non-zero scale is stored as 1, so 2 and -1 give the same mode. The flag 0x20000 is set
    // even for "0": it says that the parameter was given, not what it holds. It belongs to the
    // flags word and is unrelated to the style bit with the same number.
    const struct {
        std::u16string scale;
        int mode;
    } scales[] = {{u"2", 1}, {u"0", 0}, {u"-1", 1}};
    for (const auto& s : scales) {
        QvrfpControl* control = make({{u"ScaleMode", s.scale}}, "");
        EXPECT_EQ(control->ScaleModeValue(), s.mode);
        EXPECT_EQ(control->Flags(), 0x20000);
        control->Release();
    }
    QvrfpControl* control = make({{u"FileName", u"a.qvd"}, {u"Zoom", u"75"}, {u"Data2", u"d"}, {u"Data5", u""},
                                  {u"QvrEraInfo", u"e"}}, "");
    // Five parameters give five bits. Data5 is counted although its text is empty, so being
    // present is kept apart from having a value.
    EXPECT_EQ(control->Flags(), 0x1 | 0x2 | 0x8 | 0x40 | 0x40000);
    EXPECT_EQ(control->ZoomValue(), 75);
    control->Release();
}

// Follows one control from loading to the end of its window and checks that the host sees the
// parameters in a fixed order, whatever order the page gave them in.
TEST_F(ControlObject, ParametersReachTheHostInTheirOrderOnceTheWindowExists)
{
    // Empties lines that an earlier test may have left. The answer is ignored, since the library
    // may not be loaded at this point.
    takeLog(QVR_STANDIN_DIR);
    QvrfpControl* control = make({{u"FileName", u"r.qvd"}, {u"Zoom", u"50"}, {u"Data1", u"one,a.csv"},
                                  {u"Data3", u"three,c.csv"}, {u"Style", u"DownloadMode=0x21,ToolButtonNameOff"},
                                  {u"ScaleMode", u"2"}, {u"QvrEraInfo", u"era"}});
    ASSERT_TRUE(control->IsLoaded());
    // Calls before the window exists are lost.
    control->PutFileName(u"early.qvd");
    control->PutZoom(25);
    control->Init();
    // An empty text rather than "(not loaded)" shows that the library is present and simply has
    // not been called.
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "");
    QWidget page;
    page.resize(300, 200);
    QWidget* window = control->CreateControlWindow(&page);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "Qvrfp");
    // Style and ScaleMode come late in the parameters but reach the host before the data lines,
    // and the open comes last. Data2 was not given and leaves no line. The zoom is 50 and the file
    // r.qvd, so the 25 and early.qvd put before the window existed were not kept. The style is
    // 0x20000 with 0x1 for ToolButtonNameOff.
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "create\nscale 1\nera era\nstyle 0x20001\ndownload 33\n"
                                        "data one,a.csv\ndata three,c.csv\nzoom 50\nopen r.qvd\n");
    // Once: a second creation gives the same window and replays nothing.
    EXPECT_EQ(control->CreateControlWindow(&page), window);
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "");
    page.show();
    // Showing the page can bring size calls of its own; they are dropped so that the resize below
    // is measured alone.
    takeLog(QVR_STANDIN_DIR);
    window->resize(250, 150);
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "size\n");
    // The host object goes when the window does, the window's page with it.
    control->DestroyControlWindow();
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "delete\n");
    // From here the control is back in the state it had before the window: the handle is null and
    // a zoom is dropped without a log line.
    EXPECT_EQ(control->Handle(), nullptr);
    control->PutZoom(100);
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "");
    control->Release();
}

// WS_BORDER: a one-pixel frame of the window frame colour around the
// client area, in which the host object lives and follows the size.
TEST_F(ControlObject, TheWindowHasAThinBorderAroundTheHost)
{
    QvrfpControl* control = make({});
    QWidget page;
    page.resize(300, 200);
    QWidget* window = control->CreateControlWindow(&page);
    window->setGeometry(10, 10, 200, 100);
    page.show();
    // Lets the pending show and layout events run before the geometry is read.
    QApplication::processEvents();
    // Direct children only, because the host may have widgets of its own inside it that are not
    // part of the border layout.
    const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 1);
    // One pixel goes on each side: 200 by 100 outside leaves 198 by 98 inside, starting at (1, 1).
    // The resize to 120 by 80 below leaves 118 by 78 in the same way.
    EXPECT_EQ(children[0]->geometry(), QRect(1, 1, 198, 98));
    takeLog(QVR_STANDIN_DIR);
    window->resize(120, 80);
    EXPECT_EQ(children[0]->geometry(), QRect(1, 1, 118, 78));
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "size\n");
    const QImage shot = window->grab().toImage();
    // One corner and a point on each of the four edges. In a window of 120 by 80 the last column
    // is 119 and the last row 79. The expected value is opaque black.
    for (QPoint p : {QPoint(0, 0), QPoint(60, 0), QPoint(119, 40), QPoint(60, 79), QPoint(0, 40)})
        EXPECT_EQ(shot.pixel(p), 0xFF000000u) << p.x() << "," << p.y();
    control->Release();
}

// Checks the naming rule by itself, without a control or an application. The control test after
// this one relies on the same rule.
TEST(QvrfpPageName, APageFromTheNetworkNamesOnlyHttpUrls)
{
    const char16_t* web = u"http://reports.example/app/page.html";
    // A relative name is resolved against the page's folder, so "../data/売上.csv" climbs out of
    // /app/ and its non-ASCII characters become percent-encoded UTF-8. A leading slash means the
    // root of the server, not of the local disk. A "<DM1>" in front is kept while the rest is
    // resolved, and it does not hide a file: name from the check. On about:blank even a plain
    // relative name is refused.
    const struct {
        const char16_t* page;
        const char16_t* name;
        bool allowed;
        const char16_t* used;
    } cases[] = {
        {web, u"sales.qvd", true, u"http://reports.example/app/sales.qvd"},
        {web, u"../data/売上.csv", true, u"http://reports.example/data/%E5%A3%B2%E4%B8%8A.csv"},
        {web, u"/etc/passwd", true, u"http://reports.example/etc/passwd"},  // a path of the server
        {web, u"https://other.example/r.qvd", true, u"https://other.example/r.qvd"},
        {web, u"<DM1>r.qvd", true, u"<DM1>http://reports.example/app/r.qvd"},
        {web, u"", true, u""},
        {web, u"file:///etc/passwd", false, u"file:///etc/passwd"},
        {web, u"FILE:/etc/passwd", false, u"FILE:/etc/passwd"},
        {web, u"C:\\reports\\r.qvd", false, u"C:\\reports\\r.qvd"},
        {web, u"ftp://reports.example/r.qvd", false, u"ftp://reports.example/r.qvd"},
        {web, u"<DM0>file:///etc/passwd", false, u"<DM0>file:///etc/passwd"},
        {web, u"http:r.qvd", false, u"http:r.qvd"},
        {u"about:blank", u"r.qvd", false, u"r.qvd"},
        // A local page, or none named: local paths and URLs alike.
        {u"file:///home/u/page.html", u"/etc/passwd", true, u"/etc/passwd"},
        {u"", u"file:///etc/passwd", true, u"file:///etc/passwd"},
        {nullptr, u"r.qvd", true, u"r.qvd"},
    };
    for (const auto& c : cases) {
        std::u16string used;
        EXPECT_EQ(QvrfpPageName(c.page, c.name, &used), c.allowed) << qvr::utf16ToUtf8(c.name);
        // The name is compared for refused rows too: it comes back as the page wrote it, ready to
        // be shown in a message.
        EXPECT_EQ(used, c.used) << qvr::utf16ToUtf8(c.name);
    }
    std::u16string line, refused;
    // The line is split at its commas and written again with each field in quotes. Only the second
    // field is treated as a name; the blank before it is dropped. The third field is a single
    // quotation mark, written doubled inside its quotes, which makes four marks in a row.
    EXPECT_TRUE(QvrfpPageDataLine(web, u"d, ../a.csv,\"\"\"\",;,1", &line, &refused));
    EXPECT_EQ(line, u"\"d\",\"http://reports.example/a.csv\",\"\"\"\",\";\",\"1\"");
    EXPECT_FALSE(QvrfpPageDataLine(web, u"d,\"file:///etc/passwd\"", &line, &refused));
    // The refused name is returned without the quotes it had in the line.
    EXPECT_EQ(refused, u"file:///etc/passwd");
    EXPECT_TRUE(QvrfpPageDataLine(u"file:///p.html", u"d,/etc/passwd", &line, &refused));
    // On a local page the line comes back untouched, without added quotes.
    EXPECT_EQ(line, u"d,/etc/passwd");
}

// On a page from the network the control reads only what the page may
// name: relative names go to the page's server (one that is not there
// here); a local file fails as a
// failed download does, in a box owned by the control's window.
TEST_F(ControlObject, APageFromTheNetworkCannotNameLocalFiles)
{
    takeLog(QVR_STANDIN_DIR);
    auto* control = new QvrfpControl(QVR_STANDIN_DIR);
    // The location is set before the parameters are loaded, since the names among them are judged
    // against it.
    control->SetPageLocation(u"http://127.0.0.1:1/app/page.html");
    QvrfpParamBag bag;
    bag.Set(u"FileName", u"sales.qvd");
    bag.Set(u"Data1", u"d,../data/a.csv");
    bag.Set(u"Data2", u"e,/home/user/secret.csv");
    control->Load(&bag);
    QWidget page;
    QWidget* window = control->CreateControlWindow(&page);
    // The path in Data2 looks local but is sent as an address on the page's server. No style or
    // download line appears, because no style parameter was given.
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "create\ndata \"d\",\"http://127.0.0.1:1/data/a.csv\"\n"
                                        "data \"e\",\"http://127.0.0.1:1/home/user/secret.csv\"\n"
                                        "open http://127.0.0.1:1/app/sales.qvd\n");
    page.show();
    takeLog(QVR_STANDIN_DIR);
    const std::u16string refusedText = std::u16string(QvrfpControl::kOpenFailed) + QvrfpControl::kDownloadFailed +
                                       u"%s" + QvrfpControl::kDownloadDetail + QvrfpControl::kRefusedDetail;
    // Puts the name where the message has its %s. The text must contain that mark: if find()
    // failed, replace() would throw.
    auto expectedBox = [&](const std::u16string& name) {
        std::u16string t = refusedText;
        return t.replace(t.find(u"%s"), 2, name);
    };
    {
        // The message box waits inside the call, and the watch's timer presses OK from the box's
        // own event loop. Without a living watch the call would not return. The scope ends the
        // watch, so the next block counts its own boxes from zero.
        qvr::testsupport::BoxWatch watch;
        control->Init();
        control->PutFileName(u"file:///etc/passwd");
        ASSERT_EQ(watch.boxes.size(), 1u);
        EXPECT_EQ(watch.boxes[0].text, expectedBox(u"file:///etc/passwd"));
        EXPECT_EQ(watch.boxes[0].caption, u"Quorvel Report 2000 Web Control");
        EXPECT_EQ(watch.boxes[0].owner, window);
        EXPECT_EQ(watch.boxes[0].buttons, QMessageBox::Ok);
    }
    // Only the Init call got through; the refused file was not passed to the host as an open.
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "init\n");
    {
        // A refused data file makes the next open fail, naming it.
        qvr::testsupport::BoxWatch watch;
        control->PutData(u"d,file:///home/user/a.csv");
        control->PutFileName(u"sales.qvd");
        ASSERT_EQ(watch.boxes.size(), 1u);
        EXPECT_EQ(watch.boxes[0].text, expectedBox(u"file:///home/user/a.csv"));
        // The first open used up the refusal, so the same call now succeeds and the box count
        // stays at 1. The log below therefore holds one open for two calls, and no data line.
        control->PutFileName(u"sales.qvd");
        EXPECT_EQ(watch.boxes.size(), 1u);
    }
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "open http://127.0.0.1:1/app/sales.qvd\n");
    // An information file the page may not name: 3, no dialog.
    qvr::testsupport::TempDir dir("qvrfp_names_");
    QvrfpAttrList list;
    list.Insert()->SetS(1, u"A");
    QvrfpStream out;
    ASSERT_EQ(list.Write(out), 1);
    // The size is passed explicitly because the binary form contains zero bytes, at which a string
    // built from the pointer alone would end.
    const std::string info = dir.file("info.bin", std::string(static_cast<const char*>(out.GetData()), out.GetSize()));
    const std::u16string infoPath = qvr::utf8ToUtf16(info);
    // The file does exist at this path, so a local read would have brought up the dialog, as the
    // last call in this test shows with its 2.
    EXPECT_EQ(control->PrintDialogEx(u"t", 1, 1, infoPath.c_str(), u"", u""), 3);
    EXPECT_EQ(control->PrintDialogEx(u"t", 1, 1, qvr::utf8ToUtf16("file://" + info).c_str(), u"", u""), 3);
    // The same file on a local page shows the dialog (cancelled here).
    control->SetPageLocation(u"file:///home/user/page.html");
    QTimer cancel;
    // PrintDialogEx blocks while its dialog is open, so the timer has to be running before the
    // call. It fires every 20 ms until it finds an active modal dialog to reject.
    QObject::connect(&cancel, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    cancel.start(20);
    EXPECT_EQ(control->PrintDialogEx(u"t", 1, 1, infoPath.c_str(), u"", u""), 2);
    control->Release();
}

TEST_F(ControlObject, WithoutStyleTheHostKeepsItsOwnStyleAndDownloadMode)
{
    takeLog(QVR_STANDIN_DIR);
    QvrfpControl* control = make({{u"PrintDialogVersion", u"1"}});
    QWidget page;
    control->CreateControlWindow(&page);
    // PrintDialogVersion alone is enough to send both the style and the download mode: 1 clears
    // 0x20000, which leaves 0, and 17 is the default mode.
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "create\nstyle 0x0\ndownload 17\n");
    // The page takes the window away by deleting its own widget.
    delete control->Window();
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "delete\n");
    control->Release();

    control = make({{u"QvrEraInfo", u""}});
    control->CreateControlWindow(&page);
    // An empty era text is not passed on, and without a style parameter neither style nor download
    // mode is sent.
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "create\n");
    control->Release();  // the window, and the host object, go first
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR), "delete\n");
}

// Runs once with the full library and once with the partial one, since the event has to fire in
// both cases.
TEST_F(ControlObject, PrintOutFiresOnTheHandoverWithThePages)
{
    for (const char* folder : {QVR_STANDIN_DIR, QVR_PARTIAL_DIR}) {
        QvrfpControl* control = make({{u"Style", u"PrintOutEvent=on"}}, folder);
        Events events;
        control->Advise(&events);
        QWidget page;
        QWidget* window = control->CreateControlWindow(&page);
        // Same first value but a second value of 0: this is not the handover and must not fire.
        qvr::WindowCommandEvent other(0x1001, 0);
        QCoreApplication::sendEvent(window, &other);
        EXPECT_TRUE(events.fired.empty());
        qvr::WindowCommandEvent handover(0x1001, 0x1001);
        QCoreApplication::sendEvent(window, &handover);
        // sendEvent delivers before it returns, so the result and the recorded event can be
        // checked at once.
        EXPECT_EQ(handover.result(), 1);
        // Missing page getters give -1 and 0.
        const std::vector<int> pages = folder == std::string(QVR_STANDIN_DIR) ? std::vector<int>{7, 3}
                                                                              : std::vector<int>{-1, 0};
        EXPECT_EQ(events.fired, (std::vector<std::pair<qvr::DISPID, std::vector<int>>>{{1001, pages}}));
        control->Release();
    }
}

// Covers a library that is not there and one that lacks some functions. In both cases the page's
// calls still succeed, so its script carries on.
TEST_F(ControlObject, MissingLibraryOrFunctionsAreSilent)
{
    // No library in the folder, none looked for anywhere else (the stand-in
    // is on no search path, but the name alone must not be tried either).
    QvrfpControl* none = make({{u"FileName", u"r.qvd"}, {u"Zoom", u"50"}}, "/nonexistent/");
    EXPECT_FALSE(none->IsLoaded());
    QWidget page;
    none->CreateControlWindow(&page);
    // The window can be created without the library, but it holds no host object, so the handle
    // stays null and the calls below have nothing to reach.
    EXPECT_EQ(none->Handle(), nullptr);
    qvr::Variant result;
    const Variant name[] = {Variant::FromStr(u"x.qvd")};
    EXPECT_EQ(none->Invoke(QvrfpControl::kDispFileName, qvr::DISPATCH_PROPERTYPUT, name, nullptr), qvr::S_OK);
    EXPECT_EQ(none->Invoke(QvrfpControl::kDispInit, qvr::DISPATCH_METHOD, {}, nullptr), qvr::S_OK);
    none->Release();

    takeLog(QVR_PARTIAL_DIR);
    QvrfpControl* partial = make({{u"Zoom", u"50"}, {u"QvrEraInfo", u"era"}, {u"FileName", u"r.qvd"}}, QVR_PARTIAL_DIR);
    ASSERT_TRUE(partial->IsLoaded());
    // A function that was not found is a null pointer in the table and does not stop the library
    // from counting as loaded. Calls through this table need a null check first.
    EXPECT_EQ(partial->Api().QvrZoom, nullptr);
    EXPECT_EQ(partial->Api().QvrSetEraStr, nullptr);
    EXPECT_NE(partial->Api().QvrOpen, nullptr);
    partial->CreateControlWindow(&page);
    // The era and zoom steps are skipped for want of their functions, and the open after them
    // still takes place.
    EXPECT_EQ(takeLog(QVR_PARTIAL_DIR), "create\nopen r.qvd\n");
    const Variant zoom[] = {Variant::FromI4(75)};
    EXPECT_EQ(partial->Invoke(QvrfpControl::kDispZoom, qvr::DISPATCH_PROPERTYPUT, zoom, nullptr), qvr::S_OK);
    EXPECT_EQ(takeLog(QVR_PARTIAL_DIR), "");
    partial->Release();
}

// Goes through the script interface in two steps, name to id and id to call, and checks the effect
// in the library's log.
TEST_F(ControlObject, DispatchTableCallsTheMembers)
{
    QvrfpControl* control = make({});
    QWidget page;
    control->CreateControlWindow(&page);
    takeLog(QVR_STANDIN_DIR);
    struct Call {
        const char16_t* name;
        unsigned kind;
        std::vector<Variant> args;
    };
    // The odd spellings "init" and "FILENAME" show that names are matched without regard to case,
    // and the zoom given as text shows that arguments are converted to the member's type.
    const Call calls[] = {
        {u"init", qvr::DISPATCH_METHOD, {}},
        {u"PrintOutFromDialog", qvr::DISPATCH_METHOD, {}},
        {u"FILENAME", qvr::DISPATCH_PROPERTYPUT, {Variant::FromStr(u"f.qvd")}},
        {u"Zoom", qvr::DISPATCH_PROPERTYPUT, {Variant::FromStr(u"150")}},
        {u"Data", qvr::DISPATCH_PROPERTYPUT, {Variant::FromStr(u"d,x.csv")}},
        {u"Style", qvr::DISPATCH_PROPERTYPUT, {Variant::FromI4(0x11)}},
        {u"SetScaleMode", qvr::DISPATCH_METHOD, {Variant::FromI4(0)}},
        {u"QvrEraInfo", qvr::DISPATCH_METHOD, {Variant::FromStr(u"")}},
        {u"QvrEraInfo", qvr::DISPATCH_METHOD, {Variant::FromStr(u"e2")}},
    };
    for (const Call& c : calls) {
        qvr::DISPID id = 0;
        ASSERT_EQ(control->GetIDsOfNames(c.name, &id), qvr::S_OK);
        EXPECT_EQ(control->Invoke(id, c.kind, c.args, nullptr), qvr::S_OK);
    }
    // Nine calls give eight lines, because the empty era text is dropped. A style put by script
    // arrives exactly as given, 0x11, without the 0x20000 that page parameters start from.
    EXPECT_EQ(takeLog(QVR_STANDIN_DIR),
              "init\nprint\nopen f.qvd\nzoom 150\ndata d,x.csv\nstyle 0x11\nscale 0\nera e2\n");
    // The ids are part of the interface: a caller may keep a number and skip the name lookup, so
    // renumbering a member would make it reach a different one.
    const struct {
        qvr::DISPID dispid;
        const char16_t* name;
    } names[] = {{1, u"Init"}, {2, u"PrintOutFromDialog"}, {3, u"FileName"}, {4, u"Zoom"}, {5, u"Data"},
                 {6, u"Style"}, {7, u"Title"}, {8, u"PrintInfoEx"}, {9, u"PrintDialogEx"},
                 {10, u"PrintInfoEx_Name"}, {11, u"PrintInfoEx_Printer"}, {12, u"SetScaleMode"},
                 {13, u"QvrEraInfo"}};
    for (const auto& n : names) {
        qvr::DISPID id = 0;
        EXPECT_EQ(control->GetIDsOfNames(n.name, &id), qvr::S_OK);
        EXPECT_EQ(id, n.dispid);
    }
    Variant result;
    // Method and property-get are asked for together, as script engines do when they cannot tell
    // the two apart. One matching kind is enough.
    EXPECT_EQ(control->Invoke(7, qvr::DISPATCH_METHOD | qvr::DISPATCH_PROPERTYGET, {}, &result), qvr::S_OK);
    EXPECT_EQ(result.Type(), qvr::VarType::Str);
    EXPECT_EQ(result.Str(), u"");
    // Without a print dialog result the getters give empty strings.
    for (qvr::DISPID id : {8, 10, 11}) {
        EXPECT_EQ(control->Invoke(id, qvr::DISPATCH_PROPERTYGET, {}, &result), qvr::S_OK);
        EXPECT_EQ(result.Str(), u"");
    }
    EXPECT_EQ(control->Invoke(99, qvr::DISPATCH_METHOD, {}, nullptr), qvr::DISP_E_MEMBERNOTFOUND);
    // A known id called in the wrong way is reported as not found, the same as an unknown id. The
    // argument count is a separate error, shown by the next call.
    EXPECT_EQ(control->Invoke(1, qvr::DISPATCH_PROPERTYPUT, {}, nullptr), qvr::DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(control->Invoke(12, qvr::DISPATCH_METHOD, {}, nullptr), qvr::DISP_E_BADPARAMCOUNT);
    qvr::IDispatch* same = nullptr;
    // QueryInterface gives the same object with a reference of its own, so two releases follow:
    // one for this pointer and one for the reference from make().
    EXPECT_EQ(control->QueryInterface(IID_IQvrfp, &same), qvr::S_OK);
    EXPECT_EQ(same, control);
    same->Release();
    control->Release();
}

}  // namespace
