// CSV records on CRQcFP: reading one record into a string list (GetCSV),
// writing one from a string list (PutCSV), the quoted form of one field
// (QuotS, rqcsquot).
//
// The reader is a small state machine over GetC:
// - CR is ignored wherever it appears (one CR at the start of a field is
//   consumed before anything else is looked at), so CR LF, LF alone and
//   stray CRs read alike;
// - with trimming on (and a separator other than the blank) the blanks at
//   the start of a field are skipped, also before an opening quote;
// - inside quotes a quote is stored and becomes the candidate for the
//   closing quote: a separator or LF right after it ends the field (and
//   the candidate is cut off), a second quote cancels it (the pair reads
//   as one quote), any other character makes it an ordinary character;
// - a LF inside quotes is kept as CR LF;
// - with the skip flag set, one 0x1A at the start of a record (the old
//   end-of-file mark) is passed over.
// Fields have no length limit: a field is written in place at the end of
// the string list's pool, which grows as it needs to. NUL
// characters are dropped, because the engine's strings end at the first
// NUL and storing one would silently cut the rest of the field.
#include "core/csv.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/error_record.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "platform/text/u16string.h"

namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';
constexpr char16_t kBlank = u' ';

// Longest field the string list can take (its pool counts in int, with
// room for the NUL and its spare characters).
constexpr std::size_t kMaxField = static_cast<std::size_t>(INT_MAX) - 64;

bool isReadMode(int encoding) { return encoding >= CRQcFP::kReadAnsi && encoding <= CRQcFP::kReadUtf16Be; }
bool isWriteMode(int encoding) { return encoding >= CRQcFP::kWriteAnsi && encoding <= CRQcFP::kWriteUtf16Be; }

bool isSeparator(char16_t c, const char16_t* separators) {
    if (!separators) return false;
    for (const char16_t* p = separators; *p; ++p)
        if (*p == c) return true;
    return false;
}

template <class IsSep>
bool needsQuotesIf(const char16_t* text, char16_t quote, IsSep isSep) {
    for (const char16_t* p = text; *p; ++p) {
        char16_t c = *p;
        if (c == kBlank || c == kLF || (quote && c == quote) || isSep(c)) return true;
    }
    return false;
}

}  // namespace

// The characters of a record on their way out: gathered in a block and
// handed to the stream a block at a time, as PutC would take them one by
// one (a NUL writes nothing). The first failure ends the writing.
class CRQcFP::Record {
public:
    explicit Record(CRQcFP& fp) : m_fp(fp) {}
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    void put(char16_t c) {
        if (c == 0) return;
        if (m_len == kBlock) flush();
        m_buf[m_len++] = c;
    }
    void put(const char16_t* s, std::size_t n) {
        if (n > kBlock - m_len) {
            flush();
            if (n >= kBlock) {  // a long piece goes out directly
                write(s, n);
                return;
            }
        }
        std::memcpy(m_buf + m_len, s, n * sizeof(char16_t));
        m_len += n;
    }
    // -1 when a character could not be written, else 1 when any was
    // written lossily, else 0.
    int finish() {
        flush();
        return m_result;
    }

private:
    static constexpr std::size_t kBlock = 1024;

    void flush() {
        write(m_buf, m_len);
        m_len = 0;
    }
    void write(const char16_t* s, std::size_t n) {
        if (m_result < 0 || n == 0) return;
        int r = m_fp.putUnits(s, n);
        if (r < 0) m_result = -1;
        else if (r == 1) m_result = 1;
    }

    CRQcFP& m_fp;
    char16_t m_buf[kBlock];
    std::size_t m_len = 0;
    int m_result = 0;
};

int rqcsquot(const char16_t* src, char16_t* dst, int n, const char16_t* separators, char16_t quote) {
    if (!src || !dst || n < 0) return -1;
    dst[0] = 0;
    bool quoted = needsQuotesIf(src, quote, [separators](char16_t c) { return isSeparator(c, separators); });
    if (!quoted) {
        std::size_t len = qvr::u16len(src);
        if (static_cast<long long>(len) > static_cast<long long>(n) - 1) return -1;
        std::memcpy(dst, src, (len + 1) * sizeof(char16_t));
        return 0;
    }
    // Without a quote character such a field has no CSV form.
    if (quote == 0) return -1;
    // dst holds n + 1 characters; w counts the characters written.
    long long w = 0;
    const long long limit = n;
    dst[w++] = quote;
    for (const char16_t* p = src; *p; ++p) {
        if (w > limit - 2) {
            dst[0] = 0;
            return -1;
        }
        if (*p == kCR) continue;
        dst[w++] = *p;
        if (*p == quote) dst[w++] = quote;
    }
    if (w + 2 > limit + 1) {
        dst[0] = 0;
        return -1;
    }
    dst[w++] = quote;
    dst[w] = 0;
    return 0;
}

