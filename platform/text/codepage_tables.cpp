#include "platform/text/codepage_tables.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <iconv.h>

namespace qvr {

namespace {

inline bool isSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Where glibc's CP932 differs from the Windows code page 932 table (which
// Python's cp932 codec follows as well):
// - Windows maps these single bytes, which glibc leaves undefined. Their
//   encodings follow from the decoding.
// - glibc encodes U+00A5 to 0x5C, U+203E to 0x7E and U+2014 to 0x815C, one
//   way only; Windows has no code for these characters. (The other one-way
//   encodings of glibc, U+00A2, U+00A3, U+00AC, U+2016, U+2212 and U+301C
//   to their full-width forms' codes, Windows has as well.)
// No entry is needed for the kanji and symbols that appear both among the
// IBM extensions (0xFA40-0xFC4B) and in NEC's selection of them
// (0xED40-0xEEFC): Windows encodes them to the IBM extension code, as glibc
// does. (Python's cp932 picks the NEC selection there; Windows is followed.)
struct Correction {
    std::uint16_t code;
    char16_t unit;
};
constexpr Correction kCp932Corrections[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3},
};
constexpr char16_t kCp932NotEncoded[] = {0x00A5, 0x203E, 0x2014};

constexpr char16_t kCp932Default = 0x30FB;  // KATAKANA MIDDLE DOT

class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (ok())
            iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    enum class Result { Done, Incomplete, Invalid };
    // Converts in[0..n) alone, from a reset state; out receives at most
    // outCap bytes, outLen their number.
    Result convert(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t outCap, std::size_t& outLen)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char inBuf[8];
        std::memcpy(inBuf, in, n);
        char* ip = inBuf;
        std::size_t il = n;
        char* op = reinterpret_cast<char*>(out);
        std::size_t ol = outCap;
        outLen = 0;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1))
            return errno == EINVAL ? Result::Incomplete : Result::Invalid;
        if (il != 0)
            return Result::Incomplete;
        if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1))
            return Result::Invalid;
        outLen = outCap - ol;
        return Result::Done;
    }

private:
    iconv_t cd_;
};

}  // namespace

