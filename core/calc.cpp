#include "core/calc.h"

#include <atomic>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "core/string_functions.h"
#include "platform/text/u16string.h"

static_assert(RQCCALC_EMPTY == RQC_EMPTY_VALUE, "one no-value number for the whole engine");

namespace {

// First size of a work text, grown by doubling.
constexpr std::size_t kFirstTextCapacity = 4096;

inline char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Blank, CR and LF, passed over between tokens.
inline bool isTokenBlank(char16_t c) {
    constexpr std::uint64_t kBlanks = std::uint64_t{1} << u' ' | std::uint64_t{1} << u'\r' | std::uint64_t{1} << u'\n';
    return c <= u' ' && ((kBlanks >> c) & 1) != 0;
}

// The words are recognised by their letters alone, wherever they begin.
// The checks stop at the first mismatch, so they never read past a NUL.
inline bool startsOr(const char16_t* p) { return lowerAscii(p[0]) == u'o' && lowerAscii(p[1]) == u'r'; }
inline bool startsAnd(const char16_t* p) {
    return lowerAscii(p[0]) == u'a' && lowerAscii(p[1]) == u'n' && lowerAscii(p[2]) == u'd';
}
// Case-blind prefix match of an upper-case ASCII word.
inline bool startsWord(const char16_t* p, const char16_t* word) {
    for (; *word; ++p, ++word)
        if (lowerAscii(*p) != lowerAscii(*word)) return false;
    return true;
}

inline bool endsBareOperand(char16_t c) {
    switch (c) {
    case u'(': case u')': case u'+': case u'-': case u'*': case u'/': case u'%':
    case u'!': case u'=': case u'<': case u'>': case u'&': case u'|':
        return true;
    default:
        return false;
    }
}

// The operators of one character that need no look at the characters
// around them, by character.
struct SingleOperators {
    unsigned char code[128] = {};
    constexpr SingleOperators() {
        code[u'&'] = RQCCALC_OP_AND;
        code[u'('] = RQCCALC_OP_OPEN;
        code[u')'] = RQCCALC_OP_CLOSE;
        code[u'|'] = RQCCALC_OP_OR;
        code[u'='] = RQCCALC_OP_EQ;
        code[u'*'] = RQCCALC_OP_MUL;
        code[u'/'] = RQCCALC_OP_DIV;
        code[u'%'] = RQCCALC_OP_MOD;
    }
};
constexpr SingleOperators kSingleOperators;

inline bool isComparison(int op) { return op >= RQCCALC_OP_EQ && op <= RQCCALC_OP_GE; }
inline bool isEmptySlot(const _RQCCALC_VALUE_& v) { return v.type == RQCCALC_TYPE_NONE && v.child < 0; }

inline _RQCCALC_VALUE_ childSlot(int child) {
    _RQCCALC_VALUE_ v;
    v.type = RQCCALC_TYPE_NONE;
    v.value.d = 0.0;
    v.child = child;
    return v;
}
inline _RQCCALC_VALUE_ emptySlot() { return childSlot(-1); }
// Slots are written field by field, never as whole structures, so that
// later field loads are served straight from the stores before them.
inline void copySlot(_RQCCALC_VALUE_& to, const _RQCCALC_VALUE_& from) {
    to.type = from.type;
    to.value = from.value;
    to.child = from.child;
}
inline void setChild(_RQCCALC_VALUE_& to, int child) {
    to.type = RQCCALC_TYPE_NONE;
    to.value.d = 0.0;
    to.child = child;
}
inline void setNumber(_RQCCALC_VALUE_& to, double d) {
    to.type = RQCCALC_TYPE_NUMBER;
    to.value.d = d;
    to.child = -1;
}
inline _RQCCALC_VALUE_ numberValue(double d) {
    _RQCCALC_VALUE_ v;
    v.type = RQCCALC_TYPE_NUMBER;
    v.value.d = d;
    v.child = -1;
    return v;
}
// A string index or a boolean in the first 4 bytes, the others 0.
static_assert(std::endian::native == std::endian::little, "value slots hold their index in the low bytes");
inline _RQCCALC_VALUE_ indexValue(int type, int n) {
    _RQCCALC_VALUE_ v;
    v.type = type;
    std::uint64_t bits = static_cast<std::uint32_t>(n);
    std::memcpy(&v.value, &bits, sizeof bits);
    v.child = -1;
    return v;
}

// Output of the operand reader: a growing work text, a caller's buffer of
// fixed capacity, or nothing (scan only).
template <class Put>
struct Sink {
    Put put;
    bool failed = false;
    void Push(char16_t c) { if (!failed && !put(c)) failed = true; }
};

// Reads one operand (see GetValue). Trailing blanks of a bare word are held
// back and written only when more text follows, so they are never stored.
template <class S>
const char16_t* readOperand(const char16_t* p, S& out) {
    while (*p == u' ') ++p;
    if (*p == u'"') {
        for (++p;; ++p) {
            char16_t c = *p;
            if (c == 0) return nullptr;
            if (c == u'"') {
                if (p[1] != u'"') return p + 1;
                ++p;
            }
            out.Push(c);
        }
    }
    std::size_t blanks = 0;
    for (;; ++p) {
        char16_t c = *p;
        if (c == 0 || endsBareOperand(c) || startsOr(p) || startsAnd(p)) return p;
        if (c == u' ') {
            ++blanks;
            continue;
        }
        for (; blanks; --blanks) out.Push(u' ');
        if (c == u'"' && p[1] == u'"') ++p;
        out.Push(c);
    }
}

// A number at the start of s as the C library's wcstod reads decimal text
// in the C locale (leading white space, sign, digits with an optional
// fraction, an optional exponent), but never "inf", "nan" or hexadecimal.
// Returns the characters read (0: no number). Beyond the double range the
// value is +-HUGE_VAL, below it a signed 0, as wcstod gives them.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

__attribute__((noinline)) std::size_t readNumberFull(const char16_t* s, double* out);

// Plain numbers, the common case, directly: up to 15 digits with an
// optional fraction and no exponent, rounded as the full reading rounds
// them (see the exact fast path there); anything else the full way.
inline std::size_t readNumber(const char16_t* s, double* out) {
    if (isDigit(s[0])) {
        std::int64_t mantissa = s[0] - u'0';
        const char16_t* q = s + 1;
        while (isDigit(*q) && q - s < 15) mantissa = mantissa * 10 + (*q++ - u'0');
        std::ptrdiff_t fraction = 0;
        if (*q == u'.') {
            const char16_t* f = q + 1;
            while (isDigit(*f) && f - s - 1 < 15) mantissa = mantissa * 10 + (*f++ - u'0');
            fraction = f - q - 1;
            q = f;
        }
        const char16_t next = *q;
        if (!isDigit(next) && next != u'e' && next != u'E') {
            const double v = static_cast<double>(mantissa);
            *out = fraction == 0 ? v : v / kPow10[fraction];
            return static_cast<std::size_t>(q - s);
        }
    }
    return readNumberFull(s, out);
}

std::size_t readNumberFull(const char16_t* s, double* out) {
    const char16_t* p = s;
    while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') {
        negative = *p == u'-';
        ++p;
    }
    // The digits are gathered into a mantissa on the way, for the fast
    // path below; it is exact while there are at most 15 of them.
    std::int64_t mantissa = 0;
    const char16_t* digits = p;
    const char16_t* intBegin = p;
    for (; isDigit(*p); ++p)
        if (p - intBegin < 16) mantissa = mantissa * 10 + (*p - u'0');
    const char16_t* intEnd = p;
    const char16_t* fracBegin = p;
    const char16_t* fracEnd = p;
    if (*p == u'.') {
        fracBegin = ++p;
        for (; isDigit(*p); ++p)
            if ((intEnd - intBegin) + (p - fracBegin) < 16) mantissa = mantissa * 10 + (*p - u'0');
        fracEnd = p;
    }
    if (intEnd == intBegin && fracEnd == fracBegin) return 0;
    long long exponent = 0;
    if (*p == u'e' || *p == u'E') {
        const char16_t* q = p + 1;
        bool expNegative = false;
        if (*q == u'+' || *q == u'-') expNegative = *q++ == u'-';
        if (isDigit(*q)) {
            for (; isDigit(*q); ++q)
                if (exponent < 100000000) exponent = exponent * 10 + (*q - u'0');
            if (expNegative) exponent = -exponent;
            p = q;
        }
    }

