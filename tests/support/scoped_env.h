// Sets or clears an environment variable for one scope; the value it had
// (or its absence) comes back when the scope ends, also when a test
// returns early.
#pragma once

#include <cstdlib>
#include <string>

namespace qvr::testsupport {

class ScopedEnv {
public:
    // value NULL clears the variable.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
        else unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name, m_old;
    bool m_had = false;
};

}  // namespace qvr::testsupport
