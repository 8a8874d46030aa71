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
// Fields have no length limit, deliberately (a field cut at 4000
// characters would lose data without a word): a field is written in place
// at the end of the string list's pool, which grows as it needs to. NUL
// characters are dropped, because the engine's strings end at the first
// NUL and storing one would silently cut the rest of the field.
#include "core/csv.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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

// Deliberately without the 4000-character limit of the temp buffer: a
// field longer than that would have no quoted form here while PutCSV writes
// it whole, so the buffer grows to the field's form instead.
const char16_t* CRQcFP::QuotS(const char16_t* text, char16_t separator, char16_t quote) {
    if (!text) return nullptr;
    // At most the quoted form's length: the text with its quotes doubled
    // and the two quotes around it.
    std::size_t length = 2;
    for (const char16_t* p = text; *p; ++p) length += (quote && *p == quote) ? 2 : 1;
    // rqcsquot with limit n takes a field of n - 1 characters and a quoted
    // form of n; the buffer holds n + 1.
    if (length > static_cast<std::size_t>(INT_MAX) - 2) return nullptr;
    const std::size_t n = std::max(length + 1, static_cast<std::size_t>(kTempChars - 1));
    char16_t* temp = tempFor(n + 1);
    if (!temp) return nullptr;
    if (rqcsquot(text, temp, static_cast<int>(n), separator, quote) != 0) return nullptr;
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

// Passing over many records at once: the bytes of an own file's block in
// quick mode 1 are classified 64 at a time into bit masks (LF, quote,
// separator, CR, lead bytes, 0xFF), and the record ends are read off the
// masks. Which bytes are trail bytes follows from the lead bytes alone (a
// byte after an odd run of lead bytes is one, as genuine tells), and the
// quoted parts from the quotes that remain: inside quotes after an odd
// number of them. That is how readCsv reads a record as long as every
// quote stands where the plain form puts it: one that opens a field
// right after a separator, a LF, a closing quote or at the record's start,
// and one that closes it right before a separator, a LF, a quote (the
// pair), or a CR and then a separator or LF. The first quote elsewhere
// (after leading blanks, a CR or a NUL, inside an unquoted field, before
// another character) ends the run before the record it stands in, which
// SkipCSV then passes over the careful way; so does a byte 0xFF.
namespace {

struct ChunkMasks {
    std::uint64_t lf, quote, sepLf, cr, lead, ff, nul, blank, high;
};

// What the classifiers look for. The lead bytes are up to two ranges of
// byte values (lo[i] .. hi[i]; a single one given twice), or none, or
// (leadRanges -1) any set, taken from the quick table.
struct ScanBytes {
    unsigned char sep;
    unsigned char quote;
    bool quoting;
    int leadRanges;
    unsigned char lo[2];
    unsigned char hi[2];
    const char16_t* quick;
};

// What the classifiers look for in a stream with these settings and lead
// byte ranges.
ScanBytes scanBytes(char16_t sep, char16_t quote, int leadRanges, const unsigned char (&lo)[2],
                    const unsigned char (&hi)[2], const char16_t* quick) {
    ScanBytes k;
    k.sep = static_cast<unsigned char>(sep);
    k.quote = static_cast<unsigned char>(quote);
    k.quoting = quote != 0;
    k.leadRanges = leadRanges;
    k.lo[0] = lo[0];
    k.lo[1] = lo[1];
    k.hi[0] = hi[0];
    k.hi[1] = hi[1];
    k.quick = quick;
    return k;
}

// Lowered by tests only; read by every stream.
std::atomic<int> g_csvVectorCap{2};

int hardwareVectorLevel() {
#if defined(__x86_64__) || defined(__i386__)
    static const int level = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
                                     __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                                     __builtin_cpu_supports("popcnt")
                                 ? 2
                                 : 1;
    return level;
#elif defined(__SSE2__)
    return 1;
#else
    return 0;
#endif
}

int csvVectorLevel() { return std::min(g_csvVectorCap.load(std::memory_order_relaxed), hardwareVectorLevel()); }

// Bit i of the result is the parity of the bits 0 .. i of x.
QVR_ALWAYS_INLINE inline std::uint64_t prefixParity(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The lead bytes of the high bytes of 64 bytes at p, from the table.
inline std::uint64_t leadsFromTable(const unsigned char* p, std::uint64_t high, const char16_t* quick) {
    std::uint64_t lead = 0;
    for (; high; high &= high - 1) {
        const int i = __builtin_ctzll(high);
        lead |= std::uint64_t{quick[p[i]] == 0xFFFE} << i;
    }
    return lead;
}

#if defined(__SSE2__)
// Sixteen bytes at a time.
template <int kRanges>
class Sse2Classifier {
public:
    explicit Sse2Classifier(const ScanBytes& k)
        : m_lf(_mm_set1_epi8(static_cast<char>(kLF))),
          m_cr(_mm_set1_epi8(static_cast<char>(kCR))),
          m_sep(_mm_set1_epi8(static_cast<char>(k.sep))),
          m_quote(_mm_set1_epi8(static_cast<char>(k.quote))),
          m_lo0(_mm_set1_epi8(static_cast<char>(k.lo[0]))),
          m_hi0(_mm_set1_epi8(static_cast<char>(k.hi[0]))),
          m_lo1(_mm_set1_epi8(static_cast<char>(k.lo[1]))),
          m_hi1(_mm_set1_epi8(static_cast<char>(k.hi[1]))),
          m_quick(k.quick) {}
    QVR_ALWAYS_INLINE ChunkMasks operator()(const unsigned char* p) const {
        ChunkMasks m{};
        __m128i ff = _mm_setzero_si128();
        for (int j = 0; j < 4; ++j) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
            auto bits = [j](__m128i x) {
                return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << (16 * j);
            };
            const __m128i isLf = _mm_cmpeq_epi8(v, m_lf);
            m.lf |= bits(isLf);
            m.quote |= bits(_mm_cmpeq_epi8(v, m_quote));
            m.sepLf |= bits(_mm_or_si128(isLf, _mm_cmpeq_epi8(v, m_sep)));
            m.cr |= bits(_mm_cmpeq_epi8(v, m_cr));
            m.nul |= bits(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
            m.blank |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kBlank))));
            ff = _mm_or_si128(ff, _mm_cmpeq_epi8(v, _mm_set1_epi8(-1)));
            if constexpr (kRanges == 2) {
                const __m128i in0 = _mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(v, m_lo0), m_hi0), v);
                const __m128i in1 = _mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(v, m_lo1), m_hi1), v);
                m.lead |= bits(_mm_or_si128(in0, in1));
            }
            m.high |= bits(v);
        }
        m.ff = static_cast<unsigned>(_mm_movemask_epi8(ff));
        if constexpr (kRanges < 0) m.lead = leadsFromTable(p, m.high, m_quick);
        return m;
    }
    static std::uint64_t parity(std::uint64_t x) { return prefixParity(x); }

