// The viewer's automation over the session bus, driven by an independent
// client: a Python script with python3-dbus, run under dbus-run-session
// against a real viewer process on the offscreen platform and this
// program's private scheduler (fixtures/automation_client.py says what it
// checks).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "support/command_output.h"
#include "support/list_report.h"
#include "support/printer_suite.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace qvr::testsupport;

constexpr const char* kCapture = "qvr_cap_automation";

std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class ViewerAutomation : public TestPrinterSuite {
protected:
    static void SetUpTestSuite()
    {
        TestPrinterSuite::SetUpTestSuite();
        if (s_ok)
            s_ok = s_scheduler->addCaptureQueue(kCapture);
    }

    // Runs a script of the fixtures folder under its own session bus with
    // the arguments; its exit status, the output into *output.
    int RunClient(const std::string& script, const std::string& args, std::string* output)
    {
        const std::string command = "cd " + quoted(m_dir.path()) + " && XDG_RUNTIME_DIR=" + quoted(m_dir.path()) +
                                    " QVR_REGISTRY_DIR=" + quoted(m_dir.path() + "/reg") +
                                    " QVR_MESSAGE_BOXES=stderr dbus-run-session -- " + QVR_PYTHON + " " +
                                    quoted(std::string(QVR_TEST_FIXTURES) + "/" + script) + " " + args +
                                    " 2>&1 </dev/null";
        int status = 0;
        *output = commandOutput(command, &status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The report of the list fixture in the test's folder.
    std::string MakeReport()
    {
        fs::create_directories(m_dir.path() + "/reg");
        const std::string report = m_dir.path() + "/list.qvd";
        CRQrcDOCL set;
        if (!makeListReport(set, m_dir.path()) || set.GetCurrent()->Save(report.c_str()) != 1)
            return {};
        return report;
    }

    TempDir m_dir{"qvr_viewer_automation_"};
};

TEST_F(ViewerAutomation, ClientDrivesTheDocument)
{
    const std::string report = MakeReport();
    ASSERT_FALSE(report.empty());
    std::string output;
    const int status =
        RunClient("automation_client.py",
                  quoted(QVR_VIEWER_PROGRAM) + " " + quoted(report) + " " + kCapture + " " +
                      quoted(s_scheduler->captureDir(kCapture)) + " " + quoted(m_dir.path()),
                  &output);
    EXPECT_EQ(status, 0) << output;
}

// What a client meets beside the plain run: refused data definitions, a
// page-by-page job under a new Open, the page kept when the window shows,
// a box over the hidden viewer, a report added to the set.
TEST_F(ViewerAutomation, ClientCases)
{
    const std::string report = MakeReport();
    ASSERT_FALSE(report.empty());
    const std::string second = m_dir.path() + "/second.qvd";
    fs::copy_file(report, second);
    XvfbServer xvfb;
    if (!xvfb.Start())
        GTEST_SKIP() << "Xvfb is not installed";
    std::string output;
    const int status =
        RunClient("automation_cases.py",
                  quoted(QVR_VIEWER_PROGRAM) + " " + quoted(report) + " " + quoted(second) + " " + kCapture + " " +
                      quoted(s_scheduler->captureDir(kCapture)) + " " + quoted(m_dir.path()) + " " +
                      quoted(xvfb.Display()),
                  &output);
    EXPECT_EQ(status, 0) << output;
}

// The command-line client: a script and calls of its command line, the
// results on standard output, the first refusal on standard error with
// status 1, and the viewer ended afterwards.
TEST_F(ViewerAutomation, CommandLineClientRunsCalls)
{
    const std::string report = MakeReport();
    ASSERT_FALSE(report.empty());
    const std::string script = m_dir.path() + "/calls.txt";
    std::ofstream(script) << "# open and look\n"
                          << "Open(\"" << report << "\")\n"
                          << "PageCount\n"
                          << "$r = Reports(0)\n"
                          << "$s = $r.Sections(0)\n"
                          << "$s.UnitCount\n"
                          << "$r.Name\n";
    const std::string command = "cd " + quoted(m_dir.path()) + " && XDG_RUNTIME_DIR=" + quoted(m_dir.path()) +
                                " QVR_REGISTRY_DIR=" + quoted(m_dir.path() + "/reg") +
                                " QT_QPA_PLATFORM=offscreen QVR_MESSAGE_BOXES=stderr dbus-run-session -- " +
                                quoted(std::string(QVR_TOOLS_DIR) + "/qvrfvctl") + " --viewer " +
                                quoted(QVR_VIEWER_PROGRAM) + " --script " + quoted(script) +
                                " 'Zoom = 33' Zoom 'SetDataText(\"rows\", \"x.csv\", \",\", \"\", 0)' PageCount" +
                                " 2>" + quoted(m_dir.path() + "/err.txt") + " </dev/null";
    int status = 0;
    const std::string output = commandOutput(command, &status);
    std::ifstream in(m_dir.path() + "/err.txt");
    const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status)) << errors;
    EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
    // The last call never ran.
    EXPECT_EQ(output, "3\n1\nlist\n100\n") << errors;
    EXPECT_NE(errors.find("11054: Open(またはLoad)メソッドを実行する前に呼び出す必要があります。"), std::string::npos)
        << errors;
}

}  // namespace
