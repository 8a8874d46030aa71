// CRQcBMP: loading, checking and drawing BMP file images.
#include "render/bitmap.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/error_record.h"
#include "platform/fs/file_open.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/gdi_constants.h"
#include "render/jpeg_decoder.h"

namespace {

constexpr std::size_t kFileHeader = 14;  // "BM", file size, reserved, pixel offset
constexpr std::size_t kInfoHeader = 40;  // BITMAPINFOHEADER
constexpr std::size_t kSignatureProbe = 20;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool isJpegStart(const unsigned char* p) { return p[0] == 0xFF && p[1] == 0xD8; }
bool isBmpStart(const unsigned char* p) { return p[0] == 'B' && p[1] == 'M'; }

int clampInt(std::int64_t v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

void recordNoMemory(std::size_t bytes)
{
    RQC_SET_ERROR(RQC_ERR_GENERAL, u"CRQcBMP: no memory for %u bytes", static_cast<unsigned>(bytes));
}

struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeDeleter>;

constexpr RGBQUAD kBlack{0, 0, 0, 0};
constexpr RGBQUAD kWhite{255, 255, 255, 0};

}  // namespace

CRQcBMP::CRQcBMP() = default;

CRQcBMP::~CRQcBMP() { Init(0); }

void CRQcBMP::Forget()
{
    m_loaded = 0;
    m_image = nullptr;
    m_info = BITMAPINFOHEADER{};
    m_bits = nullptr;
    m_size = 0;
    m_headerSize = 0;
    m_colours = nullptr;
    m_colourCount = 0;
    m_bitsSize = 0;
    m_stride = 0;
}

int CRQcBMP::Init(int)
{
    Forget();
    std::free(m_owned);
    m_owned = nullptr;
    return 0;
}

bool CRQcBMP::Attach(const unsigned char* p, std::size_t size)
{
    Forget();
    if (p == nullptr || size < kFileHeader + kInfoHeader || size > static_cast<std::size_t>(INT_MAX))
        return false;
    if (!isBmpStart(p))
        return false;
    const std::size_t offset = le32(p + 10);
    const std::size_t headerSize = le32(p + 14);
    if (headerSize < kInfoHeader || headerSize > size - kFileHeader)
        return false;

    BITMAPINFOHEADER h{};
    const unsigned char* q = p + kFileHeader;
    h.biSize = static_cast<std::uint32_t>(kInfoHeader);
    h.biWidth = static_cast<std::int32_t>(le32(q + 4));
    h.biHeight = static_cast<std::int32_t>(le32(q + 8));
    h.biPlanes = le16(q + 12);
    h.biBitCount = le16(q + 14);
    h.biCompression = le32(q + 16);
    h.biSizeImage = le32(q + 20);
    h.biXPelsPerMeter = static_cast<std::int32_t>(le32(q + 24));
    h.biYPelsPerMeter = static_cast<std::int32_t>(le32(q + 28));
    h.biClrUsed = le32(q + 32);
    h.biClrImportant = le32(q + 36);

    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return false;
    const int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    const bool bitFields = h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32);
    // Run-length coded images (8 bits as RLE8, 4 bits as RLE4) are always
    // stored bottom-up; their rows are expanded when they are drawn.
    const bool coded = qvr::gdi::isRleDib(h);
    if (h.biCompression != BI_RGB && !bitFields && !coded)
        return false;

    // The colour table (or the three bit-field masks, which follow the
    // 40-byte header or are its next fields) lies between the header and
    // the pixels.
    const std::size_t tableAt = kFileHeader + (bitFields ? kInfoHeader : headerSize);
    std::size_t entries = 0;
    if (bpp <= 8) {
        const std::size_t full = std::size_t(1) << bpp;
        if (h.biClrUsed > full)
            return false;
        entries = h.biClrUsed != 0 ? h.biClrUsed : full;
    } else if (bitFields) {
        entries = 3;
    }
    // Masks half inside a header of 41 to 51 bytes fit neither layout.
    if (bitFields && headerSize > kInfoHeader && headerSize < kInfoHeader + 12)
        return false;
    const std::size_t tableEnd = std::max(tableAt + 4 * entries, kFileHeader + headerSize);
    if (offset < tableEnd || offset > size)
        return false;

    const std::uint64_t height = h.biHeight < 0 ? std::uint64_t(-std::int64_t(h.biHeight))
                                                : std::uint64_t(h.biHeight);
    const std::uint64_t stride = (std::uint64_t(h.biWidth) * std::uint64_t(bpp) + 31) / 32 * 4;
    const std::size_t pixelBytes = size - offset;
    if (stride == 0)
        return false;
    if (coded ? std::uint64_t(h.biWidth) * height > qvr::gdi::kMaxDibPixels : height > pixelBytes / stride)
        return false;

