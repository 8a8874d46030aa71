// The preview control in the container the library ships, on the offscreen
// platform: the OnCreate event driven by a hand-driven clock, the members
// of its dispatch interface, its refusals, the persisted properties
// through a property bag, and printing to the private scheduler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/container.h"
#include "control/control.h"
#include "control/control_app.h"
#include "control/pane_window.h"
#include "platform/fs/file_open.h"
#include "core/date.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "platform/text/codepage.h"
#include "print/print_dialogs.h"
#include "print/print_job.h"
#include "support/command_output.h"
#include "support/dialog_button.h"
#include "support/fake_ui_timer.h"
#include "support/list_report.h"
#include "support/pdf_pages.h"
#include "support/printer_suite.h"
#include "support/recording_program.h"
#include "support/sort_report.h"
#include "support/temp_dir.h"
#include "control/control_test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace qvr::testsupport;
using qvr::Variant;

// One application object for the program, deleted after the last test
// (the toolkit's font caches must be gone before the program exits).
QApplication* g_app = nullptr;

void ensureApplication()
{
    if (QApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "control_container_test";
        static char* argv[] = {name, nullptr};
        g_app = new QApplication(argc, argv);
    }
}

class ApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override
    {
        delete g_app;
        g_app = nullptr;
    }
};
[[maybe_unused]] const auto* const g_end = ::testing::AddGlobalTestEnvironment(new ApplicationEnd);

// One call through the dispatch interface, by name.
struct Answer {
    qvr::HRESULT hr = qvr::S_OK;
    Variant value;
    qvr::ExcepInfo excep;
    unsigned argErr = ~0u;
};

Answer invoke(qvr::IDispatch* object, std::u16string_view name, unsigned kind, std::vector<Variant> args = {})
{
    Answer a;
    qvr::DISPID id = qvr::DISPID_UNKNOWN;
    a.hr = object->GetIDsOfNames(name, &id);
    if (a.hr == qvr::S_OK)
        a.hr = object->Invoke(id, kind, args, &a.value, &a.excep, &a.argErr);
    return a;
}

Variant S(std::u16string_view s)
{
    return Variant::FromStr(s);
}

Variant I(int v)
{
    return Variant::FromI4(v);
}

// A report of three pages (40 records each) saved as a file.
std::string saveListReport(const std::string& folder)
{
    CRQrcDOCL set;
    if (!makeListReport(set, folder))
        return {};
    const std::string path = folder + "/list.qvd";
    return set.GetCurrent()->Save(path.c_str()) == 1 ? path : std::string();
}

class ControlContainer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }
    void SetUp() override
    {
        report = saveListReport(dir.path());
        ASSERT_FALSE(report.empty());
    }

    Answer call(std::u16string_view name, std::vector<Variant> args = {})
    {
        return invoke(control.get(), name, qvr::DISPATCH_METHOD, std::move(args));
    }
    Answer get(std::u16string_view name, std::vector<Variant> args = {})
    {
        return invoke(control.get(), name, qvr::DISPATCH_PROPERTYGET, std::move(args));
    }
    Answer put(std::u16string_view name, Variant value)
    {
        return invoke(control.get(), name, qvr::DISPATCH_PROPERTYPUT, {std::move(value)});
    }
    std::u16string u16(const std::string& s) { return qvr::utf8ToUtf16(s); }

    TempDir dir{"qvr_control_box_"};
    std::string report;
    QvrfcContainer box;
    qvr::DispatchPtr control = box.Dispatch();
};

// Records when the control's events arrive.
class Sink : public qvr::EventSink {
public:
    explicit Sink(FakeUiClock& clock) : m_clock(clock) {}
    void OnEvent(qvr::DISPID dispid, std::span<const Variant>) override { events.push_back({dispid, m_clock.now()}); }
    std::vector<std::pair<qvr::DISPID, std::int64_t>> events;

private:
    FakeUiClock& m_clock;
};