int rqcsquot(const char16_t* src, char16_t* dst, int n, char16_t separator, char16_t quote) {
    const char16_t separators[2] = {separator, 0};
    return rqcsquot(src, dst, n, separators, quote);
}

const char16_t* CRQcFP::QuotS(const char16_t* text, char16_t separator, char16_t quote) {
    if (!text) return nullptr;
    char16_t* temp = GetTempS();
    if (!temp) return nullptr;
    if (rqcsquot(text, temp, kTempChars - 1, separator, quote) != 0) return nullptr;
    return temp;
}

namespace {

// Where the CSV reader puts a record. FieldSink stores the fields in a
// string list; SkipSink only counts them, for passing over records.
class FieldSink {
public:
    explicit FieldSink(CRQcSTR& fields) : m_fields(fields) {}
    int count() const { return m_fields.GetCount(); }
    void begin() { m_len = 0; }
    bool put(char16_t c) {
        if (m_len == m_room && !grow()) return false;
        m_buf[m_len++] = c;
        return true;
    }
    // Room for characters written straight behind the text (at most
    // INT_MAX), and taking n of them into the field.
    char16_t* tail() { return m_buf + m_len; }
    int room() const {
        std::size_t r = m_room - m_len;
        return r > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(r);
    }
    void commit(int n) { m_len += static_cast<std::size_t>(n); }
    // Drops the last character (the closing quote).
    void dropLast() {
        if (m_len > 0) --m_len;
    }
    // A NUL separator inside quotes is stored like any character, and the
    // field then ends at it.
    bool end(char16_t sep) {
        if (m_room == 0 && !grow()) return false;  // an empty field
        std::size_t length = m_len;
        if (sep == 0)
            for (std::size_t i = 0; i < m_len; ++i)
                if (m_buf[i] == 0) {
                    length = i;
                    break;
                }
        if (m_fields.AppendWritten(length) != 0) return false;
        // The next field goes straight behind this one.
        const std::size_t used = length + 1;
        if (m_room > used) {
            m_buf += used;
            m_room -= used;
        } else {
            m_buf = nullptr;
            m_room = 0;
        }
        return true;
    }
    void fail() { m_fields.Init(0); }

private:
    // The field is written in place at the end of the list's pool: m_buf
    // is where it starts, with room for m_room characters (and a NUL).
    bool grow() {
        if (m_len >= kMaxField) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"CSV field longer than %d characters", static_cast<int>(kMaxField));
            return false;
        }
        const std::size_t more = std::min(std::max<std::size_t>(m_len, 64), kMaxField - m_len);
        std::size_t room = 0;
        char16_t* block = m_fields.AppendSpace(m_len, more, &room);
        if (!block) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"CSV field: out of memory (%d characters)", static_cast<int>(m_len + more));
            return false;
        }
        m_buf = block;
        // All the pool has (it keeps its size from record to record), but
        // never beyond the longest field.
        m_room = std::min(room, kMaxField);
        return true;
    }

    CRQcSTR& m_fields;
    char16_t* m_buf = nullptr;
    std::size_t m_len = 0;
    std::size_t m_room = 0;
};

class SkipSink {
public:
    int count() const { return m_count; }
    void begin() {}
    bool put(char16_t) { return true; }
    char16_t* tail() { return nullptr; }  // runs are passed over
    int room() const { return INT_MAX; }
    void commit(int) {}
    void dropLast() {}
    bool end(char16_t) {
        ++m_count;
        return true;
    }
    void fail() {}

private:
    int m_count = 0;
};

}  // namespace

