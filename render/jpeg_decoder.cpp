// Baseline JPEG decoder producing a 24-bit BMP file image.
//
// The decoder reads the marker segments up to the first start of scan,
// decodes that scan MCU by MCU and writes every MCU's pixels straight into
// the bottom-up BMP rows. Each data unit is dequantised and transformed in
// one pass: every non-zero coefficient adds its contribution to the 64
// samples through a precomputed integer table, so sparse blocks are cheap.
// Chroma is upsampled by repeating samples, and colours are converted with
// fixed-point integer arithmetic.
//
// Errors are exceptions of the decoder's own classes; RQcDecodeJpeg catches
// all of them and returns null.
#include "render/jpeg_decoder.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#define QVR_JPEG_X86_64 1
#else
#define QVR_JPEG_X86_64 0
#endif

namespace {

// ---------------------------------------------------------------------------
// Errors. Each carries a text naming the check and the position or value
// concerned; they never leave RQcDecodeJpeg.

class JpegError {
public:
    JpegError(const char* text, long value) : text_(text), value_(value) {}
    const char* text() const { return text_; }
    long value() const { return value_; }

private:
    const char* text_;
    long value_;
};

// A table or the output cannot be allocated.
class EMemoryError : public JpegError {
public:
    using JpegError::JpegError;
};
// A table index is out of range.
class EIndexError : public JpegError {
public:
    using JpegError::JpegError;
};
// Reading past the end of the data.
class EBufferError : public JpegError {
public:
    using JpegError::JpegError;
};
// Malformed data.
class EDataFormatError : public JpegError {
public:
    using JpegError::JpegError;
};
// A coding process or a component layout this decoder does not handle; the
// value is the marker code concerned.
class ENotSupported : public JpegError {
public:
    using JpegError::JpegError;
};

// ---------------------------------------------------------------------------
// Markers.

constexpr int kSof0 = 0xC0;
constexpr int kDht = 0xC4;
constexpr int kRst0 = 0xD0;
constexpr int kRst7 = 0xD7;
constexpr int kSoi = 0xD8;
constexpr int kEoi = 0xD9;
constexpr int kSos = 0xDA;
constexpr int kDqt = 0xDB;
constexpr int kDnl = 0xDC;
constexpr int kDri = 0xDD;
constexpr int kApp0 = 0xE0;
constexpr int kCom = 0xFE;

// Zigzag index to natural (row-major) index of an 8 x 8 block.
constexpr std::uint8_t kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// s bits v extended to a signed value (T.81 F.2.2.1).
inline int extend(int v, int s)
{
    return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
}

// ---------------------------------------------------------------------------
// Byte stream. Header fields are read byte-aligned through getByte,
// getWord, copyByte and skipByte; entropy-coded data is read MSB first
// through a 64-bit bit buffer that undoes byte stuffing (FF 00) and stops in
// front of a marker or at the end of the data.

class JpegInputStream {
public:
    JpegInputStream(const std::uint8_t* data, std::size_t size) : begin_(data), p_(data), end_(data + size) {}

    std::size_t position() const { return static_cast<std::size_t>(p_ - begin_); }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    bool dataRemains() const { return p_ < end_; }
    const std::uint8_t* current() const { return p_; }

    int getByte()
    {
        if (p_ >= end_)
            throw EBufferError("GetByte", static_cast<long>(position()));
        return *p_++;
    }

    int getWord()
    {
        if (remaining() < 2)
            throw EBufferError("GetWord", static_cast<long>(position()));
        const int word = (p_[0] << 8) | p_[1];
        p_ += 2;
        return word;
    }

    // Returns the next n bytes and moves past them.
    const std::uint8_t* copyByte(std::size_t n)
    {
        if (remaining() < n)
            throw EBufferError("CopyByte", static_cast<long>(position()));
        const std::uint8_t* at = p_;
        p_ += n;
        return at;
    }

    void skipByte(std::size_t n)
    {
        if (remaining() < n)
            throw EBufferError("SkipByte", static_cast<long>(position()));
        p_ += n;
    }

    // The code of the next marker. Bytes that are not part of a marker are
    // passed over, and so are stuffed FF 00 pairs and the fill bytes (FF)
    // that may precede a marker.
    int nextMarker()
    {
        for (;;) {
            if (getByte() != 0xFF)
                continue;
            int code = getByte();
            while (code == 0xFF)
                code = getByte();
            if (code != 0)
                return code;
        }
    }

    // --- entropy-coded data

    // Starts reading bits at the current byte.
    void beginBits()
    {
        buf_ = 0;
        bits_ = 0;
        stopped_ = false;
    }

    // Tops the bit buffer up to at least 57 bits unless a marker or the
    // end of the data comes first. Bits below the valid ones are zero.
    void fill()
    {
        while (bits_ <= 56 && !stopped_) {
            if (end_ - p_ >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p_, 8);
                // Eight bytes without any FF go in at once.
                const std::uint64_t inverted = ~word;
                if (((inverted - 0x0101010101010101ull) & word & 0x8080808080808080ull) == 0) {
                    word = __builtin_bswap64(word);
                    const int n = (64 - bits_) >> 3;
                    const int after = bits_ + 8 * n;
                    std::uint64_t add = word >> bits_;
                    if (after < 64)
                        add &= ~0ull << (64 - after);
                    buf_ |= add;
                    bits_ = after;
                    p_ += n;
                    return;
                }
            }
            if (p_ >= end_) {
                stopped_ = true;
                return;
            }
            const std::uint8_t b = *p_;
            if (b == 0xFF) {
                if (end_ - p_ < 2 || p_[1] != 0) {
                    stopped_ = true;  // a marker (or fill before one)
                    return;
                }
                p_ += 2;
            } else {
                ++p_;
            }
            buf_ |= static_cast<std::uint64_t>(b) << (56 - bits_);
            bits_ += 8;
        }
    }

    // Guarantees that the next 32 bits are in the buffer where the data
    // has them.
    void need32()
    {
        if (bits_ < 32)
            fill();
    }

