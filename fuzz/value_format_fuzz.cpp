// Fuzz target for the value formats every formatted field goes through
// (CRQcVAL) and the length texts of the settings (AtoI, ItoA).
//
// Checks: any format over any value gives the text the formatter of its
// kind gives, within the result buffer; "%<start>-<length>@" copies
// exactly that part of the value; "%#" and "%,#" write a whole number as
// its digits (with a comma every three); a length text reads alike as
// UTF-16 and as code-page text; and a length written by ItoA reads back
// with AtoI to the same 0.01 mm in mm, within the text's last decimal in
// cm and pt.
//
// Input: byte 0 bits 0-1 select the mode:
//   0  a format and a value (UTF-16LE, ended by unit 0)
//   1  bytes 1-4 a length (little-endian int), the rest a length text
//   2  byte 1 the start, byte 2 the length (255: to the end), the rest the
//      value (UTF-16LE)
//   3  bytes 1-8 a number below 10^15 (little-endian, taken modulo)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/value_format.h"
#include "fuzz/fuzz_support.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"

namespace {

void Require(bool ok, const char* what) { fuzz::Require(ok, "value_format_fuzz", what); }

void CheckResult(const char16_t* r) {
    if (!r) return;
    const std::size_t n = qvr::u16len(r);
    Require(n < static_cast<std::size_t>(CRQcVAL::kResultChars), "a result beyond the buffer");
}

void CheckFormat(const std::u16string& format, const std::u16string& value) {
    CRQcVAL val;
    const char16_t* r = val.Format(format.c_str(), value.c_str());
    CheckResult(r);
    const std::u16string got = r ? r : u"";
    const bool null = r == nullptr;

    CRQcVAL kind;
    const char16_t* k;
    switch (CRQcVAL::IsFormatType(format.c_str())) {
    case CRQcVAL::kFormatNumber: k = kind.FormatN(format.c_str(), value.c_str()); break;
    case CRQcVAL::kFormatDate: k = kind.FormatD(format.c_str(), value.c_str()); break;
    default: k = kind.FormatS(format.c_str(), value.c_str()); break;
    }
    Require((k == nullptr) == null && (null || got == k), "the format's kind formats differently");

    // Every formatter over every format, on the object already used.
    CheckResult(val.FormatS(format.c_str(), value.c_str()));
    CheckResult(val.FormatN(format.c_str(), value.c_str()));
    CheckResult(val.FormatD(format.c_str(), value.c_str()));
    CheckResult(val.FormatS(format.c_str(), nullptr));
}

void CheckLength(int length, const std::uint8_t* text, std::size_t size) {
    // The text read in every default unit, alike in both forms.
    std::string bytes(reinterpret_cast<const char*>(text), size);
    bytes = bytes.c_str();
    bool ascii = true;
    std::u16string units;
    for (unsigned char c : bytes) {
        ascii = ascii && c < 0x80;
        units += static_cast<char16_t>(c);
    }
    for (int unit = -1; unit <= 4; ++unit) {
        const int a = CRQcVAL::AtoI(units.c_str(), unit);
        if (ascii) Require(CRQcVAL::AtoI(bytes.c_str(), unit) == a, "a length text reads differently as code-page text");
    }

    // Written and read back.
    if (length < -(1 << 30) || length > (1 << 30)) length /= 4;
    static const int kSlack[] = {0, 5, 3};  // 0.01 mm units of half the last decimal, rounded up
    for (int unit = CRQcVAL::kUnitMm; unit <= CRQcVAL::kUnitPt; ++unit) {
        char16_t wide[CRQcVAL::kItoAChars];
        char narrow[CRQcVAL::kItoAChars];
        Require(CRQcVAL::ItoA(length, wide, sizeof wide / sizeof wide[0], unit) == 0, "ItoA failed");
        Require(CRQcVAL::ItoA(length, narrow, sizeof narrow, unit) == 0, "ItoA failed for code-page text");
        Require(qvr::utf8ToUtf16(narrow) == wide, "ItoA writes differently as code-page text");
        const int back = CRQcVAL::AtoI(wide, CRQcVAL::kUnitInch);  // the unit written wins
        const long long diff = static_cast<long long>(back) - length;
        Require(diff >= -kSlack[unit] && diff <= kSlack[unit], "a length written by ItoA reads back otherwise");
        // Too small a buffer: refused, and empty.
        const std::size_t need = qvr::u16len(wide) + 1;
        char16_t small[CRQcVAL::kItoAChars];
        small[0] = u'x';
        Require(CRQcVAL::ItoA(length, small, need - 1, unit) == -1 && small[0] == 0, "a short buffer is not refused");
    }
    char16_t none[CRQcVAL::kItoAChars];
    Require(CRQcVAL::ItoA(length, none, CRQcVAL::kItoAChars, CRQcVAL::kUnitInch) == -1, "inches are written");
}

void CheckPart(int start, int count, const std::u16string& value) {
    char spec[32];
    if (count < 0) std::snprintf(spec, sizeof spec, "<%%%d@>", start);
    else std::snprintf(spec, sizeof spec, "<%%%d-%d@>", start, count);
    CRQcVAL val;
    const char16_t* r = val.Format(qvr::utf8ToUtf16(spec).c_str(), value.c_str());
    Require(r != nullptr, "a string format failed");
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    std::u16string want = u"<";
    if (from < value.size()) want += value.substr(from, count < 0 ? std::u16string::npos : static_cast<std::size_t>(count));
    want += u">";
    Require(want == r, "a string format copies another part of the value");
}

void CheckWhole(std::uint64_t n) {
    n %= 1000000000000000ull;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(n));
    std::string grouped;
    const std::size_t len = std::strlen(digits);
    for (std::size_t i = 0; i < len; ++i) {
        if (i > 0 && (len - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    CRQcVAL val;
    const std::u16string value = qvr::utf8ToUtf16(digits);
    const char16_t* plain = val.Format(u"%#", value.c_str());
    Require(plain && qvr::utf8ToUtf16(digits) == plain, "a whole number is written otherwise");
    const char16_t* commas = val.Format(u"%,#", value.c_str());
    Require(commas && qvr::utf8ToUtf16(grouped) == commas, "a whole number is grouped otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 16384) return 0;
    const std::uint8_t* rest = data + 1;
    std::size_t left = size - 1;
    switch (data[0] & 3) {
    case 0: {
        std::size_t used = 0;
        const std::u16string format = fuzz::Units(rest, left, &used);
        CheckFormat(format, fuzz::Units(rest + used, left - used));
        break;
    }
    case 1: {
        if (left < 4) return 0;
        std::uint32_t u;
        std::memcpy(&u, rest, 4);
        CheckLength(static_cast<int>(u), rest + 4, left - 4);
        break;
    }
    case 2:
        if (left < 2) return 0;
        CheckPart(rest[0], rest[1] == 255 ? -1 : rest[1], fuzz::Units(rest + 2, left - 2));
        break;
    default: {
        if (left < 8) return 0;
        std::uint64_t n;
        std::memcpy(&n, rest, 8);
        CheckWhole(n);
        break;
    }
    }
    return 0;
}