template <class Source, class Sink>
int CRQcFP::readCsv(Source& src, Sink& field) {
    const char16_t sep = m_csv.separator;
    const char16_t quote = m_csv.quote;
    const bool trim = m_csv.trim != 0 && sep != kBlank;

    char16_t c = src.get();
    if (c == kEnd) return 1;
    if (m_skipEofMark == 1 && c == 0x1A) {
        c = src.get();
        if (c == kEnd) return 1;
    }

    // Characters other than these (and the end) are ordinary in every
    // state: they are stored, and they cancel a closing-quote candidate.
    // NUL is among them always: dropped, or the end of a string.
    const RunStops stops = RunStops::make({char16_t(0), kCR, kLF, sep, quote});

    for (;;) {
        field.begin();
        bool quoted = false;
        bool candidate = false;   // the last stored character may be the closing quote
        bool afterQuote = false;  // the character read before was a quote
        if (trim)
            while (c == kBlank) c = src.get();
        if (c == kCR) c = src.get();
        if (field.count() == 0 && (c == kEnd || c == kLF)) return 0;
        if (quote != 0 && c == quote) {
            quoted = true;
            c = src.get();
        }

        enum { kAtSeparator, kAtLineFeed, kAtEnd } ended;
        for (;; c = src.get()) {
            if (!stops.stops(c)) {
                do {
                    if (!field.put(c)) goto failed;
                    // The rest of the run straight from the stream.
                    field.commit(src.run(field.tail(), field.room(), stops));
                    c = src.get();
                } while (!stops.stops(c));
                candidate = false;
                afterQuote = false;
            }
            if (c == kEnd) {
                ended = kAtEnd;
                break;
            }
            if (c == kCR) {
                afterQuote = false;
                continue;
            }
            if (c == sep) {
                if (!quoted || candidate) {
                    ended = kAtSeparator;
                    break;
                }
                if (!field.put(c)) goto failed;
                afterQuote = false;
                continue;
            }
            if (c == 0) continue;
            if (c == quote && afterQuote) {
                // The second quote of a pair: the first one stays as an
                // ordinary character.
                candidate = false;
                afterQuote = false;
                continue;
            }
            if (quoted && c == quote) {
                if (!field.put(c)) goto failed;
                candidate = true;
                afterQuote = true;
                continue;
            }
            if (c == kLF) {
                if (!quoted || candidate) {
                    ended = kAtLineFeed;
                    break;
                }
                if (!field.put(kCR) || !field.put(kLF)) goto failed;
                afterQuote = false;
                continue;
            }
            if (!field.put(c)) goto failed;
            candidate = false;
            afterQuote = c == quote;
        }

        if (candidate) field.dropLast();
        if (!field.end(sep)) goto failed;
        if (ended != kAtSeparator) return 0;
        c = src.get();
        if (c == kEnd) return 0;
    }

failed:
    field.fail();
    return -1;
}

// Passing over records quickly. An own file's block in a quick mode is
// scanned for the few characters that decide where a record ends: outside
// quotes only LF (the record's end) and the quote (which opens a quoted
// field when nothing but the field's leading blanks and one CR stands
// between it and the separator before it), inside quotes only the quote
// (what follows it is read character by character, exactly as readCsv
// does). In UTF-16 a unit is a character. In ANSI those characters are
// ASCII bytes, and such a byte is a character of its own unless it is the
// trail byte of a pair, which the lead bytes right before it tell (see
// genuine below); the scan applies where no byte above 0x7F nor a pair can
// decode to the separator, the quote, CR, LF or NUL. Anything else (the
// end of the bytes at hand, a byte or unit that ends the text, one the
// careful path decides) is left undecided, and readCsv passes over the
// record from its start instead.
namespace {

constexpr int kUndecided = 2;

// Whether the byte at h is a character of its own, counting from s, where
// a character starts. The lead bytes right before h are lead bytes of pairs
// from the first one on (the byte before them cannot lead, so a character
// starts after it), so an odd number of them makes h a trail byte.
inline bool genuine(const unsigned char* s, const unsigned char* h, const char16_t* quick) {
    const unsigned char* j = h;
    while (j > s && quick[j[-1]] == 0xFFFE) --j;
    return ((h - j) & 1) == 0;
}

// The characters of a text in quick mode kMode (1 ANSI bytes, 2 UTF-16LE,
// 3 UTF-16BE) for the scan: a set of three of them, found at once.
template <int kMode>
struct UnitSet {
    static constexpr int kSize = kMode == 1 ? 1 : 2;

    static char16_t at(const unsigned char* p) {
        if constexpr (kMode == 1) return p[0];
        else if constexpr (kMode == 2) return static_cast<char16_t>(p[0] | p[1] << 8);
        else return static_cast<char16_t>(p[0] << 8 | p[1]);
    }

