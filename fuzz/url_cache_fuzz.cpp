// Fuzz target for the download cache's entries (UrlCacheReader), which
// hold whatever was left in the cache folder.
//
// An entry the reader takes must hold validators of the form the writer
// writes and a length that is the body's, and hand out exactly the body;
// the same validators and body written again by the writer must read back
// alike. An entry it does not take is removed. Validators the writer is
// given (any bytes) are either refused, leaving no entry, or read back as
// they were given.
//
// Input: byte 0 bit 0 selects the mode:
//   0  bytes 1-2 the body's length (little-endian; the body is a pattern),
//      the rest the header (cut to, or padded with NULs to, 4096 bytes)
//   1  bytes 1-8 the file time (little-endian), then the entity tag and
//      Last-Modified, each ended by a NUL byte, then the body
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/net/url_cache.h"

namespace {

using qvr::net::CacheValidators;

void Require(bool ok, const char* what) { fuzz::Require(ok, "url_cache_fuzz", what); }

constexpr char kUrl[] = "http://cache.example.invalid/report.qvd";
constexpr std::size_t kHeaderBytes = 4096;

// The cache file of kUrl, learnt from a first copy written by the writer.
std::string g_entry;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool Safe(const std::string& v) {
    for (unsigned char c : v)
        if (c < 0x20 || c == 0x7F) return false;
    return v.size() <= 1024;
}

// The body of the current copy, or false when the reader does not take it.
bool ReadBack(CacheValidators* v, std::string* body) {
    qvr::net::UrlCacheReader reader;
    if (!reader.open(kUrl)) {
        Require(!Exists(g_entry), "an entry the reader refused is kept");
        return false;
    }
    *v = reader.validators();
    body->clear();
    bool sinkFailed = true;
    Require(reader.copyBody([&](const char* d, std::size_t n) { body->append(d, n); return true; }, &sinkFailed),
            "the body of an entry taken cannot be read");
    Require(!sinkFailed, "a sink failure was reported");
    return true;
}

bool Write(const CacheValidators& v, const std::string& body) {
    qvr::net::UrlCacheWriter writer;
    Require(writer.begin(kUrl), "the writer cannot begin");
    Require(body.empty() || writer.write(body.data(), body.size()), "the writer cannot write");
    return writer.commit(v);
}

bool SameValidators(const CacheValidators& a, const CacheValidators& b) {
    return a.etag == b.etag && a.lastModified == b.lastModified && a.fileTime == b.fileTime;
}

void CheckEntry(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const std::size_t bodyLength = data[0] | data[1] << 8;
    std::string file(kHeaderBytes, '\0');
    std::memcpy(file.data(), data + 2, std::min(size - 2, kHeaderBytes));
    std::string body(bodyLength, '\0');
    for (std::size_t i = 0; i < bodyLength; ++i) body[i] = static_cast<char>(i * 7 + 1);
    file += body;
    if (!fuzz::WriteFile(g_entry, file.data(), file.size())) return;

    CacheValidators v;
    std::string got;
    if (!ReadBack(&v, &got)) return;
    Require(got == body, "the body handed out is not the entry's");
    Require(Safe(v.etag) && Safe(v.lastModified) && v.fileTime >= -1, "validators the writer would not write");

    Require(Write(v, body), "the validators of an entry taken cannot be written again");
    CacheValidators again;
    Require(ReadBack(&again, &got), "an entry written again is refused");
    Require(SameValidators(v, again) && got == body, "an entry written again reads back otherwise");
}

void CheckWriter(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return;
    CacheValidators v;
    std::memcpy(&v.fileTime, data, 8);
    if (v.fileTime < -1) v.fileTime = -1;  // none; only -1 and up can be written
    const char* p = reinterpret_cast<const char*>(data + 8);
    const char* end = reinterpret_cast<const char*>(data + size);
    auto field = [&](std::string* out) {
        const char* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
        const char* stop = nul ? nul : end;
        out->assign(p, stop);
        p = nul ? nul + 1 : end;
    };
    field(&v.etag);
    field(&v.lastModified);
    const std::string body(p, end);

    std::remove(g_entry.c_str());
    const bool kept = Write(v, body);
    Require(kept == (Safe(v.etag) && Safe(v.lastModified)), "the writer takes validators it should refuse, or refuses good ones");
    CacheValidators again;
    std::string got;
    const bool read = ReadBack(&again, &got);
    Require(read == kept, "a copy the writer kept is refused, or one it refused is there");
    if (read) Require(SameValidators(v, again) && got == body, "a copy reads back otherwise than written");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string home = fuzz::TempFolder() + "/cache";
    setenv("XDG_CACHE_HOME", home.c_str(), 1);
    Write(CacheValidators{}, "x");
    const std::string folder = qvr::net::urlCacheFolder();
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".entry") == 0) g_entry = folder + "/" + name;
        }
        closedir(d);
    }
    Require(!g_entry.empty(), "no entry written");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    if (data[0] & 1) CheckWriter(data + 1, size - 1);
    else CheckEntry(data + 1, size - 1);
    return 0;
}
