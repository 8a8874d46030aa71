// The viewer document's automation object in process: what a client
// cannot see from outside (the run settings the members store, the tries
// of SaveImage), on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/command_codes.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "platform/automation/dispatch.h"
#include "platform/fs/framework_file.h"
#include "platform/text/codepage.h"
#include "platform/ui/command_router.h"
#include "platform/ui/msgbox.h"
#include "print/print_dialogs.h"
#include "print/print_job.h"
#include "support/list_report.h"
#include "support/temp_dir.h"
#include "viewer/app.h"
#include "viewer/automation.h"
#include "viewer/document.h"
#include "viewer/frame.h"

namespace {

namespace fs = std::filesystem;
using qvr::Variant;

// Fixture that runs a viewer application in the test's own process. SetUp saves a list report,
// starts the viewer in automation mode and catches the object it creates; tests then call members
// by name through Call and Put and look behind them through Settings().
class AutomationObject : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt reads the platform name while QApplication is constructed, so this has to come first.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv for its whole life, hence statics instead
        // of locals.
        static int argc = 1;
        static char name[] = "automation_object_test";
        static char* argv[] = {name, nullptr};
        s_app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
    }
    void SetUp() override
    {
        // Answers every box with OK, so no test waits for a user. The previous sink is kept and
        // put back in TearDown.
        m_sink = qvr::setMessageBoxSink([](const std::u16string&, const std::u16string&, unsigned) {
            return qvr::kIdOk;
        });
        fs::create_directories(m_dir.path() + "/reg");
        setenv("QVR_REGISTRY_DIR", (m_dir.path() + "/reg").c_str(), 1);
        CRQrcDOCL set;
        ASSERT_TRUE(qvr::testsupport::makeListReport(set, m_dir.path()));
        ASSERT_EQ(set.GetCurrent()->Save(m_report.c_str()), 1);
        // InitInstance runs this starter, which is why m_object can be checked right after it. The
        // starter is static and captures this fixture, so TearDown must clear it.
        CRQraMAIN::sSetAutomationStarter([this](CRQraMAIN& app) {
            m_object = CRQraAUTO::CreateDispatch(&app);
            return static_cast<bool>(m_object);
        });
        char program[] = "qvrfv10";
        char automation[] = "/Automation";
        char* argv[] = {program, automation, nullptr};
        ASSERT_TRUE(m_app.InitInstance(2, argv));
        ASSERT_TRUE(m_object);
    }
    void TearDown() override
    {
        // Lets go of the object while m_app still exists; m_app is destroyed only after TearDown.
        m_object = qvr::DispatchPtr();
        CRQraMAIN::sSetAutomationStarter(nullptr);
        qvr::setMessageBoxSink(std::move(m_sink));
    }

    // Calls a member by name; the refusal's code into *code (0 when none).
    Variant Call(const char16_t* name, std::vector<Variant> args = {}, unsigned kinds = qvr::DISPATCH_METHOD |
                                                                                     qvr::DISPATCH_PROPERTYGET,
                 qvr::ExcepInfo* excep = nullptr)
    {
        qvr::DISPID id = 0;
        // EXPECT, not ASSERT: a fatal assertion needs a function returning void, and Call returns
        // a Variant.
        EXPECT_EQ(m_object->GetIDsOfNames(name, &id), qvr::S_OK);
        Variant result;
        qvr::ExcepInfo local;
        const qvr::HRESULT hr = m_object->Invoke(id, kinds, args, &result, excep != nullptr ? excep : &local);
        // A refusal counts as a valid outcome here, so a test that cares about one must pass excep
        // and check its code.
        EXPECT_TRUE(hr == qvr::S_OK || hr == qvr::DISP_E_EXCEPTION) << hr;
        // Without a refusal the caller's record is emptied, so a code of 0 reliably means that the
        // call went through.
        if (hr != qvr::DISP_E_EXCEPTION && excep != nullptr)
            *excep = {};
        return result;
    }
    // Passes no excep, so a refused put goes unnoticed unless the test reads the value back.
    void Put(const char16_t* name, Variant value) { Call(name, {std::move(value)}, qvr::DISPATCH_PROPERTYPUT); }
    CRQrcCMD& Settings() { return m_app.Document()->Settings(); }

    inline static QApplication* s_app = nullptr;
    qvr::MessageBoxSink m_sink;
    // Declared before m_report, whose initializer needs the folder's path.
    qvr::testsupport::TempDir m_dir{"qvr_automation_object_"};
    std::string m_report = m_dir.path() + "/list.qvd";
    CRQraMAIN m_app;
    qvr::DispatchPtr m_object;
};

