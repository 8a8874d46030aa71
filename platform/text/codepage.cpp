#include "platform/text/codepage.h"

#include "platform/text/codepage_tables.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace qvr {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

inline bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool isSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Upper-case ASCII name without an iconv "//..." suffix.
std::string normalizedName(const char* name)
{
    std::string out;
    for (const char* p = name; *p; ++p) {
        if (p[0] == '/' && p[1] == '/')
            break;
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        out += c;
    }
    return out;
}

bool isUtf8Name(const std::string& norm)
{
    std::string compact;
    for (char c : norm)
        if (c != '-' && c != '_')
            compact += c;
    return compact == "UTF8";
}

// ---------------------------------------------------------------------------
// UTF-8

// Decodes the character at p (avail >= 1 bytes). Writes one or two units to
// out and their number to units; returns the bytes taken. Ill-formed input
// gives one U+FFFD per maximal invalid part, as the Unicode standard
// recommends.
inline std::size_t utf8DecodeOne(const unsigned char* p, std::size_t avail, char16_t* out, int& units)
{
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
        out[0] = static_cast<char16_t>(b0);
        units = 1;
        return 1;
    }
    std::size_t need;
    unsigned lo = 0x80, hi = 0xBF;
    std::uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;  // no overlong forms
        else if (b0 == 0xED)
            hi = 0x9F;  // no encoded surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        out[0] = kReplacement;
        units = 1;
        return 1;
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (i >= avail)
            break;
        const unsigned b = p[i];
        if (b < lo || b > hi)
            break;
        cp = (cp << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    if (i <= need) {
        out[0] = kReplacement;
        units = 1;
        return i;
    }
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        units = 2;
    } else {
        out[0] = static_cast<char16_t>(cp);
        units = 1;
    }
    return need + 1;
}

// Encodes the character at p (avail >= 1 units) into out (4 bytes). Returns
// the units taken; len receives the bytes written. A lone surrogate becomes
// U+FFFD when loneAsFffd, else '?', and sets usedDefault.
inline std::size_t utf8EncodeOne(const char16_t* p, std::size_t avail, unsigned char* out, int& len,
                                 bool loneAsFffd, bool& usedDefault)
{
    const char16_t u = p[0];
    if (u < 0x80) {
        out[0] = static_cast<unsigned char>(u);
        len = 1;
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        len = 2;
        return 1;
    }
    std::uint32_t cp = u;
    if (isSurrogate(u)) {
        if (isHighSurrogate(u) && avail >= 2 && isLowSurrogate(p[1])) {
            cp = 0x10000 + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (p[1] - 0xDC00u);
            out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 4;
            return 2;
        }
        usedDefault = true;
        if (!loneAsFffd) {
            out[0] = '?';
            len = 1;
            return 1;
        }
        cp = kReplacement;
    }
    out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    len = 3;
    return 1;
}

// Length of a run of ASCII bytes at p, looked at eight at a time.
inline std::size_t asciiRun(const unsigned char* p, std::size_t n)
{
    std::size_t i = 0;
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull)
            break;
        i += 8;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

class Utf8CodePage final : public CodePage {
public:
    explicit Utf8CodePage(bool loneAsFffd) : loneAsFffd_(loneAsFffd) {}

    const char* name() const override { return "UTF-8"; }
    int maxCharBytes() const override { return 4; }
    bool isLeadByte(unsigned char) const override { return false; }
    char16_t defaultUnicodeChar() const override { return kReplacement; }

    std::size_t charLength(const char* s, std::size_t len) const override
    {
        if (!s || len == 0)
            return 0;
        char16_t tmp[2];
        int units;
        return utf8DecodeOne(reinterpret_cast<const unsigned char*>(s), len, tmp, units);
    }