    m_image = p;
    m_info = h;
    m_headerSize = static_cast<std::uint32_t>(headerSize);
    m_colours = entries != 0 ? reinterpret_cast<const RGBQUAD*>(p + tableAt) : nullptr;
    m_colourCount = entries;
    m_bits = p + offset;
    m_bitsSize = pixelBytes;
    m_stride = static_cast<std::size_t>(stride);
    m_size = static_cast<int>(size);
    m_loaded = 1;
    return true;
}

int CRQcBMP::LoadBinary(const unsigned char* bytes, int length, int copy)
{
    // The previous buffer is freed last: the new bytes may lie inside it.
    Block previous(m_owned);
    const std::size_t previousSize = m_owned != nullptr && m_image == m_owned ? std::size_t(m_size) : 0;
    m_owned = nullptr;
    Forget();
    m_fileName.clear();
    if (bytes == nullptr || length <= 0)
        return -1;

    const std::size_t n = static_cast<std::size_t>(length);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const unsigned char* at = bytes + i;
        if (isJpegStart(at)) {
            // A JPEG the decoder refuses is no image; the bytes after its
            // marker are not searched for another one.
            Block bmp(RQcDecodeJpeg(bytes, length));
            if (!bmp || !Attach(bmp.get(), le32(bmp.get() + 2)))
                return -1;
            m_owned = bmp.release();
            m_image = m_owned;
            return 0;
        }
        if (isBmpStart(at)) {
            const std::size_t available = n - i;
            if (available < kFileHeader + kInfoHeader)
                return 1;
            std::size_t fileSize = le32(at + 2);
            // A file size that cannot even cover the two headers (writers
            // leave 0 there) says nothing: the bytes that are there are
            // taken, rather than an image of no bytes that never shows.
            if (fileSize < kFileHeader + kInfoHeader)
                fileSize = available;
            if (fileSize > available || !Attach(at, fileSize))
                return 1;
            if (copy != 0) {
                Block own(static_cast<unsigned char*>(std::malloc(fileSize)));
                if (!own) {
                    Forget();
                    recordNoMemory(fileSize);
                    return -1;
                }
                std::memcpy(own.get(), at, fileSize);
                if (!Attach(own.get(), fileSize))
                    return 1;
                m_owned = own.release();
            } else if (previous && at >= previous.get() && at < previous.get() + previousSize) {
                m_owned = previous.release();  // in use in place: keep it
            }
            return 0;
        }
    }
    return -1;
}

int CRQcBMP::LoadFile(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return -1;
    if (m_loaded && m_fileName == path)
        return 0;
    Init(0);

    std::FILE* f = qvr::openFileAnsi(path, "rb");
    if (f == nullptr)
        return 1;
    unsigned char head[kSignatureProbe];
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    bool signature = false;
    for (std::size_t i = 0; i + 1 < got && !signature; ++i)
        signature = isJpegStart(head + i) || isBmpStart(head + i);
    if (!signature)
        return 1;

    unsigned char* data = nullptr;
    int length = 0;
    const int read = GetFileBinary(path, &data, &length);
    if (read != 0)
        return read;
    const int result = LoadBinary(data, length, 1);
    std::free(data);
    if (result == 0) {
        try {
            m_fileName = path;
        } catch (const std::bad_alloc&) {
            m_fileName.clear();
        }
    }
    return result;
}

unsigned char* CRQcBMP::GetImage(int take)
{
    unsigned char* image = m_owned;
    if (take == 1 && image != nullptr) {
        m_owned = nullptr;
        Forget();
    }
    return image;
}

int CRQcBMP::GetWidth() const { return m_loaded ? m_info.biWidth : 0; }

int CRQcBMP::GetHeight() const
{
    if (!m_loaded)
        return 0;
    return m_info.biHeight < 0 ? -m_info.biHeight : m_info.biHeight;
}

HBITMAP CRQcBMP::CreateBitmap(CDC* dc)
{
    if (dc == nullptr || !m_loaded)
        return 0;
    return dc->CreateDIBitmap(&m_info, m_colours, m_colourCount, m_bits, m_bitsSize);
}

