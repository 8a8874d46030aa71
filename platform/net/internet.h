// The internet session and the URL moniker stream: the two ways the
// engine fetches a URL (core/download.h).
//
// The session takes the open-URL flags of the system it stands in for;
// their caching meaning is carried out with the URL cache
// (platform/net/url_cache.h):
//   reload absent     the cached copy is revalidated with a conditional
//                     request and reused when the server finds it current
//   reload            always fetched anew
//   no cache write    the response is not stored
//   pragma no-cache   the request asks caches on the way not to answer it
// Direct access bypasses every proxy; preconfigured access uses the ones
// the environment configures. The moniker stream fetches http, https, ftp
// and file URLs with no cache at all.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/url_transfer.h"

namespace qvr::net {

// Open-URL flags.
enum : std::uint32_t {
    kUrlFlagBinary = 0x00000002,
    kUrlFlagPragmaNoCache = 0x00000100,
    kUrlFlagResynchronize = 0x00000800,
    kUrlFlagNoCacheWrite = 0x04000000,
    kUrlFlagReload = 0x80000000,
};

enum class InternetAccess {
    kPreconfigured,
    kDirect,
};

struct FetchResult {
    bool ok = false;
    bool sinkFailed = false;   // the sink refused a piece
    bool bodyStarted = false;  // the sink received at least one piece
    bool tooLarge = false;     // the body would pass the size cap
    std::string error;         // failure text, without credentials
};

// Fetches an http, https or ftp URL (UTF-8) into sink with the caching
// meaning of flags. A piece the sink refuses ends the fetch. maxBytes and
// deadlineSeconds: the transfer's size cap and deadline (0: the defaults
// of platform/net/url_transfer.h).
FetchResult internetFetch(const std::string& url, std::uint32_t flags, InternetAccess access,
                          const BodySink& sink, std::int64_t maxBytes = 0, long deadlineSeconds = 0);

// Fetches an http, https, ftp or file URL (UTF-8) into sink.
FetchResult monikerFetch(const std::string& url, const BodySink& sink);

}  // namespace qvr::net