    std::size_t toUtf16(const char* src, std::size_t srcLen, char16_t* dst, std::size_t dstCap) const override
    {
        if (!src)
            return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(src);
        const auto* const end = p + srcLen;
        std::size_t total = 0;
        // No character gives more units than it has bytes, so a buffer of
        // srcLen units needs no checks.
        const bool roomy = dst && dstCap >= srcLen;
        bool writing = dst != nullptr;
        char16_t tmp[2];
        while (p < end) {
            const std::size_t run = asciiRun(p, static_cast<std::size_t>(end - p));
            if (run) {
                if (writing) {
                    std::size_t n = run;
                    if (!roomy && n > dstCap - total) {
                        n = dstCap - total;
                        writing = false;
                    }
                    for (std::size_t i = 0; i < n; ++i)
                        dst[total + i] = p[i];
                }
                total += run;
                p += run;
                continue;
            }
            int units;
            const std::size_t took = utf8DecodeOne(p, static_cast<std::size_t>(end - p), tmp, units);
            p += took;
            if (writing) {
                if (roomy || dstCap - total >= static_cast<std::size_t>(units)) {
                    dst[total] = tmp[0];
                    if (units == 2)
                        dst[total + 1] = tmp[1];
                } else {
                    writing = false;
                }
            }
            total += static_cast<std::size_t>(units);
        }
        return total;
    }

    std::size_t fromUtf16(const char16_t* src, std::size_t srcLen, char* dst, std::size_t dstCap,
                          bool* usedDefault) const override
    {
        bool defaulted = false;
        std::size_t total = 0;
        if (src) {
            const char16_t* p = src;
            const char16_t* const end = src + srcLen;
            // At most three bytes per unit (a four-byte character takes two).
            const bool roomy = dst && dstCap / 3 >= srcLen;
            bool writing = dst != nullptr;
            auto* out = reinterpret_cast<unsigned char*>(dst);
            unsigned char tmp[4];
            while (p < end) {
                if (*p < 0x80) {
                    if (writing) {
                        if (roomy || total < dstCap)
                            out[total] = static_cast<unsigned char>(*p);
                        else
                            writing = false;
                    }
                    ++total;
                    ++p;
                    continue;
                }
                int len;
                p += utf8EncodeOne(p, static_cast<std::size_t>(end - p), tmp, len, loneAsFffd_, defaulted);
                if (writing) {
                    if (roomy || dstCap - total >= static_cast<std::size_t>(len))
                        std::memcpy(out + total, tmp, static_cast<std::size_t>(len));
                    else
                        writing = false;
                }
                total += static_cast<std::size_t>(len);
            }
        }
        if (usedDefault)
            *usedDefault = defaulted;
        return total;
    }

private:
    bool loneAsFffd_;
};

// ---------------------------------------------------------------------------
// Single- and double-byte pages

class TableCodePage final : public CodePage {
public:
    // A page over tables that outlive it (the built-in ones).
    TableCodePage(const char* name, const CodePageTableView& tables) : name_(name) { adopt(tables); }
    // A page over tables of its own.
    TableCodePage(const char* name, CodePageTables&& tables) : name_(name), owned_(std::move(tables))
    {
        adopt(owned_.view());
    }

    const char* name() const override { return name_.c_str(); }
    int maxCharBytes() const override { return maxBytes_; }
    bool isLeadByte(unsigned char b) const override { return (info_[b] & kLead) != 0; }
    char16_t defaultUnicodeChar() const override { return default_; }

    std::size_t charLength(const char* s, std::size_t len) const override
    {
        if (!s || len == 0)
            return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(s);
        return ((info_[p[0]] & kLead) && len >= 2 && trail_[p[1]]) ? 2 : 1;
    }

    std::size_t toUtf16(const char* src, std::size_t srcLen, char16_t* dst, std::size_t dstCap) const override
    {
        if (!src)
            return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(src);
        // Every character is at least one byte, so srcLen units always do.
        if (dst && dstCap >= srcLen)
            return decodeUnchecked(p, srcLen, dst);
        std::size_t total = 0;
        std::size_t i = 0;
        if (dst) {
            while (i < srcLen && total < dstCap) {
                char16_t c;
                i += decodeOne(p + i, srcLen - i, c);
                dst[total++] = c;
            }
        }
        while (i < srcLen) {
            char16_t c;
            i += decodeOne(p + i, srcLen - i, c);
            ++total;
        }
        return total;
    }

