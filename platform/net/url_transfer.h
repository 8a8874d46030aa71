// One URL transfer over libcurl (http, https, ftp, file): the stand-in for
// the system's URL services underneath the internet session and the URL
// moniker (platform/net/internet.h).
//
// Every transfer:
// - has a connect timeout and an overall deadline, and is abandoned when
//   the data slows to a trickle (below the low-speed limit for the
//   low-speed time);
// - stops at its size cap: a body that would pass it fails the transfer
//   ("the download exceeds N bytes"), and none of it beyond the cap
//   reaches the sink;
// - follows at most 10 redirects, and only to http, https or ftp;
// - verifies TLS peers and host names;
// - counts an HTTP status of 400 or more as a failure with the text
//   "HTTP <status>";
// - uses the proxies the environment configures (http_proxy, https_proxy,
//   ftp_proxy, all_proxy, no_proxy) unless it is made direct.
// User names and passwords of a URL never appear in a text made here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qvr::net {

// Receives the body piece by piece; false aborts the transfer.
using BodySink = std::function<bool(const char* data, std::size_t size)>;

struct TransferRequest {
    std::string url;               // UTF-8; see prepareUrl
    bool allowFile = false;        // file URLs too (http, https and ftp always)
    bool noCache = false;          // http: "Cache-Control: no-cache" and "Pragma: no-cache"
    bool direct = false;           // no proxy, whatever the environment says
    // Validators of a cached copy; any of them makes the request
    // conditional.
    std::string ifNoneMatch;       // http: the entity tag as received
    std::string ifModifiedSince;   // http: the Last-Modified text as received
    std::int64_t ftpNewerThan = -1;  // ftp: the copy's file time (seconds since 1970)
    // The size cap in bytes and the overall deadline in seconds; 0 takes
    // the defaults below.
    std::int64_t maxBytes = 0;
    long deadlineSeconds = 0;
};

// The defaults every transfer has: a report or a data file is at most
// 256 MiB and takes at most 10 minutes; below 64 bytes a second for the
// low-speed time (60 seconds) it is given up. The user's settings may
// change the size and the time (transferSetting).
inline constexpr std::int64_t kDefaultMaxTransferBytes = std::int64_t{256} << 20;
inline constexpr long kDefaultDeadlineSeconds = 600;
inline constexpr long kLowSpeedBytesPerSecond = 64;

// The download settings: DWORD values of HKEY_CURRENT_USER\kDownloadKey.
// A transfer without limits of its own takes kMaxSizeValue (MiB) and
// kTimeoutValue (seconds); other callers name values of their own.
inline constexpr const char* kDownloadKey = "Software\\KALVENTO DESIGN\\Quorvel Report 2000\\Download";
inline constexpr const char* kMaxSizeValue = "MaxSizeMB";
inline constexpr const char* kTimeoutValue = "Timeout";
// The largest size (MiB) and time (seconds) a download setting may give:
// 4 GiB and a day.
inline constexpr long kMaxSettingMiB = 4096;
inline constexpr long kMaxSettingSeconds = 24 * 3600;
// The DWORD value of kDownloadKey when it is there and from 1 to max,
// else fallback. Reads the registry each time it is called.
long transferSetting(const char* value, long fallback, long max);

struct TransferResult {
    enum Outcome {
        kDone,          // the whole body went to the sink
        kNotModified,   // a conditional request found the copy current
        kFailed,        // see error
        kSinkFailed,    // the sink refused a piece
        kTooLarge,      // the body would pass the size cap (see error)
    };
    Outcome outcome = kFailed;
    bool bodyStarted = false;      // at least one piece reached the sink
    long status = 0;               // the final HTTP status; 0 for other protocols
    // Validators and caching rules of the final response.
    std::string etag;
    std::string lastModified;
    std::int64_t fileTime = -1;    // ftp: the remote file time when known
    bool noStore = false;          // "Cache-Control: no-store"
    std::string error;             // failure text, without credentials
};

class UrlTransfer {
public:
    UrlTransfer();
    ~UrlTransfer();
    UrlTransfer(const UrlTransfer&) = delete;
    UrlTransfer& operator=(const UrlTransfer&) = delete;

    TransferResult run(const TransferRequest& request, const BodySink& sink);

private:
    void* m_curl;
};

// The form of a UTF-8 URL that goes on the wire: bytes outside printable
// ASCII and blanks percent-encoded; in a file URL a backslash becomes '/'.
std::string prepareUrl(std::string_view url);

// url without the user name and password of its authority part.
std::string urlWithoutCredentials(std::string_view url);

// text with the user name and password of url (as written and
// percent-decoded) replaced by "***", and every copy of url written with
// them replaced by its form without them.
std::string withoutSecrets(std::string_view text, std::string_view url);

namespace testing {
// Connect timeout and low-speed time in seconds (0 restores the defaults
// of 30 and 60 seconds). Tests only.
void setTransferTimeouts(long connectSeconds, long lowSpeedSeconds);
// A deadline in seconds and a size cap in bytes for every transfer,
// whatever its request asks (0: none, the request's or the defaults
// hold). Tests only.
void setTransferLimits(long deadlineSeconds, std::int64_t maxBytes);
// A CA bundle trusted instead of the system's (NULL restores it). Tests
// only.
void setTransferCaFile(const char* path);
}  // namespace testing

}  // namespace qvr::net