    UnitSet(char16_t a, char16_t b, char16_t c) : set{a, b, c} {
#if defined(__SSE2__)
        for (int i = 0; i < 3; ++i)
            want[i] = kMode == 1 ? _mm_set1_epi8(static_cast<char>(set[i])) : _mm_set1_epi16(static_cast<short>(set[i]));
#endif
    }
    // The first character in [p, end) that is in the set, or end (also
    // for a last byte that is no whole unit).
    const unsigned char* find(const unsigned char* p, const unsigned char* end) const {
#if defined(__SSE2__)
        for (; end - p >= 16; p += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if constexpr (kMode == 3) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            __m128i hit;
            if constexpr (kMode == 1)
                hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, want[0]), _mm_cmpeq_epi8(v, want[1])),
                                   _mm_cmpeq_epi8(v, want[2]));
            else
                hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, want[0]), _mm_cmpeq_epi16(v, want[1])),
                                   _mm_cmpeq_epi16(v, want[2]));
            const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit));
            if (m) return p + __builtin_ctz(m);
        }
#endif
        for (; end - p >= kSize; p += kSize) {
            const char16_t c = at(p);
            if (c == set[0] || c == set[1] || c == set[2]) return p;
        }
        return end;
    }

    char16_t set[3];
#if defined(__SSE2__)
    __m128i want[3];
#endif
};

}  // namespace

bool CRQcFP::quickCsvFits() const {
    if (m_type != kOwnFile || m_quickMode == 0 || (m_quickMode == 1 && (!m_quickAscii || !m_quick))) return false;
    const char16_t sep = m_csv.separator;
    const char16_t quote = m_csv.quote;
    if (sep == m_quickCsvSep && quote == m_quickCsvQuote && m_quickMode == m_quickCsvMode) return m_quickCsvFits;
    auto plainAscii = [](char16_t c) { return c > 0 && c < 0x80 && c != kBlank && c != kCR && c != kLF && c != 0x1A; };
    bool fits = plainAscii(sep) && (quote == 0 || (plainAscii(quote) && quote != sep));
    if (m_quickMode == 1) {
        if (m_highAscii[1] & 1) fits = false;
        for (char16_t c : {char16_t(0), kCR, kLF, sep, quote})
            if (fits && c < 0x80 && ((m_highAscii[c >> 6] >> (c & 63)) & 1)) fits = false;
    }
    m_quickCsvSep = sep;
    m_quickCsvQuote = quote;
    m_quickCsvMode = m_quickMode;
    m_quickCsvFits = fits;
    return fits;
}

template <int kMode>
int CRQcFP::quickSkipCsv() {
    using Units = UnitSet<kMode>;
    constexpr int kSize = Units::kSize;
    const unsigned char* p = m_cur;
    const unsigned char* const end = m_end;
    const char16_t* const quick = m_quick;
    const char16_t* const pairs = m_pairs;
    const char16_t sep = m_csv.separator;
    const char16_t quote = m_csv.quote;
    const bool trim = m_csv.trim != 0;
    // Without a quote character no field is quoted and LF alone ends the
    // record. What ends the text (a byte 0xFF of an own file, also after a
    // lead byte; a unit 0xFFFF) is looked for in both scans.
    const char16_t endMark = kMode == 1 ? 0xFF : 0xFFFF;
    const char16_t quoteMark = quote ? quote : kLF;
    const Units plainStops(kLF, quoteMark, endMark);
    const Units quotedStops(quoteMark, quoteMark, endMark);
    // Whether the character found at h is one of its own (not part of a
    // pair), counting from s, where a character starts.
    auto own = [&](const unsigned char* s, const unsigned char* h) {
        if constexpr (kMode == 1) return genuine(s, h, quick);
        else return true;
    };

    // One character as GetC gives it; false where the careful path decides.
    auto next = [&](char16_t& c) -> bool { return quickChar<kMode>(p, end, quick, pairs, c); };
    // The start of a field at p: its leading blanks and one CR, then
    // either an opening quote (p behind it) or the field's first character
    // (p at it).
    enum { kFailed, kPlainField, kQuotedField };
    auto fieldStart = [&]() -> int {
        char16_t c;
        const unsigned char* at = p;
        if (!next(c)) return kFailed;
        if (trim)
            while (c == kBlank) {
                at = p;
                if (!next(c)) return kFailed;
            }
        if (c == kCR) {
            at = p;
            if (!next(c)) return kFailed;
        }
        if (quote != 0 && c == quote) return kQuotedField;
        p = at;
        return kPlainField;
    };

    if (m_skipEofMark == 1 && end - p >= kSize && Units::at(p) == 0x1A && (kMode != 1 || quick[0x1A] == 0x1A))
        p += kSize;
    int field = fieldStart();
    if (field == kFailed) return kUndecided;
    for (;;) {
        if (field == kPlainField) {
            // The rest of the unquoted field and of the fields after it, up
            // to the record's end or a quote that opens a field: one that
            // only the field's leading blanks and CR part from the last
            // separator before it. Without a separator since s a quote
            // stands inside the field at hand.
            const unsigned char* const s = p;
            for (;;) {
                const unsigned char* h = plainStops.find(p, end);
                if (h == end || Units::at(h) == endMark) return kUndecided;
                p = h + kSize;
                if (!own(s, h)) continue;
                if (Units::at(h) == kLF) {
                    m_cur = p;
                    return 0;
                }
                const unsigned char* g = h;
                while (g > s && !(Units::at(g - kSize) == sep && own(s, g - kSize))) g -= kSize;
                if (g == s) continue;
                p = g;
                const int opened = fieldStart();
                if (opened == kFailed) return kUndecided;
                if (opened == kQuotedField && p == h + kSize) break;
                p = h + kSize;
            }
            field = kQuotedField;
            continue;
        }
        // Inside quotes: up to the next quote, which may close the field.
        const unsigned char* const s = p;
        for (;;) {
            const unsigned char* h = quotedStops.find(p, end);
            if (h == end || Units::at(h) == endMark) return kUndecided;
            p = h + kSize;
            if (own(s, h)) break;
        }
        // What follows the quote, as readCsv reads it: a separator or LF
        // (after any CRs and NULs) ends the field, a second quote right
        // after it pairs with it, another character keeps the field open.
        bool afterQuote = true;
        for (;;) {
            char16_t c;
            if (!next(c)) return kUndecided;
            if (c == kCR) {
                afterQuote = false;
                continue;
            }
            if (c == 0) continue;
            if (c == quote && !afterQuote) {
                afterQuote = true;
                continue;
            }
            if (c == kLF) {
                m_cur = p;
                return 0;
            }
            if (c == sep) {
                field = fieldStart();
                if (field == kFailed) return kUndecided;
            }
            break;
        }
    }
}