private:
    const __m128i m_lf, m_cr, m_sep, m_quote, m_lo0, m_hi0, m_lo1, m_hi1;
    const char16_t* const m_quick;
};
#endif

#if defined(__x86_64__) || defined(__i386__)
#define QVR_CSV_AVX2 1
#define QVR_CSV_AVX2_TARGET __attribute__((target("avx2,pclmul,bmi,bmi2,popcnt")))
// Thirty-two bytes at a time; the quotes' parity by a carry-less product.
template <int kRanges>
class Avx2Classifier {
public:
    QVR_CSV_AVX2_TARGET explicit Avx2Classifier(const ScanBytes& k)
        : m_lf(_mm256_set1_epi8(static_cast<char>(kLF))),
          m_cr(_mm256_set1_epi8(static_cast<char>(kCR))),
          m_sep(_mm256_set1_epi8(static_cast<char>(k.sep))),
          m_quote(_mm256_set1_epi8(static_cast<char>(k.quote))),
          m_lo0(_mm256_set1_epi8(static_cast<char>(k.lo[0]))),
          m_hi0(_mm256_set1_epi8(static_cast<char>(k.hi[0]))),
          m_lo1(_mm256_set1_epi8(static_cast<char>(k.lo[1]))),
          m_hi1(_mm256_set1_epi8(static_cast<char>(k.hi[1]))),
          m_quick(k.quick) {}
    QVR_CSV_AVX2_TARGET ChunkMasks operator()(const unsigned char* p) const {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        ChunkMasks m;
        const __m256i lfA = _mm256_cmpeq_epi8(a, m_lf);
        const __m256i lfB = _mm256_cmpeq_epi8(b, m_lf);
        m.lf = bits(lfA, lfB);
        m.quote = bits(_mm256_cmpeq_epi8(a, m_quote), _mm256_cmpeq_epi8(b, m_quote));
        m.sepLf = bits(_mm256_or_si256(lfA, _mm256_cmpeq_epi8(a, m_sep)),
                       _mm256_or_si256(lfB, _mm256_cmpeq_epi8(b, m_sep)));
        m.cr = bits(_mm256_cmpeq_epi8(a, m_cr), _mm256_cmpeq_epi8(b, m_cr));
        const __m256i zero = _mm256_setzero_si256();
        m.nul = bits(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero));
        const __m256i blank = _mm256_set1_epi8(static_cast<char>(kBlank));
        m.blank = bits(_mm256_cmpeq_epi8(a, blank), _mm256_cmpeq_epi8(b, blank));
        const __m256i ones = _mm256_set1_epi8(-1);
        m.ff = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(a, ones), _mm256_cmpeq_epi8(b, ones))));
        m.high = bits(a, b);
        if constexpr (kRanges == 2) {
            m.lead = bits(in(a), in(b));
        } else if constexpr (kRanges < 0) {
            m.lead = leadsFromTable(p, m.high, m_quick);
        } else {
            m.lead = 0;
        }
        return m;
    }
    QVR_CSV_AVX2_TARGET static std::uint64_t parity(std::uint64_t x) {
        const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_set1_epi8(-1), 0);
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
    }
    QVR_CSV_AVX2_TARGET static void widen16(const unsigned char* src, char16_t* dst) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_cvtepu8_epi16(v));
    }