TEST_F(ControlContainer, OnCreateFiresOnceHalfASecondAfterWindowAndSinkBothExist)
{
    FakeUiClock clock;
    QvrfcContainer early;  // not shown yet: no window
    Sink sink(clock);
    const int cookie = early.Advise(&sink);
    clock.advance(300);
    early.resize(400, 300);
    early.show();  // the window is made when the container is shown
    ASSERT_NE(early.Control().ControlWindow(), nullptr);
    clock.advance(499);
    EXPECT_TRUE(sink.events.empty());
    clock.advance(1);
    EXPECT_EQ(sink.events, (std::vector<std::pair<qvr::DISPID, std::int64_t>>{{1, 800}}));
    // Never twice for one window, not even for a sink advised anew.
    early.Unadvise(cookie);
    const int again = early.Advise(&sink);
    clock.advance(5000);
    EXPECT_EQ(sink.events.size(), 1u);
    // A window made again fires again.
    early.DestroyControlWindow();
    ASSERT_TRUE(early.CreateControlWindow());
    clock.advance(500);
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[1].second, 6300);
    early.Unadvise(again);

    // A window first, the sink 200 ms later: 500 ms after the advise.
    ASSERT_TRUE(box.CreateControlWindow());
    clock.advance(200);
    Sink late(clock);
    box.Advise(&late);
    clock.advance(499);
    EXPECT_TRUE(late.events.empty());
    clock.advance(1);
    ASSERT_EQ(late.events.size(), 1u);
    EXPECT_EQ(late.events[0].second, clock.now());
    // A sink unadvised before its time hears nothing.
    QvrfcContainer quiet;
    Sink none(clock);
    const int c = quiet.Advise(&none);
    ASSERT_TRUE(quiet.CreateControlWindow());
    clock.advance(100);
    quiet.Unadvise(c);
    clock.advance(1000);
    EXPECT_TRUE(none.events.empty());
}

