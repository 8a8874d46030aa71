// The viewer program's start-up, run as a real process on the offscreen
// platform with the registry emulation and $XDG_DATA_HOME in a temporary
// folder: registration and its removal, command lines that must fail with
// their message, and print-and-exit runs against a private scheduler,
// read back from its capture queue with poppler.
#include <gtest/gtest.h>

#include <QApplication>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/owned_string.h"
#include "core/registry_helpers.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "print/print_dialogs.h"
#include "print/print_job.h"
#include "support/command_output.h"
#include "support/list_report.h"
#include "support/pdf_pages.h"
#include "support/temp_dir.h"
#include "support/widget_printer_suite.h"
#include "support/test_printers.h"
#include "viewer/app.h"
#include "viewer/frame.h"
#include "viewer/document.h"

namespace {

namespace fs = std::filesystem;
using namespace qvr::testsupport;

constexpr const char* kCapture = "qvr_cap_viewer";

std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

struct ViewerRun {
    int status = -1;
    std::string output;  // standard output and error
};

// Runs the program with the arguments in the test's folders.
ViewerRun runViewer(const std::string& program, const std::vector<std::string>& args, const std::string& dataHome,
              const std::string& registry)
{
    std::string command = "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" + quoted(dataHome) +
                          " XDG_DATA_HOME=" + quoted(dataHome) + " QVR_REGISTRY_DIR=" + quoted(registry) + " " +
                          quoted(program);
    for (const std::string& a : args)
        command += " " + quoted(a);
    ViewerRun run;
    int status = 0;
    run.output = commandOutput(command + " 2>&1 </dev/null", &status);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Every key under HKEY_CLASSES_ROOT that holds a default string value,
// with the value.
void collectKeys(qvr::HKEY key, const std::string& path, std::map<std::string, std::string>& out)
{
    std::uint32_t type = 0, size = 0;
    if (qvr::regQueryValue(key, nullptr, &type, nullptr, &size) == qvr::ERROR_SUCCESS && type == qvr::REG_SZ) {
        std::string data(size, '\0');
        qvr::regQueryValue(key, nullptr, &type, data.data(), &size);
        data.resize(std::strlen(data.c_str()));
        out[path] = qvr::ansiToUtf8(data);
    }
    for (std::uint32_t i = 0;; ++i) {
        char name[512];
        std::uint32_t length = sizeof name;
        if (qvr::regEnumKey(key, i, name, &length) != qvr::ERROR_SUCCESS)
            break;
        qvr::HKEY child = nullptr;
        if (qvr::regOpenKey(key, name, qvr::KEY_READ, &child) != qvr::ERROR_SUCCESS)
            continue;
        collectKeys(child, path.empty() ? name : path + "\\" + name, out);
        qvr::regCloseKey(child);
    }
}

std::map<std::string, std::string> classesRoot(const std::string& registry)
{
    setenv("QVR_REGISTRY_DIR", registry.c_str(), 1);
    std::map<std::string, std::string> keys;
    collectKeys(qvr::HKEY_CLASSES_ROOT, "", keys);
    return keys;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The twelve keys for program path p as the registry must hold them,
// written out by hand from the registration table.
std::map<std::string, std::string> expectedKeys(const std::string& p)
{
    const std::string clsid = "CLSID\\{74F04513-5AF1-11D4-A7EA-5A3C7D91E2B0}";
    return {
        {".qvd", "Qvrfv.Document.1"},
        {"Qvrfv.Document.1", "Quorvel Report Document"},
        {"Qvrfv.Document.1\\DefaultIcon", p},
        {"Qvrfv.Document.1\\shell\\open\\command", p + " \"%1\""},
        {"Qvrfv.Document.1\\shell\\print\\command", p + " \"%1\" /p"},
        {"Qvrfv.Document.1\\shell\\printto\\command", p + " \"%1\" /p \"%2\""},
        {"Qvrfv.Document.1\\CLSID", "{74F04513-5AF1-11D4-A7EA-5A3C7D91E2B0}"},
        {clsid, "Quorvel Report Preview Document"},
        {clsid + "\\LocalServer32", p + " /Automation"},
        {clsid + "\\ProgId", "Qvrfv.Document.1"},
        {clsid + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", ""},
        {clsid + "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}", ""},
    };
}

TEST(ViewerStartup, RegistrationWritesTheTwelveKeysAndTheDesktopEntries)
{
    TempDir dir("qvr_viewer_reg_");
    const std::string withBlank = dir.path() + "/Program Files/qvrfv10";
    fs::create_directories(fs::path(withBlank).parent_path());
    fs::copy_file(QVR_VIEWER_PROGRAM, withBlank);
    const struct {
        std::string program, written;
    } cases[] = {
        {QVR_VIEWER_PROGRAM, QVR_VIEWER_PROGRAM},
        {withBlank, "\"" + withBlank + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string registry = dir.path() + "/reg" + std::to_string(&c - cases);
        const std::string data = dir.path() + "/data" + std::to_string(&c - cases);
        fs::create_directories(registry);
        // A key of another program, which neither run may touch.
        setenv("QVR_REGISTRY_DIR", registry.c_str(), 1);
        ASSERT_EQ(RQcRegSetString(qvr::HKEY_CLASSES_ROOT, u".txt", nullptr, u"txtfile"), 1);

        // Any case of the switch.
        ViewerRun run = runViewer(c.program, {"/RegServer"}, data, registry);
        ASSERT_EQ(run.status, 0) << run.output;
        std::map<std::string, std::string> expected = expectedKeys(c.written);
        expected[".txt"] = "txtfile";
        EXPECT_EQ(classesRoot(registry), expected);

        const std::string desktop = readFile(data + "/applications/quorvel-report-qvrfv10.desktop");
        const std::string exec = c.written == c.program ? c.program : "\"" + c.program + "\"";
        EXPECT_NE(desktop.find("\nExec=" + exec + " %f\n"), std::string::npos) << desktop;
        EXPECT_NE(desktop.find("\nActions=Open;Print;\n"), std::string::npos) << desktop;
        EXPECT_NE(desktop.find("[Desktop Action Print]\nName=Print\nExec=" + exec + " %f /p\n"), std::string::npos)
            << desktop;
        EXPECT_NE(desktop.find("\nMimeType=application/x-quorvel-report;\n"), std::string::npos);
        // The program's own icon, installed where the desktop looks for it.
        EXPECT_NE(desktop.find("\nIcon=qvrfv10\n"), std::string::npos) << desktop;
        const std::string icon = data + "/icons/hicolor/scalable/apps/qvrfv10.svg";
        EXPECT_EQ(readFile(icon), readFile(std::string(QVR_RESOURCES_DIR) + "/icons/qvrfv10.svg"));
        EXPECT_NE(readFile(icon).find("<svg"), std::string::npos);
        const std::string mime = readFile(data + "/mime/packages/quorvel-report-qvd.xml");
        EXPECT_NE(mime.find("<glob pattern=\"*.qvd\"/>"), std::string::npos) << mime;
        EXPECT_NE(mime.find("<sub-class-of type=\"application/x-ole-storage\"/>"), std::string::npos);
        // The desktop's own database knows the type once its tool ran.
        if (fs::exists("/usr/bin/update-mime-database")) {
            EXPECT_NE(readFile(data + "/mime/globs2").find("application/x-quorvel-report:*.qvd"),
                      std::string::npos);
        }

        run = runViewer(c.program, {"/unregserver"}, data, registry);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(classesRoot(registry), (std::map<std::string, std::string>{{".txt", "txtfile"}}));
        EXPECT_FALSE(fs::exists(data + "/applications/quorvel-report-qvrfv10.desktop"));
        EXPECT_FALSE(fs::exists(data + "/mime/packages/quorvel-report-qvd.xml"));
        EXPECT_FALSE(fs::exists(icon));
        // Removing what is not there is no failure.
        EXPECT_EQ(runViewer(c.program, {"/unregserver"}, data, registry).status, 0);
    }
}

// Command lines that end the program before a window exists: each with a
// non-zero status and its message.
TEST(ViewerStartup, FailingCommandLinesNameTheirCause)
{
    TempDir dir("qvr_viewer_cmd_");
    const std::string registry = dir.path() + "/reg";
    fs::create_directories(registry);
    const std::string data = dir.path() + "/data";
    std::ofstream(dir.path() + "/bad.txt") << "NoSuchKeyword,1\n";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> message;
    } cases[] = {
        {{"/bogus"}, {"認識できないスイッチ", "</bogus>"}},
        // More than the switch is an ordinary command line.
        {{"/regserver", "a.qvd"}, {"認識できないスイッチ", "</regserver>"}},
        {{dir.path() + "/missing.qvd", "/p"}, {"帳票を開くことができませんでした。", "ファイルが見つかりません。", "missing.qvd"}},
        {{"missing.qvd"}, {"ファイルが見つかりません。", "<missing.qvd>"}},
        {{"/c", dir.path() + "/none.txt"}, {"none.txt"}},
        {{"/c", dir.path() + "/bad.txt"}, {"bad.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const ViewerRun run = runViewer(QVR_VIEWER_PROGRAM, c.args, data, registry);
        EXPECT_EQ(run.status, 1) << run.output;
        for (const std::string& part : c.message)
            EXPECT_NE(run.output.find(part), std::string::npos) << run.output;
    }
    // A registry that cannot be written fails the registration aloud.
    std::ofstream(dir.path() + "/file") << "x";
    const ViewerRun run = runViewer(QVR_VIEWER_PROGRAM, {"/regserver"}, data, dir.path() + "/file");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("登録情報を書き込めませんでした。"), std::string::npos) << run.output;
}

class ViewerPrint : public WidgetPrinterSuite {
protected:
    static void SetUpTestSuite() { SetUpWidgetSuite("startup_test", kCapture); }
    void SetUp() override
    {
        TestPrinterSuite::SetUp();
        fs::create_directories(m_registry);
        CRQrcDOCL set;
        ASSERT_TRUE(makeListReport(set, m_dir.path()));
        ASSERT_EQ(set.GetCurrent()->Save(m_report.c_str()), 1);
        std::error_code ec;
        fs::remove_all(s_scheduler->captureDir(kCapture), ec);
    }
    // The first word of each page of every job, in job order, once count
    // jobs are done.
    std::vector<std::vector<std::string>> Jobs(std::size_t count)
    {
        const std::string dir = s_scheduler->captureDir(kCapture);
        std::vector<int> ids;
        for (int i = 0; i < 600 && ids.size() < count; ++i) {
            ids.clear();
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec)) {
                const std::string name = e.path().filename().string();
                if (name.size() > 9 && name.compare(name.size() - 5, 5, ".done") == 0)
                    ids.push_back(std::atoi(name.c_str() + 4));
            }
            if (ids.size() < count)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::sort(ids.begin(), ids.end());
        std::vector<std::vector<std::string>> jobs;
        for (int id : ids)
            jobs.push_back(pdfFirstWords(dir + "/job-" + std::to_string(id) + ".data"));
        return jobs;
    }
    ViewerRun Viewer(const std::vector<std::string>& args)
    {
        return runViewer(QVR_VIEWER_PROGRAM, args, m_dir.path() + "/data", m_registry);
    }

    TempDir m_dir{"qvr_viewer_print_"};
    std::string m_registry = m_dir.path() + "/reg";
    std::string m_report = m_dir.path() + "/list.qvd";
};

using Pages = std::vector<std::string>;
// 120 records, 40 to a page: pages begin with R0, R40 and R80.
const Pages kAllPages{"R0", "R40", "R80"};

TEST_F(ViewerPrint, PrintAndExitReachesTheQueue)
{
    // The print-to verb: the report, /p and the printer.
    ViewerRun run = Viewer({m_report, "/p", kCapture});
    ASSERT_EQ(run.status, 0) << run.output;
    // The print verb: the default printer.
    ASSERT_TRUE(s_scheduler->setDefault(kCapture));
    run = Viewer({m_report, "/p"});
    EXPECT_TRUE(s_scheduler->setDefault(kTrayQueue));
    ASSERT_EQ(run.status, 0) << run.output;
    // The job's own copies, collated.
    run = Viewer({m_report, "/pcw2", "2", "/p", kCapture});
    ASSERT_EQ(run.status, 0) << run.output;
    // A command file: document, printer and range.
    const std::string cmd = m_dir.path() + "/run.txt";
    std::ofstream(cmd) << "FileName," << m_report << "\nPrintOut," << kCapture << ",2,3\n";
    run = Viewer({"/c", cmd});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto jobs = Jobs(4);
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0], kAllPages);
    EXPECT_EQ(jobs[1], kAllPages);
    EXPECT_EQ(jobs[2], (Pages{"R0", "R40", "R80", "R0", "R40", "R80"}));
    EXPECT_EQ(jobs[3], (Pages{"R40", "R80"}));
}

// A command file's data replaces the report's own, whose file is gone.
TEST_F(ViewerPrint, CommandFileDataReplacesTheReportsData)
{
    ASSERT_TRUE(fs::remove(m_dir.path() + "/rows.csv"));
    const std::string rows = m_dir.path() + "/other.csv";
    {
        std::ofstream out(rows);
        out << "all,grp,id,name,qty,price,note\n";
        for (int r = 0; r < 50; ++r)
            out << "x,G" << r / 40 << ",S" << r << ",n,1,2,3\n";
    }
    const std::string cmd = m_dir.path() + "/run.txt";
    std::ofstream(cmd) << "FileName," << m_report << "\nSetDataText,rows," << rows << ",,,2\nPrintOut," << kCapture
                       << "\n";
    const ViewerRun run = Viewer({"/c", cmd});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto jobs = Jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], (Pages{"S0", "S40"}));
}