    std::size_t fromUtf16(const char16_t* src, std::size_t srcLen, char* dst, std::size_t dstCap,
                          bool* usedDefault) const override
    {
        bool defaulted = false;
        std::size_t total = 0;
        if (src) {
            auto* out = reinterpret_cast<unsigned char*>(dst);
            if (dst && dstCap / static_cast<unsigned>(maxBytes_) >= srcLen) {
                total = encodeUnchecked(src, srcLen, out, defaulted);
            } else {
                std::size_t i = 0;
                bool writing = dst != nullptr;
                while (i < srcLen) {
                    unsigned char tmp[2];
                    int len;
                    i += encodeOne(src + i, srcLen - i, tmp, len, defaulted);
                    if (writing) {
                        if (dstCap - total >= static_cast<std::size_t>(len)) {
                            out[total] = tmp[0];
                            if (len == 2)
                                out[total + 1] = tmp[1];
                        } else {
                            writing = false;
                        }
                    }
                    total += static_cast<std::size_t>(len);
                }
            }
        }
        if (usedDefault)
            *usedDefault = defaulted;
        return total;
    }

private:
    // One character at p (avail >= 1); returns the bytes taken.
    inline std::size_t decodeOne(const unsigned char* p, std::size_t avail, char16_t& c) const
    {
        const std::uint32_t info = info_[p[0]];
        if (!(info & kLead)) {
            c = units_[info];
            return 1;
        }
        if (avail >= 2 && trail_[p[1]]) {
            c = units_[(info & kBase) + p[1]];
            return 2;
        }
        c = default_;
        return 1;
    }

    // Bytes of the character at p[i] when p[i + 1] may be read.
    std::size_t stepLength(const unsigned char* p, std::size_t i) const
    {
        return 1 + ((info_[p[i]] >> 24) & trail_[p[i + 1]]);
    }

    // The first character start at or after m, given that lo (< m) is one
    // and that p[m] may be read. A byte that is no lead byte always ends a
    // character, so the search goes back to one and parses forward.
    std::size_t boundaryFrom(const unsigned char* p, std::size_t lo, std::size_t m) const
    {
        std::size_t i = m;
        while (i > lo && (info_[p[i - 1]] & kLead))
            --i;
        while (i < m)
            i += stepLength(p, i);
        return i;
    }

    // Into a buffer known to be large enough; nothing is written past the
    // result. Branches on the data would be mispredicted all the time in
    // mixed text, so the characters are decoded without them: every step
    // reads a byte and the one after it and computes the character and its
    // length arithmetically.
    std::size_t decodeUnchecked(const unsigned char* p, std::size_t n, char16_t* __restrict dst) const
    {
        if (maxBytes_ == 1) {
            const char16_t* const units = units_;
            for (std::size_t i = 0; i < n; ++i)
                dst[i] = units[p[i]];
            return n;
        }
        std::size_t j = 0;
        std::size_t o = n >= kChunk + 2 ? decodeChunks(p, n, dst, j) : 0;
        char16_t* out = dst + o;
        while (j + 1 < n)
            step(p, j, out);
        if (j < n) {
            char16_t c;
            decodeOne(p + j, 1, c);
            *out++ = c;
        }
        return static_cast<std::size_t>(out - dst);
    }

    // One character at p[i], p[i + 1] being readable.
    inline void step(const unsigned char* p, std::size_t& i, char16_t*& out) const
    {
        const std::uint32_t e = info_[p[i]];
        const unsigned lead = e >> 24;  // 0 or 1
        const unsigned next = p[i + 1];
        *out++ = units_[(e & kBase) + (next & (0u - lead))];
        i += 1 + (lead & trail_[next]);
    }

