// CRQcFP: the engine's text stream. Reads and writes UTF-16 characters over
// a file it opens itself, a UTF-16 string, a growing UTF-16 buffer, a
// framework CFile or CArchive, or a CRQcFPB byte stream, converting between
// the target's encoding and UTF-16: ANSI (the system code page), UTF-16LE
// or UTF-16BE. Reading takes the encoding from the byte-order mark
// (FF FE, FE FF, else ANSI).
//
// Reading is buffered: an own file is read in large blocks, a byte stream
// through the bytes it holds at hand, and ANSI is decoded with tables built
// once from the system code page. Positions (Tell, Seek, Read, and the byte
// stream's own position between calls) always count the bytes actually
// used, never the ones read ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define QVR_ALWAYS_INLINE __attribute__((always_inline))
#else
#define QVR_ALWAYS_INLINE
#endif

#include "core/byte_stream.h"

class CArchive;
class CFile;
class CRQcSTR;

// CSV settings of a stream (read and changed through GetCsvInfo).
struct _RQcFP_CSVINFO_ {
    std::uint16_t separator;  // ',' by default
    std::uint16_t quote;      // the quotation mark by default; 0 = no quoting
    std::int32_t trim;        // 1: leading blanks of a field are skipped when reading
};

class CRQcFP {
public:
    // Open types.
    enum : int {
        kClosed = 0,
        kOwnFile = 1,
        kString = 2,
        kWriteBuffer = 3,
        kCFile = 4,
        kCArchive = 5,
        kFpb = 6,
    };
    // Encodings: reading 1 .. 3, writing 101 .. 103.
    enum : int {
        kReadAnsi = 1,
        kReadUtf16Le = 2,
        kReadUtf16Be = 3,
        kWriteAnsi = 101,
        kWriteUtf16Le = 102,
        kWriteUtf16Be = 103,
    };
    // The end of the text (GetC) and "not open for reading" (GetS).
    static constexpr char16_t kEnd = 0xFFFF;
    // Size of the CSV temp buffer in characters (a field and its NUL).
    static constexpr int kTempChars = 4001;

    CRQcFP();
    ~CRQcFP();
    CRQcFP(const CRQcFP&) = delete;
    CRQcFP& operator=(const CRQcFP&) = delete;

    // Openers close first and return 0 on success.
    // path is code-page text; mode 1 .. 3 reads (the mark decides the
    // encoding), 101 .. 103 writes. -1 for bad arguments or a failed mark,
    // 1 when the file cannot be opened. openFlags are those of the file
    // layer (qvr::kOpenRegularOnly for names from outside).
    int OpenFile(const char* path, int mode, unsigned openFlags = 0);
    int OpenStringReadOnly(const char16_t* text);
    int OpenWriteBuffer(int step = 1000);
    // UTF-16LE without a mark, whatever mode asks for.
    int AttachCFile(CFile* file, int mode, int unused = 0);
    int AttachCArchive(CArchive* archive, int mode);
    int AttachFpb(CRQcFPB* stream, int mode);
    // 0; -1 when the last buffered bytes of an own file could not be written.
    int Close();

    // The write buffer's text when it holds at least one character, else NULL.
    const char16_t* GetBuffer() const;
    // Grows the write buffer to at least n characters (at least 1000).
    int SetBuffer(int n);
    _RQcFP_CSVINFO_* GetCsvInfo() { return &m_csv; }
    int GetOpenMode() const { return m_encoding; }
    int GetOpenType() const { return m_type; }
    // 1: one character 0x1A at the start of a CSV record is skipped.
    void SetSkipEofMark(int skip) { m_skipEofMark = skip ? 1 : 0; }
    int GetSkipEofMark() const { return m_skipEofMark; }

