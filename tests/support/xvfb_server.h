// An X server of the test's own (Xvfb) on the first free display from :90;
// stopped by the pid it was started with, and sent SIGTERM by the kernel
// should the test program die first. Header only.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace qvr::testsupport {

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { Stop(); }

    // False when Xvfb is not installed or no display could be started.
    bool Start(const char* screen = "1024x768x24")
    {
        namespace fs = std::filesystem;
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return false;
        for (int display = 90; display < 140; ++display) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
            if (fs::exists("/tmp/.X" + std::to_string(display) + "-lock") || fs::exists(socket))
                continue;
            m_pid = ::fork();
            if (m_pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGTERM);
                const std::string name = ":" + std::to_string(display);
                ::execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            for (int i = 0; i < 200 && !fs::exists(socket); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            if (!fs::exists(socket)) {
                Stop();
                continue;
            }
            m_display = ":" + std::to_string(display);
            return true;
        }
        return false;
    }
    void Stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace qvr::testsupport