// Reading a record quickly: an own file's block in quick mode 1, where the
// separator, the quote, CR, LF and NUL are ASCII bytes that no other byte
// nor pair decodes to. Runs of ordinary bytes are found sixteen at a time
// and stored widened; bytes above 0x7F are decoded through the tables; the
// few bytes that steer the reader go through the same steps as in readCsv.
// The fields are written straight into the list's pool. Whatever GetC's
// careful path would decide (the end of the bytes at hand, a byte that ends
// the text, a pair the tables leave open) leaves the record undecided.
int CRQcFP::quickGetCsvAnsi(CRQcSTR& fields) {
    // A record is looked for within the next kSpan bytes only (a longer
    // one is left undecided), so that the room reserved below stays small.
    constexpr std::ptrdiff_t kSpan = 8192;
    const unsigned char* p = m_cur;
    const unsigned char* const end = m_end - p > kSpan ? p + kSpan : m_end;
    if (p == end) return kUndecided;
    const char16_t* const quick = m_quick;
    const char16_t* const pairs = m_pairs;
    const unsigned char sep = static_cast<unsigned char>(m_csv.separator);
    const unsigned char quote = static_cast<unsigned char>(m_csv.quote);
    const bool trim = m_csv.trim != 0;

    // Each byte gives at most two characters of the pool (a LF inside
    // quotes is kept as CR LF, a separator becomes the field's NUL), the
    // last field has a NUL, and a vector store may write 16 beyond.
    const std::size_t bytes = static_cast<std::size_t>(end - p);
    const std::size_t need = 2 * bytes + 32;
    std::size_t room = 0;
    char16_t* w = fields.AppendSpace(0, need, &room);
    if (!w || room < need) return kUndecided;

    std::uint64_t stopBits[2] = {0, 0};
    for (unsigned char s : {static_cast<unsigned char>(0), static_cast<unsigned char>(kCR),
                            static_cast<unsigned char>(kLF), sep, quote})
        stopBits[s >> 6] |= std::uint64_t{1} << (s & 63);
    auto ordinaryAscii = [&stopBits](unsigned char b) { return b < 0x80 && !((stopBits[b >> 6] >> (b & 63)) & 1); };
#if defined(__SSE2__)
    const __m128i wantNul = _mm_setzero_si128();
    const __m128i wantCR = _mm_set1_epi8(static_cast<char>(kCR));
    const __m128i wantLF = _mm_set1_epi8(static_cast<char>(kLF));
    const __m128i wantSep = _mm_set1_epi8(static_cast<char>(sep));
    const __m128i wantQuote = _mm_set1_epi8(static_cast<char>(quote));
#endif

    auto next = [&](char16_t& c) -> bool { return quickChar<1>(p, end, quick, pairs, c); };
    // The character of the byte above 0x7F or the pair at h (0xFFFF where
    // the careful path decides), with a byte behind h.
    auto highChar = [quick, pairs](const unsigned char* h) -> char16_t {
        const char16_t one = quick[h[0]];
        return one == 0xFFFE ? pairs[static_cast<unsigned>(h[0]) << 8 | h[1]] : one;
    };
    // Whether a byte above 0x7F or a pair may read as a blank to be trimmed.
    const bool blankFromHigh = trim && ((m_highAscii[kBlank >> 6] >> (kBlank & 63)) & 1) != 0;
    char16_t c;
    const unsigned char* at = p;
    if (m_skipEofMark == 1) {
        if (!next(c)) return kUndecided;
        if (c != 0x1A) p = at;
    }

    for (bool first = true;; first = false) {
        // The field's start: its leading blanks and one CR, then an opening
        // quote (p behind it) or the first character (p at it). The common
        // starts are taken straight from the byte there.
        if (p == end) goto undecided;
        bool quoted = false;
        const unsigned char s = *p;
        if (s == sep) {
            // An empty field.
            if (fields.AppendWritten(0) != 0) goto undecided;
            ++w;
            ++p;
            continue;
        }
        if (quote != 0 && s == quote) {
            quoted = true;
            ++p;
        } else if (s == kBlank ||
                   (!ordinaryAscii(s) && (s < 0x80 || end - p < 2 || (blankFromHigh && highChar(p) == kBlank)))) {
            at = p;
            if (!next(c)) goto undecided;
            if (trim)
                while (c == kBlank) {
                    at = p;
                    if (!next(c)) goto undecided;
                }
            if (c == kCR) {
                at = p;
                if (!next(c)) goto undecided;
            }
            if (first && c == kLF) {
                m_cur = p;
                return 0;
            }
            quoted = quote != 0 && c == quote;
            if (!quoted) p = at;
        }
        bool candidate = false;
        bool afterQuote = false;
        char16_t* const f = w;
        bool atLineFeed;
        for (;;) {
            // A run of ordinary characters: bytes above 0x7F (a character
            // of its own or a pair) through the tables, ASCII bytes sixteen
            // at a time.
            const unsigned char* const r = p;
            for (;;) {
                // Up to four characters a step, without a branch on their
                // kinds: past the run's end p and w stay where they are.
                while (end - p >= 9 && *p >= 0x80) {
                    bool missed = false;
                    for (int k = 0; k < 4; ++k) {
                        const unsigned b = p[0];
                        const char16_t one = quick[b];
                        const unsigned lead = one == 0xFFFE;
                        const char16_t two = pairs[(b << 8 | p[1]) & (0u - lead)];
                        const char16_t ch = lead ? two : one;
                        missed |= ch == 0xFFFF;
                        *w = ch;
                        w += b >> 7;
                        p += (b >> 7) + lead;
                    }
                    if (missed) goto undecided;
                }
                while (end - p >= 2 && *p >= 0x80) {
                    const char16_t one = quick[*p];
                    const bool lead = one == 0xFFFE;
                    const char16_t two = pairs[lead ? static_cast<unsigned>(p[0]) << 8 | p[1] : 0u];
                    const char16_t ch = lead ? two : one;
                    if (ch == 0xFFFF) goto undecided;
                    *w++ = ch;
                    p += 1 + static_cast<int>(lead);
                }
#if defined(__SSE2__)
                if (end - p >= 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    const __m128i hit = _mm_or_si128(
                        _mm_or_si128(_mm_cmpeq_epi8(v, wantNul), _mm_cmpeq_epi8(v, wantCR)),
                        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, wantLF), _mm_cmpeq_epi8(v, wantSep)),
                                     _mm_cmpeq_epi8(v, wantQuote)));
                    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit) | _mm_movemask_epi8(v));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, wantNul));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(v, wantNul));
                    const int n = m ? __builtin_ctz(m) : 16;
                    p += n;
                    w += n;
                    if (n == 16 || *p >= 0x80) continue;
                    break;  // a byte that steers the reader
                }