    // One character, or kEnd at the end. encoding 0 means the stream's own.
    char16_t GetC(int encoding = 0);
    // 0 written, 1 written lossily, -1 failure; character 0 writes nothing
    // and gives 0xFFFF.
    int PutC(char16_t c, int encoding = 0);
    // One line without its LF (a CR is kept), at most n - 1 characters and
    // a NUL; the number stored. -1 for a NULL buffer or n < 2, 0xFFFF when
    // not open for reading. An empty line and the end both store nothing:
    // *atEnd, when given, becomes true when the text ended during the call
    // before a line break was read.
    int GetS(char16_t* buffer, int n, bool* atEnd = nullptr);
    // -1 for NULL, a stream not open for writing or a failed character;
    // otherwise 1 when any character was written lossily, else 0.
    int PutS(const char16_t* text);
    // Raw bytes. Read: n when exactly n bytes were read, -1 otherwise.
    int Read(void* buffer, int n);
    // 0 when all n bytes were written, -1 otherwise.
    int Write(const void* data, int n);
    // From the start; own file or byte stream only. 0 or -1.
    int Seek(int offset);
    int Tell();

    // CSV records, read through GetC and written through PutC (defined
    // with the CSV reader and writer).
    int GetCSV(CRQcSTR& fields);
    // Passes over one record exactly as GetCSV would read it, storing
    // nothing: 0 a record passed, 1 the text ended before one, -1 not open
    // for reading.
    int SkipCSV();
    // Passes over as many whole records as it can at once, exactly as
    // SkipCSV would one after the other, storing the position (as Tell
    // gives it) where each one starts into starts, at most cap of them:
    // the number passed. It takes only records that end within an own
    // file's read-ahead block and read the plain way; 0 means that
    // SkipCSV has to take the next record.
    int SkipCSVRecords(int* starts, int cap);
    // The widest vectors the quick CSV readers use: 0 none (records are
    // passed over and read one by one the byte-wise way), 1 16 bytes
    // (SSE2), 2 32 bytes (AVX2 with BMI2, where the processor has them,
    // which also reads records from bit masks). The widest the processor
    // has is used unless lowered here (to compare the paths); the level in
    // effect. For the whole process.
    static int SetCsvVectorLevel(int level);
    int PutCSV(const CRQcSTR& fields);
    // The field in the form PutCSV writes it, in the temp buffer (grown
    // as the field needs: fields of any length have their form, as in
    // PutCSV); NULL for NULL text, a field that needs quotes without a
    // quote character, or when memory runs out.
    const char16_t* QuotS(const char16_t* text, char16_t separator, char16_t quote);
    // The stream's temp buffer of at least kTempChars characters, allocated
    // on first use; NULL (code -1 recorded) when memory runs out.
    char16_t* GetTempS();

private:
    // Fields in the order of the stream's data model.
    int m_type = kClosed;
    int m_encoding = 0;
    std::FILE* m_file = nullptr;
    CRQcFPB* m_fpb = nullptr;
    const char16_t* m_string = nullptr;
    int m_stringIndex = 0;
    CFile* m_cfile = nullptr;
    CArchive* m_archive = nullptr;
    char16_t* m_wbuf = nullptr;
    int m_wcap = 0;   // characters allocated
    int m_wlen = 0;   // characters written
    int m_wstep = 0;
    _RQcFP_CSVINFO_ m_csv = {u',', u'"', 1};
    char16_t* m_temp = nullptr;
    std::size_t m_tempChars = 0;  // characters m_temp holds
    int m_skipEofMark = 0;