    // The steps of one stream depend on each other, so chunks of the text
    // are cut, at character starts, into four parts that are decoded side
    // by side (the later three into scratch space, then moved into place).
    // Decodes whole chunks from the start of p; j receives where it stopped
    // (a character start), the result the units written.
    static constexpr std::size_t kChunk = 4096;
    [[gnu::noinline]] std::size_t decodeChunks(const unsigned char* p, std::size_t n, char16_t* __restrict dst,
                                               std::size_t& j) const
    {
        constexpr std::size_t kPart = kChunk / 4;
        char16_t scratch[3][kPart + 2];  // a part has at most kPart + 1 bytes
        std::size_t o = 0;
        j = 0;
        while (j + kChunk + 2 <= n) {
            const std::size_t b1 = boundaryFrom(p, j, j + kPart);
            const std::size_t b2 = boundaryFrom(p, b1, j + 2 * kPart);
            const std::size_t b3 = boundaryFrom(p, b2, j + 3 * kPart);
            const std::size_t b4 = boundaryFrom(p, b3, j + kChunk);
            std::size_t i0 = j, i1 = b1, i2 = b2, i3 = b3;
            char16_t* d0 = dst + o;
            char16_t* d1 = scratch[0];
            char16_t* d2 = scratch[1];
            char16_t* d3 = scratch[2];
            while (i0 < b1 && i1 < b2 && i2 < b3 && i3 < b4) {
                step(p, i0, d0);
                step(p, i1, d1);
                step(p, i2, d2);
                step(p, i3, d3);
            }
            while (i0 < b1)
                step(p, i0, d0);
            while (i1 < b2)
                step(p, i1, d1);
            while (i2 < b3)
                step(p, i2, d2);
            while (i3 < b4)
                step(p, i3, d3);
            o = static_cast<std::size_t>(d0 - dst);
            const char16_t* const ends[3] = {d1, d2, d3};
            for (int k = 0; k < 3; ++k) {
                const auto count = static_cast<std::size_t>(ends[k] - scratch[k]);
                std::memcpy(dst + o, scratch[k], count * sizeof(char16_t));
                o += count;
            }
            j = b4;
        }
        return o;
    }

    // One character at p (avail >= 1) into out; returns the units taken.
    inline std::size_t encodeOne(const char16_t* p, std::size_t avail, unsigned char* out, int& len,
                                 bool& defaulted) const
    {
        const char16_t u = p[0];
        const std::uint32_t v = enc_[u];
        if (v != 0) {
            const auto bytes = static_cast<std::uint16_t>(v);
            std::memcpy(out, &bytes, 2);
            len = static_cast<int>(v >> 16);
            return 1;
        }
        defaulted = true;
        out[0] = '?';
        len = 1;
        // A surrogate pair is one character: one '?'.
        return (isHighSurrogate(u) && avail >= 2 && isLowSurrogate(p[1])) ? 2 : 1;
    }

    // Into a buffer of at least two bytes per unit. Every character is
    // stored as two bytes (the second of a one-byte character is
    // overwritten by the next one; the last unit is left to encodeOne, so
    // that nothing is written past the result).
    std::size_t encodeUnchecked(const char16_t* p, std::size_t n, unsigned char* __restrict dst,
                                bool& defaulted) const
    {
        const std::uint32_t* const enc = enc_;
        std::size_t o = 0;
        std::size_t i = 0;
        while (i + 1 < n) {
            const std::uint32_t v = enc[p[i]];
            if (v == 0) [[unlikely]] {
                unsigned char tmp[2];
                int len;
                i += encodeOne(p + i, n - i, tmp, len, defaulted);
                dst[o++] = tmp[0];
                continue;
            }
            const auto bytes = static_cast<std::uint16_t>(v);
            std::memcpy(dst + o, &bytes, 2);
            o += v >> 16;
            ++i;
        }
        if (i < n) {
            unsigned char tmp[2];
            int len;
            encodeOne(p + i, n - i, tmp, len, defaulted);
            dst[o] = tmp[0];
            if (len == 2)
                dst[o + 1] = tmp[1];
            o += static_cast<std::size_t>(len);
        }
        return o;
    }

    void adopt(const CodePageTableView& t)
    {
        maxBytes_ = t.maxBytes;
        default_ = t.defaultUnit;
        std::memcpy(info_, t.info, sizeof info_);
        std::memcpy(trail_, t.trail, sizeof trail_);
        units_ = t.units;
        enc_ = t.enc;
    }