TEST_F(ControlContainer, MembersReadAndWriteTheViewAndTheSettings)
{
    ASSERT_TRUE(box.CreateControlWindow());
    const Answer opened = call(u"Open", {S(u16(report))});
    ASSERT_EQ(opened.hr, qvr::S_OK) << qvr::utf16ToUtf8(opened.excep.description);
    EXPECT_EQ(get(u"PageCount").value.I4(), 3);
    EXPECT_EQ(get(u"ReportCount").value.I4(), 1);
    EXPECT_EQ(get(u"Title").value.Str(), u"list");
    // Zoom values outside the list become 100.
    const struct {
        int put, got;
    } zooms[] = {{120, 100}, {75, 75}, {-2, -2}, {0, 100}, {300, 300}, {-3, 100}};
    for (const auto& z : zooms) {
        EXPECT_EQ(put(u"Zoom", I(z.put)).hr, qvr::S_OK);
        EXPECT_EQ(get(u"Zoom").value.I4(), z.got) << z.put;
        int stored = 0;
        EXPECT_EQ(box.Control().Settings().GetI(RQRC_CMD_ZOOM, &stored), 0);
        EXPECT_EQ(stored, z.got);
    }
    // Pages are 1-based here; the pane keeps them within the report.
    const struct {
        int put, got;
    } pages[] = {{2, 2}, {0, 1}, {9, 3}};
    for (const auto& p : pages) {
        put(u"PageCurrent", I(p.put));
        EXPECT_EQ(get(u"PageCurrent").value.I4(), p.got) << p.put;
    }
    // Read-only properties take a put and do nothing.
    EXPECT_EQ(put(u"PageCount", I(7)).hr, qvr::S_OK);
    EXPECT_EQ(get(u"PageCount").value.I4(), 3);
    // Print settings as run settings.
    put(u"PrintZoom", I(3));
    EXPECT_EQ(get(u"PrintZoom").value.I4(), 3);
    put(u"PrintZoom", I(2));
    EXPECT_EQ(get(u"PrintZoom").value.I4(), 2);
    put(u"PrintPaper", S(u"#9"));
    EXPECT_EQ(get(u"PrintPaper").value.Str(), u"#9");
    put(u"PrintCopies", I(2));
    EXPECT_EQ(get(u"PrintCopies").value.I4(), 2);
    put(u"PrintCollate", Variant::FromBool(true));
    EXPECT_EQ(get(u"PrintCollate").value.BoolValue(), qvr::VARIANT_TRUE);
    EXPECT_EQ(get(u"PrinterName").value.Str(), u"");
    // The window style picks the print dialog version.
    put(u"WindowStyle", I(0x2));
    EXPECT_EQ(box.Control().PrintDialogVersion(), 1);
    EXPECT_EQ(get(u"WindowStyle").value.I4(), 0x2);
    put(u"WindowStyle", I(0x20000));
    EXPECT_EQ(box.Control().PrintDialogVersion(), 2);
    // The paper of page 0: A4 portrait.
    EXPECT_EQ(get(u"PaperWidth").value.I4(), 21000);
    EXPECT_EQ(get(u"PaperHeight").value.I4(), 29700);
    EXPECT_EQ(get(u"PaperOrient").value.BoolValue(), qvr::VARIANT_TRUE);
    EXPECT_EQ(get(u"PaperName").value.Str(), u"A4");
    // Page by page without a job.
    EXPECT_EQ(call(u"PrintPage", {I(1)}).value.I4(), -1);
    EXPECT_EQ(call(u"PrintEnd").value.I4(), 0);
    EXPECT_EQ(call(u"PrintCancel").value.I4(), 0);
    EXPECT_EQ(get(u"DownloadMode").value.I4(), 17);
    // After Close: an empty set, no paper.
    ASSERT_EQ(call(u"Close").hr, qvr::S_OK);
    EXPECT_EQ(get(u"PageCount").value.I4(), 0);
    EXPECT_EQ(get(u"PaperWidth").value.I4(), 0);
    EXPECT_EQ(get(u"PaperName").value.Str(), u"");
    EXPECT_EQ(get(u"PrintZoom").value.I4(), 0);
}

