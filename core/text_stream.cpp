#include "core/text_stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/error_record.h"
#include "platform/fs/file_open.h"
#include "platform/fs/framework_file.h"
#include "platform/fs/path_lookup.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"

namespace {

constexpr int kBlockBytes = 65536;  // read-ahead block of an own file
constexpr char16_t kQuickMiss = 0xFFFF;  // the byte needs the full path
constexpr char16_t kQuickLead = 0xFFFE;  // a lead byte: the pair table has the character

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decoding tables of the system code page, built once. A character is one
// byte, or a lead byte and the byte after it; one that does not convert to
// exactly one UTF-16 unit reads as a blank.
struct AnsiTables {
    const qvr::CodePage* page = nullptr;
    bool utf8 = false;            // sequences of up to four bytes instead of lead and trail
    bool lead[256] = {};
    char16_t single[256] = {};
    // Quick-path tables: the character of a byte of its own, kQuickLead for
    // a lead byte, kQuickMiss for bytes that need the full path. Own files
    // stop at a byte 0xFF; the line forms also send LF to the full path.
    char16_t quickFile[256] = {};
    char16_t quickFileLine[256] = {};
    char16_t quickFpb[256] = {};
    char16_t quickFpbLine[256] = {};
    std::vector<char16_t> pair;   // [lead * 256 + trail]
    // Quick-path forms of the pair table: kQuickMiss where the full path
    // decides (a pair giving LF or a marker value, and for own files a trail
    // byte 0xFF).
    std::vector<char16_t> pairFile;
    // An own file's character at each two bytes [first * 256 + second],
    // whatever the first byte is: a byte of its own (the second one not
    // used) or a pair, kQuickMiss where the quick path would not decide and
    // also for a byte above 0x7F or a pair that reads as a blank (so that
    // the readers that use it need not tell leading blanks from them).
    std::vector<char16_t> charFile;
    std::vector<char16_t> pairFpb;
    bool asciiPlain = false;      // bytes 0x00 .. 0x7F are the characters U+0000 .. U+007F
    // The ASCII characters (bit per character) that a byte 0x80 .. 0xFF of
    // its own or a pair can decode to, with bit 0 of highAscii[1] standing
    // also for the marker values 0xFFFE and 0xFFFF.
    std::uint64_t highAscii[2] = {0, 0};
};

char16_t convertExactlyOne(const qvr::CodePage& page, const unsigned char* bytes, std::size_t n) {
    char16_t out[8];
    std::size_t k = page.toUtf16(reinterpret_cast<const char*>(bytes), n, out, 8);
    return k == 1 ? out[0] : u' ';
}

AnsiTables buildTables() {
    AnsiTables t;
    const qvr::CodePage& page = qvr::systemCodePage();
    t.page = &page;
    t.utf8 = page.maxCharBytes() > 2;  // UTF-8, the one page with longer characters
    for (int b = 0; b < 256; ++b) {
        unsigned char byte = static_cast<unsigned char>(b);
        if (t.utf8) {
            t.lead[b] = false;
            t.single[b] = b < 0x80 ? convertExactlyOne(page, &byte, 1) : u' ';
        } else {
            t.lead[b] = page.isLeadByte(byte);
            t.single[b] = t.lead[b] ? u' ' : convertExactlyOne(page, &byte, 1);
        }
    }
    if (!t.utf8) {
        t.pair.assign(65536, u' ');
        t.pairFile.assign(65536, kQuickMiss);
        t.pairFpb.assign(65536, kQuickMiss);
        for (int l = 0; l < 256; ++l) {
            if (!t.lead[l]) continue;
            for (int r = 0; r < 256; ++r) {
                unsigned char two[2] = {static_cast<unsigned char>(l), static_cast<unsigned char>(r)};
                std::size_t i = static_cast<std::size_t>(l) * 256 + r;
                char16_t c = convertExactlyOne(page, two, 2);
                t.pair[i] = c;
                if (c < 0x80) t.highAscii[c >> 6] |= std::uint64_t{1} << (c & 63);
                else if (c >= kQuickLead) t.highAscii[1] |= 1;
                bool plain = c != u'\n' && c < kQuickLead;
                t.pairFpb[i] = plain ? c : kQuickMiss;
                t.pairFile[i] = plain && r != 0xFF ? c : kQuickMiss;
            }
        }
    }
    for (int b = 0x80; b < 256; ++b) {
        if (t.lead[b] || t.utf8) continue;
        const char16_t c = t.single[b];
        if (c < 0x80) t.highAscii[c >> 6] |= std::uint64_t{1} << (c & 63);
        else if (c >= kQuickLead) t.highAscii[1] |= 1;
    }
    if (!t.utf8) {
        t.charFile.assign(65536, kQuickMiss);
        for (int f = 0; f < 256; ++f)
            for (int r = 0; r < 256; ++r) {
                const std::size_t i = static_cast<std::size_t>(f) * 256 + r;
                char16_t c = t.lead[f] ? t.pairFile[i] : f == 0xFF || t.single[f] >= kQuickLead ? kQuickMiss : t.single[f];
                if (f >= 0x80 && c == u' ') c = kQuickMiss;
                t.charFile[i] = c;
            }
    }
    t.asciiPlain = true;
    for (int b = 0; b < 0x80; ++b)
        if (t.lead[b] || t.single[b] != b) t.asciiPlain = false;
    for (int b = 0; b < 256; ++b) {
        bool full = t.utf8 && b >= 0x80;
        char16_t q = full ? kQuickMiss : t.lead[b] ? kQuickLead : t.single[b];
        if (!t.lead[b] && q >= kQuickLead) q = kQuickMiss;  // such a character takes the full path
        t.quickFpb[b] = q;
        t.quickFile[b] = b == 0xFF ? kQuickMiss : q;
        bool lf = !full && !t.lead[b] && t.single[b] == u'\n';
        t.quickFpbLine[b] = lf ? kQuickMiss : t.quickFpb[b];
        t.quickFileLine[b] = lf ? kQuickMiss : t.quickFile[b];
    }
    return t;
}

const AnsiTables& ansiTables() {
    static const AnsiTables tables = buildTables();
    return tables;
}

bool isReadMode(int mode) { return mode >= 1 && mode <= 3; }
bool isWriteMode(int mode) { return mode >= 101 && mode <= 103; }

// Opens a file by its code-page name; a relative name to be read that does
// not exist as written is looked up again without regard to case.
std::FILE* openByAnsiName(const char* path, const char* mode, unsigned flags = qvr::kOpenPlain) {
    std::string osPath = qvr::osPathFromAnsi(path);
    std::FILE* f = qvr::openFileOs(osPath, mode, flags);
    if (f || errno != ENOENT || mode[0] != 'r' || osPath.empty() || osPath.front() == '/') return f;
    std::string found;
    if (!qvr::findPathNoCase({}, osPath, qvr::PathKind::kFile, &found)) {
        errno = ENOENT;
        return nullptr;
    }
    return qvr::openFileOs(found, mode, flags);
}

void recordWriteFailure() { RQC_SET_ERROR(RQC_ERR_WRITE, u"text stream: write failed"); }

}  // namespace