    std::string name_;
    CodePageTables owned_;  // empty for built-in tables
    int maxBytes_ = 1;
    char16_t default_ = u'?';
    // The tables (codepage_tables.h); the two small ones are copied into the
    // page, the others are read where they lie.
    static constexpr std::uint32_t kLead = kCodePageLead;
    static constexpr std::uint32_t kBase = kCodePageBase;
    const char16_t* units_ = nullptr;
    std::uint32_t info_[256] = {};
    std::uint8_t trail_[256] = {};
    const std::uint32_t* enc_ = nullptr;
};

std::mutex& cacheMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// Built pages by normalized name; never freed, so that conversions stay
// usable while static objects are destroyed.
std::map<std::string, const CodePage*>& cache()
{
    static auto* c = new std::map<std::string, const CodePage*>;
    return *c;
}

const CodePage* utf8Page()
{
    static const Utf8CodePage* page = new Utf8CodePage(false);
    return page;
}

const Utf8CodePage& utf8Helper()
{
    static const Utf8CodePage* page = new Utf8CodePage(true);
    return *page;
}

}  // namespace

std::u16string CodePage::decode(std::string_view bytes) const
{
    // No page gives more units than bytes; still, trust the measure.
    std::u16string out(bytes.size(), u'\0');
    std::size_t n = toUtf16(bytes.data(), bytes.size(), out.data(), out.size());
    if (n > out.size()) {
        out.assign(n, u'\0');
        n = toUtf16(bytes.data(), bytes.size(), out.data(), out.size());
    }
    out.resize(n);
    return out;
}

std::string CodePage::encode(std::u16string_view text, bool* usedDefault) const
{
    // No unit takes more than three bytes (a four-byte UTF-8 character is
    // two units), nor more than maxCharBytes.
    const std::size_t perUnit = maxCharBytes() < 3 ? static_cast<std::size_t>(maxCharBytes()) : 3;
    std::string out;
    if (text.size() <= out.max_size() / perUnit)
        out.assign(text.size() * perUnit, '\0');
    std::size_t n = fromUtf16(text.data(), text.size(), out.data(), out.size(), usedDefault);
    if (n > out.size()) {
        out.assign(n, '\0');
        n = fromUtf16(text.data(), text.size(), out.data(), out.size(), usedDefault);
    }
    out.resize(n);
    return out;
}

const CodePage* codePageByName(const char* name)
{
    if (!name || !*name)
        return nullptr;
    const std::string norm = normalizedName(name);
    if (norm.empty())
        return nullptr;
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto& pages = cache();
    if (auto it = pages.find(norm); it != pages.end())
        return it->second;
    const CodePage* page = nullptr;
    if (isUtf8Name(norm)) {
        page = utf8Page();
    } else if (isCp932CodePageName(norm.c_str())) {
        // The default page starts from the tables built in, without iconv.
        page = new TableCodePage(name, kBuiltinCp932Tables);
    } else {
        CodePageTables tables;
        if (buildCodePageTables(name, norm.c_str(), tables))
            page = new TableCodePage(name, std::move(tables));
    }
    // Unusable names are remembered too, so that they are not probed again.
    pages.emplace(norm, page);
    return page;
}

const CodePage& systemCodePage()
{
    static const CodePage* const page = [] {
        const char* env = std::getenv("QVR_CODEPAGE");
        if (env && *env) {
            if (const CodePage* p = codePageByName(env))
                return p;
            std::fprintf(stderr, "QVR_CODEPAGE: code page \"%s\" cannot be used; using CP932\n", env);
        }
        return codePageByName("CP932");
    }();
    return *page;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    return utf8Helper().encode(text);
}

std::u16string utf8ToUtf16(std::string_view bytes)
{
    return utf8Helper().decode(bytes);
}

std::string ansiToUtf8(std::string_view ansi)
{
    return utf16ToUtf8(systemCodePage().decode(ansi));
}

std::string utf8ToAnsi(std::string_view utf8)
{
    return systemCodePage().encode(utf8ToUtf16(utf8));
}

}  // namespace qvr
