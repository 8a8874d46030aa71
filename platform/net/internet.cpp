// The internet session over UrlTransfer and the URL cache.
#include "platform/net/internet.h"

#include "platform/net/url_cache.h"

namespace qvr::net {

FetchResult internetFetch(const std::string& url, std::uint32_t flags, InternetAccess access,
                          const BodySink& sink, std::int64_t maxBytes, long deadlineSeconds) {
    FetchResult out;
    const bool reload = (flags & kUrlFlagReload) != 0;
    const bool store = (flags & kUrlFlagNoCacheWrite) == 0;
    const std::string wireUrl = prepareUrl(url);

    TransferRequest request;
    request.url = url;
    request.noCache = (flags & kUrlFlagPragmaNoCache) != 0;
    request.direct = access == InternetAccess::kDirect;
    request.maxBytes = maxBytes;
    request.deadlineSeconds = deadlineSeconds;

    UrlCacheReader copy;
    const bool haveCopy = !reload && copy.open(wireUrl) && copy.validators().any();
    if (haveCopy) {
        request.ifNoneMatch = copy.validators().etag;
        request.ifModifiedSince = copy.validators().lastModified;
        request.ftpNewerThan = copy.validators().fileTime;
    }

    // The body goes to the caller and, when it may be stored, to a new copy.
    UrlCacheWriter writer;
    bool writerTried = false;
    BodySink tee = [&](const char* data, std::size_t size) {
        if (store && !writerTried) {
            writerTried = true;
            writer.begin(wireUrl);
        }
        if (writer.active()) writer.write(data, size);
        return sink(data, size);
    };

    UrlTransfer transfer;
    TransferResult r = transfer.run(request, tee);
    out.bodyStarted = r.bodyStarted;
    switch (r.outcome) {
    case TransferResult::kDone: {
        CacheValidators v{r.etag, r.lastModified, r.fileTime};
        if (store && !r.noStore && v.any()) {
            if (!writerTried) writer.begin(wireUrl);  // an empty body
            writer.commit(v);
        }
        out.ok = true;
        return out;
    }
    case TransferResult::kNotModified: {
        bool sinkFailed = false;
        bool delivered = false;
        BodySink counted = [&](const char* data, std::size_t size) {
            delivered = true;
            return sink(data, size);
        };
        if (copy.copyBody(counted, &sinkFailed)) {
            out.ok = true;
            out.bodyStarted = delivered;
            return out;
        }
        if (!sinkFailed && !delivered) {
            // The copy went bad after it was opened: fetch it anew.
            return internetFetch(url, flags | kUrlFlagReload, access, sink, maxBytes, deadlineSeconds);
        }
        out.sinkFailed = sinkFailed;
        out.bodyStarted = delivered;
        out.error = sinkFailed ? "write failed" : "the cached copy cannot be read";
        return out;
    }
    case TransferResult::kSinkFailed:
        out.sinkFailed = true;
        out.error = r.error;
        return out;
    case TransferResult::kTooLarge:
        out.tooLarge = true;
        out.error = r.error;
        return out;
    case TransferResult::kFailed:
    default:
        out.error = r.error;
        return out;
    }
}

FetchResult monikerFetch(const std::string& url, const BodySink& sink) {
    TransferRequest request;
    request.url = url;
    request.allowFile = true;
    UrlTransfer transfer;
    TransferResult r = transfer.run(request, sink);
    FetchResult out;
    out.ok = r.outcome == TransferResult::kDone;
    out.sinkFailed = r.outcome == TransferResult::kSinkFailed;
    out.tooLarge = r.outcome == TransferResult::kTooLarge;
    out.bodyStarted = r.bodyStarted;
    if (!out.ok) out.error = r.error;
    return out;
}

}  // namespace qvr::net