private:
    QVR_CSV_AVX2_TARGET static std::uint64_t bits(__m256i low, __m256i high) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(low))) |
               static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(high))) << 32;
    }
    QVR_CSV_AVX2_TARGET __m256i in(__m256i v) const {
        const __m256i in0 = _mm256_cmpeq_epi8(_mm256_min_epu8(_mm256_max_epu8(v, m_lo0), m_hi0), v);
        const __m256i in1 = _mm256_cmpeq_epi8(_mm256_min_epu8(_mm256_max_epu8(v, m_lo1), m_hi1), v);
        return _mm256_or_si256(in0, in1);
    }

    const __m256i m_lf, m_cr, m_sep, m_quote, m_lo0, m_hi0, m_lo1, m_hi1;
    const char16_t* const m_quick;
};
#endif

// What a chunk hands on to the next in bit 0: its last byte leads a pair
// (trailIn), an opening quote may stand at the next first byte (openIn),
// that byte follows a closing quote (closeIn) or a CR behind one (crIn);
// insideIn is all ones inside quotes.
struct ChunkCarry {
    std::uint64_t trailIn = 0, insideIn = 0, openIn = 1, closeIn = 0, crIn = 0;
};

// The bytes of a chunk that steer the reading, with the bytes that are
// characters of their own (not trail bytes), and odd: the quotes that do
// not stand in the plain form's places (and what follows a closing quote
// that cannot).
struct Steering {
    std::uint64_t own, lf, sepLf, cr, quote, inside, closing, crAfterClosing, odd;
};