    // Reading state. [m_cur, m_end) are bytes at hand: for an own file in
    // the stream's read-ahead block (kept between calls), for a byte stream
    // in its window (taken and handed back within each call).
    unsigned char* m_block = nullptr;
    const unsigned char* m_cur = nullptr;
    const unsigned char* m_end = nullptr;
    const unsigned char* m_windowStart = nullptr;
    long long m_filePos = -1;     // own file read: the file's position (that of m_end), -1 unknown
    // GetC's quick path, for an own file or a byte stream read with the
    // stream's own encoding: 0 off (also while a decoded surrogate pair has
    // its second unit pending), 1 ANSI through the tables, 2 UTF-16LE,
    // 3 UTF-16BE. m_quick gives the character of each byte, 0xFFFE for a
    // lead byte (m_pairs, indexed by lead and trail, has the character) and
    // 0xFFFF where the full path decides. A byte or unit that ends the text
    // is left unread, so the end stays where it is.
    int m_quickMode = 0;
    const char16_t* m_quick = nullptr;
    const char16_t* m_pairs = nullptr;
    // Quick mode 1 of an own file: the character at every two bytes, a
    // byte of its own or a pair (see the tables).
    const char16_t* m_chars = nullptr;
    bool m_quickAscii = false;    // quick mode 1: bytes below 0x80 are their own characters
    std::uint64_t m_highAscii[2] = {0, 0};  // quick mode 1: ASCII reachable from other bytes (see the tables)
    // quickCsvFits for the separator and quote it was last asked for.
    mutable char16_t m_quickCsvSep = 0;
    mutable char16_t m_quickCsvQuote = 0;
    mutable int m_quickCsvMode = 0;
    mutable bool m_quickCsvFits = false;
    // The lead bytes of the quick table m_leadRangesOf as two ranges of
    // byte values (m_leadRangeCount 2; one range given twice), none (0), or
    // too many for ranges (-1).
    mutable const char16_t* m_leadRangesOf = nullptr;
    mutable int m_leadRangeCount = 0;
    mutable unsigned char m_leadLo[2] = {};
    mutable unsigned char m_leadHi[2] = {};
    void findLeadRanges() const;
    char16_t m_pendingLow = 0;    // second unit of a decoded surrogate pair
    char16_t m_pendingHigh = 0;   // ANSI writing: first unit of a surrogate pair

    // The characters a run of ordinary CSV characters stops at: those below
    // 64 whose bit is set in low, a and b, and kEnd.
    struct RunStops {
        std::uint64_t low;
        char16_t a;
        char16_t b;
#if defined(__SSE2__)
        // The five as bytes (0x80, which no ASCII byte matches, for one
        // beyond ASCII) and as units, each filling a vector.
        __m128i byteWant[5];
        __m128i unitWant[5];
#endif
        bool stops(char16_t c) const { return c < 64 ? ((low >> c) & 1) != 0 : c == a || c == b || c == kEnd; }
        // At most two of the five may be 64 or above.
        static RunStops make(const char16_t (&five)[5]) {
            RunStops r;  // every member is set below
            r.low = 0;
            r.a = r.b = kEnd;
            [[maybe_unused]] int i = 0;
            for (char16_t s : five) {
                if (s < 64) r.low |= std::uint64_t{1} << s;
                else if (r.a == kEnd || r.a == s) r.a = s;
                else r.b = s;
#if defined(__SSE2__)
                r.byteWant[i] = _mm_set1_epi8(static_cast<char>(s < 0x80 ? s : 0x80));
                r.unitWant[i] = _mm_set1_epi16(static_cast<short>(s));
#endif
                ++i;
            }
            return r;
        }
    };
    // The CSV reader's run of ordinary characters: stores the characters
    // that are no stops into dst (or passes over them when dst is NULL),
    // at most cap of them, as GetC(0) would give them, and stops before the
    // first stop, at the end of the bytes at hand, or where GetC's careful
    // path has to decide. The number taken.
    int takeRun(char16_t* dst, int cap, const RunStops& stops);
    // takeRun over the bytes [*pp, end) at hand in the quick mode: *pp
    // moves behind the characters stored.
    int quickRun(const unsigned char** pp, const unsigned char* end, char16_t* dst, int cap,
                 const RunStops& stops) const;
    // Writes n units of text (none of them NUL) as PutC with the stream's
    // own encoding would one by one, in blocks: -1 on failure, else 1 when
    // any unit was written lossily, else 0.
    int putUnits(const char16_t* text, std::size_t n);
    int putAnsiRun(const char16_t* text, std::size_t n);
    // The temp buffer grown to hold at least chars characters (never fewer
    // than kTempChars); NULL (code -1 recorded, the buffer kept) when
    // memory runs out.
    char16_t* tempFor(std::size_t chars);
    // A CSV record gathered on its way out (PutCSV), and the reader of one
    // record over the characters of a source (GetCSV).
    class Record;
    class CsvFromString;
    template <int kMode>
    class CsvFromBlock;
    class CsvFromStream;
    template <class Source, class Sink>
    int readCsv(Source& src, Sink& sink);
    template <class Sink>
    int readCsvWith(Sink& sink);
    // Passing over a record straight over an own file's read-ahead block
    // in quick mode kMode (quickCsvFits tells when it applies): SkipCSV's
    // result, or 2 where it cannot decide, with nothing used up.
    bool quickCsvFits() const;
    template <int kMode>
    int quickSkipCsv();
    // Reading a record into fields straight over an own file's read-ahead
    // block in quick mode 1 (where quickCsvFits): GetCSV's result, or 2
    // where it cannot decide, with nothing used up (fields then empty).
    int quickGetCsvAnsi(CRQcSTR& fields);
    // The same from bit masks of the block's bytes, for records in their
    // plain form (where the lead bytes are ranges): GetCSV's result, or 2
    // with nothing used up (fields then empty).
    int quickGetCsvMasked(CRQcSTR& fields);