    // Exact fast path: up to 15 digits and a power of ten up to 1e22 are
    // both exact doubles, so one multiplication or division rounds
    // correctly, just as the full conversion does.
    if ((intEnd - intBegin) + (fracEnd - fracBegin) <= 15) {
        long long scale = exponent - (fracEnd - fracBegin);
        if (scale >= -22 && scale <= 22) {
            double v = static_cast<double>(mantissa);
            v = scale >= 0 ? v * kPow10[scale] : v / kPow10[-scale];
            *out = negative ? -v : v;
            return static_cast<std::size_t>(p - s);
        }
    }

    std::size_t n = static_cast<std::size_t>(p - digits);
    char small[128];
    char* buf = n <= sizeof small ? small : static_cast<char*>(std::malloc(n));
    if (!buf) return 0;
    for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(digits[i]);
    double v = 0;
    auto [ptr, ec] = std::from_chars(buf, buf + n, v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Decimal exponent of the first significant digit decides between
        // overflow and underflow (all-zero digits never get here).
        long long magnitude = 0;
        const char16_t* d = intBegin;
        while (d < intEnd && *d == u'0') ++d;
        if (d < intEnd) {
            magnitude = (intEnd - d) - 1;
        } else {
            d = fracBegin;
            while (d < fracEnd && *d == u'0') ++d;
            magnitude = -((d - fracBegin) + 1);
        }
        v = magnitude + exponent >= 0 ? HUGE_VAL : 0.0;
    } else if (ec != std::errc() || ptr != buf + n) {
        v = 0;  // cannot happen for the scanned form; read as 0
    }
    if (buf != small) std::free(buf);
    *out = negative ? -v : v;
    return static_cast<std::size_t>(p - s);
}