// A chunk's steering from its masks; takes the trail carry, and leaves the
// others to handOn (a reading may stop within the chunk).
template <class Classifier>
QVR_ALWAYS_INLINE inline Steering steer(const ChunkMasks& m, bool quoting, ChunkCarry& in) {
    constexpr std::uint64_t kOdd = 0xAAAAAAAAAAAAAAAAull;
    std::uint64_t trail = in.trailIn;
    in.trailIn = 0;
    if (m.lead) {
        // A byte after an odd run of lead bytes is a trail byte.
        const std::uint64_t starting = m.lead & ~trail;
        const std::uint64_t x = (((starting << 1) | kOdd) - starting) ^ kOdd;
        trail = x ^ (m.lead | trail);
        in.trailIn = (x & m.lead) >> 63;
    }
    Steering t;
    t.own = ~trail;
    t.lf = m.lf & t.own;
    t.sepLf = m.sepLf & t.own;
    t.cr = m.cr & t.own;
    t.quote = quoting ? m.quote & t.own : 0;
    t.inside = Classifier::parity(t.quote) ^ in.insideIn;
    const std::uint64_t opening = t.quote & t.inside;
    t.closing = t.quote & ~t.inside;
    const std::uint64_t afterClosing = t.closing << 1 | in.closeIn;
    t.crAfterClosing = afterClosing & t.cr;
    const std::uint64_t afterCr = t.crAfterClosing << 1 | in.crIn;
    t.odd = (opening & ~((t.sepLf | t.closing) << 1 | in.openIn)) | (afterClosing & ~(t.sepLf | t.quote | t.cr)) |
            (afterCr & ~t.sepLf);
    return t;
}

QVR_ALWAYS_INLINE inline void handOn(const Steering& t, ChunkCarry& in) {
    in.insideIn = 0 - (t.inside >> 63);
    in.openIn = (t.sepLf | t.closing) >> 63;
    in.closeIn = t.closing >> 63;
    in.crIn = t.crAfterClosing >> 63;
}

// The record ends over [p, end) from p, a record's start: the starts of
// the records passed go to starts (as base plus their offset from p, at
// most cap of them, none beyond INT_MAX); *behind is where the last one
// passed ends. The number passed.
template <class Classifier>
QVR_ALWAYS_INLINE inline int scanRecords(const unsigned char* const p, const unsigned char* const end,
                                         const ScanBytes& k, long long base, int* starts, int cap,
                                         const unsigned char** behind) {
    const Classifier classify(k);
    const unsigned char* record = p;
    int n = 0;
    ChunkCarry carry;
    for (const unsigned char* c = p; end - c >= 64; c += 64) {
        const ChunkMasks m = classify(c);
        if (m.ff) break;
        const Steering t = steer<Classifier>(m, k.quoting, carry);
        std::uint64_t ends = t.lf & ~t.inside;
        if (t.odd) ends &= (t.odd & (0 - t.odd)) - 1;
        for (; ends; ends &= ends - 1) {
            const long long at = base + (record - p);
            if (n == cap || at > INT_MAX) {
                *behind = record;
                return n;
            }
            starts[n++] = static_cast<int>(at);
            record = c + __builtin_ctzll(ends) + 1;
        }
        if (t.odd) break;
        handOn(t, carry);
    }
    *behind = record;
    return n;
}

using ScanFunction = int (*)(const unsigned char*, const unsigned char*, const ScanBytes&, long long, int*, int,
                             const unsigned char**);

#if defined(__SSE2__)
template <int kRanges>
int scanRecordsSse2(const unsigned char* p, const unsigned char* end, const ScanBytes& k, long long base, int* starts,
                    int cap, const unsigned char** behind) {
    return scanRecords<Sse2Classifier<kRanges>>(p, end, k, base, starts, cap, behind);
}
#endif

#if defined(QVR_CSV_AVX2)
// Flattened, so that the classifier is inlined here, where AVX2 may be used.
template <int kRanges>
__attribute__((target("avx2,pclmul,bmi,bmi2,popcnt"), flatten)) int scanRecordsAvx2(const unsigned char* p, const unsigned char* end,
                                                                   const ScanBytes& k, long long base, int* starts,
                                                                   int cap, const unsigned char** behind) {
    return scanRecords<Avx2Classifier<kRanges>>(p, end, k, base, starts, cap, behind);
}
#endif