int CRQcBMP::DrawBitmap(CDC* dc, RECT* rect, int fit, int flags, int transparency, COLORREF colour)
{
    if (!m_loaded)
        return -1;
    if (dc == nullptr || rect == nullptr)
        return -1;
    const std::int64_t w = GetWidth(), h = GetHeight();
    const std::int64_t rl = rect->left, rt = rect->top, rr = rect->right, rb = rect->bottom;
    const std::int64_t rw = rr - rl, rh = rb - rt;
    std::int64_t dl = rl, dt = rt, dr = rr, db = rb;
    std::int64_t sw = w, sh = h;

    if (fit == 1) {
        if (w < rw)
            dr = dl + w;
        else if (rw < w)
            sw = rw;
        if (h < rh)
            db = dt + h;
        else if (rh < h)
            sh = rh;
    } else if (fit != 2) {
        const double sx = double(rw) / double(w), sy = double(rh) / double(h);
        if (sx > sy) {
            dr = rl + static_cast<std::int64_t>(std::trunc(sy * double(w)));
            db = rt + static_cast<std::int64_t>(std::trunc(sy * double(h)));
        } else if (sx < sy) {
            dr = rl + static_cast<std::int64_t>(std::trunc(sx * double(w)));
            db = rt + static_cast<std::int64_t>(std::trunc(sx * double(h)));
        }
    }

    std::int64_t shiftX = 0, shiftY = 0;
    if (flags & 1)
        shiftX = (rr - dr) / 2;
    else if (flags & 2)
        shiftX = rr - dr;
    if (flags & 4)
        shiftY = (rb - db) / 2;
    else if (flags & 8)
        shiftY = rb - db;
    dl += shiftX;
    dr += shiftX;
    dt += shiftY;
    db += shiftY;

    const int xd = clampInt(dl), yd = clampInt(dt), wd = clampInt(dr - dl), hd = clampInt(db - dt);
    const int ws = clampInt(sw), hs = clampInt(sh);
    const int oldMode = dc->SetStretchBltMode(HALFTONE);
    bool plain = transparency == 0;
    if (transparency == 1)
        plain = StretchDIBitsMask(dc, xd, yd, wd, hd, 0, 0, ws, hs, colour) != 0;
    if (plain)
        dc->StretchDIBits(xd, yd, wd, hd, 0, 0, ws, hs, &m_info, m_colours, m_colourCount, m_bits, m_bitsSize,
                          SRCCOPY);
    if (oldMode != 0)
        dc->SetStretchBltMode(oldMode);
    return 0;
}

int CRQcBMP::DrawBitmap(CDC* dc, RECT* rect, const char* path, int fit, int flags, int transparency,
                        COLORREF colour)
{
    if (LoadFile(path) != 0)
        return -1;
    const int result = DrawBitmap(dc, rect, fit, flags, transparency, colour);
    Init(0);
    return result;
}

int CRQcBMP::DrawBitmap(CDC* dc, RECT* rect, const unsigned char* bytes, int length, int fit, int flags,
                        int transparency, COLORREF colour)
{
    if (LoadBinary(bytes, length, 0) != 0) {
        Init(0);
        return -1;
    }
    const int result = DrawBitmap(dc, rect, fit, flags, transparency, colour);
    Init(0);
    return result;
}

int CRQcBMP::GetFileBinary(const char* path, unsigned char** bytes, int* length)
{
    if (path == nullptr || bytes == nullptr || length == nullptr)
        return -1;
    *bytes = nullptr;
    *length = 0;
    std::FILE* f = qvr::openFileAnsi(path, "rb");
    if (f == nullptr)
        return 1;
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};

    struct stat info{};
    if (::fstat(::fileno(f), &info) != 0 || !S_ISREG(info.st_mode))
        return 1;
    if (fseeko(f, 0, SEEK_END) != 0)
        return 1;
    const off_t end = ftello(f);
    if (end <= 0 || fseeko(f, 0, SEEK_SET) != 0)
        return 1;
    if (end > static_cast<off_t>(INT_MAX)) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"CRQcBMP: file of %lld bytes too large", static_cast<long long>(end));
        return -1;
    }
    const std::size_t size = static_cast<std::size_t>(end);
    Block block(static_cast<unsigned char*>(std::malloc(size)));
    if (!block) {
        recordNoMemory(size);
        return -1;
    }
    if (std::fread(block.get(), 1, size, f) != size)
        return 1;
    *bytes = block.release();
    *length = static_cast<int>(size);
    return 0;
}