TEST_F(ControlContainer, RefusalsCarryTheirIdsAndTexts)
{
    ASSERT_TRUE(box.CreateControlWindow());
    ASSERT_EQ(call(u"SetDataText", {S(u"rows"), S(u16(dir.path() + "/rows.csv")), S(u""), S(u""), I(1)}).hr,
              qvr::S_OK);
    const std::u16string missing =
        u"帳票を開くことができませんでした。\n\nファイルが見つかりません。\n\n[ファイル名]\n<no_such_report.qvd>";
    const std::u16string notCreated = u"描画情報が作成されていません。\nOpen(またはCreate)メソッド実行後に呼び出してください。";
    const std::u16string notEmpty = u"Open(またはLoad)メソッドを実行する前に呼び出す必要があります。";
    const std::u16string noSort = u"仕分印刷は行えません。";
    const std::u16string noObject = u"オブジェクトを取得することができません。\n指定されたオブジェクトは存在しません。";
    struct Case {
        const char* what;
        std::function<Answer()> run;
        int code;
        std::u16string text;
        int help;
    };
    qvr::DispatchPtr reportObject;
    const Case cases[] = {
        {"Load of a missing file", [&] { return call(u"Load", {S(u"no_such_report.qvd")}); }, 11007, missing, 0},
        {"Load without any name", [&] { return call(u"Load", {S(u"")}); }, 11007,
         u"帳票を開くことができませんでした。\n\nファイル名が指定されていません。", 0},
        {"PrintOut before Create", [&] { return call(u"PrintOut", {S(u""), I(1), I(1)}); }, 11055, notCreated, -1},
        {"PrintStart before Create", [&] { return call(u"PrintStart", {S(u"")}); }, 11055, notCreated, -1},
        {"SortPrintOut before Create", [&] { return call(u"SortPrintOut", {S(u"x.csv")}); }, 11055, notCreated, -1},
        {"Open", [&] { return call(u"Open", {S(u16(report))}); }, 0, {}, 0},
        {"SetDataText after Open", [&] { return call(u"SetDataText", {S(u"a"), S(u"b"), S(u""), S(u""), I(0)}); },
         11054, notEmpty, -1},
        {"SetItemValue after Open", [&] { return call(u"SetItemValue", {S(u"a.b"), S(u"c")}); }, 11054, notEmpty, -1},
        {"CreateData after Open", [&] { return call(u"CreateData", {S(u"rows")}); }, 11054, notEmpty, -1},
        {"LoadCommand after Open", [&] { return call(u"LoadCommand", {S(u"x.txt")}); }, 11054, notEmpty, -1},
        {"SortPrintOut without sort keys", [&] { return call(u"SortPrintOut", {S(u"x.csv")}); }, 11060, noSort, -1},
        {"SortPrintOutFromDialog without sort keys", [&] { return call(u"SortPrintOutFromDialog", {S(u"")}); }, 11060,
         noSort, -1},
        {"Reports(0)",
         [&] {
             Answer a = get(u"Reports", {I(0)});
             reportObject = a.value.Dispatch();
             return a;
         },
         0, {}, 0},
        {"Reports(1)", [&] { return get(u"Reports", {I(1)}); }, 11052, noObject, -1},
        {"Close", [&] { return call(u"Close"); }, 0, {}, 0},
        {"a report object after Close", [&] { return invoke(reportObject.get(), u"Name", qvr::DISPATCH_PROPERTYGET); },
         11052, noObject, -1},
        {"SetDataText after Close", [&] { return call(u"SetDataText", {S(u"a"), S(u"b"), S(u""), S(u""), I(0)}); }, 0,
         {}, 0},
        {"SetDataQvdb in any state", [&] { return call(u"SetDataQvdb", {S(u""), S(u"")}); }, 0, {}, 0},
        {"CreateData without a temporary folder",
         [&] {
             const char* was = std::getenv("TMPDIR");
             const std::string kept = was != nullptr ? was : "";
             ::setenv("TMPDIR", (dir.path() + "/no_such_folder").c_str(), 1);
             Answer a = call(u"CreateData", {S(u"rows")});
             if (was != nullptr)
                 ::setenv("TMPDIR", kept.c_str(), 1);
             else
                 ::unsetenv("TMPDIR");
             return a;
         },
         11001, {}, -1},
    };
    for (const Case& c : cases) {
        const Answer a = c.run();
        if (c.code == 0) {
            EXPECT_EQ(a.hr, qvr::S_OK) << c.what;
            continue;
        }
        ASSERT_EQ(a.hr, qvr::DISP_E_EXCEPTION) << c.what;
        EXPECT_EQ(a.excep.code, c.code) << c.what;
        if (!c.text.empty()) {
            EXPECT_EQ(a.excep.description, c.text) << c.what;
        }
        EXPECT_EQ(a.excep.helpContext, c.help) << c.what;
    }
    ASSERT_EQ(call(u"Close").hr, qvr::S_OK);
    // A missing required text is the caller's argument.
    const Answer empty = call(u"SetDataText", {S(u""), S(u"b.csv"), S(u""), S(u""), I(0)});
    EXPECT_EQ(empty.hr, qvr::E_INVALIDARG);
    EXPECT_EQ(empty.argErr, 0u);
    const Answer noFile = call(u"SetDataAccessMdb", {S(u"a"), S(u""), S(u"q")});
    EXPECT_EQ(noFile.hr, qvr::E_INVALIDARG);
    EXPECT_EQ(noFile.argErr, 1u);
    EXPECT_EQ(call(u"SetItemValue", {S(u""), S(u"v")}).hr, qvr::E_INVALIDARG);
}