CRQcFP::CRQcFP() = default;

CRQcFP::~CRQcFP() {
    Close();
    std::free(m_wbuf);
    std::free(m_temp);
    std::free(m_block);
}

// --- opening and closing -------------------------------------------------

int CRQcFP::Close() {
    int result = 0;
    if (m_type == kOwnFile || m_type == kFpb) {
        if (flushPendingHigh() < 0) result = -1;
    }
    switch (m_type) {
    case kOwnFile:
        if (m_file && std::fclose(m_file) != 0 && isWriteMode(m_encoding)) {
            recordWriteFailure();
            result = -1;
        }
        break;
    case kCFile:
        if (isWriteMode(m_encoding)) {
            try {
                m_cfile->Flush();
            } catch (const CException&) {
            }
        }
        break;
    case kFpb:
        giveBackWindow();
        break;
    default:
        break;
    }
    m_type = kClosed;
    m_encoding = 0;
    m_file = nullptr;
    m_filePos = -1;
    m_fpb = nullptr;
    m_string = nullptr;
    m_stringIndex = 0;
    m_cfile = nullptr;
    m_archive = nullptr;
    m_wlen = 0;
    m_wstep = 0;
    if (m_wbuf) m_wbuf[0] = 0;
    m_cur = m_end = m_windowStart = nullptr;
    m_quickMode = 0;
    m_quick = nullptr;
    m_pairs = nullptr;
    m_chars = nullptr;
    m_pendingLow = 0;
    m_pendingHigh = 0;
    return result;
}

int CRQcFP::OpenFile(const char* path, int mode, unsigned openFlags) {
    Close();
    if (!path || !*path || (!isReadMode(mode) && !isWriteMode(mode))) return -1;
    if (isReadMode(mode)) {
        std::FILE* f = openByAnsiName(path, "rb", openFlags);
        if (!f) return 1;
        m_file = f;
        m_filePos = 0;
        m_type = kOwnFile;
        // The first two bytes decide, whatever the mode asked for.
        int encoding = kReadAnsi;
        if (fill(2) >= 2) {
            if (m_cur[0] == 0xFF && m_cur[1] == 0xFE) encoding = kReadUtf16Le;
            else if (m_cur[0] == 0xFE && m_cur[1] == 0xFF) encoding = kReadUtf16Be;
        }
        if (encoding != kReadAnsi) m_cur += 2;
        m_encoding = encoding;
        setQuickPath();
        return 0;
    }
    std::FILE* f = openByAnsiName(path, "wb", openFlags);
    if (!f) return 1;
    std::setvbuf(f, nullptr, _IOFBF, kBlockBytes);
    m_file = f;
    m_type = kOwnFile;
    m_encoding = mode;
    static const unsigned char kLe[2] = {0xFF, 0xFE};
    static const unsigned char kBe[2] = {0xFE, 0xFF};
    if (mode != kWriteAnsi && putBytes(mode == kWriteUtf16Le ? kLe : kBe, 2) < 0) {
        Close();
        return -1;
    }
    return 0;
}

