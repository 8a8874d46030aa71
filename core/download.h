// URLs as report and data file names: what kind of URL a name is, and
// copying the resource behind it into a local file the caller has chosen.
//
// A name may begin with the download-mode prefix "<DM" d ">" (exactly so,
// five characters). For http and https it chooses the download mode: d '0'
// mode 4, '1' mode 5, any other character mode 6. It is removed before the
// URL is used.
//
// Download modes of the internet session:
//   1, 4  the cached copy is revalidated and reused when current; stored
//   2     always fetched anew; stored
//   3     always fetched anew; not stored
//   5     as 3, and the request asks caches on the way for a fresh answer
//   6     as 5, bypassing every proxy
//   0     http and https go through the URL moniker (no cache)
// Error texts are code-page text and never contain the URL's user name or
// password. An HTTP status of 400 or more fails with the text "HTTP <n>".
#pragma once

#include <string>

// URL kinds.
enum : int {
    RQC_URL_NONE = 0,
    RQC_URL_HTTP = 1,   // http and https
    RQC_URL_FILE = 2,
    RQC_URL_FTP = 3,
};

// The kind of name (code-page text) once a prefix is removed; the scheme
// compares without case. 0 for NULL or "".
int CRQcOBJ__GetUrlType(const char* name);

// Downloads url into target (both code-page text) with mode (the prefix
// overrides it for http and https; ftp with mode 0 uses mode 1). 1
// downloaded; 0 failed or not a URL, with the error text in *error when
// error is given.
int CRQcOBJ__DownloadFile(const char* url, const char* target, int mode, std::string* error);

// Copies url through the URL moniker: 0 ok, -1 not a URL, -2 no target,
// -4 the target cannot be created, -5 the URL cannot be fetched (the
// reason in *error when given), -6 a short write. The target is created
// (emptied) first and stays, partly written, after -5 and -6.
int CRQcOBJ__DownloadMoniker(const char* url, const char* target, std::string* error);

// Downloads url through the internet session with mode 1 .. 6: 1 ok, 0
// failure. *error, when given, is emptied first and receives the reason of
// a failed transfer. The target is made only when the transfer delivers;
// a failure after that removes it again, so no partial file stays.
int CRQcOBJ__DownloadInternet(const char* url, const char* target, int mode, std::string* error);

// url (code-page text) as messages and logs show it: a password in the
// user part of the authority is replaced by "****".
std::string RQcShownUrl(const std::string& url);