TEST_F(ControlContainer, AFailedLoadEmptiesTheSetAndDropsEarlierData)
{
    ASSERT_TRUE(box.CreateControlWindow());
    const std::string rows = dir.path() + "/short.csv";
    std::string text = "all,grp,id,name,qty,price,note\n";
    for (int r = 0; r < 50; ++r)
        text += "x,G,S" + std::to_string(r) + ",n,1,2,3\n";
    std::ofstream(rows) << text;
    ASSERT_EQ(call(u"SetDataText", {S(u"rows"), S(u16(rows)), S(u""), S(u""), I(1)}).hr, qvr::S_OK);
    EXPECT_EQ(call(u"Load", {S(u"no_such_report.qvd")}).hr, qvr::DISP_E_EXCEPTION);
    EXPECT_EQ(get(u"PageCount").value.I4(), 0);
    // The data definition went with the failure: the report's own data.
    ASSERT_EQ(call(u"Open", {S(u16(report))}).hr, qvr::S_OK);
    EXPECT_EQ(get(u"PageCount").value.I4(), 3);
    // Given again, it is used: 50 records on two pages.
    ASSERT_EQ(call(u"Close").hr, qvr::S_OK);
    ASSERT_EQ(call(u"SetDataText", {S(u"rows"), S(u16(rows)), S(u""), S(u""), I(1)}).hr, qvr::S_OK);
    ASSERT_EQ(call(u"Open", {S(u16(report))}).hr, qvr::S_OK);
    EXPECT_EQ(get(u"PageCount").value.I4(), 2);
    // A command file's data likewise.
    ASSERT_EQ(call(u"Close").hr, qvr::S_OK);
    const std::string commands = dir.path() + "/run.txt";
    std::ofstream(commands) << "SetDataText,rows," << rows << ",,,2\n";
    ASSERT_EQ(call(u"LoadCommand", {S(u16(commands))}).hr, qvr::S_OK);
    ASSERT_EQ(call(u"Open", {S(u16(report))}).hr, qvr::S_OK);
    EXPECT_EQ(get(u"PageCount").value.I4(), 2);
}

TEST_F(ControlContainer, PersistedPropertiesRoundTripThroughThePropertyBag)
{
    const std::u16string era = u"[QVR_ERA];平成,平,H,1989/01/08;令和,令,R,2019/05/01;新元,新,N,2031/01/01";
    qvr::MemoryPropertyBag loaded;
    loaded.Write(u"PrintDialogVersion", I(1));
    loaded.Write(u"QvrEraInfo", S(era));
    box.LoadProperties(loaded);
    EXPECT_EQ(box.Control().PrintDialogVersion(), 1);
    EXPECT_EQ(box.Control().EraInfo(), era);
    const auto lastEra = [] {
        const _RQcDATE_ERA_* t = CRQcDATE::GetEraTable();
        int i = 0;
        while (t[i + 1].start > 0)
            ++i;
        return t[i].start;
    };
    EXPECT_EQ(lastEra(), 20310101);

    qvr::MemoryPropertyBag saved;
    box.SaveProperties(saved);
    Variant v;
    ASSERT_TRUE(saved.Read(u"PrintDialogVersion", &v));
    EXPECT_EQ(v.I4(), 1);
    ASSERT_TRUE(saved.Read(u"qvrerainfo", &v));
    EXPECT_EQ(v.Str(), era);
    ASSERT_TRUE(saved.Read(u"_Version", &v));
    EXPECT_EQ(v.I4(), 0x10001);

    // Another control takes the saved bag; an absent value keeps its own,
    // an empty era text changes no era.
    QvrfcContainer other;
    other.LoadProperties(saved);
    EXPECT_EQ(other.Control().PrintDialogVersion(), 1);
    EXPECT_EQ(other.Control().EraInfo(), era);
    qvr::MemoryPropertyBag partial;
    partial.Write(u"QvrEraInfo", S(u""));
    QvrfcContainer third;
    third.LoadProperties(partial);
    EXPECT_EQ(third.Control().PrintDialogVersion(), 2);
    EXPECT_EQ(lastEra(), 20310101);

    // An era set by the method stays when the properties are saved.
    ASSERT_EQ(call(u"SetQvrEraInfo", {S(u"[QVR_ERA];平成,平,H,1989/01/08;次元,次,J,2040/01/01")}).hr, qvr::S_OK);
    EXPECT_EQ(lastEra(), 20400101);
    qvr::MemoryPropertyBag again;
    box.SaveProperties(again);
    EXPECT_EQ(lastEra(), 20400101);
    ASSERT_TRUE(again.Read(u"QvrEraInfo", &v));
    EXPECT_EQ(v.Str(), era);  // the persisted text is not changed by the method
    CRQcDATE::SetEra(nullptr);
}

