// The viewer's automation over the session bus, driven by an independent
// client: a Python script with python3-dbus, run under dbus-run-session
// against a real viewer process on the offscreen platform and this
// program's private scheduler (fixtures/automation_client.py says what it
// checks).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "support/command_output.h"
#include "support/list_report.h"
#include "support/printer_suite.h"
#include "support/temp_dir.h"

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

    TempDir m_dir{"qvr_viewer_automation_"};
};

TEST_F(ViewerAutomation, ClientDrivesTheDocument)
{
    fs::create_directories(m_dir.path() + "/reg");
    const std::string report = m_dir.path() + "/list.qvd";
    {
        CRQrcDOCL set;
        ASSERT_TRUE(makeListReport(set, m_dir.path()));
        ASSERT_EQ(set.GetCurrent()->Save(report.c_str()), 1);
    }
    std::string output;
    const int status =
        RunClient("automation_client.py",
                  quoted(QVR_VIEWER_PROGRAM) + " " + quoted(report) + " " + kCapture + " " +
                      quoted(s_scheduler->captureDir(kCapture)) + " " + quoted(m_dir.path()),
                  &output);
    EXPECT_EQ(status, 0) << output;
}

}  // namespace