int CRQcFP::OpenStringReadOnly(const char16_t* text) {
    Close();
    if (!text) return -1;
    m_type = kString;
    m_encoding = kReadUtf16Le;
    m_string = text;
    m_stringIndex = 0;
    return 0;
}

int CRQcFP::OpenWriteBuffer(int step) {
    Close();
    m_type = kWriteBuffer;
    m_encoding = kWriteUtf16Le;
    m_wstep = step > 0 ? step : 1000;
    m_wlen = 0;
    if (m_wbuf) m_wbuf[0] = 0;
    return 0;
}

int CRQcFP::AttachCFile(CFile* file, int mode, int) {
    Close();
    if (!file || (!isReadMode(mode) && !isWriteMode(mode))) return -1;
    m_type = kCFile;
    m_cfile = file;
    m_encoding = isReadMode(mode) ? kReadUtf16Le : kWriteUtf16Le;
    return 0;
}

int CRQcFP::AttachCArchive(CArchive* archive, int mode) {
    Close();
    if (!archive) return -1;
    if (isReadMode(mode)) {
        if (!archive->IsLoading()) return -1;
        m_encoding = kReadUtf16Le;
    } else if (isWriteMode(mode)) {
        if (!archive->IsStoring()) return -1;
        m_encoding = kWriteUtf16Le;
    } else {
        return -1;
    }
    m_type = kCArchive;
    m_archive = archive;
    return 0;
}

int CRQcFP::AttachFpb(CRQcFPB* stream, int mode) {
    Close();
    if (!stream) return -1;
    if (isReadMode(mode)) {
        if (stream->Seek(0) < 0) return -1;
        unsigned char mark[2];
        int encoding = kReadAnsi;
        if (stream->Read(mark, 2)) {
            if (mark[0] == 0xFF && mark[1] == 0xFE) encoding = kReadUtf16Le;
            else if (mark[0] == 0xFE && mark[1] == 0xFF) encoding = kReadUtf16Be;
        }
        if (encoding == kReadAnsi && stream->Seek(0) < 0) return -1;
        m_type = kFpb;
        m_fpb = stream;
        m_encoding = encoding;
        setQuickPath();
        return 0;
    }
    if (!isWriteMode(mode) || !stream->IsWritable() || stream->Seek(0) < 0) return -1;
    m_type = kFpb;
    m_fpb = stream;
    m_encoding = mode;
    static const unsigned char kLe[2] = {0xFF, 0xFE};
    static const unsigned char kBe[2] = {0xFE, 0xFF};
    if (mode != kWriteAnsi && putBytes(mode == kWriteUtf16Le ? kLe : kBe, 2) < 0) {
        Close();
        return -1;
    }
    return 0;
}

void CRQcFP::setQuickPath() {
    const AnsiTables& t = ansiTables();
    const bool own = m_type == kOwnFile;
    m_quickMode = 0;
    if (m_type != kOwnFile && m_type != kFpb) return;
    if (m_encoding == kReadUtf16Le || m_encoding == kReadUtf16Be) {
        m_quickMode = m_encoding;
    } else if (m_encoding == kReadAnsi && !t.utf8) {
        m_quickMode = 1;
        m_quickAscii = t.asciiPlain;
        m_highAscii[0] = t.highAscii[0];
        m_highAscii[1] = t.highAscii[1];
        m_quick = own ? t.quickFile : t.quickFpb;
        m_pairs = own ? t.pairFile.data() : t.pairFpb.data();
        m_chars = own ? t.charFile.data() : nullptr;
    }
}

// --- write buffer ----------------------------------------------------------

const char16_t* CRQcFP::GetBuffer() const { return m_type == kWriteBuffer && m_wlen >= 1 ? m_wbuf : nullptr; }

int CRQcFP::growWriteBuffer(long long need, bool recordFailure) {
    // Grows by the step, or by half the buffer when that is more, so that
    // long texts are not copied over and over.
    long long step = std::max<long long>(m_wstep > 0 ? m_wstep : 1000, m_wcap / 2);
    long long cap = std::max<long long>({need, static_cast<long long>(m_wcap) + step, 1000});
    if (need > INT_MAX || cap > INT_MAX) cap = need;
    if (cap > INT_MAX || static_cast<unsigned long long>(cap) > SIZE_MAX / sizeof(char16_t)) {
        if (recordFailure) RQC_SET_ERROR(RQC_ERR_GENERAL, u"text stream: buffer too large");
        return -1;
    }
    void* block = std::realloc(m_wbuf, static_cast<std::size_t>(cap) * sizeof(char16_t));
    if (!block) {
        if (recordFailure) RQC_SET_ERROR(RQC_ERR_GENERAL, u"text stream: out of memory");
        return -1;
    }
    m_wbuf = static_cast<char16_t*>(block);
    if (m_wcap == 0) m_wbuf[0] = 0;
    m_wcap = static_cast<int>(cap);
    return 0;
}