// The binary stream form: the stored version and the extent, nothing of
// the two properties of the property bag.
TEST_F(ControlContainer, StreamFormHoldsVersionAndExtentOnly)
{
    box.resize(480, 384);
    box.show();
    ASSERT_TRUE(box.CreateControlWindow());
    qvr::MemoryPropertyBag bag;
    bag.Write(u"PrintDialogVersion", I(1));
    box.LoadProperties(bag);
    std::vector<std::uint8_t> stream;
    box.SaveProperties(stream);
    // 0x00010001, 480 and 384 pixels at 96 dpi in 0.01 mm (12700, 10160).
    EXPECT_EQ(stream, (std::vector<std::uint8_t>{0x01, 0x00, 0x01, 0x00, 0x9C, 0x31, 0x00, 0x00, 0xB0, 0x27, 0x00, 0x00}));

    QvrfcContainer other;
    ASSERT_TRUE(other.LoadProperties(stream));
    EXPECT_EQ(other.Control().PrintDialogVersion(), 2);
    std::vector<std::uint8_t> again;
    other.SaveProperties(again);
    EXPECT_EQ(again, stream);  // kept without a window to measure
    const std::vector<std::uint8_t> refused[] = {
        {},
        std::vector<std::uint8_t>(stream.begin(), stream.end() - 1),
        {0x01, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x01, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
    };
    for (const auto& r : refused) {
        QvrfcContainer third;
        EXPECT_FALSE(third.LoadProperties(r));
        std::vector<std::uint8_t> unchanged;
        third.SaveProperties(unchanged);
        EXPECT_EQ(unchanged, (std::vector<std::uint8_t>{0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
}

TEST_F(ControlContainer, ACallDuringAPrintIsRefusedAndTheDialogRequestEnds)
{
    box.resize(500, 400);
    box.show();
    ASSERT_EQ(call(u"Open", {S(u16(report))}).hr, qvr::S_OK);
    Answer during;
    int dialogs = 0;
    const auto previous = CRQrcPRINT::sSetDialogHooks({[&](RQrdPrinterDialog&) {
                                                           ++dialogs;
                                                           during = get(u"PageCount");
                                                           return kRqrdIdCancel;
                                                       },
                                                       {}});
    EXPECT_EQ(call(u"PrintOutFromDialogEx", {S(u"a,b")}).hr, qvr::S_OK);
    CRQrcPRINT::sSetDialogHooks(previous);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(during.hr, qvr::DISP_E_EXCEPTION);
    EXPECT_EQ(during.excep.code, 11053);
    EXPECT_EQ(during.excep.description, u"処理中のため実行できません。");
    EXPECT_EQ(get(u"ResultCode").value.I4(), 1);
    // The dialog request and the printer list held for that print only.
    int v = 0;
    EXPECT_NE(box.Control().Settings().GetI(RQRC_CMD_PRINT_DIALOG, &v), 0);
    const char16_t* list = nullptr;
    EXPECT_NE(box.Control().Settings().GetS(RQRC_CMD_PRINTER_LIST, &list), 0);
    // Calls are taken again once the print ended.
    EXPECT_EQ(get(u"PageCount").value.I4(), 3);
}

TEST_F(ControlContainer, TheSortPrintDialogClosedPrintsNothing)
{
    CRQrcDOCL set;
    ASSERT_TRUE(makeSortReport(set, dir.path(), {"A", "A", "B"}));
    const std::string sorted = dir.path() + "/sorted.qvd";
    ASSERT_EQ(set.GetCurrent()->Save(sorted.c_str()), 1);
    box.resize(500, 400);
    box.show();
    ASSERT_EQ(call(u"Open", {S(u16(sorted))}).hr, qvr::S_OK);
    const Answer noList = call(u"SortPrintOut", {S(u16(dir.path() + "/no_list.csv"))});
    EXPECT_EQ(noList.hr, qvr::DISP_E_EXCEPTION);
    EXPECT_EQ(noList.excep.code, 11058);
    // The sort-print dialog comes up and is closed: no print, no result
    // dialog.
    std::vector<QString> seen;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            seen.push_back(dialog->objectName());
            static_cast<QDialog*>(dialog)->reject();
        }
    });
    timer.start();
    EXPECT_EQ(call(u"SortPrintOutFromDialog", {S(u"")}).hr, qvr::S_OK);
    timer.stop();
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("15102")}));
    EXPECT_EQ(get(u"ResultCode").value.I4(), 0);
    EXPECT_EQ(get(u"ResultInfo1").value.I4(), 0);
}