    int bits() const { return bits_; }
    std::uint64_t peek() const { return buf_; }

    void consume(int n)
    {
        buf_ <<= n;
        bits_ -= n;
    }

    // Called when a code or value needs more bits than the data holds in
    // front of the next marker.
    [[noreturn]] void ranOut() const
    {
        if (p_ >= end_)
            throw EBufferError("GetByte", static_cast<long>(position()));
        throw EDataFormatError("DecodeHuffman:Error Marker", static_cast<long>(position()));
    }

    // s bits (1 to 15), extended to a signed value.
    int receiveExtend(int s)
    {
        if (s > bits_)
            ranOut();
        const int v = static_cast<int>(buf_ >> (64 - s));
        consume(s);
        return extend(v, s);
    }

    // Drops the bit buffer at a restart point; byte reads go on from the
    // first byte not yet taken into it.
    void endBits() { beginBits(); }

private:
    const std::uint8_t* begin_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint64_t buf_ = 0;
    int bits_ = 0;
    bool stopped_ = false;
};

// ---------------------------------------------------------------------------
// Huffman tables.

constexpr int kLookupBits = 9;

struct HuffTable {
    bool defined = false;
    int count = 0;                     // number of codes
    std::uint8_t huffsize[257] = {};   // code lengths, HUFFSIZE
    std::uint32_t huffcode[256] = {};  // codes, HUFFCODE
    std::uint8_t huffval[256] = {};    // values, HUFFVAL
    // Derived for decoding: per length the first and last code and the
    // index of the first code's value; and (length << 8 | value) for the
    // codes of up to kLookupBits bits, indexed by the next kLookupBits bits.
    std::int32_t mincode[17] = {};
    std::int32_t maxcode[17] = {};
    std::int32_t valptr[17] = {};
    std::uint16_t lookup[1 << kLookupBits] = {};
    // AC tables: for a code and its value bits within the next kLookupBits
    // bits, (value << 16 | run << 8 | code and value length); 0 otherwise.
    std::uint32_t fastAc[1 << kLookupBits] = {};
};

// Fills the table from the 16 length counts and the values (T.81 Annex C).
// Codes that no longer fit their length (an over-full table) can never be
// matched and are left out of the decoding tables.
void buildHuffTable(HuffTable& t, const std::uint8_t counts[16], const std::uint8_t* values, int total, bool ac)
{
    t = HuffTable{};
    t.defined = true;
    t.count = total;
    std::memcpy(t.huffval, values, static_cast<std::size_t>(total));

    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i)
            t.huffsize[k++] = static_cast<std::uint8_t>(length);
    }
    t.huffsize[k] = 0;

    std::uint32_t code = 0;
    int si = t.huffsize[0];
    k = 0;
    while (t.huffsize[k] != 0) {
        while (t.huffsize[k] == si) {
            t.huffcode[k] = code;
            ++code;
            ++k;
        }
        code <<= 1;
        ++si;
    }

    for (int length = 0; length <= 16; ++length)
        t.maxcode[length] = -1;
    for (k = 0; k < total; ++k) {
        const int length = t.huffsize[k];
        const std::uint32_t c = t.huffcode[k];
        if (c >= (1u << length))
            break;  // this code and all after it are unusable
        if (t.maxcode[length] < 0) {
            t.valptr[length] = k;
            t.mincode[length] = static_cast<std::int32_t>(c);
        }
        t.maxcode[length] = static_cast<std::int32_t>(c);
        if (length <= kLookupBits) {
            const int spread = kLookupBits - length;
            const std::uint32_t first = c << spread;
            const std::uint16_t entry = static_cast<std::uint16_t>((length << 8) | t.huffval[k]);
            for (std::uint32_t i = 0; i < (1u << spread); ++i)
                t.lookup[first + i] = entry;
            const int run = t.huffval[k] >> 4;
            const int size = t.huffval[k] & 15;
            if (ac && size != 0 && length + size <= kLookupBits) {
                const int rest = spread - size;
                for (std::uint32_t i = 0; i < (1u << spread); ++i) {
                    const int value = extend(static_cast<int>(i >> rest), size);
                    t.fastAc[first + i] = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(value)) << 16) |
                                          static_cast<std::uint32_t>(run << 8) |
                                          static_cast<std::uint32_t>(length + size);
                }
            }
        }
    }
}

// The next Huffman-coded value. The caller has called need32.
inline int decodeHuffman(JpegInputStream& in, const HuffTable& t)
{
    const std::uint64_t bits = in.peek();
    const unsigned entry = t.lookup[bits >> (64 - kLookupBits)];
    if (entry != 0) {
        const int length = static_cast<int>(entry >> 8);
        if (length > in.bits())
            in.ranOut();
        in.consume(length);
        return static_cast<int>(entry & 0xFF);
    }
    for (int length = kLookupBits + 1; length <= 16; ++length) {
        const std::int32_t code = static_cast<std::int32_t>(bits >> (64 - length));
        if (code <= t.maxcode[length]) {
            if (length > in.bits())
                in.ranOut();
            in.consume(length);
            return t.huffval[t.valptr[length] + code - t.mincode[length]];
        }
    }
    if (in.bits() < 16)
        in.ranOut();
    throw EDataFormatError("Decode1HuffmanCode:length over", static_cast<long>(in.position()));
}

// ---------------------------------------------------------------------------
// Inverse DCT. table[j] interleaves the contributions of the coefficient
// pair (2j, 2j + 1) in zigzag order for the 64 samples (row-major):
// table[j][2p] = T[p][2j], table[j][2p + 1] = T[p][2j + 1], where
// T[p][k] = truncate(C(u) C(v) cos((2x+1)u pi/16) cos((2y+1)v pi/16) 128)
// for the sample p = (x, y) and the coefficient k = (u, v), with
// C(0) = 0.7071067812, C(u) = 1 otherwise, and pi / 16 taken as
// 0.196349540625.