int CRQcFP::SetBuffer(int n) {
    long long need = std::max(n, 1000);
    need += 1;  // the terminating NUL
    if (m_wcap >= need) return 0;
    return growWriteBuffer(need);
}

char16_t* CRQcFP::GetTempS() { return tempFor(kTempChars); }

char16_t* CRQcFP::tempFor(std::size_t chars) {
    if (chars < static_cast<std::size_t>(kTempChars)) chars = kTempChars;
    if (m_temp && m_tempChars >= chars) return m_temp;
    void* grown = chars > SIZE_MAX / sizeof(char16_t) ? nullptr : std::realloc(m_temp, chars * sizeof(char16_t));
    if (!grown) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"text stream: out of memory");
        return nullptr;
    }
    if (!m_temp) static_cast<char16_t*>(grown)[0] = 0;
    m_temp = static_cast<char16_t*>(grown);
    m_tempChars = chars;
    return m_temp;
}

// --- reading ---------------------------------------------------------------

// Makes at least need bytes available at m_cur when the data has them;
// returns the number at hand.
int CRQcFP::fill(int need) {
    int have = static_cast<int>(m_end - m_cur);
    if (have >= need) return have;
    if (m_type == kOwnFile) {
        if (!m_block) {
            m_block = static_cast<unsigned char*>(std::malloc(kBlockBytes));
            if (!m_block) return have;
        }
        if (have > 0) std::memmove(m_block, m_cur, static_cast<std::size_t>(have));
        m_cur = m_block;
        m_end = m_block + have;
        while (have < need) {
            std::size_t got = std::fread(m_block + have, 1, static_cast<std::size_t>(kBlockBytes - have), m_file);
            if (got == 0) break;
            if (m_filePos >= 0) m_filePos += static_cast<long long>(got);
            have += static_cast<int>(got);
            m_end = m_block + have;
        }
        return have;
    }
    if (m_type == kFpb) {
        m_fpb->SkipRead(static_cast<int>(m_cur - m_windowStart));
        int avail = 0;
        const unsigned char* p = m_fpb->PeekRead(need, &avail);
        if (!p) avail = 0;
        m_windowStart = m_cur = p;
        m_end = p ? p + avail : p;
        return avail;
    }
    return 0;
}

void CRQcFP::giveBackWindow() {
    if (m_fpb && m_cur != m_windowStart) m_fpb->SkipRead(static_cast<int>(m_cur - m_windowStart));
    m_cur = m_end = m_windowStart = nullptr;
}

int CRQcFP::decode(int encoding, char16_t* dst, int cap, bool lineMode, bool* atEnd) {
    int n = 0;
    if (m_pendingLow && cap > 0) {
        dst[n++] = m_pendingLow;
        m_pendingLow = 0;
        setQuickPath();
    }
    if (n < cap) {
        switch (encoding) {
        case kReadAnsi:
            n += ansiTables().utf8 ? decodeUtf8(dst + n, cap - n, lineMode, atEnd)
                                   : decodeAnsi(dst + n, cap - n, lineMode, atEnd);
            break;
        case kReadUtf16Le: n += decodeUtf16(false, dst + n, cap - n, lineMode, atEnd); break;
        case kReadUtf16Be: n += decodeUtf16(true, dst + n, cap - n, lineMode, atEnd); break;
        default: *atEnd = true; break;
        }
    }
    if (m_type == kFpb) giveBackWindow();
    return n;
}