#endif
                // The last bytes at hand, one character at a time.
                for (;;) {
                    if (p == end) goto undecided;
                    if (*p < 0x80) {
                        if (!ordinaryAscii(*p)) break;
                        *w++ = *p++;
                        continue;
                    }
                    if (end - p < 2) goto undecided;
                    const char16_t one = quick[*p];
                    const char16_t ch = one == 0xFFFE ? pairs[static_cast<unsigned>(p[0]) << 8 | p[1]] : one;
                    if (ch == 0xFFFF) goto undecided;
                    *w++ = ch;
                    p += one == 0xFFFE ? 2 : 1;
                }
                break;
            }
            if (p != r) {
                candidate = false;
                afterQuote = false;
            }
            // What readCsv does with the character at p.
            const unsigned char b = *p++;
            if (b == sep) {
                if (!quoted || candidate) {
                    atLineFeed = false;
                    break;
                }
                *w++ = sep;
                afterQuote = false;
                continue;
            }
            if (b == kCR) {
                afterQuote = false;
                continue;
            }
            if (b == 0) continue;
            if (b == quote && afterQuote) {
                candidate = false;
                afterQuote = false;
                continue;
            }
            if (quoted && b == quote) {
                // The closing quote when a separator or LF follows at once:
                // stored and cut off again.
                if (p != end && (*p == sep || *p == kLF)) {
                    candidate = false;
                    atLineFeed = *p++ == kLF;
                    break;
                }
                *w++ = quote;
                candidate = true;
                afterQuote = true;
                continue;
            }
            if (b == kLF) {
                if (!quoted || candidate) {
                    atLineFeed = true;
                    break;
                }
                *w++ = kCR;
                *w++ = kLF;
                afterQuote = false;
                continue;
            }
            // A quote inside an unquoted field.
            *w++ = b;
            candidate = false;
            afterQuote = true;
        }
        if (candidate) --w;
        if (fields.AppendWritten(static_cast<std::size_t>(w - f)) != 0) goto undecided;
        ++w;
        if (atLineFeed) {
            m_cur = p;
            return 0;
        }
    }