TEST_F(ControlContainer, ShowsThePageInsideTheContainer)
{
    box.resize(600, 450);
    box.show();
    ASSERT_EQ(call(u"Open", {S(u16(report))}).hr, qvr::S_OK);
    put(u"Zoom", I(-2));
    QApplication::processEvents();
    const QImage shot = box.grab().toImage();
    if (const char* folder = std::getenv("QVR_UI_SHOTS"))
        shot.save(QString::fromUtf8(folder) + "/control_container.png");
    // The desk around the page and the white paper at the middle.
    EXPECT_EQ(shot.pixelColor(4, 4).rgb() & 0xFFFFFF, 0x5C5C5Cu);
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2).rgb() & 0xFFFFFF, 0xFFFFFFu);
}

// The "Properties" verb shows the property page in a modal frame; F1 in
// the control's window asks for help: without the help file a box says
// none is installed, with it the desktop's opener gets the file.
TEST_F(ControlContainer, PropertiesVerbShowsThePageAndF1OpensTheHelp)
{
    box.resize(500, 400);
    box.show();
    ASSERT_TRUE(box.CreateControlWindow());
    QString title, tab, text;
    QWidget* frameOwner = nullptr;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* frame = QApplication::activeModalWidget();
        if (frame == nullptr || frame->objectName() != QStringLiteral("QvrfcPropertyFrame"))
            return;
        title = frame->windowTitle();
        frameOwner = frame->parentWidget();
        if (const char* folder = std::getenv("QVR_UI_SHOTS"))
            frame->grab().save(QString::fromUtf8(folder) + "/control_property_frame.png");
        if (auto* tabs = frame->findChild<QTabWidget*>())
            tab = tabs->tabText(0);
        if (auto* page = frame->findChild<QWidget*>(QStringLiteral("200")))
            if (auto* label = page->findChild<QLabel*>())
                text = label->text();
        frame->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    timer.start();
    EXPECT_TRUE(box.DoVerb(qvr::OLEIVERB_PROPERTIES));
    timer.stop();
    EXPECT_EQ(title, QStringLiteral("Quorvel Report 2000 Preview Control"));
    EXPECT_EQ(tab, QStringLiteral("General"));
    EXPECT_EQ(text, QString::fromUtf16(u"プロパティで設定できる情報はありません。"));
    EXPECT_EQ(frameOwner, box.Control().ControlWindow());
    EXPECT_FALSE(box.DoVerb(0));

    // A desktop opener of the test's own, first on the search path.
    qvr::testsupport::RecordingProgram opener(dir.path(), "xdg-open");
    const std::string help = qvr::osPathFromAnsi(CRQraAPP::Instance().HelpFilePath());
    ASSERT_FALSE(help.empty());
    fs::remove(help);
    QWidget* window = box.Control().ControlWindow();
    {
        BoxAnswerer answer;
        QTest::keyClick(window, Qt::Key_F1);
        ASSERT_EQ(answer.boxes.size(), 1u);
        EXPECT_EQ(answer.boxes[0].text, QString::fromStdU16String(u"ヘルプファイルがインストールされていません。\n\n[ファイル名]\n<" +
                                                                  qvr::utf8ToUtf16(help) + u">"));
        EXPECT_EQ(answer.boxes[0].owner, window);
    }
    EXPECT_FALSE(opener.Ran());
    std::ofstream(help) << "help";
    EXPECT_EQ(box.Control().OnCommandHelp(), 1);
    const std::string opened = opener.Arguments();
    // The printer setup's Help button opens the same file.
    {
        BoxAnswerer answer;  // the box that there is no printer to choose
        CRQrcCMD settings;
        EXPECT_TRUE(pressDialogButton(QStringLiteral("9"), [&] { RQraPrinterSetup(window, settings); }));
    }
    const std::string fromSetup = opener.Arguments();
    fs::remove(help);
    EXPECT_EQ(opened, help + "\n");
    EXPECT_EQ(fromSetup, help + "\n");
}

