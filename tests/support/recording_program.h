// A stand-in for a desktop program (xdg-open, xdg-email) first on PATH
// for the life of the object: it writes its arguments, one a line, to a
// file of its folder, which Arguments() waits for. Header only.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace qvr::testsupport {

class RecordingProgram {
public:
    RecordingProgram(const std::string& folder, const std::string& name) : m_record(folder + "/" + name + ".args")
    {
        namespace fs = std::filesystem;
        const std::string bin = folder + "/bin";
        fs::create_directories(bin);
        const std::string script = bin + "/" + name;
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << m_record
                              << ".part'\nmv '" << m_record << ".part' '" << m_record << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_path = path != nullptr ? path : "";
        setenv("PATH", (bin + ":" + m_path).c_str(), 1);
    }
    ~RecordingProgram() { setenv("PATH", m_path.c_str(), 1); }
    RecordingProgram(const RecordingProgram&) = delete;
    RecordingProgram& operator=(const RecordingProgram&) = delete;

    // The arguments of the last run, waiting up to ten seconds for one;
    // empty when none came. The record is taken away.
    std::string Arguments()
    {
        for (int i = 0; i < 400 && !std::filesystem::exists(m_record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream in(m_record);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::error_code ec;
        std::filesystem::remove(m_record, ec);
        return text;
    }
    bool Ran() const { return std::filesystem::exists(m_record); }

private:
    std::string m_record;
    std::string m_path;
};

}  // namespace qvr::testsupport