undecided:
    fields.Init(0);
    return kUndecided;
}

// Where the CSV reader takes its characters: get() as GetC(0) gives
// them, run() as takeRun stores a run of ordinary ones.
//
// A string stream: straight from the string, its index written back at
// the end of the record.
class CRQcFP::CsvFromString {
public:
    explicit CsvFromString(CRQcFP& fp) : m_fp(fp), m_p(fp.m_string + fp.m_stringIndex) {}
    ~CsvFromString() { m_fp.m_stringIndex = static_cast<int>(m_p - m_fp.m_string); }
    CsvFromString(const CsvFromString&) = delete;
    CsvFromString& operator=(const CsvFromString&) = delete;

    char16_t get() {
        const char16_t c = *m_p;
        if (c == 0) return kEnd;  // the NUL stays where it is
        ++m_p;
        return c;
    }
    int run(char16_t* dst, int cap, const RunStops& stops) {
        // The NUL is a stop, so the run ends with the text.
        int k = 0;
        while (k < cap && !stops.stops(m_p[k])) {
            if (dst) dst[k] = m_p[k];
            ++k;
        }
        m_p += k;
        return k;
    }

private:
    CRQcFP& m_fp;
    const char16_t* m_p;
};

// An own file read in a quick mode (1 ANSI through the tables, 2 UTF-16LE,
// 3 UTF-16BE) with its read-ahead block: characters straight from the
// block through a cursor of its own, which goes back to the stream
// whenever GetC's careful path decides (a block to refill, a byte that
// ends the text, a pair the tables leave open) and at the end of the
// record.
template <int kMode>
class CRQcFP::CsvFromBlock {
public:
    explicit CsvFromBlock(CRQcFP& fp)
        : m_fp(fp), m_cur(fp.m_cur), m_end(fp.m_end), m_quick(fp.m_quick), m_pairs(fp.m_pairs) {}
    ~CsvFromBlock() {
        if (!m_careful) m_fp.m_cur = m_cur;
    }
    CsvFromBlock(const CsvFromBlock&) = delete;
    CsvFromBlock& operator=(const CsvFromBlock&) = delete;