int CRQcFP::decodeAnsi(char16_t* dst, int cap, bool lineMode, bool* atEnd) {
    const AnsiTables& t = ansiTables();
    const bool own = m_type == kOwnFile;
    const char16_t* quick = own ? (lineMode ? t.quickFileLine : t.quickFile) : (lineMode ? t.quickFpbLine : t.quickFpb);
    const char16_t* pairs = own ? t.pairFile.data() : t.pairFpb.data();
#if defined(__SSE2__)
    const bool wide = t.asciiPlain;
    const __m128i stopByte = _mm_set1_epi8(lineMode ? '\n' : static_cast<char>(0x80));
    const __m128i zero = _mm_setzero_si128();
#endif
    int n = 0;
    while (n < cap) {
        if (m_cur == m_end && fill(1) == 0) {
            *atEnd = true;
            break;
        }
        // Quick run over plain characters and whole pairs. Every character
        // takes at least one byte, so while p < limit there is room for it
        // and a trail byte is at hand.
        const unsigned char* p = m_cur;
        char16_t* out = dst + n;
        const unsigned char* const limit = p + std::min<std::ptrdiff_t>(m_end - p - 1, cap - n);
        while (p < limit) {
#if defined(__SSE2__)
            // Sixteen ASCII bytes at a time, up to the first other byte (or LF).
            if (wide && *p < 0x80 && limit - p >= 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, stopByte)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
                int k = stop ? __builtin_ctz(stop) : 16;
                p += k;
                out += k;
                if (k) continue;
            }
#endif
            char16_t c = quick[*p];
            if (c < kQuickLead) {
                *out++ = c;
                ++p;
                continue;
            }
            if (c == kQuickMiss) break;
            c = pairs[static_cast<unsigned>(p[0]) << 8 | p[1]];
            if (c == kQuickMiss) break;
            *out++ = c;
            p += 2;
        }
        n = static_cast<int>(out - dst);
        m_cur = p;
        if (n == cap) break;
        if (p == m_end) continue;
        // One character the careful way: the quick run stopped at a byte
        // that needs it, at the limit of the room, or at the last byte at hand.
        unsigned b = *p;
        if (own && b == 0xFF) {  // ends the text of an own file; left unread
            *atEnd = true;
            break;
        }
        if (!t.lead[b]) {
            char16_t c = t.single[b];
            ++m_cur;
            if (lineMode && c == u'\n') return n;
            dst[n++] = c;
            continue;
        }
        if (m_end - m_cur < 2 && fill(2) < 2) {  // a lead byte at the end of the data
            *atEnd = true;
            break;
        }
        unsigned trail = m_cur[1];
        if (own && trail == 0xFF) {
            ++m_cur;  // the lead byte is used up, the 0xFF stays and ends the text
            *atEnd = true;
            break;
        }
        char16_t c = t.pair[b * 256 + trail];
        m_cur += 2;
        if (lineMode && c == u'\n') return n;
        dst[n++] = c;
    }
    return n;
}

// The system code page is UTF-8: a character is a whole sequence of up to
// four bytes (as the code page measures it), and one beyond the BMP gives a
// surrogate pair.
int CRQcFP::decodeUtf8(char16_t* dst, int cap, bool lineMode, bool* atEnd) {
    const AnsiTables& t = ansiTables();
    const bool own = m_type == kOwnFile;
    int n = 0;
    while (n < cap) {
        if (m_cur == m_end && fill(1) == 0) {
            *atEnd = true;
            break;
        }
        unsigned b = *m_cur;
        if (own && b == 0xFF) {
            *atEnd = true;
            break;
        }
        if (b < 0x80) {
            char16_t c = t.single[b];
            ++m_cur;
            if (lineMode && c == u'\n') return n;
            dst[n++] = c;
            continue;
        }
        int avail = m_end - m_cur < 4 ? fill(4) : static_cast<int>(m_end - m_cur);
        const char* seq = reinterpret_cast<const char*>(m_cur);
        std::size_t len = t.page->charLength(seq, static_cast<std::size_t>(std::min(avail, 4)));
        if (len == 0) len = 1;
        char16_t out[4];
        std::size_t k = t.page->toUtf16(seq, len, out, 4);
        m_cur += len;
        if (k == 1) {
            dst[n++] = out[0];
        } else if (k == 2 && isHighSurrogate(out[0]) && isLowSurrogate(out[1])) {
            dst[n++] = out[0];
            if (n < cap) {
                dst[n++] = out[1];
            } else {
                m_pendingLow = out[1];
                m_quickMode = 0;  // the pending unit comes first
            }
        } else {
            dst[n++] = u' ';
        }
    }
    return n;
}

int CRQcFP::decodeUtf16(bool bigEndian, char16_t* dst, int cap, bool lineMode, bool* atEnd) {
    int n = 0;
    while (n < cap) {
        if (m_end - m_cur < 2 && fill(2) < 2) {  // an odd last byte is not a character
            *atEnd = true;
            break;
        }
        const unsigned char* p = m_cur;
        const unsigned char* stop = p + 2 * std::min<std::ptrdiff_t>((m_end - p) / 2, cap - n);
        char16_t* out = dst + n;
        bool done = false;
        while (p < stop) {
            char16_t c = bigEndian ? static_cast<char16_t>(p[0] << 8 | p[1]) : static_cast<char16_t>(p[0] | p[1] << 8);
            if (c == 0xFFFF) {  // reads as the end; left unread
                *atEnd = true;
                done = true;
                break;
            }
            p += 2;
            if (lineMode && c == u'\n') {
                done = true;
                break;
            }
            *out++ = c;
        }
        n = static_cast<int>(out - dst);
        m_cur = p;
        if (done) break;
    }
    return n;
}