TEST_F(AutomationObject, MembersStoreTheirSettings)
{
    // The stored rectangle is not the one passed: -5 comes back as 0 and 100 as 300.
    Call(u"SetWindowPos", {Variant::FromI4(-5), Variant::FromI4(-5), Variant::FromI4(100), Variant::FromI4(100)});
    RECT rect{};
    // The getters return 0 when the setting is present and something else when it is absent; later
    // tests rely on the second case.
    ASSERT_EQ(Settings().GetR(RQRC_CMD_WINDOW_RECT, &rect), 0);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 300);
    EXPECT_EQ(rect.bottom, 300);

    // Offsets in 0.01 mm, as the print job reads them.
    Put(u"PrintOffsetX", Variant::FromI4(150));
    int value = 0;
    ASSERT_EQ(Settings().GetI(RQRC_CMD_OFFSET_X, &value), 0);
    EXPECT_EQ(value, 150);
    EXPECT_EQ(Call(u"PrintOffsetX").I4(), 150);

    Put(u"PrintZoom", Variant::FromI4(2));
    EXPECT_EQ(Call(u"PrintZoom").I4(), 2);
    Put(u"PrinterName", Variant::FromStr(u""));
    EXPECT_EQ(Call(u"PrinterName").Str(), u"");
    // A read-only property's put is accepted and does nothing.
    Put(u"PageCount", Variant::FromI4(7));
    // No report is open yet, so the width is 0. After Open below it is 21000, which in 0.01 mm is
    // the 210 mm of A4.
    EXPECT_EQ(Call(u"PaperWidth").I4(), 0);
    EXPECT_EQ(Call(u"PaperOrient").BoolValue(), qvr::VARIANT_TRUE);

    Call(u"Open", {Variant::FromStr(qvr::utf8ToUtf16(m_report))});
    EXPECT_EQ(Call(u"PaperWidth").I4(), 21000);
    EXPECT_EQ(Call(u"PaperHeight").I4(), 29700);
    EXPECT_EQ(Call(u"PaperName").Str(), u"A4");
}

TEST_F(AutomationObject, PrintFromDialogClearsTheDialogSwitch)
{
    Call(u"Open", {Variant::FromStr(qvr::utf8ToUtf16(m_report))});
    int dialogs = 0;
    // The hook counts the dialogs and cancels each one, so nothing is printed. It refers to a
    // local counter, so the old hooks must be back before the test returns.
    CRQrcPRINT::DialogHooks old = CRQrcPRINT::sSetDialogHooks({[&dialogs](RQrdPrinterDialog&) {
                                                                   ++dialogs;
                                                                   return kRqrdIdCancel;
                                                               },
                                                               {}});
    // The background forms print after the call has returned.
    const struct {
        const char16_t* member;
        // True for the forms that take a printer list as their argument.
        bool list;
    } cases[] = {{u"PrintOutFromDialogEx", true},
                 {u"PrintOutFromDialog", false},
                 {u"PrintOutBkFromDialogEx", true},
                 {u"PrintOutBkFromDialog", false}};
    for (const auto& c : cases) {
        const std::string what = qvr::utf16ToUtf8(c.member);
        dialogs = 0;
        if (c.list)
            Call(c.member, {Variant::FromStr(u"a,b")});
        else
            Call(c.member);
        // Runs what the background forms have posted, so that all four forms can be checked alike.
        qvr::deliverPostedCommands();
        QApplication::processEvents();
        EXPECT_EQ(dialogs, 1) << what;
        EXPECT_EQ(Call(u"ResultCode").I4(), 1) << what;
        int value = 0;
        // Even after a cancel, neither the dialog switch nor the printer list may stay in the
        // settings, where a later print would find them.
        EXPECT_NE(Settings().GetI(RQRC_CMD_PRINT_DIALOG, &value), 0) << what;
        const char16_t* list = nullptr;
        EXPECT_NE(Settings().GetS(RQRC_CMD_PRINTER_LIST, &list), 0) << what;
    }
    CRQrcPRINT::sSetDialogHooks(std::move(old));
}