struct alignas(32) IdctTable {
    std::int16_t pair[32][128];
};

void buildIdctTable(IdctTable& t)
{
    double cosine[8][8];  // [x][u]
    for (int x = 0; x < 8; ++x) {
        for (int u = 0; u < 8; ++u)
            cosine[x][u] = std::cos(static_cast<double>((2 * x + 1) * u) * 0.196349540625);
    }
    for (int k = 0; k < 64; ++k) {
        const int u = kZigzagToNatural[k] % 8;
        const int v = kZigzagToNatural[k] / 8;
        const double cu = u == 0 ? 0.7071067812 : 1.0;
        const double cv = v == 0 ? 0.7071067812 : 1.0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const double value = cu * cv * cosine[x][u] * cosine[y][v] * 128;
                t.pair[k / 2][2 * (8 * y + x) + k % 2] = static_cast<std::int16_t>(value);
            }
        }
    }
}

// Samples of one data unit from its dequantised coefficients (zigzag
// order; `pairs` has bit j set when coefficient 2j or 2j + 1 may be
// non-zero): offset + (sum >> 9), saturated to 16 bits, written as 8 rows
// of 8 samples `stride` samples apart.
using IdctFunction = void (*)(const std::int16_t* coef, std::uint32_t pairs, const IdctTable& table, int offset,
                              std::int16_t* out, std::size_t stride);

inline std::int16_t saturate16(std::int32_t v)
{
    return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

void idctPortable(const std::int16_t* coef, std::uint32_t pairs, const IdctTable& table, int offset,
                  std::int16_t* out, std::size_t stride)
{
    std::int32_t sum[64] = {};
    while (pairs != 0) {
        const int j = __builtin_ctz(pairs);
        pairs &= pairs - 1;
        const std::int32_t c0 = coef[2 * j];
        const std::int32_t c1 = coef[2 * j + 1];
        const std::int16_t* t = table.pair[j];
        for (int p = 0; p < 64; ++p)
            sum[p] += c0 * t[2 * p] + c1 * t[2 * p + 1];
    }
    for (int p = 0; p < 64; ++p)
        out[(p / 8) * stride + p % 8] = saturate16(offset + (sum[p] >> 9));
}

#if QVR_JPEG_X86_64
std::uint32_t packPair(const std::int16_t* coef, int j)
{
    return static_cast<std::uint16_t>(coef[2 * j]) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(coef[2 * j + 1])) << 16);
}

void idctSse2(const std::int16_t* coef, std::uint32_t pairs, const IdctTable& table, int offset, std::int16_t* out,
              std::size_t stride)
{
    const __m128i add = _mm_set1_epi32(offset);
    for (int half = 0; half < 2; ++half) {
        __m128i s[8];
        for (__m128i& v : s)
            v = _mm_setzero_si128();
        std::uint32_t rest = pairs;
        while (rest != 0) {
            const int j = __builtin_ctz(rest);
            rest &= rest - 1;
            const __m128i c = _mm_set1_epi32(static_cast<int>(packPair(coef, j)));
            const __m128i* t = reinterpret_cast<const __m128i*>(table.pair[j]) + 8 * half;
            for (int i = 0; i < 8; ++i)
                s[i] = _mm_add_epi32(s[i], _mm_madd_epi16(c, _mm_load_si128(t + i)));
        }
        for (int i = 0; i < 8; i += 2) {
            const __m128i a = _mm_add_epi32(_mm_srai_epi32(s[i], 9), add);
            const __m128i b = _mm_add_epi32(_mm_srai_epi32(s[i + 1], 9), add);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (4 * half + i / 2) * stride), _mm_packs_epi32(a, b));
        }
    }
}

__attribute__((target("avx2"))) void idctAvx2(const std::int16_t* coef, std::uint32_t pairs, const IdctTable& table,
                                              int offset, std::int16_t* out, std::size_t stride)
{
    __m256i s[8];
    for (__m256i& v : s)
        v = _mm256_setzero_si256();
    while (pairs != 0) {
        const int j = __builtin_ctz(pairs);
        pairs &= pairs - 1;
        const __m256i c = _mm256_set1_epi32(static_cast<int>(packPair(coef, j)));
        const __m256i* t = reinterpret_cast<const __m256i*>(table.pair[j]);
        for (int i = 0; i < 8; ++i)
            s[i] = _mm256_add_epi32(s[i], _mm256_madd_epi16(c, _mm256_load_si256(t + i)));
    }
    const __m256i add = _mm256_set1_epi32(offset);
    for (int i = 0; i < 8; i += 2) {
        const __m256i a = _mm256_add_epi32(_mm256_srai_epi32(s[i], 9), add);
        const __m256i b = _mm256_add_epi32(_mm256_srai_epi32(s[i + 1], 9), add);
        // packs works per 128-bit lane: put rows i and i + 1 back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * stride), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i + 1) * stride), _mm256_extracti128_si256(packed, 1));
    }
}
#endif

// ---------------------------------------------------------------------------
// Colour conversion of one row of samples into BMP pixels (blue, green,
// red), with arithmetic shifts and every channel clamped to 0..255:
//   blue  = Y + ((Cb * 14515 - 1857920) >> 13)
//   green = Y - ((Cr * 5848 - 748544) >> 13) - ((Cb * 2819 - 360832) >> 13)
//   red   = Y + ((Cr * 11485 - 1470080) >> 13)
// One component is grey: Cb and Cr are 128 and every colour term is zero.

using ColourRowFunction = void (*)(const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr,
                                   unsigned char* out, int count);
using GreyRowFunction = void (*)(const std::int16_t* y, unsigned char* out, int count);

