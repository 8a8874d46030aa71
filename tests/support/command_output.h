// What a shell command writes to its standard output, for tests that read
// back files with outside tools (poppler, the probe).
#pragma once

#include <cstdio>
#include <string>

namespace qvr::testsupport {

// The command's standard output; *status gets pclose's result (0 when the
// command ran and exited with 0, -1 when it could not be started).
inline std::string commandOutput(const std::string& command, int* status = nullptr)
{
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr)
            *status = -1;
        return out;
    }
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, n);
    const int result = ::pclose(pipe);
    if (status != nullptr)
        *status = result;
    return out;
}

}  // namespace qvr::testsupport
