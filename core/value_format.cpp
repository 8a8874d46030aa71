#include "core/value_format.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "core/error_record.h"
#include "core/string_functions.h"
#include "core/text_stream.h"
#include "platform/text/numbers.h"
#include "platform/text/u16format.h"
#include "platform/text/u16string.h"

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Writes into the result buffer, keeping at most max units; a cut never
// leaves the first half of a surrogate pair behind.
class ResultOut {
public:
    ResultOut(char16_t* buf, std::size_t max) : buf_(buf), max_(max) {}
    void put(char16_t c) {
        if (len_ < max_) buf_[len_++] = c;
        else full_ = true;
    }
    void put(const char16_t* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put(s[i]);
    }
    void put(const std::u16string& s) { put(s.data(), s.size()); }
    const char16_t* finish() {
        if (full_ && len_ > 0 && isHighSurrogate(buf_[len_ - 1])) --len_;
        buf_[len_] = 0;
        return buf_;
    }

private:
    char16_t* buf_;
    std::size_t max_;
    std::size_t len_ = 0;
    bool full_ = false;
};

// Reads a run of decimal digits starting at s[i] (bounded by end) and
// advances i past it. The value saturates at `limit`.
int readRun(const char16_t* s, std::size_t end, std::size_t* i, int limit, std::size_t* runLength) {
    long long value = 0;
    std::size_t start = *i;
    while (*i < end && isDigit(s[*i])) {
        if (value < limit) value = value * 10 + (s[*i] - u'0');
        ++*i;
    }
    if (runLength) *runLength = *i - start;
    return value > limit ? limit : static_cast<int>(value);
}

// ---------------------------------------------------------------------------
// Fixed-point text of a double.

// v with `places` decimals in the C locale, as "%.*f" prints it: the exact
// binary value rounded to the nearest text of that many places. Empty only
// when the text does not fit, which no finite double with at most 21
// places does (the largest has 309 integer digits).
std::string fixedText(double v, int places) {
    char buf[352];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places);
    if (r.ec != std::errc()) return std::string();
    return std::string(buf, r.ptr);
}

// ---------------------------------------------------------------------------
// Number specs.

struct NumberSpec {
    int width = 0;
    bool zeroFill = false;
    bool dot = false;
    int decimals = -1;  // -1: none given
    bool separators = false;
    double addend = 0.5;  // of the last kept place: 0.5 rounds, 0.9 rounds up, 0 cuts
    bool blankZeros = false;
    bool dropZeros = false;
    bool fullWidth = false;
    bool kanji = false;
    bool formal = false;
    bool positional = false;
    bool invalid = false;
};

constexpr int kMaxWidth = 30;
constexpr int kMaxDecimals = 20;

NumberSpec parseNumberSpec(const char16_t* s, std::size_t begin, std::size_t end) {
    NumberSpec spec;
    bool zeroTaken = false;
    std::size_t i = begin;
    while (i < end) {
        char16_t c = s[i];
        if (isDigit(c)) {
            if (!spec.dot && c == u'0' && !zeroTaken) {
                spec.zeroFill = true;
                zeroTaken = true;
                ++i;
                continue;
            }
            std::size_t run = 0;
            int value = readRun(s, end, &i, 1000, &run);
            if (run >= 3) spec.invalid = true;
            else if (spec.dot) spec.decimals = value < kMaxDecimals ? value : kMaxDecimals;
            else spec.width = value < kMaxWidth ? value : kMaxWidth;
            continue;
        }
        switch (c) {
        case u'.': spec.dot = true; break;
        case u',': spec.separators = true; break;
        case u'>': spec.addend = 0.9; break;
        case u'<': spec.addend = 0; break;
        case u' ': spec.blankZeros = true; break;
        case u'_': spec.dropZeros = true; break;
        case u'w': spec.fullWidth = true; break;
        case u'j': spec.kanji = true; break;
        case u'J': spec.formal = true; break;
        case u'k': spec.positional = true; break;
        default: break;
        }
        ++i;
    }
    return spec;
}

std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A ',' before every group of three digits counted from the right, within
// the run of digits that ends the text (a sign or blank ends the run).
std::u16string withSeparators(const std::u16string& text) {
    std::size_t k = text.size();
    while (k > 0 && isDigit(text[k - 1])) --k;
    std::u16string out(text, 0, k);
    std::size_t digits = text.size() - k;
    for (std::size_t i = 0; i < digits; ++i) {
        if (i > 0 && (digits - i) % 3 == 0) out += u',';
        out += text[k + i];
    }
    return out;
}