inline unsigned char clamp255(int v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void colourRowPortable(const std::int16_t* py, const std::int16_t* pcb, const std::int16_t* pcr, unsigned char* o,
                       int count)
{
    for (int i = 0; i < count; ++i) {
        const int y = py[i];
        const int cb = pcb[i];
        const int cr = pcr[i];
        o[3 * i] = clamp255(y + ((cb * 14515 - 1857920) >> 13));
        o[3 * i + 1] = clamp255(y - ((cr * 5848 - 748544) >> 13) - ((cb * 2819 - 360832) >> 13));
        o[3 * i + 2] = clamp255(y + ((cr * 11485 - 1470080) >> 13));
    }
}

void greyRowPortable(const std::int16_t* py, unsigned char* o, int count)
{
    for (int i = 0; i < count; ++i) {
        const unsigned char g = clamp255(py[i]);
        o[3 * i] = g;
        o[3 * i + 1] = g;
        o[3 * i + 2] = g;
    }
}

#if QVR_JPEG_X86_64
// Byte shuffles that interleave 16 blue, 16 green and 16 red bytes into 48
// bytes of pixels: output chunk c takes byte kInterleave[c][ch][j] of
// channel ch (0x80: none).
struct Interleave {
    alignas(16) std::uint8_t mask[3][3][16];
};

constexpr Interleave makeInterleave()
{
    Interleave t{};
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < 16; ++j) {
            const int g = 16 * c + j;
            for (int ch = 0; ch < 3; ++ch)
                t.mask[c][ch][j] = static_cast<std::uint8_t>(g % 3 == ch ? g / 3 : 0x80);
        }
    }
    return t;
}

constexpr Interleave kInterleave = makeInterleave();

__attribute__((target("avx2"))) inline void storePixels(unsigned char* o, __m128i b, __m128i g, __m128i r)
{
    const auto* m = reinterpret_cast<const __m128i*>(kInterleave.mask);
    for (int c = 0; c < 3; ++c) {
        const __m128i chunk = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, _mm_load_si128(m + 3 * c)),
                                                        _mm_shuffle_epi8(g, _mm_load_si128(m + 3 * c + 1))),
                                           _mm_shuffle_epi8(r, _mm_load_si128(m + 3 * c + 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * c), chunk);
    }
}

// (v * k - bias) >> 13 for eight 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i colourTerm(__m256i v, int k, int bias)
{
    return _mm256_srai_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(k)), _mm256_set1_epi32(bias)),
                             13);
}

// Eight 16-bit samples widened to 32 bits.
__attribute__((target("avx2"))) inline __m256i load8(const std::int16_t* p)
{
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Sixteen 32-bit lanes (pixels 0..7, 8..15) to 16-bit words in order.
__attribute__((target("avx2"))) inline __m256i words16(__m256i lo, __m256i hi)
{
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
}

__attribute__((target("avx2"))) void colourRowAvx2(const std::int16_t* py, const std::int16_t* pcb,
                                                   const std::int16_t* pcr, unsigned char* o, int count)
{
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i channel[3][2];  // blue, green, red; pixels 0..7 and 8..15
        for (int half = 0; half < 2; ++half) {
            const __m256i y = load8(py + i + 8 * half);
            const __m256i cb = load8(pcb + i + 8 * half);
            const __m256i cr = load8(pcr + i + 8 * half);
            channel[0][half] = _mm256_add_epi32(y, colourTerm(cb, 14515, 1857920));
            channel[1][half] = _mm256_sub_epi32(_mm256_sub_epi32(y, colourTerm(cr, 5848, 748544)),
                                                colourTerm(cb, 2819, 360832));
            channel[2][half] = _mm256_add_epi32(y, colourTerm(cr, 11485, 1470080));
        }
        // Saturation to 16 and then to 8 bits clamps to 0..255.
        const __m256i blue = words16(channel[0][0], channel[0][1]);
        const __m256i green = words16(channel[1][0], channel[1][1]);
        const __m256i red = words16(channel[2][0], channel[2][1]);
        const __m256i bg = _mm256_permute4x64_epi64(_mm256_packus_epi16(blue, green), 0xD8);
        const __m256i rr = _mm256_permute4x64_epi64(_mm256_packus_epi16(red, red), 0xD8);
        storePixels(o + 3 * i, _mm256_castsi256_si128(bg), _mm256_extracti128_si256(bg, 1),
                    _mm256_castsi256_si128(rr));
    }
    colourRowPortable(py + i, pcb + i, pcr + i, o + 3 * i, count - i);
}

__attribute__((target("avx2"))) void greyRowAvx2(const std::int16_t* py, unsigned char* o, int count)
{
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + i + 8));
        const __m128i g = _mm_packus_epi16(lo, hi);
        storePixels(o + 3 * i, g, g, g);
    }
    greyRowPortable(py + i, o + 3 * i, count - i);
}
#endif

struct Kernels {
    IdctFunction idct;
    ColourRowFunction colourRow;
    GreyRowFunction greyRow;
};

std::atomic<int> g_kernelChoice{qvr::testing::kJpegKernelsBest};

const Kernels& kernels()
{
    static const Kernels portable{idctPortable, colourRowPortable, greyRowPortable};
#if QVR_JPEG_X86_64
    static const Kernels sse2{idctSse2, colourRowPortable, greyRowPortable};
    static const Kernels best = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return Kernels{idctAvx2, colourRowAvx2, greyRowAvx2};
        return sse2;
    }();
    switch (g_kernelChoice.load(std::memory_order_relaxed)) {
    case qvr::testing::kJpegKernelsSse2: return sse2;
    case qvr::testing::kJpegKernelsPortable: return portable;
    default: return best;
    }
#else
    return portable;
#endif
}

// ---------------------------------------------------------------------------
// The decoder.

struct FrameComponent {
    int id = 0;
    int h = 1;   // horizontal sampling factor
    int v = 1;   // vertical sampling factor
    int tq = 0;  // quantisation table
    int td = 0;  // DC table of the scan
    int ta = 0;  // AC table of the scan
    std::int32_t predictor = 0;
};

struct JfifFields {
    int version = 0;
    int units = 0;
    int xDensity = 0;
    int yDensity = 0;
    int thumbnailWidth = 0;
    int thumbnailHeight = 0;
    int extensionCode = -1;  // JFXX
};