    QVR_ALWAYS_INLINE char16_t get() {
        char16_t c;
        if (!m_careful && quickChar<kMode>(m_cur, m_end, m_quick, m_pairs, c)) return c;
        return careful();
    }
    QVR_ALWAYS_INLINE int run(char16_t* dst, int cap, const RunStops& stops) {
        if (m_careful) return m_fp.takeRun(dst, cap, stops);
        return m_cur != m_end ? m_fp.quickRun(&m_cur, m_end, dst, cap, stops) : 0;
    }

private:
    char16_t careful() {
        if (m_careful) return m_fp.GetC(0);
        m_fp.m_cur = m_cur;
        const char16_t c = m_fp.GetC(0);
        m_cur = m_fp.m_cur;
        m_end = m_fp.m_end;
        // The stream left the quick mode (a unit is pending): from here on
        // everything goes through the stream itself.
        if (m_fp.m_quickMode != kMode) m_careful = true;
        return c;
    }

    CRQcFP& m_fp;
    const unsigned char* m_cur;
    const unsigned char* m_end;
    const char16_t* const m_quick;
    const char16_t* const m_pairs;
    bool m_careful = false;
};

// Any other stream: through GetC and takeRun.
class CRQcFP::CsvFromStream {
public:
    explicit CsvFromStream(CRQcFP& fp) : m_fp(fp) {}
    char16_t get() { return m_fp.GetC(0); }
    int run(char16_t* dst, int cap, const RunStops& stops) { return m_fp.takeRun(dst, cap, stops); }

private:
    CRQcFP& m_fp;
};

template <class Sink>
int CRQcFP::readCsvWith(Sink& sink) {
    if constexpr (std::is_same_v<Sink, SkipSink>) {
        if (quickCsvFits()) {
            const int r = m_quickMode == 1 ? quickSkipCsv<1>() : m_quickMode == 2 ? quickSkipCsv<2>() : quickSkipCsv<3>();
            if (r != kUndecided) return r;
        }
    }
    if (m_type == kString) {
        CsvFromString src(*this);
        return readCsv(src, sink);
    }
    if (m_type == kOwnFile) {
        switch (m_quickMode) {
        case 1: {
            CsvFromBlock<1> src(*this);
            return readCsv(src, sink);
        }
        case 2: {
            CsvFromBlock<2> src(*this);
            return readCsv(src, sink);
        }
        case 3: {
            CsvFromBlock<3> src(*this);
            return readCsv(src, sink);
        }
        default: break;
        }
    }
    CsvFromStream src(*this);
    return readCsv(src, sink);
}

int CRQcFP::GetCSV(CRQcSTR& fields) {
    fields.Init(0);
    if (!isReadMode(m_encoding)) return -1;
    if (m_quickMode == 1 && quickCsvFits()) {
        const int r = quickGetCsvAnsi(fields);
        if (r != kUndecided) return r;
    }
    FieldSink sink(fields);
    return readCsvWith(sink);
}

int CRQcFP::SkipCSV() {
    if (!isReadMode(m_encoding)) return -1;
    SkipSink sink;
    return readCsvWith(sink);
}

int CRQcFP::PutCSV(const CRQcSTR& fields) {
    if (!isWriteMode(m_encoding)) return -1;
    const char16_t sep = m_csv.separator;
    const char16_t quote = m_csv.quote;
    const int count = fields.GetCount();
    auto needsQuotes = [sep, quote](const char16_t* text) {
        return needsQuotesIf(text, quote, [sep](char16_t c) { return sep != 0 && c == sep; });
    };

    // Everything that can be refused is refused before the first character
    // goes out, so that a refused record leaves nothing behind: fields that
    // would need quotes while there is no quote character, and a record of
    // several fields without a separator (its fields would run together).
    if (count > 1 && sep == 0) return -1;
    if (quote == 0) {
        for (int i = 0; i < count; ++i) {
            const char16_t* text = fields.Get(i);
            if (text && needsQuotes(text)) return -1;
        }
    }

    // The record is gathered in pieces and written a block at a time.
    Record out(*this);
    for (int i = 0; i < count; ++i) {
        if (i > 0) out.put(sep);
        const char16_t* text = fields.Get(i);
        if (!text) continue;
        if (!needsQuotes(text)) {
            out.put(text, qvr::u16len(text));
            continue;
        }
        out.put(quote);
        const char16_t* run = text;
        for (const char16_t* p = text;; ++p) {
            const char16_t ch = *p;
            if (ch != 0 && ch != kCR && ch != quote) continue;
            out.put(run, static_cast<std::size_t>(p - run));
            if (ch == 0) break;
            if (ch == quote) {
                out.put(quote);
                out.put(quote);
            }
            run = p + 1;
        }
        out.put(quote);
    }
    out.put(kCR);
    out.put(kLF);
    return out.finish();
}