// Printing to a queue of the private scheduler.
class ControlContainerPrint : public TestPrinterSuite {
protected:
    static constexpr const char* kCapture = "qvr_cap_container";
    static void SetUpTestSuite()
    {
        ensureApplication();
        TestPrinterSuite::SetUpTestSuite();
        if (s_ok)
            s_ok = s_scheduler->addCaptureQueue(kCapture, trayQueuePpd(true));
    }
};

TEST_F(ControlContainerPrint, PrintOutSendsTheRangeToTheNamedPrinter)
{
    TempDir dir{"qvr_control_print_"};
    const std::string report = saveListReport(dir.path());
    ASSERT_FALSE(report.empty());
    QvrfcContainer box;
    box.resize(500, 400);
    box.show();
    qvr::DispatchPtr control = box.Dispatch();
    const auto call = [&](std::u16string_view name, std::vector<Variant> args) {
        return invoke(control.get(), name, qvr::DISPATCH_METHOD, std::move(args));
    };
    ASSERT_EQ(call(u"Open", {S(qvr::utf8ToUtf16(report))}).hr, qvr::S_OK);
    ASSERT_EQ(invoke(control.get(), u"ProgressDlg", qvr::DISPATCH_PROPERTYPUT, {Variant::FromBool(false)}).hr,
              qvr::S_OK);
    fs::remove_all(s_scheduler->captureDir(kCapture));
    ASSERT_EQ(call(u"PrintOut", {S(qvr::utf8ToUtf16(kCapture)), I(2), I(3)}).hr, qvr::S_OK);
    EXPECT_EQ(invoke(control.get(), u"ResultCode", qvr::DISPATCH_PROPERTYGET).value.I4(), 0);
    EXPECT_EQ(invoke(control.get(), u"ResultInfo1", qvr::DISPATCH_PROPERTYGET).value.I4(), 2);
    const std::string data = waitForCapturedJob(s_scheduler->captureDir(kCapture));
    ASSERT_FALSE(data.empty()) << "no job reached " << kCapture << ": "
                               << commandOutput("lpstat -W all -o 2>&1; lpstat -p 2>&1");
    EXPECT_EQ(pdfFirstWords(data), (std::vector<std::string>{"R40", "R80"}));
}


}  // namespace