constexpr std::size_t kBmpHeaderSize = 54;
constexpr int kMaxPlane = 4 * 8 * 4 * 8;  // Hmax x Vmax x 64 samples at most

class JpegDecoder {
public:
    JpegDecoder(const std::uint8_t* data, std::size_t size) : in_(data, size) {}
    ~JpegDecoder()
    {
        std::free(out_);
        for (std::int16_t* plane : rowPlanes_)
            std::free(plane);
    }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The BMP file image, owned by the caller; null when there is no frame
    // or no scan. Failures are exceptions.
    unsigned char* run()
    {
        readHeaders();
        if (!haveFrame_ || !haveScan_)
            return nullptr;
        decodeScan();
        unsigned char* image = out_;
        out_ = nullptr;
        return image;
    }

private:
    // --- headers

    void readHeaders()
    {
        while (in_.nextMarker() != kSoi) {
        }
        for (;;) {
            const int marker = in_.nextMarker();
            switch (marker) {
            case kSof0:
                segment(marker, &JpegDecoder::analysisFrame);
                break;
            case 0xC1: case 0xC2: case 0xC3:
            case 0xC5: case 0xC6: case 0xC7:
            case 0xC9: case 0xCA: case 0xCB:
            case 0xCD: case 0xCE: case 0xCF:
            case 0xCC:  // arithmetic conditioning tables
            case 0xDE: case 0xDF:
                throw ENotSupported("Marker", marker);
            case kDht:
                segment(marker, &JpegDecoder::analysisDHT);
                break;
            case kDqt:
                segment(marker, &JpegDecoder::analysisDQT);
                break;
            case kDri:
                segment(marker, &JpegDecoder::analysisDRI);
                break;
            case kDnl:
                segment(marker, &JpegDecoder::analysisDNL);
                break;
            case kApp0:
                segment(marker, &JpegDecoder::analysisAPP0);
                break;
            case kCom:
                segment(marker, &JpegDecoder::analysisCOM);
                break;
            case kSos:
                segment(marker, &JpegDecoder::analysisScan);
                return;
            case kEoi:
                return;
            default:
                if (marker >= 0xE1 && marker <= 0xEF) {
                    segment(marker, nullptr);  // APP1 to APP15
                    break;
                }
                throw EDataFormatError("Marker error", marker);
            }
        }
    }

    using SegmentHandler = void (JpegDecoder::*)(JpegInputStream& segment);

    // Reads the segment's length and hands its payload, as a stream of its
    // own, to the handler; reading goes on after the segment.
    void segment(int marker, SegmentHandler handler)
    {
        const int length = in_.getWord();
        if (length < 2)
            throw EDataFormatError("Marker error", marker);
        const std::size_t payload = static_cast<std::size_t>(length - 2);
        const std::uint8_t* bytes = in_.copyByte(payload);
        if (handler != nullptr) {
            JpegInputStream segment(bytes, payload);
            (this->*handler)(segment);
        }
    }

    void analysisFrame(JpegInputStream& s)
    {
        precision_ = s.getByte();
        height_ = s.getWord();
        width_ = s.getWord();
        componentCount_ = s.getByte();
        if (componentCount_ != 1 && componentCount_ != 3)
            throw ENotSupported("Marker", kSof0);
        hmax_ = 1;
        vmax_ = 1;
        for (int i = 0; i < componentCount_; ++i) {
            FrameComponent& c = components_[i];
            c = FrameComponent{};
            c.id = s.getByte();
            const int hv = s.getByte();
            c.h = hv >> 4;
            c.v = hv & 15;
            c.tq = s.getByte();
            if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
                throw EDataFormatError("AnalysisFrame:Sampling factor", hv);
            if (c.tq > 3)
                throw EIndexError("AnalysisFrame:Tq Over", c.tq);
            hmax_ = c.h > hmax_ ? c.h : hmax_;
            vmax_ = c.v > vmax_ ? c.v : vmax_;
        }
        haveFrame_ = true;
    }

    void analysisDHT(JpegInputStream& s)
    {
        while (s.dataRemains()) {
            const int tcth = s.getByte();
            const int tc = tcth >> 4;
            const int th = tcth & 15;
            if (tc > 1)
                throw EDataFormatError("AnalysisDHT:Tc", tc);
            if (th > 3)
                throw EDataFormatError("AnalysisDHT:Th", th);
            if (s.remaining() < 16)
                throw EDataFormatError("AnalysisDHT:DHT Length", static_cast<long>(s.remaining()));
            const std::uint8_t* counts = s.copyByte(16);
            int total = 0;
            for (int i = 0; i < 16; ++i)
                total += counts[i];
            if (total > 256)
                throw EIndexError("AnalysisDHT:Size Table Index over", total);
            if (s.remaining() < static_cast<std::size_t>(total))
                throw EDataFormatError("AnalysisDHT:DHT Length", static_cast<long>(s.remaining()));
            const std::uint8_t* values = s.copyByte(static_cast<std::size_t>(total));
            buildHuffTable(huffman_[tc][th], counts, values, total, tc == 1);
        }
    }

    void analysisDQT(JpegInputStream& s)
    {
        while (s.dataRemains()) {
            const int pqtq = s.getByte();
            const bool wide = (pqtq >> 4) != 0;
            const int tq = pqtq & 3;
            for (int k = 0; k < 64; ++k)
                quant_[tq][k] = wide ? s.getWord() : s.getByte();
            quantDefined_[tq] = true;
        }
    }

    void analysisDRI(JpegInputStream& s) { restartInterval_ = s.getWord(); }

    void analysisDNL(JpegInputStream& s) { height_ = s.getWord(); }

