// URL kinds and downloads over the platform's internet session and URL
// moniker (platform/net/internet.h).
#include "core/download.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/fs/file_open.h"
#include "platform/net/internet.h"
#include "platform/text/codepage.h"

namespace {

constexpr std::size_t kPrefixLength = 5;

// Open-URL flags of the modes 1 .. 6, all with binary transfer.
constexpr std::uint32_t kModeFlags[7] = {
    0,
    qvr::net::kUrlFlagResynchronize | qvr::net::kUrlFlagBinary,  // 1: 0x802
    qvr::net::kUrlFlagReload | qvr::net::kUrlFlagBinary,         // 2: 0x80000002
    qvr::net::kUrlFlagReload | qvr::net::kUrlFlagNoCacheWrite | qvr::net::kUrlFlagBinary,  // 3: 0x84000002
    qvr::net::kUrlFlagResynchronize | qvr::net::kUrlFlagBinary,  // 4: 0x802
    qvr::net::kUrlFlagReload | qvr::net::kUrlFlagNoCacheWrite | qvr::net::kUrlFlagPragmaNoCache |
        qvr::net::kUrlFlagBinary,  // 5: 0x84000102
    qvr::net::kUrlFlagReload | qvr::net::kUrlFlagNoCacheWrite | qvr::net::kUrlFlagPragmaNoCache |
        qvr::net::kUrlFlagBinary,  // 6: 0x84000102, with direct access
};
static_assert(kModeFlags[1] == 0x802 && kModeFlags[2] == 0x80000002 && kModeFlags[3] == 0x84000002 &&
              kModeFlags[5] == 0x84000102);

bool hasPrefix(const char* name) {
    return std::strlen(name) >= kPrefixLength && std::strncmp(name, "<DM", 3) == 0 && name[4] == '>';
}

bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;  // also at the end of text
    }
    return true;
}

// The URL as the platform takes it: UTF-8.
std::string wireUrl(const char* url) { return qvr::ansiToUtf8(url); }

// Removes a target this download made, but never anything but a plain file.
void removeTarget(const char* target) {
    std::string path = qvr::osPathFromAnsi(target);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

}  // namespace

int CRQcOBJ__GetUrlType(const char* name) {
    if (!name || !*name) return RQC_URL_NONE;
    const char* p = hasPrefix(name) ? name + kPrefixLength : name;
    if (startsWithNoCase(p, "http:") || startsWithNoCase(p, "https:")) return RQC_URL_HTTP;
    if (startsWithNoCase(p, "file:")) return RQC_URL_FILE;
    if (startsWithNoCase(p, "ftp:")) return RQC_URL_FTP;
    return RQC_URL_NONE;
}

int CRQcOBJ__DownloadFile(const char* url, const char* target, int mode, std::string* error) {
    if (!url || !*url || !target || !*target) return 0;
    const bool prefixed = hasPrefix(url);
    const char* bare = prefixed ? url + kPrefixLength : url;
    switch (CRQcOBJ__GetUrlType(url)) {
    case RQC_URL_HTTP:
        if (prefixed) mode = url[3] == '0' ? 4 : url[3] == '1' ? 5 : 6;
        if (mode != 0) return CRQcOBJ__DownloadInternet(bare, target, mode, error);
        return CRQcOBJ__DownloadMoniker(bare, target, error) == 0 ? 1 : 0;
    case RQC_URL_FILE:
        return CRQcOBJ__DownloadMoniker(bare, target, error) == 0 ? 1 : 0;
    case RQC_URL_FTP:
        return CRQcOBJ__DownloadInternet(bare, target, mode == 0 ? 1 : mode, error);
    default:
        return 0;
    }
}

int CRQcOBJ__DownloadMoniker(const char* url, const char* target, std::string* error) {
    if (CRQcOBJ__GetUrlType(url) == RQC_URL_NONE) return -1;
    if (!target || !*target) return -2;
    std::FILE* file = qvr::openFileAnsi(target, "w+b");
    if (!file) return -4;
    // Pieces are written as they come, so that a short write shows at once.
    std::setvbuf(file, nullptr, _IONBF, 0);
    qvr::net::FetchResult r = qvr::net::monikerFetch(wireUrl(url), [file](const char* data, std::size_t n) {
        return std::fwrite(data, 1, n, file) == n;
    });
    const bool closed = std::fclose(file) == 0;
    if (r.sinkFailed || (r.ok && !closed)) return -6;
    if (!r.ok) {
        // A body past the size cap is not left behind, unlike other
        // failures' partial data: it may be huge.
        if (r.tooLarge) removeTarget(target);
        if (error) *error = r.error;
        return -5;
    }
    return 0;
}

int CRQcOBJ__DownloadInternet(const char* url, const char* target, int mode, std::string* error) {
    if (error) error->clear();
    if (!url || !*url || !target || !*target || mode < 1 || mode > 6) return 0;
    std::FILE* file = nullptr;
    bool cannotCreate = false;
    auto open = [&]() {
        file = qvr::openFileAnsi(target, "wb");
        if (!file) cannotCreate = true;
        return file != nullptr;
    };
    const auto access = mode == 6 ? qvr::net::InternetAccess::kDirect : qvr::net::InternetAccess::kPreconfigured;
    qvr::net::FetchResult r =
        qvr::net::internetFetch(wireUrl(url), kModeFlags[mode], access, [&](const char* data, std::size_t n) {
            if (!file && !open()) return false;
            return std::fwrite(data, 1, n, file) == n;
        });
    if (r.ok && !file && !open()) return 0;  // an empty resource
    if (!r.ok) {
        if (file) {
            std::fclose(file);
            removeTarget(target);
        }
        // A target that cannot be made or written gives no text.
        if (error && !r.sinkFailed && !cannotCreate) *error = r.error;
        return 0;
    }
    if (std::fclose(file) != 0) {
        removeTarget(target);
        return 0;
    }
    return 1;
}

std::string RQcShownUrl(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const std::size_t authority = scheme + 3;
    const std::size_t slash = url.find('/', authority);
    const std::size_t at = url.rfind('@', slash == std::string::npos ? std::string::npos : slash);
    if (at == std::string::npos || at < authority)
        return url;
    const std::size_t colon = url.find(':', authority);
    if (colon == std::string::npos || colon > at)
        return url;
    return url.substr(0, colon + 1) + "****" + url.substr(at);
}