// A window the client showed stays while the client holds the document,
// whatever the user does; once released it closes as any window does.
TEST_F(AutomationObject, VisibleHeldWindowClosesOnlyAfterTheRelease)
{
    Call(u"Open", {Variant::FromStr(qvr::utf8ToUtf16(m_report))});
    CRQraFRAME* frame = m_app.MainFrame();
    ASSERT_NE(frame, nullptr);
    Put(u"Visible", Variant::FromBool(true));
    EXPECT_TRUE(frame->isVisible());
    // The client still holds m_object, so the close is refused and the document keeps answering,
    // as the page count shows.
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(Call(u"PageCount").I4(), 3);
    // Dropping the last reference held here is the release. It does not close the window itself;
    // it only lets the next close succeed.
    m_object = qvr::DispatchPtr();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(AutomationObject, SortPrintOutWithoutSortKeysIsRefused)
{
    Call(u"Open", {Variant::FromStr(qvr::utf8ToUtf16(m_report))});
    Call(u"Create");
    // Refused even without a list file, before anything is printed.
    for (const char16_t* member : {u"SortPrintOut", u"SortPrintOutFromDialog"}) {
        // Fresh for each member, so a code left by the first cannot pass for the second.
        qvr::ExcepInfo excep;
        Call(member, {Variant::FromStr(u"")}, qvr::DISPATCH_METHOD, &excep);
        EXPECT_EQ(excep.code, 11060) << qvr::utf16ToUtf8(member);
    }
}

TEST_F(AutomationObject, SaveImageTriesTenTimes)
{
    struct Case {
        int kind;  // 0 file, 1 memory, 2 other
        const char16_t* ending;
    };
    for (const Case& c : {Case{0, u"(F)"}, Case{1, u"(M)"}, Case{2, u"(?)"}}) {
        int tries = 0;
        // The return type is spelled out because every path throws and it would otherwise be
        // deduced as void.
        CRQraAUTO::sSetSaveImage([&](const char*) -> int {
            ++tries;
            if (c.kind == 0)
                throw CFileException(CFileException::diskFull, 28);
            if (c.kind == 1)
                throw std::bad_alloc();
            // An int belongs to no exception class, so only a catch-all handler can take it; that
            // gives the "(?)" ending.
            throw 5;
        });
        qvr::ExcepInfo excep;
        Call(u"SaveImage", {Variant::FromStr(qvr::utf8ToUtf16(m_dir.path() + "/a.qvp"))}, qvr::DISPATCH_METHOD, &excep);
        EXPECT_EQ(tries, 10);
        EXPECT_EQ(excep.code, 11063);
        EXPECT_EQ(excep.description,
                  std::u16string(u"アプリケーションエラーが発生しました。\n再実行を試みましたが回復することができませんでした。") +
                      c.ending);
    }
    // A try that succeeds ends at once; one that gives 0 raises at once.
    for (int rc : {1, 0}) {
        int tries = 0;
        CRQraAUTO::sSetSaveImage([&](const char*) {
            ++tries;
            return rc;
        });
        qvr::ExcepInfo excep;
        Call(u"SaveImage", {Variant::FromStr(u"")}, qvr::DISPATCH_METHOD, &excep);
        EXPECT_EQ(tries, 1);
        EXPECT_EQ(excep.code, rc == 1 ? 0 : 11063);
    }
    // The hook is static and its last lambda refers to loop variables that are gone, so it must
    // not outlive this test.
    CRQraAUTO::sSetSaveImage(nullptr);
}

}  // namespace
