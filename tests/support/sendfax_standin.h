// The stand-in sendfax of the FAX tests (sendfax_standin.py) installed as
// "sendfax" in a folder of its own, with what it does set through its
// environment variables; PATH and those variables for a scope.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace qvr::testsupport {

class SendfaxStandIn {
public:
    // status: its exit status; sleepSeconds: how long it takes; said:
    // what it writes to its error output.
    explicit SendfaxStandIn(int status = 0, double sleepSeconds = 0, const std::string& said = "")
    {
        std::string tests = QVR_TEST_FIXTURES;  // tests/<folder>/fixtures
        for (int i = 0; i < 2; ++i)
            tests.erase(tests.rfind('/'));
        std::ofstream(program()) << "#!/bin/sh\nexec " << QVR_PYTHON << " '" << tests
                                 << "/support/sendfax_standin.py' \"$@\"\n";
        ::chmod(program().c_str(), 0755);
        keep("PATH", m_dir.path() + ":/usr/bin:/bin");
        keep("SENDFAX_LOG", log());
        keep("SENDFAX_STATUS", std::to_string(status));
        keep("SENDFAX_SLEEP", std::to_string(sleepSeconds));
        keep("SENDFAX_STDERR", said);
    }
    ~SendfaxStandIn()
    {
        for (const auto& [name, value] : m_old)
            if (value.has)
                ::setenv(name.c_str(), value.text.c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    SendfaxStandIn(const SendfaxStandIn&) = delete;
    SendfaxStandIn& operator=(const SendfaxStandIn&) = delete;

    std::string program() const { return m_dir.path() + "/sendfax"; }
    std::string log() const { return m_dir.path() + "/args.txt"; }
    // What the last run was given, a line each; empty when it did not run.
    std::vector<std::string> lines() const
    {
        std::ifstream in(log());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    void forget() const { std::remove(log().c_str()); }

private:
    struct Old {
        bool has;
        std::string text;
    };
    void keep(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        m_old.emplace_back(name, Old{old != nullptr, old != nullptr ? old : ""});
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    TempDir m_dir{"sendfax"};
    std::vector<std::pair<std::string, Old>> m_old;
};

}  // namespace qvr::testsupport
