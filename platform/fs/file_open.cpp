#include "platform/fs/file_open.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/codepage.h"
#include "platform/text/u16string.h"

namespace qvr {
namespace {

std::string slashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Translates a C mode string into open(2) flags; false for a bad mode.
bool modeFlags(const char* mode, int* oflags) {
    if (!mode || !*mode) return false;
    bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r': *oflags = plus ? O_RDWR : O_RDONLY; return true;
    case 'w': *oflags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; return true;
    case 'a': *oflags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; return true;
    default: return false;
    }
}

}  // namespace

std::string osPathFromAnsi(std::string_view ansiName) { return slashes(ansiToUtf8(ansiName)); }

std::string osPathFromUtf16(std::u16string_view name) { return slashes(utf16ToUtf8(name)); }

std::FILE* openFileOs(const std::string& osPath, const char* mode, unsigned flags) {
    int oflags = 0;
    if (!modeFlags(mode, &oflags)) {
        errno = EINVAL;
        return nullptr;
    }
    oflags |= O_CLOEXEC;
    if (flags & kOpenNoFollow) oflags |= O_NOFOLLOW;
    if (flags & kOpenExclusive) {
        oflags |= O_CREAT | O_EXCL;
        oflags &= ~O_TRUNC;
    }
    mode_t perms = (flags & kOpenExclusive) ? 0600 : 0666;
    const bool regularOnly = (flags & kOpenRegularOnly) != 0;
    struct stat st;
    if (regularOnly) {
        // Looked at before it is opened, so that a device is never opened;
        // opened without blocking and looked at again, so that whatever
        // took its place in between is refused as well.
        if (::stat(osPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return nullptr;
        }
        oflags |= O_NONBLOCK;
    }
    int fd = ::open(osPath.c_str(), oflags, perms);
    if (fd < 0) return nullptr;
    if (regularOnly) {
        const int fl = ::fcntl(fd, F_GETFL);
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
            ::close(fd);
            errno = EINVAL;
            return nullptr;
        }
    }
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) {
        int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return f;
}

std::FILE* openFileAnsi(const char* ansiName, const char* mode, unsigned flags) {
    if (!ansiName) {
        errno = EINVAL;
        return nullptr;
    }
    return openFileOs(osPathFromAnsi(ansiName), mode, flags);
}

std::FILE* openFileUtf16(const char16_t* name, const char* mode, unsigned flags) {
    if (!name) {
        errno = EINVAL;
        return nullptr;
    }
    return openFileOs(osPathFromUtf16(std::u16string_view(name, u16len(name))), mode, flags);
}

bool copyFileAnsi(const char* from, const char* to, unsigned fromFlags) {
    std::FILE* in = openFileAnsi(from, "rb", fromFlags);
    if (in == nullptr) return false;
    std::FILE* out = openFileAnsi(to, "wb");
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    bool ok = true;
    char chunk[65536];
    for (std::size_t n; ok && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        ok = std::fwrite(chunk, 1, n, out) == n;
    ok = ok && std::ferror(in) == 0;
    std::fclose(in);
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

}  // namespace qvr