    char16_t getCSlow(int encoding);
    int decode(int encoding, char16_t* dst, int cap, bool lineMode, bool* atEnd);
    int decodeAnsi(char16_t* dst, int cap, bool lineMode, bool* atEnd);
    int decodeUtf8(char16_t* dst, int cap, bool lineMode, bool* atEnd);
    int decodeUtf16(bool bigEndian, char16_t* dst, int cap, bool lineMode, bool* atEnd);
    int fill(int need);
    void giveBackWindow();
    int putBytes(const unsigned char* bytes, int n);
    int putAnsi(char16_t c);
    int putAnsiUnits(const char16_t* units, int n);
    int flushPendingHigh();
    int growWriteBuffer(long long need, bool recordFailure = true);
    void setQuickPath();
    // One character at cur in quick mode kMode (1 ANSI through the tables,
    // 2 UTF-16LE, 3 UTF-16BE): true with c and cur moved behind it; false
    // where GetC's careful path decides (the end of the bytes at hand, a
    // byte or unit that ends the text, a pair the tables leave open), with
    // cur unchanged.
    template <int kMode>
    QVR_ALWAYS_INLINE static bool quickChar(const unsigned char*& cur, const unsigned char* end,
                                            const char16_t* quick, const char16_t* pairs, char16_t& c) {
        if constexpr (kMode == 1) {
            if (cur == end) return false;
            c = quick[*cur];
            if (c < 0xFFFE) {
                ++cur;
                return true;
            }
            if (c == 0xFFFF || end - cur < 2) return false;
            c = pairs[static_cast<unsigned>(cur[0]) << 8 | cur[1]];
            if (c == 0xFFFF) return false;
            cur += 2;
            return true;
        } else {
            if (end - cur < 2) return false;
            c = kMode == 2 ? static_cast<char16_t>(cur[0] | cur[1] << 8) : static_cast<char16_t>(cur[0] << 8 | cur[1]);
            if (c == 0xFFFF) return false;
            cur += 2;
            return true;
        }
    }
    // quickChar in the stream's own quick mode.
    QVR_ALWAYS_INLINE bool quickCharOf(const unsigned char*& cur, const unsigned char* end, char16_t& c) const {
        switch (m_quickMode) {
        case 1: return quickChar<1>(cur, end, m_quick, m_pairs, c);
        case 2: return quickChar<2>(cur, end, m_quick, m_pairs, c);
        case 3: return quickChar<3>(cur, end, m_quick, m_pairs, c);
        default: return false;
        }
    }
};