int CRQcBMP::StretchDIBitsMask(CDC* dc, int xDest, int yDest, int widthDest, int heightDest, int xSrc, int ySrc,
                               int widthSrc, int heightSrc, COLORREF colour)
{
    if (dc == nullptr || !m_loaded || m_size <= 0 || m_image == nullptr || m_bits == nullptr)
        return -1;
    // Other headers and top-down rows are drawn plainly.
    const bool coded = qvr::gdi::isRleDib(m_info);
    if (m_headerSize != kInfoHeader || m_info.biHeight < 0 || (m_info.biCompression != BI_RGB && !coded))
        return -1;
    const int bpp = coded ? 8 : m_info.biBitCount;
    const std::uint8_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;

    std::size_t index = 0;
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        bool found = false;
        for (std::size_t i = 0; i < m_colourCount && !found; ++i) {
            const RGBQUAD& c = m_colours[i];
            if (c.rgbRed == red && c.rgbGreen == green && c.rgbBlue == blue) {
                index = i;
                found = true;
            }
        }
        if (!found)
            return -1;
    } else if (bpp != 24) {
        return -1;
    }

    const std::size_t rows = static_cast<std::size_t>(m_info.biHeight);
    const std::size_t width = static_cast<std::size_t>(m_info.biWidth);
    // The pixels as rows of the image's own depth; a coded image is
    // expanded into 8-bit rows first.
    BITMAPINFOHEADER info = m_info;
    const unsigned char* source = m_bits;
    std::size_t stride = m_stride;
    std::vector<unsigned char> expanded;
    if (coded) {
        stride = qvr::gdi::dibStride(m_info.biWidth, 8);
        try {
            if (!qvr::gdi::expandRle(m_info, m_bits, m_bitsSize, &expanded))
                return -1;
        } catch (const std::bad_alloc&) {
            recordNoMemory(stride * rows);
            return -1;
        }
        info.biBitCount = 8;
        info.biCompression = BI_RGB;
        info.biSizeImage = 0;
        source = expanded.data();
    }
    const std::size_t bitsSize = stride * rows;
    auto stretch = [&](const BITMAPINFOHEADER& h, const RGBQUAD* colours, std::size_t count, const void* bits,
                       std::uint32_t rop) {
        return dc->StretchDIBits(xDest, yDest, widthDest, heightDest, xSrc, ySrc, widthSrc, heightSrc, &h,
                                 colours, count, bits, bitsSize, rop) != 0;
    };

    try {
        BITMAPINFOHEADER maskHeader = info;
        std::vector<unsigned char> bits;
        RGBQUAD pair[2] = {kBlack, kWhite};

        // The mask: white where the colour is, black elsewhere.
        const unsigned char* maskBits = source;
        if (bpp == 1) {
            pair[index] = kWhite;
            pair[1 - index] = kBlack;
        } else if (bpp == 4) {
            bits.assign(source, source + bitsSize);
            for (unsigned char& b : bits) {
                const unsigned hi = (b >> 4) == index ? 1u : 0u;
                const unsigned lo = (b & 0x0Fu) == index ? 1u : 0u;
                b = static_cast<unsigned char>((hi << 4) | lo);
            }
            maskBits = bits.data();
        } else if (bpp == 8) {
            bits.assign(source, source + bitsSize);
            for (unsigned char& b : bits)
                b = b == index ? 1 : 0;
            maskBits = bits.data();
        } else {
            bits.assign(source, source + bitsSize);
            for (std::size_t y = 0; y < rows; ++y) {
                unsigned char* p = bits.data() + y * stride;
                for (std::size_t x = 0; x < width; ++x, p += 3) {
                    const unsigned char v = (p[0] == blue && p[1] == green && p[2] == red) ? 255 : 0;
                    p[0] = p[1] = p[2] = v;
                }
            }
            maskBits = bits.data();
        }
        if (bpp <= 8)
            maskHeader.biClrUsed = 2;
        const int oldMode = dc->SetStretchBltMode(COLORONCOLOR);
        const bool masked = stretch(maskHeader, bpp <= 8 ? pair : nullptr, bpp <= 8 ? 2 : 0, maskBits, MERGEPAINT);
        if (oldMode != 0)
            dc->SetStretchBltMode(oldMode);
        if (!masked)
            return -1;

        // The image with the transparent colour white, ANDed over.
        if (bpp <= 8) {
            std::vector<RGBQUAD> table(m_colours, m_colours + m_colourCount);
            table[index] = kWhite;
            if (!stretch(info, table.data(), table.size(), source, SRCAND))
                return -1;
        } else {
            bits.assign(source, source + bitsSize);
            for (std::size_t y = 0; y < rows; ++y) {
                unsigned char* p = bits.data() + y * stride;
                for (std::size_t x = 0; x < width; ++x, p += 3)
                    if (p[0] == blue && p[1] == green && p[2] == red)
                        p[0] = p[1] = p[2] = 255;
            }
            if (!stretch(info, nullptr, 0, bits.data(), SRCAND))
                return -1;
        }
    } catch (const std::bad_alloc&) {
        recordNoMemory(bitsSize);
        return -1;
    }
    return 0;
}