std::u16string numerals(const std::u16string& text, int mode) {
    // The per-character modes keep the length; the positional ones write at
    // most a glyph and a unit per digit and three group units.
    std::u16string out(text.size() * 3 + 8, u'\0');
    if (rqcsNtoK(text.c_str(), out.data(), out.size(), mode) != 0) return std::u16string();
    out.resize(qvr::u16len(out.c_str()));
    return out;
}

// The text of '#' for the number x (already negated when a negative
// section supplies the sign). The digits are those of x plus the addend
// printed fixed-point, so that a total such as thirty times 0.1
// (2.9999999999999996) shows as 3 even without rounding.
std::u16string expandNumber(const NumberSpec& spec, double x) {
    bool dotAlone = spec.dot && spec.decimals < 0;
    // The addend: half (0.9 rounding up, nothing cutting) of the last kept
    // place; '.' alone shows x itself.
    double a = 0;
    if (!dotAlone) {
        a = spec.addend;
        if (spec.dot) {
            for (int i = 0; i < spec.decimals; ++i) a *= 0.1;
        }
        if (x < 0) a = -a;
    }
    double y = x + a;
    int decimals = dotAlone ? 6 : (spec.dot ? spec.decimals : 0);
    // Six places, or one more than asked from six decimals on. Deliberately
    // not six places for six decimals: the print's own rounding would round
    // a second time at the last kept place (1.0000004 would show as
    // 1.000001). The integer part is taken from the same text as the
    // decimals: a separate six-place print could carry into it where the
    // decimals do not (0.9999999 at seven places would show as 1.9999999).
    // '.' alone shows x's own six-place print.
    std::string fixed = fixedText(y, !dotAlone && decimals >= 6 ? decimals + 1 : 6);
    bool negative = !fixed.empty() && fixed[0] == '-';
    std::size_t point = fixed.find('.');
    std::size_t intStart = negative ? 1 : 0;
    std::string intDigits = fixed.substr(intStart, point == std::string::npos ? std::string::npos : point - intStart);
    std::string fraction = point == std::string::npos ? std::string() : fixed.substr(point + 1, decimals);

    if (spec.positional) {
        std::u16string text = widen(intDigits);
        int mode = spec.formal ? RQCS_NTOK_FORMAL_UNITS
                 : spec.kanji ? RQCS_NTOK_KANJI_UNITS
                 : spec.fullWidth ? RQCS_NTOK_FULLWIDTH_POSITIONAL : 0;
        if (mode) text = numerals(text, mode);
        // The sign stays in front of the numerals.
        if (negative && !text.empty()) text.insert(text.begin(), u'-');
        return text;
    }

    // The integer part fills the width, zeros going after the sign.
    std::u16string text;
    std::size_t body = intDigits.size() + (negative ? 1 : 0);
    std::size_t pad = static_cast<std::size_t>(spec.width) > body ? spec.width - body : 0;
    if (spec.zeroFill) {
        if (negative) text += u'-';
        text.append(pad, u'0');
    } else {
        text.append(pad, u' ');
        if (negative) text += u'-';
    }
    text += widen(intDigits);
    if (spec.separators) text = withSeparators(text);

    if (decimals > 0) {
        std::u16string dec = widen(fraction);
        std::size_t keep = dec.size();
        while (keep > 0 && dec[keep - 1] == u'0') --keep;
        if (spec.dropZeros) dec.resize(keep);
        else if (spec.blankZeros) dec.replace(keep, std::u16string::npos, dec.size() - keep, u' ');
        else if (dotAlone) dec.resize(keep);
        if (!dec.empty()) {
            text += dec[0] == u' ' ? u' ' : u'.';
            text += dec;
        }
    }

    int mode = spec.formal ? RQCS_NTOK_FORMAL : spec.kanji ? RQCS_NTOK_KANJI : spec.fullWidth ? RQCS_NTOK_FULLWIDTH : 0;
    if (mode) text = numerals(text, mode);
    return text;
}

