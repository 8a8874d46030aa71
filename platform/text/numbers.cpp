#include "platform/text/numbers.h"

#include <charconv>
#include <cstring>
#include <cstdint>
#include <limits>
#include <system_error>

namespace qvr {

namespace {

template <class C>
inline bool isDigit(C c) {
    return c >= C('0') && c <= C('9');
}

template <class C>
inline bool isBlank(C c) {
    return c == C(' ') || c == C('\t');
}

// Significant digits handed to the converter. A double is decided by at
// most 768 significant decimal digits; digits beyond the kept ones only
// matter through whether any of them is nonzero, which one extra '1'
// ("sticky" digit) carries.
constexpr std::size_t kKeptDigits = 780;

// Exponents are saturated here: anything this large is out of range anyway.
constexpr std::int64_t kExponentLimit = 1000000000;

// A plain decimal of at most 15 digits without an exponent whose digits
// begin at s[i] (any sign already read), the units at k for which in(k)
// holds: the digits and the power of ten are exact doubles, so one
// division gives the correctly rounded value. The runs stop at the 16th
// digit, so anything longer is refused. The position behind the number
// (*out its value), or 0 when the text is not of this form.
template <class C, class In>
std::size_t shortDecimal(const C* s, std::size_t i, In in, bool negative, double* out) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t j = i;
    std::uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    while (in(j) && isDigit(s[j]) && digits <= 15) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(s[j++] - C('0'));
        ++digits;
    }
    if (in(j) && s[j] == C('.') && digits <= 15) {
        ++j;
        while (in(j) && isDigit(s[j]) && digits + fraction <= 15) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(s[j++] - C('0'));
            ++fraction;
        }
    }
    const bool exponent = in(j) && (s[j] == C('e') || s[j] == C('E'));
    if (digits + fraction == 0 || digits + fraction > 15 || exponent) return 0;
    // (a whole number needs no division by 1)
    const double v = fraction == 0 ? static_cast<double>(mantissa) : static_cast<double>(mantissa) / kPow10[fraction];
    *out = negative ? -v : v;
    return j;
}

template <class C>
std::size_t parseDoubleT(const C* s, std::size_t len, double* out) {
    if (!s) return 0;
    std::size_t i = 0;
    while (i < len && isBlank(s[i])) ++i;
    bool negative = false;
    if (i < len && (s[i] == C('+') || s[i] == C('-'))) {
        negative = s[i] == C('-');
        ++i;
    }

    // Plain decimals of at most 15 digits without an exponent (most numbers
    // in data).
    if (std::size_t j = shortDecimal(s, i, [len](std::size_t k) { return k < len; }, negative, out); j > 0)
        return j;

    // The value is 0.D x 10^scale, D the significant digits.
    char text[kKeptDigits + 40];
    std::size_t n = 0;
    text[n++] = '0';
    text[n++] = '.';
    std::size_t kept = 0;
    bool sticky = false;
    bool started = false;  // a nonzero digit was seen
    bool anyDigit = false;
    std::int64_t scale = 0;

    auto take = [&](C c) {
        if (kept < kKeptDigits) {
            text[n++] = static_cast<char>(c);
            ++kept;
        } else if (c != C('0')) {
            sticky = true;
        }
    };

    while (i < len && isDigit(s[i])) {
        anyDigit = true;
        C c = s[i++];
        if (!started && c == C('0')) continue;
        started = true;
        ++scale;
        take(c);
    }
    if (i < len && s[i] == C('.')) {
        std::size_t j = i + 1;
        bool fraction = false;
        while (j < len && isDigit(s[j])) {
            fraction = true;
            C c = s[j++];
            if (!started && c == C('0')) {
                --scale;
                continue;
            }
            started = true;
            take(c);
        }
        if (anyDigit || fraction) {
            anyDigit = true;
            i = j;
        }
    }
    if (!anyDigit) return 0;

    if (i < len && (s[i] == C('e') || s[i] == C('E'))) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < len && (s[j] == C('+') || s[j] == C('-'))) {
            expNegative = s[j] == C('-');
            ++j;
        }
        if (j < len && isDigit(s[j])) {
            std::int64_t e = 0;
            while (j < len && isDigit(s[j])) {
                if (e < kExponentLimit) e = e * 10 + (s[j] - C('0'));
                ++j;
            }
            scale += expNegative ? -e : e;
            i = j;
        }
    }

    if (!started) {
        *out = negative ? -0.0 : 0.0;
        return i;
    }
    // 0.D x 10^scale is at least 10^(scale - 1): beyond the double range.
    if (scale > 310) return 0;
    if (scale < -400) {
        *out = negative ? -0.0 : 0.0;
        return i;
    }
    if (sticky) text[n++] = '1';
    text[n++] = 'e';
    auto r = std::to_chars(text + n, text + sizeof text, scale);
    double value = 0;
    auto parsed = std::from_chars(text, r.ptr, value, std::chars_format::general);
    if (parsed.ec == std::errc::result_out_of_range) {
        if (scale > 0) return 0;  // overflow
        value = 0;                // rounds to zero
    } else if (parsed.ec != std::errc()) {
        return 0;
    }
    *out = negative ? -value : value;
    return i;
}