// NULL without vectors (byte by byte SkipCSV's scan is quicker).
ScanFunction scanFunction(int level, int ranges) {
    const int r = ranges < 0 ? 0 : ranges == 0 ? 1 : 2;
    switch (level) {
#if defined(QVR_CSV_AVX2)
    case 2: {
        static constexpr ScanFunction f[3] = {scanRecordsAvx2<-1>, scanRecordsAvx2<0>, scanRecordsAvx2<2>};
        return f[r];
    }
#endif
#if defined(__SSE2__)
    case 1: {
        static constexpr ScanFunction f[3] = {scanRecordsSse2<-1>, scanRecordsSse2<0>, scanRecordsSse2<2>};
        return f[r];
    }
#endif
    default: return nullptr;
    }
}

// Reading a record from the masks: the record at p in its plain form (as
// the scan above takes it) is decoded character by character from where
// each character starts, with no branch on what kind of character it is:
// each one is stored, dropped (CR and NUL, the quotes that open and close
// a field and the second of a pair, leading blanks when trimming) or
// becomes the NUL that ends its field (a separator outside quotes, the
// record's LF). A CR right before a LF inside quotes is kept, as the
// reader keeps that LF as CR LF; a LF inside quotes without one, a record
// of a single field (which an empty line is), a character above 0x7F that
// reads as a blank (the table leaves it open), a byte 0xFF or a record not
// within [p, end) leave the record undecided. The fields go straight into the
// list's pool; *behind becomes the record's end.
template <class Classifier>
QVR_ALWAYS_INLINE inline int readRecordMasked(const unsigned char* const p, const unsigned char* const end,
                                              const ScanBytes& k, const char16_t* chars, bool trim, CRQcSTR& fields,
                                              const unsigned char** behind) {
    constexpr int kMaxChunks = 64;
    constexpr int kMaxFields = 512;
    struct Chunk {
        std::uint64_t own, quote, inside, cr, lfInside, nul, blank, high, fieldEnd;
    };
    Chunk chunks[kMaxChunks];
    const Classifier classify(k);
    ChunkCarry carry;
    std::uint64_t crBeforeIn = 0;  // the chunk before ends in a CR
    int count = 0;
    int endBit = -1;
    int fieldCount = 0;
    // Every chunk has sixteen bytes behind it (a run of ASCII bytes is
    // read sixteen at a time).
    for (const unsigned char* c = p; end - c >= 80 && count < kMaxChunks; c += 64) {
        const ChunkMasks m = classify(c);
        if (m.ff) return kUndecided;
        const Steering t = steer<Classifier>(m, k.quoting, carry);
        Chunk& h = chunks[count++];
        h.own = t.own;
        h.cr = t.cr;
        h.nul = m.nul & t.own;
        h.blank = m.blank & t.own;
        h.high = m.high & t.own;
        h.quote = t.quote;
        h.inside = t.inside;
        h.lfInside = t.lf & t.inside;
        h.fieldEnd = t.sepLf & ~t.inside;
        // A LF inside quotes is read as CR LF when a CR stands before it.
        const std::uint64_t odd = t.odd | (h.lfInside & ~(h.cr << 1 | crBeforeIn));
        const std::uint64_t ends = t.lf & ~t.inside;
        if (ends) {
            endBit = __builtin_ctzll(ends);
            const std::uint64_t upTo = (std::uint64_t{2} << endBit) - 1;
            if (odd & upTo) return kUndecided;
            h.fieldEnd &= upTo;
            h.own &= upTo;
            fieldCount += __builtin_popcountll(h.fieldEnd);
            break;
        }
        if (odd) return kUndecided;
        fieldCount += __builtin_popcountll(h.fieldEnd);
        handOn(t, carry);
        crBeforeIn = h.cr >> 63;
    }
    if (endBit < 0 || fieldCount < 2 || fieldCount > kMaxFields) return kUndecided;

    // Each byte gives at most one character, and a run is stored sixteen
    // characters at a time.
    const std::size_t bytes = static_cast<std::size_t>(count - 1) * 64 + static_cast<std::size_t>(endBit) + 1;
    std::size_t room = 0;
    char16_t* const w0 = fields.AppendSpace(0, bytes + 17, &room);
    if (!w0 || room < bytes + 17) return kUndecided;
    int o = 0;  // characters stored
    int ends[kMaxFields];
    int n = 0;
    bool missed = false;
    std::uint64_t startIn = 1;     // the chunk's first byte starts a field
    unsigned char blankCarry = 0;  // a run of leading blanks goes on at the chunk's first byte
    for (int i = 0; i < count; ++i) {
        const Chunk& h = chunks[i];
        const unsigned char* const c = p + 64 * i;
        const std::uint64_t next = i + 1 < count ? 1 : 0;
        const std::uint64_t quoteNext = (h.quote >> 1) | (next & chunks[i + next].quote) << 63;
        const std::uint64_t lfInsideNext = (h.lfInside >> 1) | (next & chunks[i + next].lfInside) << 63;
        std::uint64_t drop = (h.cr & ~lfInsideNext) | h.nul | (h.quote & (h.inside | ~quoteNext));
        if (trim) {
            // Leading blanks: the runs of blanks from a field's start, which
            // the carry of the sum clears.
            const std::uint64_t starts = (h.fieldEnd << 1 | startIn) & h.blank;
            std::uint64_t sum;
            unsigned char carry = __builtin_add_overflow(h.blank, starts, &sum);
            carry |= __builtin_add_overflow(sum, std::uint64_t{blankCarry}, &sum);
            drop |= h.blank & ~sum;
            blankCarry = carry;
        }
        startIn = h.fieldEnd >> 63;
        // The characters kept, in steps of three kinds alike: a run of up
        // to sixteen ASCII bytes (stored widened), a character above 0x7F
        // (stored from the table) and a field's end (its NUL). Each step
        // stores sixteen characters and then its first one again, and goes
        // on by the characters it is. A run ends at the next step or
        // bound; bit 0 of the bounds, turned round to bit 64 - j, stands
        // for the chunk's end.
        const std::uint64_t keep = h.own & ~drop;
        const std::uint64_t fieldEnd = h.fieldEnd;
        const std::uint64_t high = h.high & keep;
        const std::uint64_t single = high | fieldEnd;
        const std::uint64_t ascii = keep & ~single;
        std::uint64_t steps = (ascii & ~(ascii << 1)) | (ascii & 0x0001000100010001ull) | single;
        const std::uint64_t bounds = ~ascii | steps | 1;
        for (; steps; steps &= steps - 1) {
            const int j = __builtin_ctzll(steps);
            const std::uint64_t turned = (bounds >> j | bounds << ((64 - j) & 63)) & ~std::uint64_t{1};
            const int run = __builtin_ctzll(turned);
            Classifier::widen16(c + j, w0 + o);
            const char16_t ch = chars[static_cast<unsigned>(c[j]) << 8 | c[j + 1]];
            missed |= ch == 0xFFFF;
            const bool isEnd = (fieldEnd >> j) & 1;
            w0[o] = isEnd ? 0 : ch;
            ends[n] = o;
            n += isEnd;
            o += ((single >> j) & 1) ? 1 : run;
        }
    }
    if (missed) return kUndecided;
    int from = 0;
    for (int f = 0; f < n; ++f) {
        if (fields.AppendWritten(static_cast<std::size_t>(ends[f] - from)) != 0) {
            fields.Init(0);
            return kUndecided;
        }
        from = ends[f] + 1;
    }
    *behind = p + 64 * (count - 1) + endBit + 1;
    return 0;
}

