// UrlTransfer over one libcurl easy handle, reset before every transfer.
#include "platform/net/url_transfer.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>

#include "platform/registry/registry.h"
#include "platform/text/numbers.h"

namespace qvr::net {
namespace {

constexpr long kDefaultConnectSeconds = 30;
constexpr long kDefaultLowSpeedSeconds = 60;
constexpr long kMaxRedirects = 10;
// Validators longer than this are not kept (nothing to revalidate with).
constexpr std::size_t kMaxValidator = 1024;

long g_connectSeconds = kDefaultConnectSeconds;
long g_lowSpeedSeconds = kDefaultLowSpeedSeconds;
// Tests' limits, which win over the request's (0: none).
long g_deadlineOverride = 0;
std::int64_t g_maxBytesOverride = 0;
std::string g_caFile;

void initCurlOnce() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    return true;
}

// Where the authority part of url lies: [begin, end); false when url has
// none ("scheme://" missing).
bool authorityRange(std::string_view url, std::size_t* begin, std::size_t* end) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || url.compare(colon, 3, "://") != 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' ||
                                                                               c == '-' || c == '.'));
        if (!ok) return false;
    }
    *begin = colon + 3;
    std::size_t stop = url.find_first_of("/?#", *begin);
    *end = stop == std::string_view::npos ? url.size() : stop;
    return true;
}