int CRQcFP::takeRun(char16_t* dst, int cap, const RunStops& stops) {
    if (cap <= 0) return 0;
    if (m_string) {
        // The NUL is a stop too, so the run ends with the text.
        const char16_t* s = m_string + m_stringIndex;
        int k = 0;
        while (k < cap && !stops.stops(s[k])) {
            if (dst) dst[k] = s[k];
            ++k;
        }
        m_stringIndex += k;
        return k;
    }
    if (!m_quickMode) return 0;
    if (m_cur != m_end) return quickRun(&m_cur, m_end, dst, cap, stops);
    if (m_fpb) {
        int n = 0;
        const unsigned char* start = m_fpb->BytesAtHand(&n);
        if (n <= 0) return 0;
        const unsigned char* p = start;
        int k = quickRun(&p, start + n, dst, cap, stops);
        m_fpb->SkipAtHand(static_cast<int>(p - start));
        return k;
    }
    return 0;
}

char16_t CRQcFP::getCSlow(int encoding) {
    if (!isReadMode(m_encoding)) return kEnd;
    if (encoding == 0) encoding = m_encoding;
    if (!isReadMode(encoding)) return kEnd;
    switch (m_type) {
    case kOwnFile:
    case kFpb: {
        char16_t c = kEnd;
        bool atEnd = false;
        return decode(encoding, &c, 1, false, &atEnd) == 1 ? c : kEnd;
    }
    case kString: {
        char16_t c = m_string[m_stringIndex];
        if (c == 0) return kEnd;
        ++m_stringIndex;
        return c;
    }
    case kCFile: {
        unsigned char b[2];
        try {
            if (m_cfile->Read(b, 2) < 2) return kEnd;
        } catch (const CException&) {
            return kEnd;
        }
        return static_cast<char16_t>(b[0] | b[1] << 8);
    }
    case kCArchive: {
        // The end of the archive raises the archive's end-of-file exception.
        unsigned char b[2];
        m_archive->FillBuffer(2);
        m_archive->Read(b, 2);
        return static_cast<char16_t>(b[0] | b[1] << 8);
    }
    default:
        return kEnd;
    }
}

int CRQcFP::GetS(char16_t* buffer, int n, bool* atEnd) {
    if (atEnd) *atEnd = false;
    if (!buffer || n < 2) return -1;
    if (!isReadMode(m_encoding)) return 0xFFFF;
    const int cap = n - 1;
    int k = 0;
    bool ended = false;
    switch (m_type) {
    case kOwnFile:
    case kFpb:
        k = decode(m_encoding, buffer, cap, true, &ended);
        break;
    case kString: {
        int i = m_stringIndex;
        while (k < cap) {
            char16_t c = m_string[i];
            if (c == 0) {
                ended = true;
                break;
            }
            ++i;
            if (c == u'\n') break;
            buffer[k++] = c;
        }
        m_stringIndex = i;
        break;
    }
    default:
        while (k < cap) {
            char16_t c = GetC(0);
            if (c == kEnd) {
                ended = true;
                break;
            }
            if (c == u'\n') break;
            buffer[k++] = c;
        }
        break;
    }
    buffer[k] = 0;
    if (atEnd) *atEnd = ended;
    return k;
}

// --- writing ---------------------------------------------------------------

int CRQcFP::putBytes(const unsigned char* bytes, int n) {
    if (m_type == kOwnFile) {
        if (n > 8) {
            if (std::fwrite(bytes, 1, static_cast<std::size_t>(n), m_file) != static_cast<std::size_t>(n)) {
                recordWriteFailure();
                return -1;
            }
            return 0;
        }
        for (int i = 0; i < n; ++i) {
            if (putc_unlocked(bytes[i], m_file) == EOF) {
                recordWriteFailure();
                return -1;
            }
        }
        return 0;
    }
    if (m_type == kFpb) {
        if (!m_fpb->Write(bytes, n)) {
            recordWriteFailure();
            return -1;
        }
        return 0;
    }
    return -1;
}

int CRQcFP::putAnsiUnits(const char16_t* units, int n) {
    const qvr::CodePage& page = *ansiTables().page;
    char bytes[16];
    bool usedDefault = false;
    std::size_t k = page.fromUtf16(units, static_cast<std::size_t>(n), bytes, sizeof bytes, &usedDefault);
    if (k == 0 || k > sizeof bytes) {
        bytes[0] = page.defaultChar();
        k = 1;
        usedDefault = true;
    }
    if (putBytes(reinterpret_cast<const unsigned char*>(bytes), static_cast<int>(k)) < 0) return -1;
    return usedDefault ? 1 : 0;
}

int CRQcFP::flushPendingHigh() {
    if (!m_pendingHigh) return 0;
    char16_t high = m_pendingHigh;
    m_pendingHigh = 0;
    return putAnsiUnits(&high, 1);
}