bool buildCodePageTables(const char* name, const char* norm, CodePageTables& result)
{
    IconvHandle dec("UTF-16LE", name);
    IconvHandle enc(name, "UTF-16LE");
    if (!dec.ok() || !enc.ok())
        return false;

    // Decodes a sequence alone: the unit it gives, or none (undefined, or
    // more than one unit); pageOk turns false for inputs the table model
    // cannot hold.
    enum class Kind { Unit, Lead, Undefined };
    auto probe = [&dec](const unsigned char* s, std::size_t n, char16_t& unit, bool& pageOk) {
        unsigned char out[16];
        std::size_t outLen;
        switch (dec.convert(s, n, out, sizeof out, outLen)) {
        case IconvHandle::Result::Incomplete:
            return Kind::Lead;
        case IconvHandle::Result::Invalid:
            return Kind::Undefined;
        case IconvHandle::Result::Done:
            break;
        }
        if (outLen == 0) {  // a shift or state byte: not a table page
            pageOk = false;
            return Kind::Undefined;
        }
        if (outLen != 2)
            return Kind::Undefined;
        unit = static_cast<char16_t>(out[0] | (out[1] << 8));
        if (isSurrogate(unit) || (unit == 0 && n != 1))
            return Kind::Undefined;
        return Kind::Unit;
    };

    CodePageTables tables;
    const bool cp932 = isCp932CodePageName(norm);
    tables.defaultUnit = cp932 ? kCp932Default : u'?';

    bool pageOk = true;
    char16_t single[256] = {};
    bool definedSingle[256] = {};
    unsigned leadRow[256] = {};  // 0: no lead byte; else its row in pairUnits
    std::vector<unsigned> leads;
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned char s[1] = {static_cast<unsigned char>(b)};
        char16_t unit = 0;
        switch (probe(s, 1, unit, pageOk)) {
        case Kind::Unit:
            single[b] = unit;
            definedSingle[b] = true;
            break;
        case Kind::Lead:
            leads.push_back(b);
            break;
        case Kind::Undefined:
            break;
        }
    }
    // NUL must stay NUL: C strings of the page end with it.
    if (!pageOk || !definedSingle[0] || single[0] != 0 || leads.size() > 255)
        return false;

    // Two-byte characters, and the bytes that may follow a lead byte.
    std::vector<char16_t> pairUnits((leads.size() + 1) * 256u, 0);
    bool trail[256] = {};
    for (std::size_t r = 0; r < leads.size(); ++r) {
        leadRow[leads[r]] = static_cast<unsigned>(r + 1);
        for (unsigned t = 0; t < 256; ++t) {
            const unsigned char s[2] = {static_cast<unsigned char>(leads[r]), static_cast<unsigned char>(t)};
            char16_t unit = 0;
            const Kind k = probe(s, 2, unit, pageOk);
            if (k == Kind::Lead)  // three bytes or more
                return false;
            if (k == Kind::Unit) {
                pairUnits[(r + 1) * 256u + t] = unit;
                trail[t] = true;
            }
        }
    }
    if (!pageOk)
        return false;

    if (cp932) {
        for (const Correction& c : kCp932Corrections) {
            if (c.code < 0x100) {
                single[c.code] = c.unit;
                definedSingle[c.code] = true;
            } else if (const unsigned row = leadRow[c.code >> 8]) {
                pairUnits[row * 256u + (c.code & 0xFF)] = c.unit;
                trail[c.code & 0xFF] = true;
            }
        }
    }

    tables.maxBytes = leads.empty() ? 1 : 2;
    tables.units.assign(pairUnits.size(), tables.defaultUnit);
    for (unsigned b = 0; b < 256; ++b) {
        if (leadRow[b]) {
            tables.info[b] = (leadRow[b] * 256u) | kCodePageLead;
        } else {
            tables.info[b] = b;
            if (definedSingle[b])
                tables.units[b] = single[b];
        }
        tables.trail[b] = trail[b];
    }
    for (std::size_t r = 1; r <= leads.size(); ++r)
        for (unsigned t = 0; t < 256; ++t)
            if (const char16_t u = pairUnits[r * 256u + t])
                tables.units[r * 256u + t] = u;

    // Encoding: iconv's code for each unit, as long as it is a code of the
    // page. A unit some code decodes to always gets a code that decodes back
    // to it: when iconv's does not, the first such code is taken.
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> first(65536, kNone);
    for (unsigned b = 0; b < 256; ++b)
        if (definedSingle[b] && first[single[b]] == kNone)
            first[single[b]] = b;
    for (std::size_t r = 1; r <= leads.size(); ++r)
        for (unsigned t = 0; t < 256; ++t)
            if (const char16_t u = pairUnits[r * 256u + t]; u && first[u] == kNone)
                first[u] = (leads[r - 1] << 8) | t;

    // The unit the code s[0..n) decodes to, 0 when it is none.
    auto decodedUnit = [&](const unsigned char* s, std::size_t n) -> char16_t {
        const unsigned row = leadRow[s[0]];
        if (n == 1)
            return (!row && definedSingle[s[0]]) ? single[s[0]] : 0;
        return row ? pairUnits[row * 256u + s[1]] : 0;
    };

    tables.enc.assign(kCodePageEncodeEntries, 0);
    auto entry = [](std::uint32_t code) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(code < 0x100 ? code : code >> 8),
                                        static_cast<unsigned char>(code < 0x100 ? 0 : code & 0xFF)};
        std::uint16_t inMemory;
        std::memcpy(&inMemory, bytes, 2);
        return inMemory | ((code < 0x100 ? 1u : 2u) << 16);
    };
    tables.enc[0] = entry(0);
    for (std::uint32_t u = 1; u < 65536; ++u) {
        if (isSurrogate(static_cast<char16_t>(u)))
            continue;
        std::uint32_t code = kNone;
        const unsigned char in[2] = {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)};
        unsigned char out[8];
        std::size_t outLen;
        if (enc.convert(in, 2, out, sizeof out, outLen) == IconvHandle::Result::Done && (outLen == 1 || outLen == 2)) {
            const char16_t back = decodedUnit(out, outLen);
            if (back == u || (back != 0 && first[u] == kNone))
                code = outLen == 1 ? out[0] : ((static_cast<std::uint32_t>(out[0]) << 8) | out[1]);
        }
        if (code == kNone)
            code = first[u];
        if (code != kNone)
            tables.enc[u] = entry(code);
    }
    if (cp932)
        for (char16_t u : kCp932NotEncoded)
            tables.enc[u] = 0;
    result = std::move(tables);
    return true;
}

bool isCp932CodePageName(const char* norm)
{
    for (const char* n : {"CP932", "MS932", "WINDOWS-31J", "CSWINDOWS31J"})
        if (std::strcmp(norm, n) == 0)
            return true;
    return false;
}

}  // namespace qvr