    void analysisAPP0(JpegInputStream& s)
    {
        if (s.remaining() <= 4)
            return;
        const std::uint8_t* id = s.current();
        if (std::memcmp(id, "JFIF", 5) == 0) {
            s.skipByte(5);
            if (s.remaining() >= 9) {
                jfif_.version = s.getWord();
                jfif_.units = s.getByte();
                jfif_.xDensity = s.getWord();
                jfif_.yDensity = s.getWord();
                jfif_.thumbnailWidth = s.getByte();
                jfif_.thumbnailHeight = s.getByte();
            }
        } else if (std::memcmp(id, "JFXX", 5) == 0) {
            s.skipByte(5);
            if (s.dataRemains())
                jfif_.extensionCode = s.getByte();
        }
        // The rest (thumbnail pixels) is not used.
    }

    void analysisCOM(JpegInputStream& s)
    {
        commentLength_ = s.remaining();
        comment_ = s.copyByte(commentLength_);
    }

    void analysisScan(JpegInputStream& s)
    {
        if (!haveFrame_)
            throw EDataFormatError("AnalysisScan:No frame", kSos);
        const int count = s.getByte();
        // Only an interleaved first scan holding every frame component, in
        // frame order, can be decoded on its own.
        if (count != componentCount_)
            throw ENotSupported("Marker", kSos);
        for (int i = 0; i < count; ++i) {
            const int id = s.getByte();
            const int tdta = s.getByte();
            const int td = tdta >> 4;
            const int ta = tdta & 15;
            if (id != components_[i].id)
                throw ENotSupported("Marker", kSos);
            if (td > 2)
                throw EIndexError("AnalysisScan:Td Over", td);
            if (ta >= 3)
                throw EIndexError("AnalysisScan:Ta Over", ta);
            components_[i].td = td;
            components_[i].ta = ta;
        }
        spectralStart_ = s.getByte();
        spectralEnd_ = s.getByte();
        approximation_ = s.getByte();
        haveScan_ = true;
    }

    // --- decoding

    void decodeScan()
    {
        if (width_ == 0 || height_ == 0)
            throw EDataFormatError("Decode:image size", 0);
        for (int i = 0; i < componentCount_; ++i) {
            const FrameComponent& c = components_[i];
            if (!quantDefined_[c.tq])
                throw EIndexError("Decode:quantisation table", c.tq);
            if (!huffman_[0][c.td].defined)
                throw EIndexError("Decode:DC table", c.td);
            if (!huffman_[1][c.ta].defined)
                throw EIndexError("Decode:AC table", c.ta);
        }
        // A scan of one component is not interleaved: its MCU is a single
        // data unit, whatever sampling factors the frame gives it.
        if (componentCount_ == 1) {
            components_[0].h = components_[0].v = 1;
            hmax_ = vmax_ = 1;
        }

        const std::uint64_t blocksAcross = (static_cast<std::uint64_t>(width_) + 7) / 8;
        const std::uint64_t blocksDown = (static_cast<std::uint64_t>(height_) + 7) / 8;
        mcusAcross_ = static_cast<int>((blocksAcross + hmax_ - 1) / hmax_);
        mcusDown_ = static_cast<int>((blocksDown + vmax_ - 1) / vmax_);
        mcuWidth_ = 8 * hmax_;
        mcuHeight_ = 8 * vmax_;

        // An image larger than the limit is refused before anything of it
        // is allocated: a few megabytes of data can describe gigabytes.
        if (bmpFileSize() > RQcGetJpegSizeLimit())
            throw EMemoryError("Decode:mRgbP[0]", 0);

        // Every data unit takes at least two bits (a DC and an AC code), so
        // data too short for the image is rejected before the output is
        // allocated.
        std::uint64_t unitsPerMcu = 0;
        for (int i = 0; i < componentCount_; ++i)
            unitsPerMcu += static_cast<std::uint64_t>(components_[i].h * components_[i].v);
        const std::uint64_t units = static_cast<std::uint64_t>(mcusAcross_) * mcusDown_ * unitsPerMcu;
        if (units * 2 > static_cast<std::uint64_t>(in_.remaining()) * 8)
            throw EBufferError("GetByte", static_cast<long>(in_.position()));

        allocateOutput();
        buildIdctTable(idctTable_);
        kernels_ = &kernels();
        offset_ = precision_ == 8 ? 128 : 2048;
        for (int i = 0; i < componentCount_; ++i)
            components_[i].predictor = 0;
        std::memset(coef_, 0, sizeof coef_);

        // When every sampling factor divides the largest one, each MCU
        // overwrites all of its plane samples, and the MCUs of a row can
        // share planes as wide as the row, converted row by row. Otherwise
        // parts of an MCU's planes keep what the previous MCU left there,
        // so each MCU is converted on its own, in planes of one MCU.
        bool whole = true;
        for (int i = 0; i < componentCount_; ++i)
            whole = whole && hmax_ % components_[i].h == 0 && vmax_ % components_[i].v == 0;
        if (whole) {
            allocateRowPlanes();
        } else {
            planeStride_ = mcuWidth_;
            for (int i = 0; i < 3; ++i)
                planes_[i] = mcuPlanes_[i];
            for (int i = 0; i < kMaxPlane; ++i) {
                mcuPlanes_[0][i] = 0;
                mcuPlanes_[1][i] = 128;
                mcuPlanes_[2][i] = 128;
            }
        }

        in_.beginBits();
        const std::uint64_t totalMcus = static_cast<std::uint64_t>(mcusAcross_) * mcusDown_;
        std::uint64_t done = 0;
        int sinceRestart = 0;
        for (int my = 0; my < mcusDown_; ++my) {
            for (int mx = 0; mx < mcusAcross_; ++mx) {
                decodeMcu(whole ? mx * mcuWidth_ : 0);
                if (!whole)
                    convert(mx, my, mcuWidth_);
                ++done;
                if (restartInterval_ != 0 && ++sinceRestart == restartInterval_) {
                    sinceRestart = 0;
                    if (done < totalMcus)  // no marker is needed after the last MCU
                        restart();
                }
            }
            if (whole)
                convert(0, my, width_);
        }
    }