using ReadFunction = int (*)(const unsigned char*, const unsigned char*, const ScanBytes&, const char16_t*, bool,
                             CRQcSTR&, const unsigned char**);

#if defined(QVR_CSV_AVX2)
template <int kRanges>
__attribute__((target("avx2,pclmul,bmi,bmi2,popcnt"), flatten)) int readRecordMaskedAvx2(
    const unsigned char* p, const unsigned char* end, const ScanBytes& k, const char16_t* chars, bool trim,
    CRQcSTR& fields, const unsigned char** behind) {
    return readRecordMasked<Avx2Classifier<kRanges>>(p, end, k, chars, trim, fields, behind);
}
#endif

// NULL where the masked reading does not apply: lead bytes that are no
// ranges, or narrower vectors (with 16 bytes a step it is no quicker than
// quickGetCsvAnsi).
ReadFunction readFunction(int level, int ranges) {
#if defined(QVR_CSV_AVX2)
    if (level == 2 && ranges >= 0) return ranges == 2 ? readRecordMaskedAvx2<2> : readRecordMaskedAvx2<0>;
#endif
    (void)level;
    (void)ranges;
    return nullptr;
}

}  // namespace

void CRQcFP::findLeadRanges() const {
    if (m_leadRangesOf == m_quick) return;
    int count = 0;
    for (int b = 0; b < 256; ++b) {
        if (m_quick[b] != 0xFFFE || (b > 0 && m_quick[b - 1] == 0xFFFE)) continue;
        int e = b;
        while (e < 255 && m_quick[e + 1] == 0xFFFE) ++e;
        if (count < 2) {
            m_leadLo[count] = static_cast<unsigned char>(b);
            m_leadHi[count] = static_cast<unsigned char>(e);
        }
        ++count;
    }
    if (count == 1) {
        m_leadLo[1] = m_leadLo[0];
        m_leadHi[1] = m_leadHi[0];
    }
    m_leadRangeCount = count == 0 ? 0 : count <= 2 ? 2 : -1;
    m_leadRangesOf = m_quick;
}

