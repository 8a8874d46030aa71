// URL kinds and the web control's own download of http, https and ftp
// URLs (and of local paths) into a stream or a file.
#pragma once

#include <cstdint>

#include "webcontrol/wstr.h"

class QvrfpStream;

// URL kinds: the prefixes compare with exact case.
enum {
    kUrlNone = -1,  // null or empty
    kUrlPath = 0,   // anything else: a local path
    kUrlHttp = 1,   // "http://" or "https://"
    kUrlFile = 2,   // "file://"
    kUrlFtp = 3,    // "ftp://"
};
int ClassifyUrl(const char16_t* text);

// What a download from the network may take: a print information file is
// at most 16 MiB and arrives within a minute, unless the user's download
// settings (DWORD values "InfoMaxSizeMB" and "InfoTimeout" of the
// download settings key) say otherwise.
inline constexpr long kQvrfpMaxDownloadMiB = 16;
inline constexpr long kQvrfpDownloadDeadlineSeconds = 60;
inline constexpr const char* kQvrfpMaxSizeValue = "InfoMaxSizeMB";
inline constexpr const char* kQvrfpTimeoutValue = "InfoTimeout";

// Downloads url into the writable target: http, https and ftp from the
// network (always fetched anew, never cached; an HTTP status of 400 or
// more, a connection that cannot be made in time, data that slows to a
// trickle, a body beyond the cap and a transfer past the deadline fail;
// the user-interface thread waits for it painting its windows),
// "file://" and local paths by copying the file. 1 or 0;
// on failure *errorText (when given) receives the reason.
int DownloadToStream(const char16_t* url, QvrfpStream* target, QvrfpWStr* errorText = nullptr);
// The same into the existing local file, which ends with the data.
int DownloadToFile(const char16_t* url, const char16_t* file, QvrfpWStr* errorText = nullptr);