// The user information of url ("user:password"), or an empty view.
std::string_view userInfo(std::string_view url) {
    std::size_t begin, end;
    if (!authorityRange(url, &begin, &end)) return {};
    std::size_t at = url.substr(begin, end - begin).rfind('@');
    if (at == std::string_view::npos) return {};
    return url.substr(begin, at);
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int hi, lo;
        if (text[i] == '%' && i + 2 < text.size() && (hi = hexDigitValue(text[i + 1])) >= 0 && (lo = hexDigitValue(text[i + 2])) >= 0) {
            out += static_cast<char>(hi << 4 | lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::string trimmed(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
    return std::string(text.substr(b, e - b));
}

// A validator fit to be sent back in a header: printable, bounded.
bool isHeaderSafe(std::string_view value) {
    if (value.empty() || value.size() > kMaxValidator) return false;
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

struct Context {
    const BodySink* sink = nullptr;
    TransferResult* result = nullptr;
    bool sinkFailed = false;
    std::int64_t maxBytes = 0;
    std::int64_t received = 0;
    bool tooLarge = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ctx = static_cast<Context*>(user);
    std::size_t n = size * count;
    if (n == 0) return 0;
    if (static_cast<std::int64_t>(n) > ctx->maxBytes - ctx->received) {
        ctx->tooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    ctx->received += static_cast<std::int64_t>(n);
    ctx->result->bodyStarted = true;
    if (!(*ctx->sink)(data, n)) {
        ctx->sinkFailed = true;
        return 0;  // curl ends the transfer with a write error
    }
    return n;
}

// Header lines of every response; the final response's validators win,
// because a status line starts them afresh.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ctx = static_cast<Context*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    TransferResult& r = *ctx->result;
    if (startsWithNoCase(line, "HTTP/")) {
        r.etag.clear();
        r.lastModified.clear();
        r.noStore = false;
        return n;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string_view name = line.substr(0, colon);
    std::string value = trimmed(line.substr(colon + 1));
    auto is = [&](std::string_view want) { return name.size() == want.size() && startsWithNoCase(name, want); };
    if (is("ETag")) {
        r.etag = isHeaderSafe(value) ? value : std::string();
    } else if (is("Last-Modified")) {
        r.lastModified = isHeaderSafe(value) ? value : std::string();
    } else if (is("Cache-Control")) {
        std::string lower;
        for (char c : value) lower += lowerAscii(c);
        if (lower.find("no-store") != std::string::npos) r.noStore = true;
    }
    return n;
}

// The request's extra header lines.
class HeaderList {
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(m_list); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    bool add(const std::string& line) {
        curl_slist* list = curl_slist_append(m_list, line.c_str());
        if (!list) return false;
        m_list = list;
        return true;
    }
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

}  // namespace

std::string prepareUrl(std::string_view url) {
    static const char kHex[] = "0123456789ABCDEF";
    const bool file = startsWithNoCase(url, "file:");
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (file && c == '\\') {
            out += '/';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string urlWithoutCredentials(std::string_view url) {
    std::size_t begin, end;
    if (!authorityRange(url, &begin, &end)) return std::string(url);
    std::size_t at = url.substr(begin, end - begin).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, begin));
    out += url.substr(begin + at + 1);
    return out;
}

std::string withoutSecrets(std::string_view text, std::string_view url) {
    std::string out(text);
    std::string_view info = userInfo(url);
    if (info.empty()) return out;
    replaceAll(out, url, urlWithoutCredentials(url));
    std::string prepared = prepareUrl(url);
    replaceAll(out, prepared, urlWithoutCredentials(prepared));
    replaceAll(out, std::string(info) + "@", "");
    std::size_t colon = info.find(':');
    std::string_view user = info.substr(0, colon);
    std::string_view password = colon == std::string_view::npos ? std::string_view() : info.substr(colon + 1);
    // Very short names would turn ordinary words into stars; they never
    // reach a text but through the URL itself, handled above.
    for (std::string_view secret : {password, user}) {
        if (secret.size() < 3) continue;
        replaceAll(out, secret, "***");
        std::string decoded = percentDecoded(secret);
        if (decoded.size() >= 3) replaceAll(out, decoded, "***");
    }
    return out;
}

UrlTransfer::UrlTransfer() {
    initCurlOnce();
    m_curl = curl_easy_init();
}

UrlTransfer::~UrlTransfer() {
    if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

long transferSetting(const char* value, long fallback, long max) {
    HKEY key = nullptr;
    if (regOpenKey(HKEY_CURRENT_USER, kDownloadKey, KEY_READ, &key) != ERROR_SUCCESS) return fallback;
    std::uint32_t type = 0, data = 0, size = sizeof data;
    const bool ok = regQueryValue(key, value, &type, &data, &size) == ERROR_SUCCESS && type == REG_DWORD &&
                    size == sizeof data && data >= 1 && data <= static_cast<std::uint32_t>(max);
    regCloseKey(key);
    return ok ? static_cast<long>(data) : fallback;
}

TransferResult UrlTransfer::run(const TransferRequest& request, const BodySink& sink) {
    TransferResult result;
    CURL* h = static_cast<CURL*>(m_curl);
    if (!h) {
        result.error = "out of memory";
        return result;
    }
    curl_easy_reset(h);
    const std::string url = prepareUrl(request.url);
    const bool ftp = startsWithNoCase(url, "ftp:");
    char errors[CURL_ERROR_SIZE] = {};
    Context ctx;
    ctx.sink = &sink;
    ctx.result = &result;
    ctx.maxBytes = g_maxBytesOverride > 0 ? g_maxBytesOverride
                   : request.maxBytes > 0  ? request.maxBytes
                                           : std::int64_t{transferSetting(kMaxSizeValue, kDefaultMaxTransferBytes >> 20,
                                                                          kMaxSettingMiB)}
                                                 << 20;
    const long deadline = g_deadlineOverride > 0        ? g_deadlineOverride
                          : request.deadlineSeconds > 0 ? request.deadlineSeconds
                                                        : transferSetting(kTimeoutValue, kDefaultDeadlineSeconds,
                                                                          kMaxSettingSeconds);

    HeaderList headers;
    auto addHeader = [&](const std::string& line) { return headers.add(line); };
    bool conditional = false;
    bool headersOk = true;
    if (request.noCache) {
        headersOk = addHeader("Cache-Control: no-cache") && addHeader("Pragma: no-cache");
    }
    if (!ftp && isHeaderSafe(request.ifNoneMatch)) {
        headersOk = headersOk && addHeader("If-None-Match: " + request.ifNoneMatch);
        conditional = true;
    }
    if (!ftp && isHeaderSafe(request.ifModifiedSince)) {
        headersOk = headersOk && addHeader("If-Modified-Since: " + request.ifModifiedSince);
        conditional = true;
    }
    if (!headersOk) {
        result.error = "out of memory";
        return result;
    }

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, request.allowFile ? "http,https,ftp,file" : "http,https,ftp");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, g_connectSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, deadline);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ctx.maxBytes));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, g_lowSpeedSeconds);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, g_lowSpeedSeconds);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!g_caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, g_caFile.c_str());
    if (request.direct) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ctx);
    if (headers.get()) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (ftp && request.ftpNewerThan >= 0) {
        curl_easy_setopt(h, CURLOPT_TIMECONDITION, static_cast<long>(CURL_TIMECOND_IFMODSINCE));
        curl_easy_setopt(h, CURLOPT_TIMEVALUE_LARGE, static_cast<curl_off_t>(request.ftpNewerThan));
        conditional = true;
    }

    CURLcode rc = curl_easy_perform(h);
    // The handle must not keep pointers to this call's buffers.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);

    const char* scheme = nullptr;
    curl_easy_getinfo(h, CURLINFO_SCHEME, &scheme);
    const bool http = scheme && startsWithNoCase(scheme, "http");
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    if (http) result.status = code;
    if (ftp) {
        curl_off_t t = -1;
        if (curl_easy_getinfo(h, CURLINFO_FILETIME_T, &t) == CURLE_OK && t >= 0) result.fileTime = t;
        result.etag.clear();
        result.lastModified.clear();
    }

    if (rc == CURLE_OK) {
        long unmet = 0;
        curl_easy_getinfo(h, CURLINFO_CONDITION_UNMET, &unmet);
        if (http && result.status == 304) {
            if (conditional) {
                result.outcome = TransferResult::kNotModified;
            } else {
                result.error = "HTTP 304";
            }
        } else if (ftp && conditional && unmet) {
            result.outcome = TransferResult::kNotModified;
        } else {
            result.outcome = TransferResult::kDone;
        }
        return result;
    }
    if (ctx.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        result.outcome = TransferResult::kTooLarge;
        result.error = "the download exceeds " + std::to_string(ctx.maxBytes) + " bytes";
        return result;
    }
    if (rc == CURLE_WRITE_ERROR && ctx.sinkFailed) {
        result.outcome = TransferResult::kSinkFailed;
        result.error = "write failed";
        return result;
    }
    if (rc == CURLE_HTTP_RETURNED_ERROR && code >= 400) {
        result.error = "HTTP " + std::to_string(code);
        return result;
    }
    std::string text = errors[0] ? std::string(errors) : std::string(curl_easy_strerror(rc));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    result.error = withoutSecrets(text, request.url);
    return result;
}

namespace testing {

void setTransferTimeouts(long connectSeconds, long lowSpeedSeconds) {
    g_connectSeconds = connectSeconds > 0 ? connectSeconds : kDefaultConnectSeconds;
    g_lowSpeedSeconds = lowSpeedSeconds > 0 ? lowSpeedSeconds : kDefaultLowSpeedSeconds;
}

void setTransferLimits(long deadlineSeconds, std::int64_t maxBytes) {
    g_deadlineOverride = deadlineSeconds > 0 ? deadlineSeconds : 0;
    g_maxBytesOverride = maxBytes > 0 ? maxBytes : 0;
}

void setTransferCaFile(const char* path) { g_caFile = path ? path : ""; }

}  // namespace testing

}  // namespace qvr::net