TEST_F(ViewerPrint, PrintAndExitFailsAloud)
{
    // A printer that does not exist: the first error, status 1.
    ViewerRun run = Viewer({m_report, "/p", "no_such_queue"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("qvrfv10: "), std::string::npos) << run.output;
    // A missing report prints nothing.
    run = Viewer({m_dir.path() + "/gone.qvd", "/p", kCapture});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("gone.qvd"), std::string::npos) << run.output;
    EXPECT_TRUE(Jobs(0).empty());
}

// /pd NAME prints through the print dialog, hidden, and ends; run in
// this process so that the dialog can be answered.
TEST_F(ViewerPrint, PrintDialogSwitchPrintsThroughTheDialog)
{
    setenv("QVR_REGISTRY_DIR", m_registry.c_str(), 1);
    int dialogs = 0;
    // The dialog starts on the default printer.
    ASSERT_TRUE(s_scheduler->setDefault(kCapture));
    CRQrcPRINT::DialogHooks previous = CRQrcPRINT::sSetDialogHooks(
        {[&](RQrdPrinterDialog& dialog) {
             ++dialogs;
             dialog.OnOK();
             return kRqrdIdOk;
         },
         nullptr});
    {
        CRQraMAIN app;
        std::string program = "qvrfv10", report = m_report, pd = "/pd", printer = kCapture;
        char* argv[] = {program.data(), report.data(), pd.data(), printer.data(), nullptr};
        EXPECT_FALSE(app.InitInstance(4, argv));
        EXPECT_EQ(app.ExitCode(), 0);
        EXPECT_EQ(app.Document()->ResultInfo(), 3);
        ASSERT_NE(app.MainFrame(), nullptr);
        // Printed hidden.
        EXPECT_FALSE(app.MainFrame()->isVisible());
    }
    CRQrcPRINT::sSetDialogHooks(previous);
    EXPECT_TRUE(s_scheduler->setDefault(kTrayQueue));
    EXPECT_EQ(dialogs, 1);
    const auto jobs = Jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], kAllPages);
}

