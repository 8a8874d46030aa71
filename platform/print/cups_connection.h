// The connection to the CUPS scheduler that the printer functions share:
// the scheduler named by CUPS_SERVER as it is at the call, a connection of
// the call's own with a time limit, and owners for libcups' objects.
// Internal to platform/print.
#pragma once

#include <cups/cups.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/print/printers.h"

namespace qvr::cupsconn {

// libcups keeps the server name per thread once it has read it; follow
// CUPS_SERVER as it is now.
inline void syncServer() {
    thread_local bool known = false;
    thread_local std::string last;
    const char* env = std::getenv("CUPS_SERVER");
    std::string now = env ? env : "";
    if (known && now == last) return;
    cupsSetServer(now.empty() ? nullptr : now.c_str());
    last = std::move(now);
    known = true;
}

struct HttpCloser {
    void operator()(http_t* h) const { httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
    void operator()(ipp_t* p) const { ippDelete(p); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

inline Http connectScheduler(int timeoutMs) {
    syncServer();
    if (timeoutMs <= 0) timeoutMs = kPrinterTimeoutMs;
    http_t* h = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, nullptr);
    if (h) httpSetTimeout(h, timeoutMs / 1000.0, nullptr, nullptr);
    return Http(h);
}

}  // namespace qvr::cupsconn