int CRQcFP::putAnsi(char16_t c) {
    // A code page that holds characters beyond the BMP gets a surrogate
    // pair converted as one character.
    int result = 0;
    if (m_pendingHigh) {
        if (isLowSurrogate(c)) {
            char16_t units[2] = {m_pendingHigh, c};
            m_pendingHigh = 0;
            return putAnsiUnits(units, 2);
        }
        result = flushPendingHigh();
        if (result < 0) return -1;
    }
    if (isHighSurrogate(c) && ansiTables().page->maxCharBytes() >= 4) {
        m_pendingHigh = c;
        return result;
    }
    int r = putAnsiUnits(&c, 1);
    if (r < 0) return -1;
    return std::max(result, r);
}

int CRQcFP::PutC(char16_t c, int encoding) {
    if (c == 0) return 0xFFFF;
    if (!isWriteMode(m_encoding)) return -1;
    if (encoding == 0) encoding = m_encoding;
    if (!isWriteMode(encoding)) return -1;
    const unsigned char le[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(c >> 8)};
    switch (m_type) {
    case kOwnFile:
    case kFpb: {
        if (encoding == kWriteAnsi) return putAnsi(c);
        if (m_pendingHigh && flushPendingHigh() < 0) return -1;
        if (encoding == kWriteUtf16Le) return putBytes(le, 2);
        const unsigned char be[2] = {le[1], le[0]};
        return putBytes(be, 2);
    }
    case kWriteBuffer:
        if (static_cast<long long>(m_wlen) + 2 > m_wcap && growWriteBuffer(static_cast<long long>(m_wlen) + 2) < 0)
            return -1;
        m_wbuf[m_wlen++] = c;
        m_wbuf[m_wlen] = 0;
        return 0;
    case kCFile:
        try {
            m_cfile->Write(le, 2);
        } catch (const CException&) {
            return -1;
        }
        return 0;
    case kCArchive:
        m_archive->Write(le, 2);
        return 0;
    default:
        return -1;
    }
}

int CRQcFP::PutS(const char16_t* text) {
    if (!text || !isWriteMode(m_encoding)) return -1;
    return putUnits(text, qvr::u16len(text));
}

namespace {

// Units converted to bytes in one go on the way out.
constexpr std::size_t kPutUnits = 2048;

bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// UTF-16 units as little- or big-endian bytes (out holds 2 * n).
void unitsToBytes(const char16_t* text, std::size_t n, bool bigEndian, unsigned char* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        out[2 * i] = static_cast<unsigned char>(bigEndian ? c >> 8 : c & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(bigEndian ? c & 0xFF : c >> 8);
    }
}

}  // namespace

int CRQcFP::putUnits(const char16_t* text, std::size_t n) {
    if (n == 0) return 0;
    switch (m_type) {
    case kWriteBuffer: {
        const long long need = static_cast<long long>(m_wlen) + static_cast<long long>(n) + 1;
        if (n <= static_cast<std::size_t>(INT_MAX) && (need <= m_wcap || growWriteBuffer(need, false) == 0)) {
            std::memcpy(m_wbuf + m_wlen, text, n * sizeof(char16_t));
            m_wlen += static_cast<int>(n);
            m_wbuf[m_wlen] = 0;
            return 0;
        }
        break;  // no room in one piece: character by character, as far as they go
    }
    case kOwnFile:
    case kFpb: {
        if (m_encoding == kWriteAnsi) return putAnsiRun(text, n);
        if (m_pendingHigh && flushPendingHigh() < 0) return -1;
        unsigned char bytes[2 * kPutUnits];
        for (std::size_t i = 0; i < n; i += kPutUnits) {
            const std::size_t k = std::min(kPutUnits, n - i);
            unitsToBytes(text + i, k, m_encoding == kWriteUtf16Be, bytes);
            if (putBytes(bytes, static_cast<int>(2 * k)) < 0) return -1;
        }
        return 0;
    }
    case kCArchive: {
        // The archive fills and flushes its buffer byte by byte alike, so a
        // block ends up exactly as its characters one at a time would.
        unsigned char bytes[2 * kPutUnits];
        for (std::size_t i = 0; i < n; i += kPutUnits) {
            const std::size_t k = std::min(kPutUnits, n - i);
            unitsToBytes(text + i, k, false, bytes);
            m_archive->Write(bytes, static_cast<unsigned>(2 * k));
        }
        return 0;
    }
    default:
        // A framework file takes its characters one at a time, so that a
        // file that fills up keeps every character that fitted.
        break;
    }
    int lossy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int r = PutC(text[i], 0);
        if (r < 0) return -1;
        if (r == 1) lossy = 1;
    }
    return lossy;
}