// Kept inline in callers' loops (the CSV reader takes every character here).
QVR_ALWAYS_INLINE inline char16_t CRQcFP::GetC(int encoding) {
    if (encoding == 0 || encoding == m_encoding) {
        if (m_cur != m_end) {
            // An own file with bytes at hand in its block.
            char16_t c;
            if (quickCharOf(m_cur, m_end, c)) return c;
        } else if (m_string) {
            // A string stream: the next character, or the end at its NUL.
            char16_t c = m_string[m_stringIndex];
            if (c == 0) return kEnd;
            ++m_stringIndex;
            return c;
        } else if (m_fpb && m_quickMode) {
            // A byte stream: its bytes at hand, asked for afresh every time,
            // so that the stream's position is always the true one.
            int n = 0;
            const unsigned char* const start = m_fpb->BytesAtHand(&n);
            const unsigned char* p = start;
            char16_t c;
            if (start && n > 0 && quickCharOf(p, start + n, c)) {
                m_fpb->SkipAtHand(static_cast<int>(p - start));
                return c;
            }
        }
    }
    return getCSlow(encoding);
}

QVR_ALWAYS_INLINE inline int CRQcFP::quickRun(const unsigned char** pp, const unsigned char* end, char16_t* dst, int cap,
                            const RunStops& stops) const {
    const unsigned char* p = *pp;
    int k = 0;
    if (m_quickMode == 1) {
        // ANSI through the tables: a character of its own, or a whole pair.
        while (k < cap && p < end) {
#if defined(__SSE2__)
            // Sixteen ASCII bytes at a time, up to the first stop or other byte.
            if (m_quickAscii && *p < 0x80 && end - p >= 16 && cap - k >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i hit = _mm_cmpeq_epi8(v, stops.byteWant[0]);
                for (int i = 1; i < 5; ++i) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, stops.byteWant[i]));
                const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(v) | _mm_movemask_epi8(hit));
                const int n = stop ? __builtin_ctz(stop) : 16;
                if (dst) {
                    const __m128i zero = _mm_setzero_si128();
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_unpacklo_epi8(v, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k + 8), _mm_unpackhi_epi8(v, zero));
                }
                p += n;
                k += n;
                if (n == 16) continue;
                if (*p < 0x80) break;  // at a stop
            }
#endif
            char16_t c = m_quick[*p];
            if (c < 0xFFFE) {
                if (stops.stops(c)) break;
                if (dst) dst[k] = c;
                ++k;
                ++p;
                continue;
            }
            if (c == 0xFFFF || end - p < 2) break;
            c = m_pairs[static_cast<unsigned>(p[0]) << 8 | p[1]];
            if (c == 0xFFFF || stops.stops(c)) break;
            if (dst) dst[k] = c;
            ++k;
            p += 2;
        }
    } else if (m_quickMode >= 2) {
        const bool big = m_quickMode == 3;
        const std::ptrdiff_t units = (end - p) / 2 < cap ? (end - p) / 2 : cap;
#if defined(__SSE2__)
        // Eight units at a time, up to the first stop (0xFFFF, the end, is one).
        while (units - k >= 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (big) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            __m128i hit = _mm_cmpeq_epi16(v, _mm_set1_epi16(-1));
            for (int i = 0; i < 5; ++i) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, stops.unitWant[i]));
            const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(hit));
            const int n = stop ? __builtin_ctz(stop) / 2 : 8;
            if (dst) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), v);
            p += 2 * n;
            k += n;
            if (n < 8) break;
        }
#endif
        while (k < units) {
            char16_t c = big ? static_cast<char16_t>(p[0] << 8 | p[1]) : static_cast<char16_t>(p[0] | p[1] << 8);
            if (stops.stops(c)) break;  // 0xFFFF, the end, is a stop
            if (dst) dst[k] = c;
            ++k;
            p += 2;
        }
    }
    *pp = p;
    return k;
}
