// Opening files by engine names. Names inside the engine are code-page
// text (or UTF-16); they become UTF-8 only here, at the call into the
// operating system. A backslash is a folder separator.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qvr {

enum OpenFlags : unsigned {
    kOpenPlain = 0,
    kOpenNoFollow = 0x1,   // refuse to open through a symbolic link (logs)
    kOpenExclusive = 0x2,  // create only if new, mode 0600 (temporary files)
    // Only a regular file (for names that come from outside data): a FIFO,
    // a device, a socket or a folder is refused with EINVAL, without being
    // opened or waited on.
    kOpenRegularOnly = 0x4,
};

// The operating-system form of an engine name: code page -> UTF-8 and
// '\\' -> '/'. A drive prefix such as "C:" is kept as it is.
std::string osPathFromAnsi(std::string_view ansiName);
std::string osPathFromUtf16(std::u16string_view name);

// fopen with a C mode string ("rb", "ab", "w+b", ...) and the flags above.
// Returns NULL and leaves errno set on failure.
std::FILE* openFileOs(const std::string& osPath, const char* mode, unsigned flags = kOpenPlain);
std::FILE* openFileAnsi(const char* ansiName, const char* mode, unsigned flags = kOpenPlain);
std::FILE* openFileUtf16(const char16_t* name, const char* mode, unsigned flags = kOpenPlain);

// Copies the file from to the file to (engine names), which is created or
// emptied first; from is opened with fromFlags. false on any failure.
bool copyFileAnsi(const char* from, const char* to, unsigned fromFlags = kOpenPlain);

}  // namespace qvr