template <class C>
std::size_t parseInt64T(const C* s, std::size_t len, std::int64_t* out, bool* overflow) {
    if (overflow) *overflow = false;
    if (!s) return 0;
    std::size_t i = 0;
    while (i < len && isBlank(s[i])) ++i;
    bool negative = false;
    if (i < len && (s[i] == C('+') || s[i] == C('-'))) {
        negative = s[i] == C('-');
        ++i;
    }
    if (i >= len || !isDigit(s[i])) return 0;
    // Magnitude in uint64; the limit is 2^63 for negative numbers.
    const std::uint64_t limit =
        negative ? std::uint64_t(1) << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t v = 0;
    bool over = false;
    while (i < len && isDigit(s[i])) {
        auto d = static_cast<std::uint64_t>(s[i] - C('0'));
        if (!over) {
            if (v > (limit - d) / 10) {
                over = true;
                v = limit;
            } else {
                v = v * 10 + d;
            }
        }
        ++i;
    }
    if (negative)
        *out = v == (std::uint64_t(1) << 63) ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(v);
    else
        *out = static_cast<std::int64_t>(v);
    if (overflow) *overflow = over;
    return i;
}

}  // namespace

std::size_t parseDouble(const char16_t* s, std::size_t len, double* out) { return parseDoubleT(s, len, out); }
std::size_t parseShortDecimal(const char16_t* s, double* out) {
    if (!s) return 0;
    const bool negative = *s == u'-';
    const std::size_t i = *s == u'+' || *s == u'-' ? 1 : 0;
    // The text ends at its NUL, which no test of the reader accepts.
    return shortDecimal(s, i, [](std::size_t) { return true; }, negative, out);
}
std::size_t parseDouble(const char* s, std::size_t len, double* out) { return parseDoubleT(s, len, out); }

std::size_t parseInt64(const char16_t* s, std::size_t len, std::int64_t* out, bool* overflow) {
    return parseInt64T(s, len, out, overflow);
}
std::size_t parseInt64(const char* s, std::size_t len, std::int64_t* out, bool* overflow) {
    return parseInt64T(s, len, out, overflow);
}

int parseIntPrefix(const char* s) {
    std::int64_t v = 0;
    if (s == nullptr || parseInt64(s, std::strlen(s), &v) == 0)
        return 0;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

// The general style chooses as %g does (fixed for decimal exponents -4 to
// 5) but with the fewest significant digits that read back; the plain
// shortest form would write 1.926810074013095e+18 as its 19 exact integer
// digits. At most 24 characters ("-2.2250738585072014e-308").
std::string formatDouble(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general);
    return std::string(buf, r.ptr);
}

std::u16string formatDoubleU16(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general);
    return std::u16string(buf, r.ptr);
}

}  // namespace qvr
