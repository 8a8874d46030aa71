// Decimal numbers read and written in the C locale, whatever setlocale or
// Qt did to the process. Readers accept decimal forms only: no "inf",
// "nan", hexadecimal or digit grouping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvr {

// Reads an optional sign, digits, an optional '.' fraction and an optional
// exponent (e/E, sign, digits) from s. Leading blanks (space, tab) are
// skipped. Returns the number of units consumed (0 when no number starts
// there) and stores the value, correctly rounded. A value beyond the
// double range (where strtod would give +-HUGE_VAL) is refused: 0 is
// returned and *out is left alone. A value too small for a double gives
// the nearest subnormal or a zero of its sign. An 'e' without exponent
// digits is not consumed ("1e" reads 1 of length 1).
std::size_t parseDouble(const char16_t* s, std::size_t len, double* out);
std::size_t parseDouble(const char* s, std::size_t len, double* out);
// The same for NUL-terminated text that begins (no blanks) with an
// optional sign and a plain decimal of at most 15 digits without an
// exponent, read without measuring the text: the units consumed, or 0
// (nothing stored) for anything else, which parseDouble is there for.
// Where it reads a number, parseDouble reads the same.
std::size_t parseShortDecimal(const char16_t* s, double* out);
// Integer prefix: leading blanks (space, tab), an optional sign, digits.
// Saturates at the int64 range (all digits are still consumed) and reports
// overflow through *overflow when given.
std::size_t parseInt64(const char16_t* s, std::size_t len, std::int64_t* out, bool* overflow = nullptr);
std::size_t parseInt64(const char* s, std::size_t len, std::int64_t* out, bool* overflow = nullptr);
// The integer prefix of a NUL-terminated text as atoi reads it, held
// within the int range; 0 when no number starts there or s is null.
int parseIntPrefix(const char* s);

// Shortest text that reads back as the same double ("%g"-like but exact):
// the fewest significant digits that read back, fixed notation for decimal
// exponents -4 to 5 and scientific otherwise: "0.1", "100", "123456",
// "1.234567e+06", "0.0001", "1.5e-07". Infinities and NaNs give "inf",
// "-inf", "nan", "-nan".
std::string formatDouble(double v);
std::u16string formatDoubleU16(double v);

// The value of one hexadecimal digit (0-9, a-f, A-F), for the formats that
// are hexadecimal by definition ("%x" fields, escapes, binary text); -1
// for any other character. Works on char, char16_t and char32_t units (a
// byte of a multi-byte character is never a digit).
constexpr int hexDigitValue(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A') + 10;
    return -1;
}

}  // namespace qvr