    std::uint64_t bmpStride() const { return (3 * static_cast<std::uint64_t>(width_) + 3) / 4 * 4; }
    std::uint64_t bmpFileSize() const { return bmpStride() * static_cast<std::uint64_t>(height_) + kBmpHeaderSize; }

    void allocateOutput()
    {
        const std::uint64_t fileSize = bmpFileSize();
        // The file size and the image size are 32-bit signed fields of the
        // BMP headers and of its users.
        if (fileSize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            throw EMemoryError("Decode:mRgbP[0]", 0);
        out_ = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(fileSize)));
        if (out_ == nullptr)
            throw EMemoryError("Decode:mRgbP[0]", 0);
        stride_ = static_cast<std::size_t>(bmpStride());

        unsigned char* h = out_;
        std::memset(h, 0, kBmpHeaderSize);
        auto put32 = [](unsigned char* at, std::uint32_t v) {
            at[0] = static_cast<unsigned char>(v);
            at[1] = static_cast<unsigned char>(v >> 8);
            at[2] = static_cast<unsigned char>(v >> 16);
            at[3] = static_cast<unsigned char>(v >> 24);
        };
        h[0] = 'B';
        h[1] = 'M';
        put32(h + 2, static_cast<std::uint32_t>(fileSize));
        put32(h + 10, static_cast<std::uint32_t>(kBmpHeaderSize));
        put32(h + 14, 40);
        put32(h + 18, static_cast<std::uint32_t>(width_));
        put32(h + 22, static_cast<std::uint32_t>(height_));
        h[26] = 1;   // planes
        h[28] = 24;  // bits per pixel
        // Row padding is zero.
        const std::size_t used = 3 * static_cast<std::size_t>(width_);
        if (used != stride_) {
            for (int row = 0; row < height_; ++row)
                std::memset(out_ + kBmpHeaderSize + row * stride_ + used, 0, stride_ - used);
        }
    }

    void allocateRowPlanes()
    {
        static const char* const kTexts[3] = {"Disconvert unit1", "Disconvert unit2", "Disconvert unit3"};
        planeStride_ = static_cast<std::size_t>(mcusAcross_) * mcuWidth_;
        const std::size_t samples = planeStride_ * mcuHeight_;
        for (int i = 0; i < componentCount_; ++i) {
            rowPlanes_[i] = static_cast<std::int16_t*>(std::malloc(samples * sizeof(std::int16_t)));
            if (rowPlanes_[i] == nullptr)
                throw EMemoryError(kTexts[i], 0);
            planes_[i] = rowPlanes_[i];
        }
    }

    // After restartInterval_ MCUs: the next marker; RST0 to RST7 reset the
    // DC predictors.
    void restart()
    {
        in_.endBits();
        const int marker = in_.nextMarker();
        if (marker >= kRst0 && marker <= kRst7) {
            for (int i = 0; i < componentCount_; ++i)
                components_[i].predictor = 0;
        }
        in_.beginBits();
    }

    // Decodes one MCU into the planes, starting at plane column x0: per
    // component its V x H data units, left to right, then top to bottom,
    // each sample repeated Hmax / H times across and Vmax / V times down.
    void decodeMcu(int x0)
    {
        const Kernels& k = *kernels_;
        for (int ci = 0; ci < componentCount_; ++ci) {
            FrameComponent& c = components_[ci];
            const HuffTable& dc = huffman_[0][c.td];
            const HuffTable& ac = huffman_[1][c.ta];
            const int* q = quant_[c.tq];
            const int fx = hmax_ / c.h;
            const int fy = vmax_ / c.v;
            for (int v = 0; v < c.v; ++v) {
                for (int u = 0; u < c.h; ++u) {
                    const std::uint32_t pairs = decodeDataUnit(c, dc, ac, q);
                    std::int16_t* to = planes_[ci] + (8 * v * fy) * planeStride_ + x0 + 8 * u * fx;
                    alignas(32) std::int16_t samples[64];
                    const bool direct = fx == 1 && fy == 1;
                    if (pairs == 1 && coef_[1] == 0) {
                        // Only the DC coefficient: every sample is the same.
                        const std::int32_t sum = coef_[0] * static_cast<std::int32_t>(idctTable_.pair[0][0]);
                        const std::int16_t value = saturate16(offset_ + (sum >> 9));
                        coef_[0] = 0;
                        fillUnit(to, value, 8 * fx, 8 * fy);
                        continue;
                    }
                    k.idct(coef_, pairs, idctTable_, offset_, direct ? to : samples, direct ? planeStride_ : 8);
                    // Clear what this unit set, for the next one.
                    for (std::uint32_t rest = pairs; rest != 0; rest &= rest - 1) {
                        const int j = __builtin_ctz(rest);
                        coef_[2 * j] = 0;
                        coef_[2 * j + 1] = 0;
                    }
                    if (!direct)
                        place(samples, to, fx, fy);
                }
            }
        }
    }

    void fillUnit(std::int16_t* to, std::int16_t value, int columns, int rows) const
    {
        for (int y = 0; y < rows; ++y) {
            std::int16_t* row = to + y * planeStride_;
            for (int x = 0; x < columns; ++x)
                row[x] = value;
        }
    }

    static std::int16_t dequantise(std::int64_t value, int q)
    {
        const std::int64_t v = value * q;
        return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    }

    // Decodes one data unit into coef_ (dequantised, zigzag order) and
    // returns the mask of coefficient pairs it set.
    std::uint32_t decodeDataUnit(FrameComponent& c, const HuffTable& dc, const HuffTable& ac, const int* q)
    {
        in_.need32();
        const int s = decodeHuffman(in_, dc);
        if (s > 15)
            throw EDataFormatError("DecodeHuffman:wrong Huffman value", s);
        const int diff = s == 0 ? 0 : in_.receiveExtend(s);
        if (__builtin_add_overflow(c.predictor, diff, &c.predictor))
            throw EDataFormatError("DecodeHuffman:wrong Huffman value", s);
        coef_[0] = dequantise(c.predictor, q[0]);
        std::uint32_t pairs = 1;

        for (int k = 1; k < 64; ++k) {
            in_.need32();
            // Most coefficients: code and value bits in one look-up.
            const std::uint32_t fast = ac.fastAc[in_.peek() >> (64 - kLookupBits)];
            const int fastLength = static_cast<int>(fast & 0xFF);
            if (fastLength != 0 && fastLength <= in_.bits()) {
                in_.consume(fastLength);
                k += static_cast<int>(fast >> 8) & 0xFF;
                if (k > 63)
                    throw EDataFormatError("DecodeHuffman:wrong Run length", k);
                coef_[k] = dequantise(static_cast<std::int16_t>(fast >> 16), q[k]);
                pairs |= 1u << (k >> 1);
                continue;
            }
            const int rs = decodeHuffman(in_, ac);
            if (rs == 0)
                break;
            const int r = rs >> 4;
            const int size = rs & 15;
            if (size == 0) {
                if (r != 15)
                    throw EDataFormatError("DecodeHuffman:wrong Huffman value", rs);
                k += 15;
                continue;
            }
            k += r;
            if (k > 63)
                throw EDataFormatError("DecodeHuffman:wrong Run length", k);
            coef_[k] = dequantise(in_.receiveExtend(size), q[k]);
            pairs |= 1u << (k >> 1);
        }
        return pairs;
    }

    // Writes 8 x 8 samples into a plane at `to`, each repeated fx times
    // across and fy times down.
    void place(const std::int16_t* samples, std::int16_t* to, int fx, int fy) const
    {
        const std::size_t w = planeStride_;
        for (int y = 0; y < 8; ++y) {
            std::int16_t* row = to + y * fy * w;
            const std::int16_t* from = samples + 8 * y;
            if (fx == 1) {
                std::memcpy(row, from, 8 * sizeof(std::int16_t));
            } else if (fx == 2) {
                for (int x = 0; x < 8; ++x)
                    row[2 * x] = row[2 * x + 1] = from[x];
            } else {
                for (int x = 0; x < 8; ++x) {
                    for (int r = 0; r < fx; ++r)
                        row[fx * x + r] = from[x];
                }
            }
            for (int r = 1; r < fy; ++r) {
                if (fx == 1)
                    std::memcpy(row + r * w, row, 8 * sizeof(std::int16_t));
                else if (fx == 2)
                    std::memcpy(row + r * w, row, 16 * sizeof(std::int16_t));
                else
                    std::memcpy(row + r * w, row, static_cast<std::size_t>(8 * fx) * sizeof(std::int16_t));
            }
        }
    }

    // Converts the planes' samples of MCU column mx (or of the whole MCU row
    // when the planes are as wide as the row) into the output rows: columns
    // at or beyond the image width are skipped, rows at or beyond its height
    // dropped.
    void convert(int mx, int my, int columns)
    {
        const int x0 = mx * mcuWidth_;
        if (columns > width_ - x0)
            columns = width_ - x0;
        const int y0 = my * mcuHeight_;
        const int rows = height_ - y0 < mcuHeight_ ? height_ - y0 : mcuHeight_;
        for (int r = 0; r < rows; ++r) {
            unsigned char* o = out_ + kBmpHeaderSize + static_cast<std::size_t>(height_ - 1 - (y0 + r)) * stride_ +
                               3 * static_cast<std::size_t>(x0);
            const std::size_t at = r * planeStride_;
            if (componentCount_ == 3)
                kernels_->colourRow(planes_[0] + at, planes_[1] + at, planes_[2] + at, o, columns);
            else
                kernels_->greyRow(planes_[0] + at, o, columns);
        }
    }

    JpegInputStream in_;

    // Frame.
    bool haveFrame_ = false;
    int precision_ = 8;
    int height_ = 0;
    int width_ = 0;
    int componentCount_ = 0;
    FrameComponent components_[3];
    int hmax_ = 1;
    int vmax_ = 1;

    // Scan.
    bool haveScan_ = false;
    int spectralStart_ = 0;
    int spectralEnd_ = 63;
    int approximation_ = 0;

    // Tables.
    int quant_[4][64] = {};
    bool quantDefined_[4] = {};
    HuffTable huffman_[2][4];
    int restartInterval_ = 0;

    // Kept, not used.
    JfifFields jfif_;
    const std::uint8_t* comment_ = nullptr;
    std::size_t commentLength_ = 0;

    // Decoding.
    IdctTable idctTable_;
    const Kernels* kernels_ = nullptr;
    alignas(32) std::int16_t coef_[64];
    int offset_ = 128;
    int mcusAcross_ = 0;
    int mcusDown_ = 0;
    int mcuWidth_ = 8;
    int mcuHeight_ = 8;
    // The three component planes (Y, Cb, Cr), planeStride_ samples apart
    // per row: either planes of one MCU or planes as wide as an MCU row.
    std::int16_t* planes_[3] = {};
    std::size_t planeStride_ = 0;
    alignas(32) std::int16_t mcuPlanes_[3][kMaxPlane];
    std::int16_t* rowPlanes_[3] = {};

    // Output.
    unsigned char* out_ = nullptr;
    std::size_t stride_ = 0;
};

}  // namespace

namespace {
std::atomic<std::uint64_t> g_sizeLimit{kRQcJpegDefaultLimit};
}  // namespace

void RQcSetJpegSizeLimit(std::uint64_t bytes) { g_sizeLimit = bytes != 0 ? bytes : kRQcJpegDefaultLimit; }

std::uint64_t RQcGetJpegSizeLimit() { return g_sizeLimit; }

unsigned char* RQcDecodeJpeg(const unsigned char* bytes, int length)
{
    if (bytes == nullptr || length < 0)
        return nullptr;
    try {
        JpegDecoder decoder(bytes, static_cast<std::size_t>(length));
        return decoder.run();
    } catch (...) {
        return nullptr;
    }
}

int qvr::testing::setJpegKernels(int choice)
{
    return g_kernelChoice.exchange(choice);
}