// Copies one section of a number format, expanding its specs.
void expandSection(ResultOut& out, const char16_t* s, double x, const char16_t* value) {
    std::size_t len = qvr::u16len(s);
    std::size_t i = 0;
    while (i < len) {
        char16_t c = s[i];
        if (c != u'%') {
            out.put(c);
            ++i;
            continue;
        }
        if (i + 1 < len && s[i + 1] == u'%') {
            out.put(u'%');
            i += 2;
            continue;
        }
        std::size_t kind = i + 1;
        while (kind < len && s[kind] != u'#' && s[kind] != u'@') ++kind;
        if (kind >= len) return;  // no kind letter: the text ends here
        if (s[kind] == u'@') {
            if (value) out.put(value, qvr::u16len(value));
        } else {
            NumberSpec spec = parseNumberSpec(s, i + 1, kind);
            if (!spec.invalid && x != RQC_EMPTY_VALUE) out.put(expandNumber(spec, x));
        }
        i = kind + 1;
    }
}

// ---------------------------------------------------------------------------
// Lengths.

template <class C>
std::size_t textLength(const C* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

template <class C>
bool isCSpace(C c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <class C>
int lengthFromText(const C* text, int defaultUnit) {
    if (!text) return 0;
    const C* s = text;
    while (isCSpace(*s)) ++s;
    double value = 0;
    std::size_t used = qvr::parseDouble(s, textLength(s), &value);
    if (used == 0) return 0;
    s += used;
    while (*s == ' ') ++s;
    int unit;
    switch (*s) {
    case 'm': case 'M': unit = CRQcVAL::kUnitMm; break;
    case 'c': case 'C': unit = CRQcVAL::kUnitCm; break;
    case 'p': unit = CRQcVAL::kUnitPt; break;
    case 'i': unit = CRQcVAL::kUnitInch; break;
    default: unit = defaultUnit; break;
    }
    double factor;
    switch (unit) {
    case CRQcVAL::kUnitMm: factor = 100; break;
    case CRQcVAL::kUnitCm: factor = 1000; break;
    case CRQcVAL::kUnitPt: factor = 35.14; break;
    case CRQcVAL::kUnitInch: factor = 2540; break;
    default: return 0;
    }
    // Half away from zero, so that a negative length reads back as written.
    double scaled = value * factor;
    scaled = std::trunc(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    if (scaled >= 2147483647.0) return INT_MAX;
    if (scaled <= -2147483648.0) return INT_MIN;
    return static_cast<int>(scaled);
}

// The length text in ASCII; 0 or -1.
int lengthText(int value, char16_t* out, std::size_t cap, int unit) {
    const char16_t* word;
    std::size_t n;
    switch (unit) {
    case CRQcVAL::kUnitMm:
        n = qvr::u16snprintf(out, cap, u"%.2f", value * 0.01);
        word = u" mm";
        break;
    case CRQcVAL::kUnitCm:
        n = qvr::u16snprintf(out, cap, u"%.2f", value * 0.001);
        word = u" cm";
        break;
    case CRQcVAL::kUnitPt:
        n = qvr::u16snprintf(out, cap, u"%.1f", value * 0.028457598178713718);
        word = u" pt";
        break;
    default:
        return -1;
    }
    if (n >= cap) return -1;
    if (n > 0 && out[n - 1] == u'0') out[--n] = 0;
    if (n + 3 >= cap) return -1;
    qvr::u16cpy(out + n, word);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

CRQcVAL::CRQcVAL() = default;

CRQcVAL::~CRQcVAL() { delete[] m_result; }

char16_t* CRQcVAL::ResultBuffer() {
    if (!m_result) {
        m_result = new (std::nothrow) char16_t[kResultChars];
        if (!m_result) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"CRQcVAL: no memory for %d characters", kResultChars);
            return nullptr;
        }
    }
    m_result[0] = 0;
    return m_result;
}

int CRQcVAL::IsFormatType(const char16_t* format) {
    if (!format) return kFormatNone;
    const char16_t* p = format;
    while (*p) {
        if (*p != u'%') {
            ++p;
            continue;
        }
        if (p[1] == u'%') {
            p += 2;
            continue;
        }
        for (++p; *p; ++p) {
            switch (*p) {
            case u'#': return kFormatNumber;
            case u'@': return kFormatString;
            case u'H': case u'M': case u'd': case u'e': case u'g': case u'h':
            case u'm': case u'p': case u's': case u'y':
                return kFormatDate;
            default: break;
            }
        }
        return kFormatDate;
    }
    return kFormatDate;
}

const char16_t* CRQcVAL::Format(const char16_t* format, const char16_t* value) {
    switch (IsFormatType(format)) {
    case kFormatNumber: return FormatN(format, value);
    case kFormatDate: return FormatD(format, value);
    default: return FormatS(format, value);
    }
}

const char16_t* CRQcVAL::FormatS(const char16_t* format, const char16_t* value) {
    if (!format || !*format) return nullptr;
    char16_t* buf = ResultBuffer();
    if (!buf) return nullptr;
    ResultOut out(buf, kResultChars - 1);
    if (!value) value = u"";
    std::size_t valueLength = qvr::u16len(value);
    std::size_t len = qvr::u16len(format);
    std::size_t i = 0;
    while (i < len) {
        if (format[i] != u'%') {
            out.put(format[i++]);
            continue;
        }
        std::size_t at = i + 1;
        while (at < len && format[at] != u'@') ++at;
        if (at >= len) break;  // no '@': nothing more is written
        int start = 1;
        int count = -1;  // -1: to the end of the value
        std::size_t k = i + 1;
        while (k < at) {
            if (isDigit(format[k])) {
                start = readRun(format, at, &k, INT_MAX / 2, nullptr);
            } else if (format[k] == u'-' && k + 1 < at && isDigit(format[k + 1])) {
                ++k;
                count = readRun(format, at, &k, INT_MAX / 2, nullptr);
            } else {
                ++k;
            }
        }
        if (start < 1) start = 1;
        std::size_t from = static_cast<std::size_t>(start - 1);
        if (from < valueLength) {
            std::size_t n = valueLength - from;
            if (count >= 0 && static_cast<std::size_t>(count) < n) n = static_cast<std::size_t>(count);
            out.put(value + from, n);
        }
        i = at + 1;
    }
    return out.finish();
}

const char16_t* CRQcVAL::FormatD(const char16_t* format, const char16_t* value) {
    if (!format || !value) return nullptr;
    char16_t* buf = ResultBuffer();
    if (!buf) return nullptr;
    if (m_date.GetFormatValue(format, value, buf, kResultChars) < 0) {
        buf[0] = 0;
        return nullptr;
    }
    buf[kResultChars - 1] = 0;
    return buf;
}

const char16_t* CRQcVAL::FormatN(const char16_t* format, const char16_t* value) {
    if (!format || !*format) return nullptr;
    char16_t* buf = ResultBuffer();
    if (!buf) return nullptr;

    CRQcFP reader;
    if (reader.OpenStringReadOnly(format) != 0) return nullptr;
    _RQcFP_CSVINFO_* csv = reader.GetCsvInfo();
    csv->separator = u';';
    csv->quote = u'"';
    csv->trim = 1;
    if (reader.GetCSV(m_sections) != 0) {
        m_sections.Init();
        return nullptr;
    }
    reader.Close();

    double x = rqatoi(value);
    int sections = m_sections.GetCount();
    if (sections == 0) return nullptr;
    const char16_t* section;
    if (x == RQC_EMPTY_VALUE) {
        section = m_sections.Get(sections >= 4 ? 3 : 0);
    } else if (x == 0) {
        section = m_sections.Get(sections >= 2 ? 1 : 0);
    } else if (x < 0 && sections >= 3) {
        section = m_sections.Get(2);
        x = -x;
    } else {
        section = m_sections.Get(0);
    }

    ResultOut out(buf, kResultChars - 1);
    if (section) expandSection(out, section, x, value);
    return out.finish();
}

int CRQcVAL::AtoI(const char16_t* text, int defaultUnit) { return lengthFromText(text, defaultUnit); }

int CRQcVAL::AtoI(const char* text, int defaultUnit) { return lengthFromText(text, defaultUnit); }

int CRQcVAL::ItoA(int value, char16_t* dst, std::size_t cap, int unit) {
    if (!dst) return -1;
    char16_t text[kItoAChars];
    if (lengthText(value, text, kItoAChars, unit) != 0 || qvr::u16len(text) >= cap) {
        if (cap > 0) dst[0] = 0;
        return -1;
    }
    qvr::u16cpy(dst, text);
    return 0;
}

int CRQcVAL::ItoA(int value, char* dst, std::size_t cap, int unit) {
    if (!dst) return -1;
    char16_t text[kItoAChars];
    if (lengthText(value, text, kItoAChars, unit) != 0 || qvr::u16len(text) >= cap) {
        if (cap > 0) dst[0] = 0;
        return -1;
    }
    // The text is ASCII, the same in every code page.
    std::size_t i = 0;
    for (; text[i]; ++i) dst[i] = static_cast<char>(text[i]);
    dst[i] = 0;
    return 0;
}