int CRQcFP::quickGetCsvMasked(CRQcSTR& fields) {
    findLeadRanges();
    const ReadFunction read = readFunction(csvVectorLevel(), m_leadRangeCount);
    if (!read || !m_chars) return kUndecided;
    if (m_skipEofMark == 1 && m_cur != m_end && *m_cur == 0x1A) return kUndecided;
    const ScanBytes k = scanBytes(m_csv.separator, m_csv.quote, m_leadRangeCount, m_leadLo, m_leadHi, m_quick);
    const unsigned char* behind = m_cur;
    const int r = read(m_cur, m_end, k, m_chars, m_csv.trim != 0, fields, &behind);
    if (r == 0) m_cur = behind;
    return r;
}

int CRQcFP::SetCsvVectorLevel(int level) {
    g_csvVectorCap.store(std::clamp(level, 0, 2), std::memory_order_relaxed);
    return csvVectorLevel();
}

int CRQcFP::SkipCSVRecords(int* starts, int cap) {
    if (!starts || cap <= 0 || !isReadMode(m_encoding) || m_quickMode != 1 || !quickCsvFits()) return 0;
    if (m_end - m_cur < 64) return 0;
    const int base = Tell();
    if (base < 0) return 0;
    findLeadRanges();
    const ScanBytes k = scanBytes(m_csv.separator, m_csv.quote, m_leadRangeCount, m_leadLo, m_leadHi, m_quick);
    const ScanFunction scan = scanFunction(csvVectorLevel(), k.leadRanges);
    if (!scan) return 0;
    const unsigned char* behind = m_cur;
    const int n = scan(m_cur, m_end, k, base, starts, cap, &behind);
    m_cur = behind;
    return n;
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
        int r = quickGetCsvMasked(fields);
        if (r == kUndecided) r = quickGetCsvAnsi(fields);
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

// Fields of any length are written whole, deliberately: a limit of 3999
// characters would refuse records that GetCSV reads back in full (a long
// memo field of a data file) and leave part of the record written.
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