// Whole number as "%.f" rounds it: to nearest, ties to even.
double roundHalfEven(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return x;  // 2^52: already whole (or NaN)
    double f = std::floor(x);
    double diff = x - f;  // exact
    if (diff > 0.5) return f + 1;
    if (diff < 0.5) return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Remainder of two numbers rounded to whole numbers, computed in 64 bits;
// -1 when a rounded operand lies outside the 64-bit range.
int wholeRemainder(double a, double b, double* out) {
    double x = roundHalfEven(a), y = roundHalfEven(b);
    if (y == 0) {
        *out = RQCCALC_EMPTY;
        return 0;
    }
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!(x >= -kLimit && x < kLimit) || !(y >= -kLimit && y < kLimit)) return RQCCALC_ERR_GENERAL;
    std::int64_t i = static_cast<std::int64_t>(x), j = static_cast<std::int64_t>(y);
    *out = j == -1 ? 0.0 : static_cast<double>(i % j);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- Text

CRQcCALC::Text::~Text() { std::free(m_data); }

bool CRQcCALC::Text::Reserve(std::size_t n) {
    if (n < m_capacity) return true;
    std::size_t capacity = m_capacity ? m_capacity : kFirstTextCapacity;
    while (capacity <= n) {
        if (capacity > SIZE_MAX / 2 / sizeof(char16_t)) return false;
        capacity *= 2;
    }
    auto* data = static_cast<char16_t*>(std::realloc(m_data, capacity * sizeof(char16_t)));
    if (!data) return false;
    if (!m_data) data[0] = 0;
    m_data = data;
    m_capacity = capacity;
    return true;
}

bool CRQcCALC::Text::Push(char16_t c) {
    if (m_length + 1 >= m_capacity && !Reserve(m_length + 1)) return false;
    m_data[m_length++] = c;
    m_data[m_length] = 0;
    return true;
}

bool CRQcCALC::Text::Append(const char16_t* s, std::size_t n) {
    if (n > SIZE_MAX / 2 - m_length) return false;
    if (m_length + n >= m_capacity && !Reserve(m_length + n)) return false;
    if (n) std::memcpy(m_data + m_length, s, n * sizeof(char16_t));
    m_length += n;
    if (m_data) m_data[m_length] = 0;
    return true;
}

bool CRQcCALC::Text::Assign(const Text& other) {
    Clear();
    return Append(other.Str(), other.Length());
}

// ---------------------------------------------------------------- TokenList

CRQcCALC::TokenList::~TokenList() { std::free(m_data); }

bool CRQcCALC::TokenList::Grow() {
    if (m_capacity > INT_MAX / 2) return false;
    int capacity = m_capacity ? m_capacity * 2 : 32;
    auto* data = static_cast<Token*>(std::realloc(m_data, static_cast<std::size_t>(capacity) * sizeof(Token)));
    if (!data) return false;
    m_data = data;
    m_capacity = capacity;
    return true;
}

bool CRQcCALC::TokenList::Assign(const TokenList& other) {
    Clear();
    for (int i = 0; i < other.m_count; ++i)
        if (!Push(other.m_data[i])) return false;
    return true;
}

// ---------------------------------------------------------------- Prepared

CRQcCALC::Prepared::Prepared() = default;

CRQcCALC::Prepared::~Prepared() { Clear(); }

void CRQcCALC::Prepared::Clear() {
    for (int i = 0; i < m_itemCount; ++i) delete m_items[i];
    std::free(m_items);
    m_items = nullptr;
    m_itemCount = 0;
    std::free(m_memos);
    m_memos = nullptr;
    m_texts.Init(0);
    m_tokens.Clear();
    m_text.Clear();
    m_null = true;
    m_flag = 0;
    m_stop = 0;
}

const char16_t* CRQcCALC::Prepared::GetText() const { return m_null ? nullptr : m_text.Str(); }

// ---------------------------------------------------------------- life cycle

CRQcCALC::CRQcCALC() { SetElementSize(static_cast<int>(sizeof(_RQCCALC_INFO_))); }

CRQcCALC::CRQcCALC(const CRQcCALC& other) : CRQcVAR() {
    SetElementSize(static_cast<int>(sizeof(_RQCCALC_INFO_)));
    CopyFrom(other);
}

CRQcCALC& CRQcCALC::operator=(const CRQcCALC& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

CRQcCALC::~CRQcCALC() = default;

int CRQcCALC::CopyFrom(const CRQcCALC& other) {
    int r = 0;
    if (CRQcVAR::Assign(other) != 0) r = -1;
    m_stringAnalyze = other.m_stringAnalyze;
    if (m_strings.Assign(other.m_strings) != 0) r = -1;
    if (!m_tokens.Assign(other.m_tokens)) r = -1;
    if (m_tokenTexts.Assign(other.m_tokenTexts) != 0) r = -1;
    if (!m_scratch.Assign(other.m_scratch)) r = -1;
    return r;
}

// ---------------------------------------------------------------- hooks

int CRQcCALC::OnAnalysisValue(int node, const char16_t* text) { return SetValue(node, text); }

int CRQcCALC::OnAnalysisValueEx(int, const CRQcSTR*) { return RQCCALC_ERR_GENERAL; }

int CRQcCALC::OnCheckType(int) { return 0; }

// ---------------------------------------------------------------- nodes and values

// A new node at the end: no parent, no operator, empty operands.
inline int CRQcCALC::NewNode() {
    auto* info = static_cast<_RQCCALC_INFO_*>(Add());
    if (!info) return -1;
    // The new element is zeroed: operator 0, both types 0.
    int index = GetCount() - 1;
    info->index = index;
    info->parent = -1;
    info->left.child = -1;
    info->right.child = -1;
    return index;
}

int CRQcCALC::AddInfo() { return NewNode(); }

int CRQcCALC::PlaceValue(int node, const _RQCCALC_VALUE_& v) {
    if (node < 0 && (node = NewNode()) < 0) return RQCCALC_ERR_GENERAL;
    _RQCCALC_INFO_* info = GetInfo(node);
    if (!info || !isEmptySlot(info->right)) return RQCCALC_ERR_GENERAL;
    if (info->op != 0) {
        copySlot(info->right, v);
    } else {
        if (!isEmptySlot(info->left)) return RQCCALC_ERR_GENERAL;
        copySlot(info->left, v);
    }
    return node;
}

inline int CRQcCALC::PlaceNumber(int node, double value) {
    if (node < 0 && (node = NewNode()) < 0) return RQCCALC_ERR_GENERAL;
    _RQCCALC_INFO_* info = GetInfo(node);
    if (!info || !isEmptySlot(info->right)) return RQCCALC_ERR_GENERAL;
    if (info->op != 0) {
        setNumber(info->right, value);
    } else {
        if (!isEmptySlot(info->left)) return RQCCALC_ERR_GENERAL;
        setNumber(info->left, value);
    }
    return node;
}

int CRQcCALC::SetValue(int node, double value) { return PlaceNumber(node, value); }

int CRQcCALC::SetValue(int node, const char16_t* text) {
    // Check the slot before the text goes into the pool.
    if (node >= 0) {
        const _RQCCALC_INFO_* info = GetInfo(node);
        if (!info || !isEmptySlot(info->right) || (info->op == 0 && !isEmptySlot(info->left)))
            return RQCCALC_ERR_GENERAL;
    }
    if ((text ? m_strings.AddCounted(text, qvr::u16len(text)) : m_strings.Add(nullptr)) != 0) return RQCCALC_ERR_GENERAL;
    int index = m_strings.GetCount() - 1;
    if (text && !m_strings.Get(index)) return RQCCALC_ERR_GENERAL;
    return PlaceValue(node, indexValue(RQCCALC_TYPE_STRING, index));
}

const char16_t* CRQcCALC::PoolText(const _RQCCALC_VALUE_& v) const {
    const char16_t* s = m_strings.Get(v.value.n);
    return s ? s : u"";
}

// ---------------------------------------------------------------- operand readers

const char16_t* CRQcCALC::GetValue(const char16_t* text, char16_t* out, std::size_t outMax) const {
    if (!text) return nullptr;
    std::size_t length = 0;
    auto put = [&](char16_t c) {
        if (!out) return true;
        if (length + 1 >= outMax) return false;
        out[length++] = c;
        return true;
    };
    Sink<decltype(put)> sink{put};
    const char16_t* end = readOperand(text, sink);
    if (!end || sink.failed) return nullptr;
    if (out) {
        if (outMax == 0) return nullptr;
        out[length] = 0;
    }
    return end;
}

namespace {

// The end of a reference, as SplitReference finds it, without storing
// anything: behind "]", or null when SplitReference would refuse it.
const char16_t* scanReference(const char16_t* p) {
    ++p;  // "["
    for (;;) {
        while (*p == u' ') ++p;
        if (*p == u'"') {
            for (++p;; ++p) {
                if (*p == 0) return nullptr;
                if (*p == u'"') {
                    if (p[1] != u'"') break;
                    ++p;
                }
            }
            ++p;
            while (*p == u' ') ++p;
            if (*p != u':' && *p != u']') return nullptr;
        } else {
            while (*p != u':' && *p != u']') {
                if (*p == 0) return nullptr;
                ++p;
            }
        }
        if (*p++ == u']') return p;
    }
}

}  // namespace

// Splits a reference; with items null it only finds its end. 0, -11 for a
// malformed reference, -1 when memory fails.
int CRQcCALC::SplitReference(const char16_t* text, CRQcSTR* items, const char16_t** end) {
    if (!text || *text != u'[') return RQCCALC_ERR_REFERENCE;
    const char16_t* p = text + 1;
    while (*p == u' ') ++p;
    if (*p == u']') {  // empty brackets: no items
        *end = p + 1;
        return 0;
    }
    Text* item = items ? &m_itemText : nullptr;
    bool ok = true;
    auto put = [&](char16_t c) {
        if (item) ok = item->Push(c) && ok;
    };
    for (;;) {
        while (*p == u' ') ++p;
        if (items) {
            // The common item, without blanks or quotes, straight from the text.
            const char16_t* q = p;
            while (*q != u':' && *q != u']' && *q != u' ' && *q != u'"' && *q != 0) ++q;
            if (*q == u':' || *q == u']') {
                if (items->AddCounted(p, static_cast<std::size_t>(q - p)) != 0) return RQCCALC_ERR_GENERAL;
                p = q;
                if (*p++ == u']') {
                    *end = p;
                    return 0;
                }
                continue;
            }
        }
        if (item) item->Clear();
        if (*p == u'"') {
            for (++p;; ++p) {
                char16_t c = *p;
                if (c == 0) return RQCCALC_ERR_REFERENCE;
                if (c == u'"') {
                    if (p[1] != u'"') break;
                    ++p;
                }
                put(c);
            }
            ++p;
            while (*p == u' ') ++p;
            if (*p != u':' && *p != u']') return RQCCALC_ERR_REFERENCE;
        } else {
            std::size_t blanks = 0;
            for (;; ++p) {
                char16_t c = *p;
                if (c == 0) return RQCCALC_ERR_REFERENCE;
                if (c == u':' || c == u']') break;
                if (c == u' ') {
                    ++blanks;
                    continue;
                }
                for (; blanks; --blanks) put(u' ');
                if (c == u'"' && p[1] == u'"') ++p;
                put(c);
            }
        }
        if (!ok) return RQCCALC_ERR_GENERAL;
        if (item && items->AddCounted(item->Str(), item->Length()) != 0) return RQCCALC_ERR_GENERAL;
        if (*p++ == u']') {
            *end = p;
            return 0;
        }
    }
}

const char16_t* CRQcCALC::GetValueEx(const char16_t* text, CRQcSTR* items) {
    const char16_t* end = nullptr;
    return SplitReference(text, items, &end) == 0 ? end : nullptr;
}

// ---------------------------------------------------------------- tokenizer

// Appends the tokens of text from the position from on (where an operand
// is expected or not) to tokens; with checkTypes every operator token is
// shown to OnCheckType. 0, or the first failure.
int CRQcCALC::Tokenize(const char16_t* text, const char16_t* from, bool operandExpected, TokenList& tokens,
                       bool checkTypes) {
    if (!text) return 0;
    const char16_t* p = from;
    for (;;) {
        char16_t c = *p;
        while (isTokenBlank(c)) c = *++p;
        if (c == 0) return 0;

        double number = 0;
        std::size_t numberLength = 0;
        if (isDigit(c) && m_stringAnalyze == 0 && (numberLength = readNumber(p, &number)) > 0) {
            // A number, the most common operand.
            Token* t = tokens.Add();
            if (!t) return RQCCALC_ERR_GENERAL;
            t->kind = 0;
            t->form = kFormNumber;
            t->start = static_cast<std::size_t>(p - text);
            t->length = numberLength;
            t->number = number;
            t->extra = -1;
            p += numberLength;
            operandExpected = false;
            continue;
        }

        // The first character decides: the operators (tried in a fixed
        // order, but no two begin alike; the plain one-character ones from
        // a table), then the operands (the constants, a reference, a quoted
        // string, a number or a bare word).
        int op = c < 128 ? kSingleOperators.code[c] : 0;
        std::size_t length = 1;
        int form = kFormNone;
        const char16_t* end = nullptr;
        if (op == 0) switch (c) {
        case u'a': case u'A':
            if (startsAnd(p)) op = RQCCALC_OP_AND, length = 3;
            break;
        case u'o': case u'O':
            if (startsOr(p)) op = RQCCALC_OP_OR, length = 2;
            break;
        case u'!':
            if (p[1] == u'=') op = RQCCALC_OP_NE, length = 2;
            break;
        case u'>':
            if (p[1] == u'=') op = RQCCALC_OP_GE, length = 2;
            else op = RQCCALC_OP_GT;
            break;
        case u'<':
            if (p[1] == u'=') op = RQCCALC_OP_LE, length = 2;
            else op = RQCCALC_OP_LT;
            break;
        case u'+':
            if (!operandExpected) op = RQCCALC_OP_ADD;
            break;
        case u'-':
            if (!operandExpected) op = RQCCALC_OP_SUB;
            break;
        case u't': case u'T':
            if (startsWord(p, u"TRUE")) form = kFormTrue, end = p + 4;
            break;
        case u'f': case u'F':
            if (startsWord(p, u"FALSE")) form = kFormFalse, end = p + 5;
            break;
        case u'e': case u'E':
            if (startsWord(p, u"EMPTY")) form = kFormEmpty, end = p + 5;
            break;
        case u'[':
            form = kFormReference;
            end = scanReference(p);
            if (!end) return RQCCALC_ERR_REFERENCE;
            break;
        case u'"': {
            form = kFormQuoted;
            Sink<bool (*)(char16_t)> scan{[](char16_t) { return true; }};
            end = readOperand(p, scan);
            if (!end) return RQCCALC_ERR_OPERAND;
            break;
        }
        default:
            break;
        }

        if (op != 0) {
            Token* t = tokens.Add();
            if (!t) return RQCCALC_ERR_GENERAL;
            t->kind = op;
            t->form = kFormNone;
            t->start = static_cast<std::size_t>(p - text);
            t->length = length;
            t->number = 0;
            t->extra = -1;
            p += length;
            operandExpected = op != RQCCALC_OP_CLOSE;
            if (checkTypes) {
                int r = OnCheckType(op);
                if (r < 0) return r;
            }
            continue;
        }

        if (form == kFormNone) {
            // A number (unless every operand is a string), else a bare word.
            std::size_t n = m_stringAnalyze == 0 ? readNumber(p, &number) : 0;
            if (n > 0) {
                form = kFormNumber, end = p + n;
            } else {
                form = kFormWord;
                std::size_t stored = 0;
                auto count = [&stored](char16_t) { return ++stored, true; };
                Sink<decltype(count)> scan{count};
                end = readOperand(p, scan);
                if (!end || stored == 0) return RQCCALC_ERR_OPERAND;
            }
        }
        Token* t = tokens.Add();
        if (!t) return RQCCALC_ERR_GENERAL;
        t->kind = 0;
        t->form = form;
        t->start = static_cast<std::size_t>(p - text);
        t->length = static_cast<std::size_t>(end - p);
        t->number = number;
        t->extra = -1;
        p = end;
        operandExpected = false;
    }
}

// The text of a bare word token: the word unquoted, trailing blanks cut.
int CRQcCALC::WordText(const Token& t, Text* out) {
    out->Clear();
    auto put = [out](char16_t ch) { return out->Push(ch); };
    Sink<decltype(put)> sink{put};
    readOperand(m_text + t.start, sink);
    return sink.failed ? RQCCALC_ERR_GENERAL : 0;
}

// Token texts as GetElements gives them: operators as written, the
// constants as "True", "False" and "Empty", numbers, quoted strings and
// references as written, bare words unquoted.
int CRQcCALC::MakeTokenTexts() {
    m_tokenTexts.Init(0);
    for (int i = 0; i < m_tokens.Count(); ++i) {
        const Token& t = m_tokens[i];
        const char16_t* text = nullptr;
        switch (t.form) {
        case kFormTrue: text = u"True"; break;
        case kFormFalse: text = u"False"; break;
        case kFormEmpty: text = u"Empty"; break;
        case kFormWord:
            if (WordText(t, &m_tokenText) != 0) return RQCCALC_ERR_GENERAL;
            text = m_tokenText.Str();
            break;
        default:
            m_tokenText.Clear();
            if (!m_tokenText.Append(m_text + t.start, t.length)) return RQCCALC_ERR_GENERAL;
            text = m_tokenText.Str();
            break;
        }
        if (m_tokenTexts.Add(text) != 0) return RQCCALC_ERR_GENERAL;
    }
    return 0;
}

// ---------------------------------------------------------------- tree builder

// n takes m's right operand as its left one and becomes m's right child.
inline int CRQcCALC::StealRight(int m, int n) {
    _RQCCALC_INFO_* mi = GetInfo(m);
    _RQCCALC_INFO_* ni = GetInfo(n);
    if (!mi || !ni || isEmptySlot(mi->right)) return RQCCALC_ERR_GENERAL;
    copySlot(ni->left, mi->right);
    if (ni->left.child >= 0) {
        _RQCCALC_INFO_* moved = GetInfo(ni->left.child);
        if (!moved) return RQCCALC_ERR_GENERAL;
        moved->parent = n;
    }
    setChild(mi->right, n);
    ni->parent = m;
    return n;
}

// m becomes n's left child, and n takes m's place under m's parent.
inline int CRQcCALC::PutAbove(int m, int n) {
    _RQCCALC_INFO_* mi = GetInfo(m);
    _RQCCALC_INFO_* ni = GetInfo(n);
    if (!mi || !ni || isEmptySlot(mi->right)) return RQCCALC_ERR_GENERAL;
    int parent = mi->parent;
    if (parent >= 0) {
        _RQCCALC_INFO_* pi = GetInfo(parent);
        if (!pi) return RQCCALC_ERR_GENERAL;
        if (pi->right.child == m) setChild(pi->right, n);
        else if (pi->left.child == m) setChild(pi->left, n);
        else return RQCCALC_ERR_GENERAL;
    }
    setChild(ni->left, m);
    ni->parent = parent;
    mi->parent = n;
    return n;
}

// The new node n with the arithmetic operator op at the current node q
// (whose operator is qop): n steals q's right operand or goes above q or
// above the chain of additions q ends.
inline int CRQcCALC::PlaceArithmetic(int q, int qop, int n, int op, int limit) {
    const bool multiplicative = op == RQCCALC_OP_MUL || op == RQCCALC_OP_DIV || op == RQCCALC_OP_MOD;
    if (multiplicative && (qop == RQCCALC_OP_ADD || qop == RQCCALC_OP_SUB)) return StealRight(q, n);
    if (qop == RQCCALC_OP_OPEN || (qop >= RQCCALC_OP_AND && qop <= RQCCALC_OP_GE)) return StealRight(q, n);
    if (isEmptySlot(GetInfo(q)->right)) return RQCCALC_ERR_GENERAL;
    int m = q;
    if (!multiplicative) {
        for (int steps = 0;; ++steps) {
            const _RQCCALC_INFO_* mi = GetInfo(m);
            if (!mi || steps > limit) return RQCCALC_ERR_GENERAL;
            const _RQCCALC_INFO_* pi = GetInfo(mi->parent);
            if (!pi || (pi->op != RQCCALC_OP_ADD && pi->op != RQCCALC_OP_SUB)) break;
            m = mi->parent;
        }
    }
    return PutAbove(m, n);
}

int CRQcCALC::SetCalc(int c, int op) {
    if (c < 0 && (c = NewNode()) < 0) return RQCCALC_ERR_GENERAL;
    _RQCCALC_INFO_* ci = GetInfo(c);
    if (!ci) return RQCCALC_ERR_GENERAL;
    // Walks up the parents are bounded by the node count, so that a tree
    // damaged by a hook cannot loop.
    const int limit = GetCount();

    if (op == RQCCALC_OP_CLOSE) {
        if (ci->parent < 0 && ci->op != RQCCALC_OP_OPEN) return RQCCALC_ERR_PAREN;
        int m = c;
        for (int steps = 0; m >= 0; ++steps) {
            const _RQCCALC_INFO_* mi = GetInfo(m);
            if (!mi || steps > limit) return RQCCALC_ERR_GENERAL;
            if (mi->op == RQCCALC_OP_OPEN) break;
            m = mi->parent;
        }
        if (m < 0) return RQCCALC_ERR_GENERAL;
        _RQCCALC_INFO_* mi = GetInfo(m);
        mi->op = RQCCALC_OP_CLOSE;
        return mi->parent >= 0 ? mi->parent : m;
    }

    if (ci->op == 0) {
        ci->op = op;
        return c;
    }

    int n = NewNode();
    if (n < 0) return RQCCALC_ERR_GENERAL;
    GetInfo(n)->op = op;
    const int q = c;
    const int qop = GetInfo(q)->op;  // node pointers are fetched again after AddInfo

    switch (op) {
    case RQCCALC_OP_OPEN: {
        _RQCCALC_INFO_* qi = GetInfo(q);
        if (!isEmptySlot(qi->right)) return RQCCALC_ERR_GENERAL;
        setChild(qi->right, n);
        GetInfo(n)->parent = q;
        return n;
    }
    case RQCCALC_OP_AND:
    case RQCCALC_OP_OR: {
        int m = q;
        for (int steps = 0;; ++steps) {
            const _RQCCALC_INFO_* mi = GetInfo(m);
            if (!mi || steps > limit) return RQCCALC_ERR_GENERAL;
            if (mi->op == RQCCALC_OP_OPEN) return StealRight(m, n);
            if (mi->parent < 0) return PutAbove(m, n);
            m = mi->parent;
        }
    }
    case RQCCALC_OP_EQ: case RQCCALC_OP_NE: case RQCCALC_OP_LT:
    case RQCCALC_OP_LE: case RQCCALC_OP_GT: case RQCCALC_OP_GE: {
        int m = q;
        for (int steps = 0;; ++steps) {
            const _RQCCALC_INFO_* mi = GetInfo(m);
            if (!mi || steps > limit) return RQCCALC_ERR_GENERAL;
            int mop = mi->op;
            if (mop == RQCCALC_OP_OPEN || mop == RQCCALC_OP_AND || mop == RQCCALC_OP_OR) return StealRight(m, n);
            if (isComparison(mop)) return RQCCALC_ERR_GENERAL;  // comparisons do not chain
            if (mi->parent < 0) return PutAbove(m, n);
            m = mi->parent;
        }
    }
    default:
        break;
    }

    return PlaceArithmetic(q, qop, n, op, limit);
}

// An arithmetic operator into the tree (SetCalc, written out for the
// builder's loop).
inline int CRQcCALC::SetArithmetic(int c, int op) {
    if (c < 0 && (c = NewNode()) < 0) return RQCCALC_ERR_GENERAL;
    _RQCCALC_INFO_* ci = GetInfo(c);
    if (!ci) return RQCCALC_ERR_GENERAL;
    if (ci->op == 0) {
        ci->op = op;
        return c;
    }
    const int limit = GetCount();
    int n = NewNode();
    if (n < 0) return RQCCALC_ERR_GENERAL;
    GetInfo(n)->op = op;
    return PlaceArithmetic(c, GetInfo(c)->op, n, op, limit);  // node pointers are fetched again after NewNode
}

// Builds the tree from the tokens. With a prepared expression the operands
// come as it has read them (a token whose extra is -1 is read from the
// text all the same), and the hooks see the operand's memo.
int CRQcCALC::AnalysisExpression(const TokenList& tokens, const Prepared* prepared) {
    struct MemoScope {  // the memo of one hook call
        Memo*& slot;
        MemoScope(Memo*& s, Memo* m) : slot(s) { slot = m; }
        ~MemoScope() { slot = nullptr; }
    };
    int c = -1;
    const int count = tokens.Count();
    for (int i = 0; i < count; ++i) {
        const Token& t = tokens[i];
        const int x = prepared ? t.extra : -1;
        Memo* memo = x >= 0 ? &prepared->m_memos[i] : nullptr;
        int r;
        switch (t.kind != 0 ? kFormNone : t.form) {
        case kFormNone:
            r = t.kind >= RQCCALC_OP_ADD ? SetArithmetic(c, t.kind) : SetCalc(c, t.kind);
            break;
        case kFormNumber:
            if (m_stringAnalyze != 1) {
                r = PlaceNumber(c, t.number);
                break;
            }
            // string analysis switched on by a hook meanwhile: the text
            // the number was read from is an operand like any other
            m_tokenText.Clear();
            if (!m_tokenText.Append(m_text + t.start, t.length)) return RQCCALC_ERR_GENERAL;
            r = AnalysisString(c, m_tokenText.Str());
            break;
        case kFormReference: {
            if (x >= 0) {
                MemoScope scope(m_memo, memo);
                r = OnAnalysisValueEx(c, prepared->m_items[x]);
                break;
            }
            m_items.Init(0);
            const char16_t* end = nullptr;
            r = SplitReference(m_text + t.start, &m_items, &end);
            if (r == 0) r = OnAnalysisValueEx(c, &m_items);
            break;
        }
        case kFormTrue:
            r = PlaceNumber(c, 1.0);
            break;
        case kFormFalse:
            r = PlaceNumber(c, 0.0);
            break;
        case kFormEmpty:
            r = PlaceNumber(c, RQCCALC_EMPTY);
            break;
        case kFormQuoted:
            if (x >= 0) {
                MemoScope scope(m_memo, memo);
                r = OnAnalysisValue(c, prepared->m_texts.Get(x));
                break;
            }
            r = AnalysisString(c, m_text + t.start);
            break;
        default: {  // bare word, as the tokenizer read it
            const char16_t* text;
            if (x >= 0) {
                text = prepared->m_texts.Get(x);
            } else {
                if (WordText(t, &m_tokenText) != 0) return RQCCALC_ERR_GENERAL;
                text = m_tokenText.Str();
            }
            double value = 0;
            if (m_stringAnalyze == 1) {
                if (x >= 0) {
                    // the word as GetValue reads it, read when prepared
                    MemoScope scope(m_memo, memo);
                    r = OnAnalysisValue(c, prepared->m_texts.Get(x + 1));
                } else {
                    r = AnalysisString(c, text);
                }
            } else if (readNumber(text, &value) > 0) {
                r = PlaceNumber(c, value);
            } else {
                MemoScope scope(m_memo, memo);
                r = OnAnalysisValue(c, text);
            }
            break;
        }
        }
        if (r < 0) return r;
        c = r;
    }
    return 0;
}

// An operand handed to OnAnalysisValue after GetValue's reading (quotes
// removed, "" made ").
int CRQcCALC::AnalysisString(int c, const char16_t* text) {
    m_scratch.Clear();
    auto put = [this](char16_t ch) { return m_scratch.Push(ch); };
    Sink<decltype(put)> sink{put};
    const char16_t* end = readOperand(text, sink);
    if (sink.failed) return RQCCALC_ERR_GENERAL;
    if (!end) return RQCCALC_ERR_OPERAND;
    return OnAnalysisValue(c, m_scratch.Str());
}

// ---------------------------------------------------------------- evaluation

int CRQcCALC::Calc(const _RQCCALC_INFO_* node, _RQCCALC_VALUE_* out) {
    const _RQCCALC_VALUE_& l = node->left;
    const _RQCCALC_VALUE_& r = node->right;
    const int op = node->op;
    switch (op) {
    case 0:
        if (l.type == RQCCALC_TYPE_NONE) return RQCCALC_ERR_GENERAL;
        *out = l;
        return 0;
    case RQCCALC_OP_OPEN:
        return RQCCALC_ERR_PAREN;
    case RQCCALC_OP_CLOSE:
        if (r.type == RQCCALC_TYPE_NONE) return RQCCALC_ERR_GENERAL;
        *out = r;
        return 0;
    default:
        break;
    }
    if (op < RQCCALC_OP_AND || op > RQCCALC_OP_MOD) return RQCCALC_ERR_GENERAL;
    if (l.type != r.type) return RQCCALC_ERR_TYPE;
    const int type = l.type;

    if (op == RQCCALC_OP_AND || op == RQCCALC_OP_OR) {
        if (type != RQCCALC_TYPE_BOOL) return RQCCALC_ERR_LOGICAL;
        bool a = l.value.n != 0, b = r.value.n != 0;
        *out = indexValue(RQCCALC_TYPE_BOOL, (op == RQCCALC_OP_AND ? a && b : a || b) ? 1 : 0);
        return 0;
    }
    if (op == RQCCALC_OP_EQ || op == RQCCALC_OP_NE) {
        bool equal;
        if (type == RQCCALC_TYPE_NUMBER) equal = l.value.d == r.value.d;
        else if (type == RQCCALC_TYPE_STRING) equal = qvr::u16cmp(PoolText(l), PoolText(r)) == 0;
        else return RQCCALC_ERR_GENERAL;
        *out = indexValue(RQCCALC_TYPE_BOOL, (op == RQCCALC_OP_EQ) == equal ? 1 : 0);
        return 0;
    }
    if (isComparison(op)) {
        if (type != RQCCALC_TYPE_NUMBER) return RQCCALC_ERR_GENERAL;
        double a = l.value.d, b = r.value.d;
        bool holds = false;
        if (a != RQCCALC_EMPTY && b != RQCCALC_EMPTY) {
            switch (op) {
            case RQCCALC_OP_LT: holds = a < b; break;
            case RQCCALC_OP_LE: holds = a <= b; break;
            case RQCCALC_OP_GT: holds = a > b; break;
            default: holds = a >= b; break;
            }
        }
        *out = indexValue(RQCCALC_TYPE_BOOL, holds ? 1 : 0);
        return 0;
    }

    if (op == RQCCALC_OP_ADD && type == RQCCALC_TYPE_STRING) {
        const char16_t* a = PoolText(l);
        const char16_t* b = PoolText(r);
        m_scratch.Clear();
        if (!m_scratch.Append(a, qvr::u16len(a)) || !m_scratch.Append(b, qvr::u16len(b))) return RQCCALC_ERR_GENERAL;
        if (m_strings.Add(m_scratch.Str()) != 0) return RQCCALC_ERR_GENERAL;
        int index = m_strings.GetCount() - 1;
        if (!m_strings.Get(index)) return RQCCALC_ERR_GENERAL;
        *out = indexValue(RQCCALC_TYPE_STRING, index);
        return 0;
    }
    if (type != RQCCALC_TYPE_NUMBER) return RQCCALC_ERR_GENERAL;
    double a = l.value.d == RQCCALC_EMPTY ? 0.0 : l.value.d;
    double b = r.value.d == RQCCALC_EMPTY ? 0.0 : r.value.d;
    double v;
    switch (op) {
    case RQCCALC_OP_ADD: v = a + b; break;
    case RQCCALC_OP_SUB: v = a - b; break;
    case RQCCALC_OP_MUL: v = a * b; break;
    case RQCCALC_OP_DIV: v = b == 0 ? RQCCALC_EMPTY : a / b; break;
    default: {
        int e = wholeRemainder(a, b, &v);
        if (e != 0) return e;
        break;
    }
    }
    *out = numberValue(v);
    return 0;
}

// Applies the operator of a node whose operands are values and stores the
// result in *slot; the common cases inline.
inline int CRQcCALC::Apply(const _RQCCALC_INFO_* node, _RQCCALC_VALUE_* slot) {
    const int op = node->op;
    if (node->left.type == RQCCALC_TYPE_NUMBER && node->right.type == RQCCALC_TYPE_NUMBER) {
        if (op >= RQCCALC_OP_ADD && op <= RQCCALC_OP_DIV) {
            // Arithmetic on two numbers.
            double a = node->left.value.d == RQCCALC_EMPTY ? 0.0 : node->left.value.d;
            double b = node->right.value.d == RQCCALC_EMPTY ? 0.0 : node->right.value.d;
            double d;
            switch (op) {
            case RQCCALC_OP_ADD: d = a + b; break;
            case RQCCALC_OP_SUB: d = a - b; break;
            case RQCCALC_OP_MUL: d = a * b; break;
            default: d = b == 0 ? RQCCALC_EMPTY : a / b; break;
            }
            setNumber(*slot, d);
            return 0;
        }
        if (isComparison(op)) {
            const double a = node->left.value.d, b = node->right.value.d;
            bool holds;
            switch (op) {
            case RQCCALC_OP_EQ: holds = a == b; break;
            case RQCCALC_OP_NE: holds = a != b; break;
            default:
                // ordered comparisons with EMPTY are false
                if (a == RQCCALC_EMPTY || b == RQCCALC_EMPTY) holds = false;
                else if (op == RQCCALC_OP_LT) holds = a < b;
                else if (op == RQCCALC_OP_LE) holds = a <= b;
                else if (op == RQCCALC_OP_GT) holds = a > b;
                else holds = a >= b;
                break;
            }
            copySlot(*slot, indexValue(RQCCALC_TYPE_BOOL, holds ? 1 : 0));
            return 0;
        }
    }
    if (op == 0 || op == RQCCALC_OP_CLOSE) {
        // No operator: the left operand; a closed group: the right one.
        const _RQCCALC_VALUE_& v = op == 0 ? node->left : node->right;
        if (v.type == RQCCALC_TYPE_NONE) return RQCCALC_ERR_GENERAL;
        slot->type = v.type;
        slot->value = v.value;
        slot->child = -1;
        return 0;
    }
    _RQCCALC_VALUE_ v;
    int e = Calc(node, &v);
    if (e != 0) return e;
    v.child = -1;
    copySlot(*slot, v);
    return 0;
}

// Post-order walk over the parent links of the subtree at top, without
// recursion: a node's children are evaluated left first, each result
// replacing the child in its slot, then the node itself; the result then
// goes into the parent (for top: into *topSlot). A child must name its
// node as its parent; this also keeps a tree damaged by a hook from
// sending the walk round in circles. No hook runs here, so the nodes stay
// where they are in memory.
int CRQcCALC::CalcWalk(_RQCCALC_INFO_* nodes, int count, int top, _RQCCALC_VALUE_* topSlot) {
    int cur = top;
    for (;;) {
        _RQCCALC_INFO_* node = nodes + cur;
        int child = node->left.child >= 0 ? node->left.child : node->right.child;
        if (child >= 0) {
            if (child >= count || child == cur || nodes[child].parent != cur) return RQCCALC_ERR_GENERAL;
            cur = child;
            continue;
        }
        // The slot the result goes to: the parent's, or the top's.
        _RQCCALC_VALUE_* slot = topSlot;
        const int parent = node->parent;
        if (cur != top) {
            if (parent < 0 || parent >= count) return RQCCALC_ERR_GENERAL;
            _RQCCALC_INFO_* pi = nodes + parent;
            if (pi->left.child == cur) slot = &pi->left;
            else if (pi->right.child == cur) slot = &pi->right;
            else return RQCCALC_ERR_GENERAL;
        }
        const int e = Apply(node, slot);
        if (e != 0) return e;
        if (cur == top) return 0;
        cur = parent;
    }
}

// The root is the first node without a parent.
int CRQcCALC::Calculate(_RQCCALC_VALUE_* result) {
    const int count = GetCount();
    _RQCCALC_INFO_* nodes = GetInfo(0);
    if (!nodes) return RQCCALC_ERR_GENERAL;
    int root = -1;
    for (int i = 0; i < count; ++i) {
        if (nodes[i].parent < 0) {
            root = i;
            break;
        }
    }
    if (root < 0) return RQCCALC_ERR_GENERAL;
    return CalcWalk(nodes, count, root, result);
}

// ---------------------------------------------------------------- entry points

_RQCCALC_ CRQcCALC::CalcExpression(const char16_t* expression) { return Evaluate(expression); }

_RQCCALC_ CRQcCALC::Evaluate(const char16_t* expression) {
    _RQCCALC_ result;
    std::memset(&result, 0, sizeof result);
    if (!expression || !*expression) return result;
    if (m_busy) {  // called again from inside one of this object's hooks
        result.error = RQCCALC_ERR_GENERAL;
        return result;
    }
    m_busy = true;
    m_tokens.Clear();
    m_text = expression;
    const int e = Tokenize(expression, expression, true, m_tokens, true);
    return Build(e, m_tokens, nullptr);
}

// The tree of the tokens built and evaluated, after tokenizing ended with
// e; ends the evaluation that CalcExpression began.
_RQCCALC_ CRQcCALC::Build(int e, const TokenList& tokens, const Prepared* prepared) {
    _RQCCALC_ result;
    std::memset(&result, 0, sizeof result);
    _RQCCALC_VALUE_ v = emptySlot();
    if (e >= 0 && tokens.Count() > 0) {
        Init(0);
        if (m_strings.GetCount() > 0) m_strings.Init(0);  // an empty pool is clear already
        e = AnalysisExpression(tokens, prepared);
        if (e >= 0) e = Calculate(&v);
    }
    m_text = nullptr;
    m_busy = false;
    if (e < 0) {
        result.error = e;
        return result;
    }
    if (tokens.Count() == 0) return result;  // blank text
    result.type = v.type;
    result.value = v.value;
    result.child = -1;
    if (v.type == RQCCALC_TYPE_STRING) result.text = PoolText(v);
    return result;
}

_RQCCALC_ CRQcCALC::CalcExpression(const Prepared& expression) {
    _RQCCALC_ result;
    std::memset(&result, 0, sizeof result);
    if (expression.m_null) return result;
    if (m_busy) {
        result.error = RQCCALC_ERR_GENERAL;
        return result;
    }
    // Read under another flag, the text would give other tokens.
    if (expression.m_flag != m_stringAnalyze) return Evaluate(expression.m_text.Str());
    m_busy = true;
    const char16_t* text = expression.m_text.Str();
    m_text = text;
    // The operator checks, as the reading of the text makes them.
    const TokenList& tokens = expression.m_tokens;
    for (int i = 0; i < tokens.Count(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == 0) continue;
        const int r = OnCheckType(t.kind);
        if (r < 0) return Build(r, tokens, nullptr);
        if (m_stringAnalyze != expression.m_flag) {
            // The check changed the flag: the rest of the text is read
            // under the new one, as reading the text would.
            m_tokens.Clear();
            for (int j = 0; j <= i; ++j)
                if (!m_tokens.Push(tokens[j])) return Build(RQCCALC_ERR_GENERAL, m_tokens, nullptr);
            const int e = Tokenize(text, text + t.start + t.length, t.kind != RQCCALC_OP_CLOSE, m_tokens, true);
            return Build(e, m_tokens, nullptr);
        }
    }
    return Build(expression.m_stop, tokens, &expression);
}

int CRQcCALC::Prepare(const char16_t* expression, Prepared* out) {
    if (!out) return RQCCALC_ERR_GENERAL;
    out->Clear();
    if (!expression || !*expression) return 0;
    if (m_busy) return RQCCALC_ERR_GENERAL;
    out->m_null = false;
    out->m_flag = m_stringAnalyze;
    if (!out->m_text.Append(expression, qvr::u16len(expression))) {
        out->Clear();
        return RQCCALC_ERR_GENERAL;
    }
    const char16_t* text = out->m_text.Str();
    const int e = Tokenize(text, text, true, out->m_tokens, false);
    // The reader fails on its own only for a malformed text, or for memory.
    if (e == RQCCALC_ERR_GENERAL || PrepareOperands(out) != 0) {
        out->Clear();
        return RQCCALC_ERR_GENERAL;
    }
    out->m_stop = e;
    return 0;
}

// The operands of a prepared expression's tokens, read as the tree
// builder reads them: a quoted string unquoted; a bare word as the token
// texts give it, and that read once more as an operand (for the string
// analysis); a reference split into its items. An operand that cannot be
// read is left to be read from the text when the tree is built, where it
// fails as it would.
int CRQcCALC::PrepareOperands(Prepared* out) {
    TokenList& tokens = out->m_tokens;
    const int count = tokens.Count();
    out->m_memos = static_cast<Memo*>(std::calloc(static_cast<std::size_t>(count > 0 ? count : 1), sizeof(Memo)));
    if (!out->m_memos) return RQCCALC_ERR_GENERAL;
    int references = 0;
    for (int i = 0; i < count; ++i)
        if (tokens[i].kind == 0 && tokens[i].form == kFormReference) ++references;
    if (references > 0) {
        out->m_items = static_cast<CRQcSTR**>(std::calloc(static_cast<std::size_t>(references), sizeof(CRQcSTR*)));
        if (!out->m_items) return RQCCALC_ERR_GENERAL;
    }
    const char16_t* text = out->m_text.Str();
    m_text = text;
    int r = 0;
    for (int i = 0; i < count && r == 0; ++i) {
        Token& t = tokens.At(i);
        if (t.kind != 0) continue;
        switch (t.form) {
        case kFormReference: {
            auto* items = new (std::nothrow) CRQcSTR;
            if (!items) {
                r = RQCCALC_ERR_GENERAL;
                break;
            }
            out->m_items[out->m_itemCount] = items;
            const char16_t* end = nullptr;
            const int split = SplitReference(text + t.start, items, &end);
            if (split == RQCCALC_ERR_GENERAL) r = split;
            else if (split == 0) t.extra = out->m_itemCount;
            ++out->m_itemCount;
            break;
        }
        case kFormQuoted: {
            m_scratch.Clear();
            auto put = [this](char16_t ch) { return m_scratch.Push(ch); };
            Sink<decltype(put)> sink{put};
            const char16_t* end = readOperand(text + t.start, sink);
            if (sink.failed) r = RQCCALC_ERR_GENERAL;
            else if (end) r = AddPreparedText(out, m_scratch, &t.extra);
            break;
        }
        case kFormWord: {
            if (WordText(t, &m_tokenText) != 0) {
                r = RQCCALC_ERR_GENERAL;
                break;
            }
            m_scratch.Clear();
            auto put = [this](char16_t ch) { return m_scratch.Push(ch); };
            Sink<decltype(put)> sink{put};
            const char16_t* end = readOperand(m_tokenText.Str(), sink);
            if (sink.failed) {
                r = RQCCALC_ERR_GENERAL;
            } else if (end) {
                int second = -1;
                r = AddPreparedText(out, m_tokenText, &t.extra);
                if (r == 0) r = AddPreparedText(out, m_scratch, &second);
            }
            break;
        }
        default:
            break;
        }
    }
    m_text = nullptr;
    return r;
}

int CRQcCALC::AddPreparedText(Prepared* out, const Text& text, int* index) {
    if (out->m_texts.AddCounted(text.Str(), text.Length()) != 0) return RQCCALC_ERR_GENERAL;
    *index = out->m_texts.GetCount() - 1;
    return 0;
}

std::uint64_t CRQcCALC::NewMemoStamp() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

CRQcSTR* CRQcCALC::GetElements(const char16_t* expression) {
    if (!expression || !*expression || m_busy) return nullptr;
    m_busy = true;
    m_tokens.Clear();
    m_text = expression;
    int e = Tokenize(expression, expression, true, m_tokens, true);
    if (e >= 0) e = MakeTokenTexts();
    m_text = nullptr;
    m_busy = false;
    return e < 0 ? nullptr : &m_tokenTexts;
}
