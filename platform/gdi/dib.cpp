// Decoding of DIBs: uncompressed, bit fields and run-length coded.
#include "platform/gdi/dib.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/gdi/gdi_constants.h"

namespace qvr::gdi {
namespace {

// Turns DIB bits into 32-bit pixels with alpha set to 0xFF and rows top-down. decodeDib checks the
// header and the sizes before it converts pixel by pixel; run-length coded input first goes
// through expandRle, which gives a plain 8-bit image that decodeDib then takes by calling itself
// once. Both use dibStride for the row length, so the rows one writes are where the other looks
// for them. No state is kept between calls.
std::uint32_t rgbOf(const RGBQUAD& q)
{
    return 0xFF000000u | (std::uint32_t(q.rgbRed) << 16) | (std::uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

// Scales the bits of a mask field to 8 bits.
std::uint32_t field(std::uint32_t value, std::uint32_t mask)
{
    // A zero mask has no bit for the loop below to stop at, so a channel without a mask is 0.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    std::uint32_t bits = mask >> shift;
    // Counts the ones from the lowest set bit: 0x03E0 gives shift 5 and width 5. The bound of 32
    // ends the count for a full mask before it shifts by the whole word size.
    int width = 0;
    while (width < 32 && ((bits >> width) & 1u))
        ++width;
    const std::uint32_t v = (value & mask) >> shift;
    if (width >= 8)
        return (v >> (width - 8)) & 0xFFu;
    // Narrow fields are scaled with rounding so that the largest value becomes 255: in 5 bits, 16
    // gives (16 * 255 + 15) / 31 = 132.
    const std::uint32_t max = (1u << width) - 1;
    return (v * 255 + max / 2) / max;
}

}  // namespace

std::size_t dibStride(std::int64_t width, int bpp)
{
    if (width <= 0 || bpp <= 0 || width > (std::int64_t(1) << 31))
        return 0;
    const std::uint64_t bitsPerRow = std::uint64_t(width) * std::uint64_t(bpp);
    // Three pixels at 24 bits are 72 bits, rounded up to 3 words or 12 bytes.
    return static_cast<std::size_t>((bitsPerRow + 31) / 32 * 4);
}

bool isRleDib(const BITMAPINFOHEADER& h)
{
    return h.biHeight > 0 &&
           ((h.biCompression == BI_RLE8 && h.biBitCount == 8) || (h.biCompression == BI_RLE4 && h.biBitCount == 4));
}

bool expandRle(const BITMAPINFOHEADER& h, const void* bits, std::size_t bitsSize, std::vector<unsigned char>* rows)
{
    // Null bits pass only with size 0, which gives an image of index 0 throughout.
    if (rows == nullptr || (bits == nullptr && bitsSize != 0) || !isRleDib(h) || h.biWidth <= 0)
        return false;
    const std::size_t width = static_cast<std::size_t>(h.biWidth);
    const std::size_t height = static_cast<std::size_t>(h.biHeight);
    // Dividing the limit keeps the test itself from overflowing, as width * height could.
    if (width > kMaxDibPixels || height > kMaxDibPixels / width)
        return false;
    const std::size_t stride = dibStride(h.biWidth, 8);
    rows->assign(stride * height, 0);
    const bool four = h.biCompression == BI_RLE4;
    const auto* p = static_cast<const unsigned char*>(bits);
    // The i-th pixel of a run or group: a byte, or a nibble high one first.
    const auto pixel = [four](unsigned byte, std::size_t i) -> unsigned char {
        return static_cast<unsigned char>(!four ? byte : (i & 1) != 0 ? byte & 0x0F : byte >> 4);
    };
    // at never passes bitsSize: it moves on after a check or by a clamped step, so bitsSize - at
    // cannot wrap round.
    std::size_t at = 0, x = 0, y = 0;
    // Every code is two bytes; a pair cut short ends the data.
    while (y < height && bitsSize - at >= 2) {
        const unsigned count = p[at], value = p[at + 1];
        at += 2;
        unsigned char* row = rows->data() + y * stride;
        if (count != 0) {  // a run of count pixels
            // In the 4-bit coding a count of 5 with value 0x1A writes 1, A, 1, A, 1. What passes
            // the row end is dropped and does not go on in the next row.
            for (std::size_t i = 0; i < count && x < width; ++i, ++x)
                row[x] = pixel(value, i);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
            continue;
        }
        if (value == 1)  // end of bitmap
            break;
        if (value == 2) {  // move right and up
            if (bitsSize - at < 2)
                break;
            // The offsets are unsigned, so a move only goes forward. An x past the width makes
            // later pixels of the row fall away, and a y past the height ends the loop.
            x += p[at];
            y += p[at + 1];
            at += 2;
            continue;
        }
        // An absolute group of value pixels, padded to a 16-bit boundary.
        const std::size_t bytes = four ? (value + 1) / 2 : value;
        const std::size_t have = std::min(bytes, bitsSize - at);
        for (std::size_t i = 0; i < value && x < width; ++i, ++x) {
            const std::size_t b = four ? i / 2 : i;
            if (b >= have)
                break;
            row[x] = pixel(p[at + b], i);
        }
        // The group is skipped in full even when the row cut it short, or the next code would be
        // read from its pixels. Five 4-bit pixels take 3 bytes and move on by 4.
        at += std::min((bytes + 1) & ~std::size_t(1), bitsSize - at);
    }
    return true;
}

bool decodeDib(const BITMAPINFOHEADER& h, const RGBQUAD* colours, std::size_t colourCount, const void* bits,
               std::size_t bitsSize, Bitmap* out)
{
    if (out == nullptr || bits == nullptr || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return false;
    if (colours == nullptr)
        colourCount = 0;
    if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
        // Expanded into the rows of an uncompressed 8-bit image.
        std::vector<unsigned char> rows;
        if (!expandRle(h, bits, bitsSize, &rows))
            return false;
        // The height stays positive in the copy, so the call below turns the bottom-first rows
        // over; BI_RGB keeps it from coming back here.
        BITMAPINFOHEADER plain = h;
        plain.biBitCount = 8;
        plain.biCompression = BI_RGB;
        plain.biSizeImage = 0;
        return decodeDib(plain, colours, colourCount, rows.data(), rows.size(), out);
    }
    const int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    const bool bitfields = h.biCompression == BI_BITFIELDS;
    if (h.biCompression != BI_RGB && !(bitfields && (bpp == 16 || bpp == 32)))
        return false;
    const std::size_t width = static_cast<std::size_t>(h.biWidth);
    const bool topDown = h.biHeight < 0;
    const std::size_t height = static_cast<std::size_t>(topDown ? -std::int64_t(h.biHeight) : h.biHeight);
    if (width > kMaxDibPixels || height > kMaxDibPixels / width)
        return false;
    const std::size_t stride = dibStride(h.biWidth, bpp);
    // The stride is tested first because it is the divisor. The last row needs its padding too: 3
    // by 2 pixels at 24 bits take 24 bytes.
    if (stride == 0 || height > bitsSize / stride)
        return false;

    // These layouts also hold for BI_BITFIELDS when the table has fewer than three entries to take
    // masks from.
    std::uint32_t masks[3] = {0, 0, 0};
    if (bpp == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bpp == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
    }
    if (bitfields && colourCount >= 3) {
        for (int i = 0; i < 3; ++i)
            std::memcpy(&masks[i], &colours[i], 4);
    }

    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->bitsPerPixel = 32;
    out->pixels.assign(width * height, 0xFF000000u);
    const auto* src = static_cast<const unsigned char*>(bits);
    for (std::size_t row = 0; row < height; ++row) {
        const unsigned char* s = src + row * stride;
        const std::size_t y = topDown ? row : height - 1 - row;
        std::uint32_t* d = out->pixels.data() + y * width;
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t px = 0xFF000000u;
            if (bpp <= 8) {
                // Pixels are packed from the high bits down: at 1 bit, x = 10 is bit 5 of byte 1.
                std::size_t index;
                if (bpp == 8)
                    index = s[x];
                else if (bpp == 4)
                    index = (s[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F;
                else
                    index = (s[x / 8] >> (7 - (x & 7))) & 1;
                if (index < colourCount)
                    px = rgbOf(colours[index]);
            } else if (bpp == 24) {
                const unsigned char* p = s + 3 * x;
                px = 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
            } else {
                std::uint32_t v;
                if (bpp == 16)
                    v = std::uint32_t(s[2 * x]) | (std::uint32_t(s[2 * x + 1]) << 8);
                else
                    v = std::uint32_t(s[4 * x]) | (std::uint32_t(s[4 * x + 1]) << 8) |
                        (std::uint32_t(s[4 * x + 2]) << 16) | (std::uint32_t(s[4 * x + 3]) << 24);
                px = 0xFF000000u | (field(v, masks[0]) << 16) | (field(v, masks[1]) << 8) | field(v, masks[2]);
            }
            d[x] = px;
        }
    }
    return true;
}

}  // namespace qvr::gdi