// ANSI: runs without surrogates are converted a block at a time (the code
// page converts them unit by unit, just as PutC does); a surrogate, and
// whatever follows a held-back high surrogate, goes through putAnsi.
int CRQcFP::putAnsiRun(const char16_t* text, std::size_t n) {
    const qvr::CodePage& page = *ansiTables().page;
    const std::size_t perUnit = static_cast<std::size_t>(std::max(page.maxCharBytes(), 2));
    unsigned char bytes[4 * kPutUnits];
    const std::size_t runMax = sizeof bytes / perUnit;
    int lossy = 0;
    std::size_t i = 0;
    while (i < n) {
        if (m_pendingHigh || isSurrogate(text[i])) {
            int r = putAnsi(text[i]);
            if (r < 0) return -1;
            lossy |= r;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && j - i < runMax && !isSurrogate(text[j])) ++j;
        bool usedDefault = false;
        std::size_t k = page.fromUtf16(text + i, j - i, reinterpret_cast<char*>(bytes), sizeof bytes, &usedDefault);
        if (k > sizeof bytes) return -1;  // cannot happen: every unit fits
        if (putBytes(bytes, static_cast<int>(k)) < 0) return -1;
        if (usedDefault) lossy = 1;
        i = j;
    }
    return lossy;
}

// --- raw bytes and positions -----------------------------------------------

int CRQcFP::Read(void* buffer, int n) {
    if (n < 0 || (!buffer && n > 0)) return -1;
    auto* out = static_cast<unsigned char*>(buffer);
    switch (m_type) {
    case kOwnFile: {
        if (n == 0) return 0;
        int done = 0;
        int have = static_cast<int>(m_end - m_cur);
        if (have > 0) {
            done = std::min(have, n);
            std::memcpy(out, m_cur, static_cast<std::size_t>(done));
            m_cur += done;
        }
        if (done < n) {
            const std::size_t got = std::fread(out + done, 1, static_cast<std::size_t>(n - done), m_file);
            if (m_filePos >= 0) m_filePos += static_cast<long long>(got);
            done += static_cast<int>(got);
        }
        return done == n ? n : -1;
    }
    case kCFile:
        try {
            int done = 0;
            while (done < n) {
                unsigned got = m_cfile->Read(out + done, static_cast<unsigned>(n - done));
                if (got == 0) break;
                done += static_cast<int>(got);
            }
            return done == n ? n : -1;
        } catch (const CException&) {
            return -1;
        }
    case kCArchive:
        try {
            return m_archive->Read(out, static_cast<unsigned>(n)) == static_cast<unsigned>(n) ? n : -1;
        } catch (const CException&) {
            return -1;
        }
    case kFpb:
        if (n == 0) return 0;
        return m_fpb->Read(out, n) ? n : -1;
    default:
        // A string stream has no bytes to give, and the other types none either.
        return -1;
    }
}

int CRQcFP::Write(const void* data, int n) {
    if (n < 0 || (!data && n > 0)) return -1;
    switch (m_type) {
    case kOwnFile:
        if (flushPendingHigh() < 0) return -1;
        if (n == 0) return 0;
        if (std::fwrite(data, 1, static_cast<std::size_t>(n), m_file) != static_cast<std::size_t>(n)) {
            recordWriteFailure();
            return -1;
        }
        return 0;
    case kCFile:
        try {
            m_cfile->Write(data, static_cast<unsigned>(n));
        } catch (const CException&) {
            return -1;
        }
        return 0;
    case kCArchive:
        try {
            m_archive->Write(data, static_cast<unsigned>(n));
        } catch (const CException&) {
            return -1;
        }
        return 0;
    case kFpb:
        if (flushPendingHigh() < 0) return -1;
        if (n == 0) return 0;
        if (!m_fpb->Write(data, n)) {
            recordWriteFailure();
            return -1;
        }
        return 0;
    default:
        // A string stream is read only; a write buffer takes characters only.
        return -1;
    }
}

int CRQcFP::Seek(int offset) {
    switch (m_type) {
    case kOwnFile:
        if (flushPendingHigh() < 0) return -1;
        m_cur = m_end = m_block;
        m_pendingLow = 0;
        setQuickPath();
        m_filePos = -1;
        if (offset < 0) return -1;
        if (fseeko(m_file, offset, SEEK_SET) != 0) return -1;
        if (isReadMode(m_encoding)) m_filePos = offset;
        return 0;
    case kFpb:
        if (flushPendingHigh() < 0) return -1;
        m_pendingLow = 0;
        setQuickPath();
        return m_fpb->Seek(offset) >= 0 ? 0 : -1;
    default:
        return -1;
    }
}

int CRQcFP::Tell() {
    switch (m_type) {
    case kOwnFile: {
        // While reading, the file's position is counted along.
        const long long pos = m_filePos >= 0 && isReadMode(m_encoding) ? m_filePos : static_cast<long long>(ftello(m_file));
        if (pos < 0) return -1;
        long long logical = static_cast<long long>(pos) - (m_end - m_cur);
        return logical < 0 || logical > INT_MAX ? -1 : static_cast<int>(logical);
    }
    case kFpb:
        return m_fpb->Tell();
    default:
        return -1;
    }
}