// A viewer ended by a signal ends as a close does: the private copies of
// its report go from the temporary folder.
TEST(ViewerSignals, TerminationSignalsRemoveTheTemporaryCopies)
{
    TempDir dir("qvr_viewer_signals_");
    const std::string report = dir.path() + "/list.qvd";
    {
        CRQrcDOCL set;
        ASSERT_TRUE(qvr::testsupport::makeListReport(set, dir.path()));
        ASSERT_EQ(set.GetCurrent()->Save(report.c_str()), 1);
    }
    fs::create_directories(dir.path() + "/reg");
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string tmp = dir.path() + "/tmp" + std::to_string(sig);
        fs::create_directories(tmp);
        auto copies = [&tmp] {
            int n = 0;
            for (const auto& e : fs::directory_iterator(tmp))
                n += e.path().filename().string().rfind("qvr2000", 0) == 0 ? 1 : 0;
            return n;
        };
        const pid_t pid = ::fork();
        if (pid == 0) {
            setenv("TMPDIR", tmp.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("QVR_MESSAGE_BOXES", "stderr", 1);
            setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
            setenv("QVR_REGISTRY_DIR", (dir.path() + "/reg").c_str(), 1);
            ::execl(QVR_VIEWER_PROGRAM, "qvrfv10", report.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        // The report is open once its copy is there.
        for (int i = 0; i < 1200 && copies() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_GT(copies(), 0);
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(copies(), 0);
    }
}

}  // namespace
