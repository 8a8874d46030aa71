// CRQcBMP: hand-made BMPs of every depth with odd widths (Qt's own BMP
// reader decodes the same bytes for comparison), the header checks, the
// signature scan, the file cache, the fits and alignments (read from the
// device calls) and transparent drawing at 1:1 on an image device.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <sys/wait.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/error_record.h"
#include "platform/gdi/gdi_constants.h"
#include "platform/gdi/qpainter_device.h"
#include "platform/gdi/recording_device.h"
#include "render/bitmap.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Stores the low 16 bits of v in little-endian order, as BMP headers need. It writes in place with
// unchecked indexing, so b must already reach at + 1; it never grows the vector.
void put16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

// Like put16 but for four bytes, lowest first. Signed header fields go through a cast to unsigned,
// so a height of -2 is stored as FE FF FF FF, which a reader takes as two's complement.
void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}

// Packs 0xRRGGBB, the order of a QRgb without its alpha, so results compare directly with pixel()
// & 0xFFFFFF. The parts are not masked: each must lie in 0 to 255 or it spills into its neighbour.
std::uint32_t rgb(int r, int g, int b) { return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b); }

// A BMP described by its pixels: palette images give an index per pixel,
// others an 0xRRGGBB value (16 bits: 5-5-5, the low bits dropped).
struct Spec {
    int width = 1;
    int height = 1;  // negative: top-down rows
    int bpp = 24;
    // Its length also goes into the header as the colour count and sets where the pixels start, so
    // a short palette gives a short table. Leave it empty above 8 bits.
    std::vector<std::uint32_t> palette;  // 0xRRGGBB per entry
    // Counts y from the top of the picture even when height is negative; makeBmp alone deals with
    // the stored row order.
    std::function<std::uint32_t(int x, int y)> pixel;  // y from the top
};

// Builds an uncompressed BMP: 14 bytes of file header, a 40-byte info header, the colour table,
// then the rows. The tests take this layout as known when they overwrite single header fields at
// fixed offsets.
Bytes makeBmp(const Spec& s)
{
    const int rows = s.height < 0 ? -s.height : s.height;
    // Rows are padded to whole 32-bit words. Width 5 at 24 bits gives (120 + 31) / 32 = 4 words,
    // so 16 bytes; width 33 at 1 bit needs 2 words, so 8 bytes.
    const std::size_t stride = (std::size_t(s.width) * s.bpp + 31) / 32 * 4;
    const std::size_t table = s.palette.size() * 4;
    const std::size_t offset = 54 + table;
    // The zero fill matters: it leaves the compression field at 0 (uncompressed), clears the row
    // padding and the fourth byte of palette entries, and lets the 1-bit and 4-bit cases below
    // build their bytes with OR.
    Bytes b(offset + stride * rows, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, static_cast<std::uint32_t>(offset));
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(s.width));
    put32(b, 22, static_cast<std::uint32_t>(s.height));
    put16(b, 26, 1);
    put16(b, 28, static_cast<std::uint32_t>(s.bpp));
    put32(b, 34, static_cast<std::uint32_t>(stride * rows));
    put32(b, 46, static_cast<std::uint32_t>(s.palette.size()));
    for (std::size_t i = 0; i < s.palette.size(); ++i) {
        b[54 + 4 * i] = s.palette[i] & 0xFF;
        b[54 + 4 * i + 1] = (s.palette[i] >> 8) & 0xFF;
        b[54 + 4 * i + 2] = (s.palette[i] >> 16) & 0xFF;
    }
    for (int y = 0; y < rows; ++y) {
        // A positive height stores the bottom row first: with 3 rows, y = 0 goes to stored row 2.
        // A negative height stores rows in the order they are shown.
        const int stored = s.height < 0 ? y : rows - 1 - y;
        unsigned char* row = b.data() + offset + stride * stored;
        for (int x = 0; x < s.width; ++x) {
            const std::uint32_t v = s.pixel(x, y);
            switch (s.bpp) {
            // The leftmost pixel sits in the highest bit: x = 9 falls in byte 1, shifted left by
            // 6.
            case 1: row[x / 8] |= (v & 1) << (7 - x % 8); break;
            // The left pixel of each pair takes the high four bits. With an odd width the low half
            // of the last byte used stays 0.
            case 4: row[x / 2] |= (v & 0xF) << (x % 2 ? 0 : 4); break;
            case 8: row[x] = v & 0xFF; break;
            case 16: {
                // Keeps the top five bits of each channel. 0xFF8000 gives 31, 16 and 0, packed as
                // 0x7E00; the top bit of the word stays 0.
                const std::uint32_t w = (((v >> 19) & 31) << 10) | (((v >> 11) & 31) << 5) | ((v >> 3) & 31);
                row[2 * x] = w & 0xFF;
                row[2 * x + 1] = w >> 8;
                break;
            }
            case 24:
                row[3 * x] = v & 0xFF;
                row[3 * x + 1] = (v >> 8) & 0xFF;
                row[3 * x + 2] = (v >> 16) & 0xFF;
                break;
            // The fourth byte stays 0, so a reader that took it for alpha would see fully
            // transparent pixels.
            case 32:
                row[4 * x] = v & 0xFF;
                row[4 * x + 1] = (v >> 8) & 0xFF;
                row[4 * x + 2] = (v >> 16) & 0xFF;
                break;
            }
        }
    }
    return b;
}

// A palette of n distinct colours.
std::vector<std::uint32_t> palette(int n)
{
    // The factor 97 is odd, so the red part alone differs for each i below 256 and no two entries
    // can be equal. The first two entries are (13, 200, 7) and (110, 253, 38). The transparency
    // tests need this: a key colour then stands for exactly one index.
    std::vector<std::uint32_t> p;
    for (int i = 0; i < n; ++i)
        p.push_back(rgb((i * 97 + 13) & 0xFF, (i * 53 + 200) & 0xFF, (i * 31 + 7) & 0xFF));
    return p;
}

// Pixels that change at every position: indexes for palettes, colours
// otherwise.
Spec patterned(int width, int height, int bpp)
{
    Spec s;
    s.width = width;
    s.height = height;
    s.bpp = bpp;
    if (bpp <= 8) {
        const int n = 1 << bpp;
        s.palette = palette(n);
        // Captures n by value because the function object outlives this call inside the returned
        // Spec. The remainder keeps the index within the palette that was just made.
        s.pixel = [n](int x, int y) { return std::uint32_t((x * 7 + y * 3 + x * y) % n); };
    } else {
        // The pixel at (0, 0) is black and (1, 0) is rgb(37, 5, 0), so swapped channels or a shift
        // by one pixel show up in a comparison.
        s.pixel = [](int x, int y) { return rgb((x * 37 + y * 11) & 0xFF, (x * 5 + y * 71) & 0xFF, (x * y * 13) & 0xFF); };
    }
    return s;
}

// The colour a pixel of the described image shows (0xRRGGBB).
std::uint32_t shown(const Spec& s, int x, int y)
{
    // At 16 bits this returns the full 8-bit channels that makeBmp cuts down to five bits, so
    // callers must not expect an exact match at that depth.
    const std::uint32_t v = s.pixel(x, y);
    return s.bpp <= 8 ? s.palette[v] : v;
}

// With Format_RGB32, pixel() returns an alpha of 0xFF. That is why some expected values below are
// built as 0xFF000000 | colour while others mask the alpha away.
QImage whiteImage(int width, int height, QRgb fill = qRgb(255, 255, 255))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// Draws the bytes into a fresh image of the given size.
QImage draw(CRQcBMP& bmp, int width, int height, int fit, int flags, int transparency, COLORREF colour,
            const std::function<QRgb(int, int)>& background = nullptr)
{
    // The image starts white and, when a background function is given, is painted pixel by pixel
    // before any device exists. Transparent tests need a background that varies, so that a target
    // pixel copied from the wrong place is noticed.
    QImage image = whiteImage(width, height);
    if (background)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, background(x, y));
    std::unique_ptr<CDC> device = qvr::gdi::CreateImageDevice(&image);
    RECT rect{0, 0, width, height};
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and so
    // cannot be used in a function that returns an image.
    EXPECT_EQ(bmp.DrawBitmap(device.get(), &rect, fit, flags, transparency, colour), 0);
    // The device works on the local image through a pointer, so it is destroyed before the image
    // is returned.
    device.reset();
    return image;
}

// A COLORREF holds red in its lowest byte, the reverse of 0xRRGGBB. 0x123456 becomes 0x563412;
// green stays in place.
COLORREF colorref(std::uint32_t rrggbb)
{
    return ((rrggbb & 0xFF) << 16) | (rrggbb & 0xFF00) | ((rrggbb >> 16) & 0xFF);
}

// A folder of its own for a test, deleted with its contents at the end of the scope, also when a
// fatal assertion leaves the test early.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp overwrites the six X characters with the name it chose, so this has to be a
        // writable array and not a pointer to a literal.
        char name[] = "/tmp/bitmap_test_XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path_); }
    // An empty name gives the folder itself with a trailing slash, which GetFileBinary's test uses
    // as a path that is not a regular file.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Replaces a file that is already there, which the cache test relies on. The stream closes on
// return, so the bytes are written out before the caller loads the file; an empty vector leaves an
// empty file.
void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector and no error, so a test that needs the
// content should check that it is not empty.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes fixtureJpeg(const char* name)
{
    // The JPEG fuzz corpus holds small cjpeg files.
    return readFile((fs::path(QVR_TEST_FIXTURES) / "../../../fuzz/corpus/jpeg" / name).string());
}

class BitmapTest : public ::testing::Test {
protected:
    // LoadFileFailures expects the error code to be 0 at its end, so nothing recorded by an
    // earlier test may carry over into the next one.
    void SetUp() override { qvr::testing::resetErrorRecord(); }
};

// --- decoding: every depth and odd widths, against Qt's BMP reader

TEST_F(BitmapTest, OddWidthsAtEveryDepthMatchQtsReader)
{
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        // The widths sit around the points where packing changes: at 1 bit, 7 and 9 lie on either
        // side of a full byte and 33 needs a second 32-bit word. Odd widths at 4 bits leave half a
        // byte unused.
        for (int width : {1, 3, 5, 7, 9, 13, 17, 33}) {
            // The negative height covers top-down rows, which have to show the same picture as the
            // bottom-up ones.
            for (int height : {3, -2}) {
                SCOPED_TRACE(testing::Message() << bpp << " bits, " << width << " x " << height);
                const Spec spec = patterned(width, height, bpp);
                const Bytes bytes = makeBmp(spec);
                QImage oracle;
                ASSERT_TRUE(oracle.loadFromData(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<qsizetype>(bytes.size())),
                                                "BMP"));
                CRQcBMP bmp;
                // Loaded with copy 0, so the object may go on reading from bytes; the vector has
                // to live until the drawing is done.
                ASSERT_EQ(bmp.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), 0), 0);
                const int rows = height < 0 ? -height : height;
                EXPECT_EQ(bmp.GetWidth(), width);
                EXPECT_EQ(bmp.GetHeight(), rows);
                ASSERT_EQ(oracle.width(), width);
                ASSERT_EQ(oracle.height(), rows);
                // Fit 1 draws at the original size, and the target has exactly the image's size,
                // so each target pixel corresponds to one source pixel with no scaling in between.
                const QImage drawn = draw(bmp, width, rows, 1, 0, 0, 0);
                // 5-bit channels are widened to 8 bits slightly differently.
                const int tolerance = bpp == 16 ? 8 : 0;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < width; ++x) {
                        const QRgb a = drawn.pixel(x, y), b = oracle.pixel(x, y);
                        ASSERT_LE(std::abs(qRed(a) - qRed(b)), tolerance) << x << "," << y;
                        ASSERT_LE(std::abs(qGreen(a) - qGreen(b)), tolerance) << x << "," << y;
                        ASSERT_LE(std::abs(qBlue(a) - qBlue(b)), tolerance) << x << "," << y;
                        if (bpp != 16) {
                            // Also compares with the description itself, since a mistake in
                            // makeBmp would be decoded alike by both readers and go unseen. 16
                            // bits is left out because shown() does not round to five bits.
                            ASSERT_EQ(a & 0xFFFFFF, shown(spec, x, y)) << x << "," << y;
                        }
                    }
            }
        }
    }
}

// Bit-field images: the three masks follow the 40-byte header.
// A header of headerSize bytes (52 or more) holds the masks itself.
Bytes bitFieldBmp(int width, int height, int bpp, const std::uint32_t masks[3], std::uint32_t (*pixel)(int, int),
                  std::uint32_t headerSize = 40)
{
    const std::size_t stride = (std::size_t(width) * bpp + 31) / 32 * 4;
    // With the short header the pixels start after 14 + 40 bytes plus three 4-byte masks, which is
    // 66. A longer header already contains the masks, so the pixels follow it directly: 14 + 108 =
    // 122.
    const std::size_t offset = headerSize == 40 ? 66 : 14 + headerSize;
    Bytes b(offset + stride * height, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, static_cast<std::uint32_t>(offset));
    put32(b, 14, headerSize);
    put32(b, 18, static_cast<std::uint32_t>(width));
    put32(b, 22, static_cast<std::uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, static_cast<std::uint32_t>(bpp));
    // Compression 3 marks a bit-field image; without it the masks would not be looked at.
    put32(b, 30, 3);
    // Both layouts put the red, green and blue masks at offset 54, right after the first 40 bytes
    // of the info header, so one loop serves both. Any further fields of a long header stay 0.
    for (int i = 0; i < 3; ++i)
        put32(b, 54 + 4 * i, masks[i]);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = pixel(x, y);
            // Rows are bottom-up here. The value from pixel() is the raw stored word, not a
            // colour: what it shows depends on the masks.
            const std::size_t at = offset + stride * (height - 1 - y) + std::size_t(x) * (bpp / 8);
            for (int k = 0; k < bpp / 8; ++k)
                b[at + k] = (v >> (8 * k)) & 0xFF;
        }
    return b;
}

TEST_F(BitmapTest, BitFieldImagesMatchQtsReader)
{
    const std::uint32_t masks565[3] = {0xF800, 0x07E0, 0x001F};
    // Red lies in the low byte, the reverse of a plain 32-bit BMP. A loader that ignored the masks
    // would swap red and blue: the word at x = 1, y = 0 is 0x010305, which must show red 5, green
    // 3, blue 1.
    const std::uint32_t masksBgr[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
    struct Case {
        int bpp;
        const std::uint32_t* masks;
        std::uint32_t (*pixel)(int, int);
        int tolerance;  // narrow channels are widened in slightly different ways
        std::uint32_t headerSize;
    };
    const Case cases[] = {
        {16, masks565, [](int x, int y) { return std::uint32_t((x * 2311 + y * 977) & 0xFFFF); }, 8, 40},
        {32, masksBgr, [](int x, int y) { return std::uint32_t(x * 0x10305 + y * 0x70200); }, 0, 40},
        {32, masksBgr, [](int x, int y) { return std::uint32_t(x * 0x10305 + y * 0x70200); }, 0, 108},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bits, header " << c.headerSize);
        const Bytes bytes = bitFieldBmp(7, 3, c.bpp, c.masks, c.pixel, c.headerSize);
        QImage oracle;
        ASSERT_TRUE(oracle.loadFromData(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<qsizetype>(bytes.size())),
                                        "BMP"));
        CRQcBMP bmp;
        ASSERT_EQ(bmp.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), 1), 0);
        const QImage drawn = draw(bmp, 7, 3, 1, 0, 0, 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                const QRgb a = drawn.pixel(x, y), b = oracle.pixel(x, y);
                EXPECT_LE(std::abs(qRed(a) - qRed(b)), c.tolerance) << x << "," << y;
                EXPECT_LE(std::abs(qGreen(a) - qGreen(b)), c.tolerance) << x << "," << y;
                EXPECT_LE(std::abs(qBlue(a) - qBlue(b)), c.tolerance) << x << "," << y;
            }
        // Masks or a header that run into the pixels are refused.
        Bytes cramped = bytes;
        // Moves the pixel offset back by 4 bytes, so the last mask (62 instead of 66) or the end
        // of the long header (118 instead of 122) overlaps the pixels. The data is otherwise
        // complete, so only the overlap can cause the refusal.
        put32(cramped, 10, c.headerSize == 40 ? 62 : 14 + c.headerSize - 4);
        EXPECT_EQ(bmp.LoadBinary(cramped.data(), static_cast<int>(cramped.size()), 0), 1);
    }
}

// --- run-length coded images

// Codes rows of palette indexes (given from the top) as RLE8 or RLE4:
// repeated pixels as runs, other stretches of three or more as absolute
// groups (padded to 16 bits), the rest as runs of one; every row ends with
// an end-of-line mark, the image with an end-of-bitmap mark.
Bytes rleCode(const std::vector<std::vector<unsigned>>& rows, bool four)
{
    // Worked example at 8 bits: the row 5 5 5 1 2 3 becomes 3 5 (a run), then 0 3 1 2 3 0 (a group
    // of three with a padding byte), then 0 0 for the end of the line.
    Bytes out;
    // Coded images are stored from the bottom up, so the last row given is coded first.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const std::vector<unsigned>& r = *row;
        std::size_t x = 0;
        // Length of the stretch of equal pixels starting at a position, at least 1. It stops at
        // 255 because the count has to fit in one byte; a longer stretch is coded as several runs.
        const auto runAt = [&](std::size_t at) {
            std::size_t n = 1;
            while (at + n < r.size() && r[at + n] == r[at] && n < 255)
                ++n;
            return n;
        };
        while (x < r.size()) {
            const std::size_t run = runAt(x);
            if (run >= 2) {
                out.push_back(static_cast<unsigned char>(run));
                // A 4-bit run alternates between the two halves of its byte, so a run of one index
                // needs that index in both.
                out.push_back(static_cast<unsigned char>(four ? (r[x] << 4) | r[x] : r[x]));
                x += run;
                continue;
            }
            std::size_t n = 1;
            // The group takes in pixels until one begins a run of its own, so that repeats further
            // on are still coded as runs.
            while (x + n < r.size() && runAt(x + n) < 2 && n < 255)
                ++n;
            // A group of one or two cannot be written: after a zero byte, 0, 1 and 2 mean end of
            // line, end of bitmap and delta. Just one pixel is written here and the loop looks
            // again from the next.
            if (n < 3) {
                out.push_back(1);
                out.push_back(static_cast<unsigned char>(four ? r[x] << 4 : r[x]));
                ++x;
                continue;
            }
            out.push_back(0);
            out.push_back(static_cast<unsigned char>(n));
            std::size_t bytes = 0;
            for (std::size_t i = 0; i < n; i += four ? 2 : 1, ++bytes) {
                unsigned v = r[x + i];
                // Two pixels share a byte, the left one in the high half. With an odd count the
                // last low half is filled with 0, so 1 2 3 becomes 0x12 0x30.
                if (four)
                    v = (v << 4) | (i + 1 < n ? r[x + i + 1] : 0);
                out.push_back(static_cast<unsigned char>(v));
            }
            // Groups must end on a 16-bit boundary. The test is on bytes, not pixels: three pixels
            // need padding at 8 bits, but at 4 bits they already fill two bytes.
            if (bytes % 2 != 0)
                out.push_back(0);
            x += n;
        }
        out.push_back(0);
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(1);
    return out;
}

// A BMP of the given coded bits, RLE8 at 8 bits or RLE4 at 4 bits.
Bytes rleBmp(int width, int height, int bpp, const std::vector<std::uint32_t>& colours, const Bytes& code)
{
    const std::size_t offset = 54 + 4 * colours.size();
    Bytes b(offset, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 10, static_cast<std::uint32_t>(offset));
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(width));
    put32(b, 22, static_cast<std::uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, static_cast<std::uint32_t>(bpp));
    // The compression field is 1 for RLE8 and 2 for RLE4 and has to agree with the bit count; the
    // header checks below refuse a mismatch.
    put32(b, 30, bpp == 8 ? 1 : 2);
    put32(b, 34, static_cast<std::uint32_t>(code.size()));
    put32(b, 46, static_cast<std::uint32_t>(colours.size()));
    for (std::size_t i = 0; i < colours.size(); ++i) {
        b[54 + 4 * i] = colours[i] & 0xFF;
        b[54 + 4 * i + 1] = (colours[i] >> 8) & 0xFF;
        b[54 + 4 * i + 2] = (colours[i] >> 16) & 0xFF;
    }
    b.insert(b.end(), code.begin(), code.end());
    // Written last because the file size is known only after the coded bytes have been appended.
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    return b;
}

// Declared ahead of its definition beside the transparency tests, because the run-length test
// already draws over this background.
QRgb backgroundAt(int x, int y);

// A decoding failure is recorded but does not stop the caller, which then gets a null image. A
// caller that goes on to read pixels should first check the size, as the next test does.
QImage qtReads(const Bytes& bytes)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size())),
                                   "BMP"));
    return image;
}

TEST_F(BitmapTest, RunLengthCodedImagesMatchQtsReader)
{
    for (int bpp : {4, 8}) {
        // Width 300 goes past the 255 limit of a count byte. In the top row at 8 bits no two
        // neighbours are equal before pixel 261, so the coder has to stop a group at 255 pixels,
        // pad it and start another.
        for (int width : {1, 3, 6, 7, 13, 300}) {
            SCOPED_TRACE(testing::Message() << "RLE" << bpp << ", width " << width);
            const int height = 5, n = 1 << bpp;
            // Runs, single pixels and stretches that change at every pixel.
            std::vector<std::vector<unsigned>> rows(height, std::vector<unsigned>(std::size_t(width)));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    rows[y][x] = unsigned(((x / (y + 1)) * 5 + (x % 3 == 0 ? x : 0) + y) % n);
            const Bytes bytes = rleBmp(width, height, bpp, palette(n), rleCode(rows, bpp == 4));
            const QImage oracle = qtReads(bytes);
            ASSERT_EQ(oracle.size(), QSize(width, height));
            CRQcBMP bmp;
            ASSERT_EQ(bmp.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), 1), 0);
            const QImage drawn = draw(bmp, width, height, 1, 0, 0, 0);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(drawn.pixel(x, y) & 0xFFFFFF, oracle.pixel(x, y) & 0xFFFFFF) << x << "," << y;
                    // Compares with the indexes that went into the coder, so a mistake in rleCode
                    // that both decoders followed would still be found.
                    ASSERT_EQ(drawn.pixel(x, y) & 0xFFFFFF, palette(n)[rows[y][x]]) << x << "," << y;
                }
            // A colour of the palette is transparent in a coded image too.
            const std::uint32_t key = palette(n)[rows[0][0]];
            // The same object is drawn a second time, now with transparency 1, so the plain
            // drawing must not have changed its decoded pixels.
            const QImage masked = draw(bmp, width, height, 1, 0, 1, colorref(key), backgroundAt);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t colour = palette(n)[rows[y][x]];
                    ASSERT_EQ(masked.pixel(x, y), colour == key ? backgroundAt(x, y) : 0xFF000000u | colour)
                            << x << "," << y;
                }
        }
    }
}

TEST_F(BitmapTest, RunLengthCodesThatSkipOrOverrunStayInsideTheImage)
{
    // Colours: index 0 black, 1 red, 2 green, 3 blue. Expected rows are
    // given from the top, one letter per pixel (k r g b); pixels that the
    // code passes over keep index 0, runs and groups past a row's end are
    // cut there, and coded data ends the image where it ends.
    const std::vector<std::uint32_t> colours = {rgb(0, 0, 0), rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)};
    struct Case {
        const char* what;
        int bpp;
        Bytes code;
        // Three strings of exactly four letters each; the loops below index them without a length
        // check.
        std::vector<const char*> rows;  // 4 x 3
        bool qtAgrees;                  // Qt's reader gives the same pixels it sets
    };
    // Traced example, the delta case: 1 1 sets the bottom-left pixel red and moves to x = 1. The
    // escape 0 2 with 2 1 then moves two right and one up, to x = 3 in the middle row, where 1 3
    // sets one blue pixel. In the cut group, all six indexes are consumed although only four fit,
    // so the end-of-line code after them is still read as a code.
    const Case cases[] = {
        {"runs and an end of line", 8, {4, 1, 0, 0, 2, 2, 0, 0, 4, 3, 0, 1}, {"bbbb", "ggkk", "rrrr"}, true},
        {"a delta move right and up", 8, {1, 1, 0, 2, 2, 1, 1, 3, 0, 1}, {"kkkk", "kkkb", "rkkk"}, true},
        {"end of bitmap early", 8, {4, 2, 0, 1, 4, 3}, {"kkkk", "kkkk", "gggg"}, true},
        {"absolute group", 8, {0, 3, 1, 2, 3, 0, 1, 1, 0, 1}, {"kkkk", "kkkk", "rgbr"}, true},
        {"a run past the row end is cut", 8, {9, 1, 0, 0, 2, 2, 0, 1}, {"kkkk", "ggkk", "rrrr"}, false},
        {"a group past the row end is cut", 8, {0, 6, 1, 2, 3, 1, 2, 3, 0, 0, 1, 2, 0, 1}, {"kkkk", "gkkk", "rgbr"}, false},
        {"a group cut off by the end of the data", 8, {0, 5, 1, 2}, {"kkkk", "kkkk", "rgkk"}, false},
        {"no end mark, an odd byte at the end", 8, {4, 1, 0, 0, 4, 2, 7}, {"kkkk", "gggg", "rrrr"}, false},
        {"a delta past the top", 8, {0, 2, 1, 200, 4, 3, 0, 1}, {"kkkk", "kkkk", "kkkk"}, false},
        {"a delta past the right edge, then a run", 8, {0, 2, 200, 0, 4, 3, 0, 0, 1, 2, 0, 1}, {"kkkk", "gkkk", "kkkk"}, false},
        {"RLE4 runs alternate two pixels", 4, {4, 0x12, 0, 0, 3, 0x30, 0, 1}, {"kkkk", "bkbk", "rgrg"}, true},
        {"RLE4 absolute group of odd length", 4, {0, 3, 0x12, 0x30, 0, 1}, {"kkkk", "kkkk", "rgbk"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = rleBmp(4, 3, c.bpp, colours, c.code);
        CRQcBMP bmp;
        ASSERT_EQ(bmp.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), 0), 0);
        const QImage drawn = draw(bmp, 4, 3, 1, 0, 0, 0);
        // Qt is asked only where its result is compared; the overrunning codes would otherwise
        // bring its own handling of damaged data into the test.
        const QImage oracle = c.qtAgrees ? qtReads(bytes) : QImage();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const char letter = c.rows[y][x];
                const std::uint32_t expected = colours[letter == 'k' ? 0 : letter == 'r' ? 1 : letter == 'g' ? 2 : 3];
                EXPECT_EQ(drawn.pixel(x, y) & 0xFFFFFF, expected) << x << "," << y;
                // Qt's reader leaves the pixels passed over undefined: it
                // is compared on the pixels the code sets (none is black).
                if (c.qtAgrees && letter != 'k') {
                    EXPECT_EQ(oracle.pixel(x, y) & 0xFFFFFF, expected) << x << "," << y;
                }
            }
    }
}

// --- header checks

TEST_F(BitmapTest, HeadersThatDoNotFitTheirDataAreRefused)
{
    const Bytes good8 = makeBmp(patterned(5, 3, 8));    // 256-entry table, offset 1078
    const Bytes good24 = makeBmp(patterned(5, 3, 24));  // offset 54, stride 16
    struct Case {
        const char* what;
        const Bytes* base;
        // Changes one fresh copy of the base image, so cases do not affect each other. Fields are
        // reached by fixed offsets: 2 file size, 10 pixel offset, 14 header size, 18 width, 22
        // height, 28 bit count, 30 compression, 46 colour count.
        std::function<void(Bytes&)> edit;
        int expected;
    };
    // Many cases miss by the smallest step. Height 4 needs 64 bytes of rows where 48 are stored,
    // and 32 bits needs 3 rows of 20 bytes, again too many. Header size 56 ends at 70, past the
    // pixels at 54. With 4 bits a colour count of 0 means 16 entries, so the table ends at 118,
    // but the offset is set to 114.
    const Case cases[] = {
        {"file size beyond the data", &good24, [](Bytes& b) { put32(b, 2, static_cast<std::uint32_t>(b.size() + 1)); }, 1},
        // A file size that cannot cover the headers is replaced by the bytes there.
        {"file size below the headers", &good24, [](Bytes& b) { put32(b, 2, 53); }, 0},
        {"file size 0", &good24, [](Bytes& b) { put32(b, 2, 0); }, 0},
        {"file size 0, rows cut short", &good24, [](Bytes& b) { put32(b, 2, 0); b.pop_back(); }, 1},
        {"shorter than 54 bytes", &good24, [](Bytes& b) { b.resize(53); }, 1},
        {"pixel offset beyond the file", &good24, [](Bytes& b) { put32(b, 10, static_cast<std::uint32_t>(b.size() + 4)); }, 1},
        {"pixel offset inside the header", &good24, [](Bytes& b) { put32(b, 10, 40); }, 1},
        {"pixel offset inside the colour table", &good8, [](Bytes& b) { put32(b, 10, 54 + 255 * 4); }, 1},
        {"core header", &good24, [](Bytes& b) { put32(b, 14, 12); }, 1},
        {"header larger than the file", &good24, [](Bytes& b) { put32(b, 14, 0x7FFFFFF0); }, 1},
        {"header over the pixels", &good24, [](Bytes& b) { put32(b, 14, 56); }, 1},
        {"width 0", &good24, [](Bytes& b) { put32(b, 18, 0); }, 1},
        {"negative width", &good24, [](Bytes& b) { put32(b, 18, static_cast<std::uint32_t>(-5)); }, 1},
        {"height 0", &good24, [](Bytes& b) { put32(b, 22, 0); }, 1},
        {"more rows than data", &good24, [](Bytes& b) { put32(b, 22, 4); }, 1},
        {"more top-down rows than data", &good24, [](Bytes& b) { put32(b, 22, static_cast<std::uint32_t>(-4)); }, 1},
        {"lowest height", &good24, [](Bytes& b) { put32(b, 22, 0x80000000u); }, 1},
        {"width whose rows overflow", &good24, [](Bytes& b) { put32(b, 18, 0x7FFFFFFF); }, 1},
        {"bit count 7", &good24, [](Bytes& b) { put16(b, 28, 7); }, 1},
        {"bit count 0", &good24, [](Bytes& b) { put16(b, 28, 0); }, 1},
        {"bit count 32 without the data", &good24, [](Bytes& b) { put16(b, 28, 32); }, 1},
        {"RLE4 at 8 bits", &good8, [](Bytes& b) { put32(b, 30, 2); }, 1},
        {"RLE8 at 4 bits", &good8, [](Bytes& b) { put16(b, 28, 4); put32(b, 30, 1); put32(b, 46, 16); }, 1},
        {"RLE8 top-down", &good8, [](Bytes& b) { put32(b, 30, 1); put32(b, 22, static_cast<std::uint32_t>(-3)); }, 1},
        {"RLE8 larger than the device takes", &good8, [](Bytes& b) { put32(b, 30, 1); put32(b, 18, 1 << 20); put32(b, 22, 1 << 10); }, 1},
        {"RLE8 of any coded bytes", &good8, [](Bytes& b) { put32(b, 30, 1); }, 0},
        {"bit fields at 24 bits", &good24, [](Bytes& b) { put32(b, 30, 3); }, 1},
        {"more colours than the depth has", &good8, [](Bytes& b) { put32(b, 46, 257); }, 1},
        {"colour count beyond the offset", &good8, [](Bytes& b) { put16(b, 28, 4); put32(b, 46, 0); put32(b, 10, 54 + 15 * 4); }, 1},
        {"fewer colours than stored", &good8, [](Bytes& b) { put32(b, 46, 2); }, 0},
        {"file size with bytes to spare", &good24, [](Bytes& b) { b.push_back(0); b.push_back(0); put32(b, 2, static_cast<std::uint32_t>(b.size())); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = *c.base;
        c.edit(bytes);
        // The verdict must be the same whether the object refers to the caller's bytes or makes a
        // copy of them.
        for (int copy : {0, 1}) {
            CRQcBMP bmp;
            EXPECT_EQ(bmp.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), copy), c.expected);
            EXPECT_EQ(bmp.IsLoaded(), c.expected == 0 ? 1 : 0);
            if (c.expected != 0) {
                // A refused image must leave the object empty: no block to fetch, and a drawing
                // call that fails before anything reaches the device.
                EXPECT_EQ(bmp.GetImage(0), nullptr);
                RECT r{0, 0, 10, 10};
                qvr::gdi::RecordingDevice device;
                EXPECT_EQ(bmp.DrawBitmap(&device, &r, 2, 0, 0, 0), -1);
                EXPECT_EQ(device.count("StretchDIBits"), 0);
            }
        }
    }
}

TEST_F(BitmapTest, ArgumentsAndSignatures)
{
    const Bytes good = makeBmp(patterned(3, 2, 24));
    CRQcBMP bmp;
    EXPECT_EQ(bmp.LoadBinary(nullptr, 10, 1), -1);
    EXPECT_EQ(bmp.LoadBinary(good.data(), 0, 1), -1);
    EXPECT_EQ(bmp.LoadBinary(good.data(), -1, 1), -1);
    // Holds the letters of both signatures but never side by side: B and M are split by an x, FF
    // and D8 by a zero. The result is -1 for no signature at all, as opposed to 1 for a BMP with a
    // bad header.
    const Bytes none = {'x', 'B', 'x', 'M', 0xFF, 0x00, 0xD8};
    EXPECT_EQ(bmp.LoadBinary(none.data(), static_cast<int>(none.size()), 1), -1);

    // Bytes before the signature are skipped; copy 0 uses the caller's
    // bytes, copy 1 a private block.
    Bytes prefixed = {'a', 'b', 'c'};
    prefixed.insert(prefixed.end(), good.begin(), good.end());
    ASSERT_EQ(bmp.LoadBinary(prefixed.data(), static_cast<int>(prefixed.size()), 0), 0);
    EXPECT_EQ(bmp.GetImage(0), nullptr);
    // The size counts from the signature, so the three skipped bytes are not included.
    EXPECT_EQ(bmp.GetSize(), static_cast<int>(good.size()));
    ASSERT_EQ(bmp.LoadBinary(prefixed.data(), static_cast<int>(prefixed.size()), 1), 0);
    // Argument 0 only lends the pointer: the object keeps the block. Argument 1 below hands it
    // over, and the caller has to release it with free.
    unsigned char* own = bmp.GetImage(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Bytes(own, own + good.size()), good);

    // The owned block changes hands and the object is empty afterwards.
    unsigned char* taken = bmp.GetImage(1);
    EXPECT_EQ(taken, own);
    EXPECT_EQ(bmp.IsLoaded(), 0);
    EXPECT_EQ(bmp.GetImage(0), nullptr);
    // Loading from the block the object itself holds.
    ASSERT_EQ(bmp.LoadBinary(taken, static_cast<int>(good.size()), 1), 0);
    // The load above used copy 1, so the object has its own block and this one can go. With copy 0
    // it would be left pointing at freed memory.
    std::free(taken);
    // Source and owned block are the same memory here. An implementation that released its old
    // block before reading the new data would read freed memory; with copy 0 on the next line the
    // block has to survive the load altogether.
    ASSERT_EQ(bmp.LoadBinary(bmp.GetImage(0), bmp.GetSize(), 1), 0);
    ASSERT_EQ(bmp.LoadBinary(bmp.GetImage(0), bmp.GetSize(), 0), 0);
    EXPECT_EQ(bmp.GetWidth(), 3);
    EXPECT_EQ(draw(bmp, 3, 2, 1, 0, 0, 0).pixel(0, 0) & 0xFFFFFF, shown(patterned(3, 2, 24), 0, 0));
}

TEST_F(BitmapTest, JpegDataIsDecodedAndARefusedJpegEndsTheScan)
{
    const Bytes jpeg = fixtureJpeg("colour_8x8_420.jpg");
    ASSERT_FALSE(jpeg.empty());
    // A lone B must not be taken for a signature; the scan has to go on to the JPEG marker.
    Bytes prefixed = {'B', 'x', 0x00};
    prefixed.insert(prefixed.end(), jpeg.begin(), jpeg.end());
    CRQcBMP bmp;
    ASSERT_EQ(bmp.LoadBinary(prefixed.data(), static_cast<int>(prefixed.size()), 0), 0);
    EXPECT_EQ(bmp.GetWidth(), 8);
    EXPECT_EQ(bmp.GetHeight(), 8);
    EXPECT_NE(bmp.GetImage(0), nullptr);  // the decoded image is owned either way
    // The decoded image is held as a 24-bit BMP: a 54-byte header and 8 rows of 24 bytes, which
    // need no padding, 246 bytes in all.
    EXPECT_EQ(bmp.GetSize(), 54 + 24 * 8);

    // A BMP after a JPEG that the decoder refuses is not taken.
    const Bytes good = makeBmp(patterned(3, 2, 24));
    // Two kinds of refusal: a complete file in progressive coding, and a bare start marker with
    // nothing usable behind it. In the second one the BMP's bytes directly follow the marker.
    for (const Bytes& refused : {fixtureJpeg("progressive_8x8.jpg"), Bytes{0xFF, 0xD8, 0xFF, 0x01}}) {
        ASSERT_FALSE(refused.empty());
        Bytes both = refused;
        both.insert(both.end(), good.begin(), good.end());
        EXPECT_EQ(bmp.LoadBinary(both.data(), static_cast<int>(both.size()), 1), -1);
        // The object still held the JPEG loaded above, so this also shows that a failed load drops
        // the previous image.
        EXPECT_EQ(bmp.IsLoaded(), 0);
    }
}

// --- files

TEST_F(BitmapTest, LoadFileIsCachedByNameUntilLoadBinary)
{
    TempDir dir;
    const std::string path = dir.file("image.bmp");
    writeFile(path, makeBmp(patterned(5, 3, 8)));
    CRQcBMP bmp;
    ASSERT_EQ(bmp.LoadFile(path.c_str()), 0);
    EXPECT_EQ(bmp.GetWidth(), 5);

    // The same name again is not read: a changed file is not seen.
    writeFile(path, makeBmp(patterned(7, 3, 4)));
    // A cached name still reports success, so a caller cannot tell from the result whether the
    // file was read.
    EXPECT_EQ(bmp.LoadFile(path.c_str()), 0);
    EXPECT_EQ(bmp.GetWidth(), 5);

    // After another image from memory, the name no longer matches.
    const Bytes other = makeBmp(patterned(9, 1, 24));
    ASSERT_EQ(bmp.LoadBinary(other.data(), static_cast<int>(other.size()), 1), 0);
    // This load picks up the 7-pixel image written earlier, which shows that the file is really
    // read again and the first image is not brought back.
    ASSERT_EQ(bmp.LoadFile(path.c_str()), 0);
    EXPECT_EQ(bmp.GetWidth(), 7);

    // Init keeps the name but forgets the image: the next load reads.
    bmp.Init(0);
    writeFile(path, makeBmp(patterned(11, 2, 1)));
    ASSERT_EQ(bmp.LoadFile(path.c_str()), 0);
    EXPECT_EQ(bmp.GetWidth(), 11);

    // A JPEG file.
    const std::string jpegPath = dir.file("photo.jpg");
    writeFile(jpegPath, fixtureJpeg("grey_17x9.jpg"));
    // A new name is read even though an image is loaded, so the cache compares names and does not
    // merely check that something is there.
    ASSERT_EQ(bmp.LoadFile(jpegPath.c_str()), 0);
    EXPECT_EQ(bmp.GetWidth(), 17);
    EXPECT_EQ(bmp.GetHeight(), 9);
}

TEST_F(BitmapTest, LoadFileFailures)
{
    TempDir dir;
    CRQcBMP bmp;
    // A missing or empty name gives -1, while a file that cannot be used gives 1. The cases below
    // keep to that split.
    EXPECT_EQ(bmp.LoadFile(nullptr), -1);
    EXPECT_EQ(bmp.LoadFile(""), -1);
    EXPECT_EQ(bmp.LoadFile(dir.file("missing.bmp").c_str()), 1);
    writeFile(dir.file("empty.bmp"), {});
    EXPECT_EQ(bmp.LoadFile(dir.file("empty.bmp").c_str()), 1);
    // The signature must be within the first 20 bytes.
    Bytes late(19, 'x');
    const Bytes good = makeBmp(patterned(3, 2, 24));
    // With 19 bytes in front, B is the 20th byte and M the 21st, so the signature is only half
    // inside the range. Removing one byte below brings both letters in.
    late.insert(late.end(), good.begin(), good.end());
    writeFile(dir.file("late.bmp"), late);
    EXPECT_EQ(bmp.LoadFile(dir.file("late.bmp").c_str()), 1);
    late.erase(late.begin());  // "BM" in bytes 18 and 19
    writeFile(dir.file("early.bmp"), late);
    EXPECT_EQ(bmp.LoadFile(dir.file("early.bmp").c_str()), 0);
    // A broken header is LoadBinary's 1.
    Bytes broken = good;
    put32(broken, 18, 0);
    writeFile(dir.file("broken.bmp"), broken);
    EXPECT_EQ(bmp.LoadFile(dir.file("broken.bmp").c_str()), 1);
    EXPECT_EQ(bmp.IsLoaded(), 0);
    // These failures are reported by return value only and leave the error record untouched.
    EXPECT_EQ(RQcGetErrorCode(), 0);
}

TEST_F(BitmapTest, GetFileBinary)
{
    TempDir dir;
    unsigned char* bytes = nullptr;
    int length = 0;
    // Each output pointer is required, and a null argument gives -1 whatever the name is.
    EXPECT_EQ(CRQcBMP::GetFileBinary(nullptr, &bytes, &length), -1);
    EXPECT_EQ(CRQcBMP::GetFileBinary("x", nullptr, &length), -1);
    EXPECT_EQ(CRQcBMP::GetFileBinary("x", &bytes, nullptr), -1);
    EXPECT_EQ(CRQcBMP::GetFileBinary(dir.file("missing").c_str(), &bytes, &length), 1);
    writeFile(dir.file("empty"), {});
    EXPECT_EQ(CRQcBMP::GetFileBinary(dir.file("empty").c_str(), &bytes, &length), 1);
    EXPECT_EQ(CRQcBMP::GetFileBinary(dir.file("").c_str(), &bytes, &length), 1);  // a folder
    // The zero in the middle shows that the length comes from the file and not from a string
    // search.
    const Bytes content = {1, 2, 3, 0, 5};
    writeFile(dir.file("data"), content);
    ASSERT_EQ(CRQcBMP::GetFileBinary(dir.file("data").c_str(), &bytes, &length), 0);
    EXPECT_EQ(Bytes(bytes, bytes + length), content);
    // The block belongs to the caller and is released with free, not delete.
    std::free(bytes);
}

// --- fits and alignment, read from the device calls

TEST_F(BitmapTest, FitsAndAlignment)
{
    struct Case {
        const char* what;
        int w, h;
        RECT rect;
        // Fit 0 keeps the aspect ratio, 1 the original size, 2 stretches, and 3 acts like 0. In
        // flags, 1 centres and 2 aligns right, 4 centres and 8 aligns to the bottom; the value 100
        // contains bit 4 and none of the other three.
        int fit, flags;
        int dest[4];    // x, y, width, height
        int source[4];  // x, y, width, height
    };
    // Worked numbers: a 20 x 10 image in a rectangle of 30 x 90 is limited by the width, so it
    // becomes 30 x 15, and (90 - 15) / 2 puts it at y = 37. A 3 x 7 image in 10 x 10 is limited by
    // the height: 3 * 10 / 7 is cut to 4. Rectangles are given by their edges, so {3, 4, 100, 50}
    // is 97 x 46.
    const Case cases[] = {
        {"aspect, centred both ways", 10, 10, {0, 0, 100, 50}, 0, 1 | 4, {25, 0, 50, 50}, {0, 0, 10, 10}},
        {"aspect, top left", 10, 10, {0, 0, 100, 50}, 0, 0, {0, 0, 50, 50}, {0, 0, 10, 10}},
        {"aspect, right and bottom", 10, 10, {5, 7, 105, 57}, 0, 2 | 8, {55, 7, 50, 50}, {0, 0, 10, 10}},
        {"aspect, tall rectangle", 20, 10, {0, 0, 30, 90}, 3, 4, {0, 37, 30, 15}, {0, 0, 20, 10}},
        {"aspect, equal ratios", 20, 10, {10, 10, 50, 30}, 0, 1 | 4, {10, 10, 40, 20}, {0, 0, 20, 10}},
        {"aspect, truncated", 3, 7, {0, 0, 10, 10}, 0, 0, {0, 0, 4, 10}, {0, 0, 3, 7}},
        {"alignment 100 centres vertically only", 10, 10, {0, 0, 100, 50}, 0, 100, {0, 0, 50, 50}, {0, 0, 10, 10}},
        {"centre wins over right", 10, 10, {0, 0, 100, 50}, 0, 1 | 2 | 4 | 8, {25, 0, 50, 50}, {0, 0, 10, 10}},
        {"stretch", 10, 10, {3, 4, 100, 50}, 2, 1 | 4, {3, 4, 97, 46}, {0, 0, 10, 10}},
        {"original size, smaller, centred", 10, 6, {0, 0, 31, 21}, 1, 1 | 4, {10, 7, 10, 6}, {0, 0, 10, 6}},
        {"original size, larger: clipped", 40, 30, {0, 0, 25, 20}, 1, 1 | 4, {0, 0, 25, 20}, {0, 0, 25, 20}},
        {"original size, wider only", 40, 5, {0, 0, 25, 20}, 1, 8, {0, 15, 25, 5}, {0, 0, 25, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = makeBmp(patterned(c.w, c.h, 24));
        CRQcBMP bmp;
        ASSERT_EQ(bmp.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), 0), 0);
        qvr::gdi::RecordingDevice device;
        RECT rect = c.rect;
        ASSERT_EQ(bmp.DrawBitmap(&device, &rect, c.fit, c.flags, 0, 0), 0);
        std::vector<std::vector<std::int64_t>> stretches, modes;
        for (const qvr::gdi::RecordedCall& call : device.calls()) {
            if (call.name == "StretchDIBits")
                stretches.push_back(call.args);
            if (call.name == "SetStretchBltMode")
                modes.push_back(call.args);
        }
        ASSERT_EQ(stretches.size(), 1u);
        // The recorded arguments are the image's width, height and bit count, the target
        // rectangle, the source rectangle and the raster operation. Comparing the whole list also
        // catches a stray change in a value that the case is not about.
        const std::vector<std::int64_t> expected = {c.w, c.h, 24, c.dest[0], c.dest[1], c.dest[2], c.dest[3],
                                                    c.source[0], c.source[1], c.source[2], c.source[3], SRCCOPY};
        EXPECT_EQ(stretches[0], expected);
        // Halftone for the call, then the previous mode again.
        ASSERT_EQ(modes.size(), 2u);
        EXPECT_EQ(modes[0][0], HALFTONE);
        // Only requires that halftone does not stay set; which mode the device had before is not
        // the point.
        EXPECT_NE(modes[1][0], HALFTONE);
    }
}

TEST_F(BitmapTest, OriginalSizeShowsThePartAtTheImageOrigin)
{
    // A bottom-up image's origin is its bottom-left corner.
    const Spec spec = patterned(6, 5, 24);
    const Bytes bytes = makeBmp(spec);
    CRQcBMP bmp;
    ASSERT_EQ(bmp.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), 0), 0);
    // The 4 x 3 target is smaller than the 6 x 5 image. The part at the bottom left is shown, so
    // the top 5 - 3 = 2 rows and the right two columns are lost, hence the y + 2 below.
    const QImage drawn = draw(bmp, 4, 3, 1, 0, 0, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(drawn.pixel(x, y) & 0xFFFFFF, shown(spec, x, y + 2)) << x << "," << y;
}

TEST_F(BitmapTest, DrawingWithoutAnImageOrWithAnotherTransparency)
{
    CRQcBMP bmp;
    qvr::gdi::RecordingDevice device;
    RECT rect{0, 0, 10, 10};
    EXPECT_EQ(bmp.DrawBitmap(&device, &rect, 0, 0, 0, 0), -1);
    EXPECT_EQ(bmp.CreateBitmap(&device), 0u);
    const Bytes bytes = makeBmp(patterned(3, 3, 8));
    ASSERT_EQ(bmp.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), 0), 0);
    // An unknown transparency value is not an error: the call returns 0 but draws nothing.
    EXPECT_EQ(bmp.DrawBitmap(&device, &rect, 0, 0, 2, 0), 0);
    EXPECT_EQ(device.count("StretchDIBits"), 0);

    // The one-shot forms leave the object empty.
    EXPECT_EQ(bmp.DrawBitmap(&device, &rect, bytes.data(), static_cast<int>(bytes.size()), 2, 0, 0, 0), 0);
    EXPECT_EQ(device.count("StretchDIBits"), 1);
    EXPECT_EQ(bmp.IsLoaded(), 0);
    // Twenty bytes are too few for the headers. LoadBinary would return 1 for that, but the
    // one-shot form reports a failed load as -1, as it does for the missing file below.
    EXPECT_EQ(bmp.DrawBitmap(&device, &rect, bytes.data(), 20, 2, 0, 0, 0), -1);
    TempDir dir;
    writeFile(dir.file("a.bmp"), bytes);
    EXPECT_EQ(bmp.DrawBitmap(&device, &rect, dir.file("a.bmp").c_str(), 2, 0, 0, 0), 0);
    // The count runs over the whole life of the recording device, so it goes up by one for each
    // drawing that succeeded.
    EXPECT_EQ(device.count("StretchDIBits"), 2);
    EXPECT_EQ(bmp.IsLoaded(), 0);
    EXPECT_EQ(bmp.DrawBitmap(&device, &rect, dir.file("b.bmp").c_str(), 2, 0, 0, 0), -1);
}

TEST_F(BitmapTest, CreateBitmapHoldsThePixels)
{
    const Spec spec = patterned(5, 3, 4);
    const Bytes bytes = makeBmp(spec);
    CRQcBMP bmp;
    ASSERT_EQ(bmp.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), 0), 0);
    // The picture is never looked at; it only gives the device something to work on.
    QImage image = whiteImage(5, 3);
    std::unique_ptr<CDC> device = qvr::gdi::CreateImageDevice(&image);
    const HBITMAP bitmap = bmp.CreateBitmap(device.get());
    ASSERT_NE(bitmap, 0u);
    std::vector<std::uint32_t> pixels(15);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biBitCount = 32;
    h.biWidth = 5;
    // A negative height asks for rows from the top, so pixels[y * 5 + x] can be compared with
    // shown() without turning the rows round.
    h.biHeight = -3;
    // Returns the number of rows copied, so 3 means that the whole bitmap was read.
    ASSERT_EQ(device->GetDIBits(bitmap, &h, pixels.data(), pixels.size() * 4), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(pixels[y * 5 + x] & 0xFFFFFF, shown(spec, x, y)) << x << "," << y;
    // The bitmap belongs to the caller of CreateBitmap and is deleted through the device that made
    // it.
    device->DeleteObject(bitmap);
}

// --- transparency at 1:1

QRgb backgroundAt(int x, int y) { return (x + y) % 2 ? qRgb(0, 200, 0) : qRgb(10, 20, 250); }

TEST_F(BitmapTest, TransparentColourShowsTheBackgroundAtEveryDepth)
{
    // 16 and 32 bits are missing on purpose: the next test shows that a transparent colour has no
    // effect there.
    for (int bpp : {1, 4, 8, 24}) {
        for (int width : {1, 3, 5, 7, 10, 13}) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, width " << width);
            Spec spec = patterned(width, 4, bpp);
            // The transparent colour: the one at (0, 0).
            const std::uint32_t key = shown(spec, 0, 0);
            const Bytes bytes = makeBmp(spec);
            CRQcBMP bmp;
            ASSERT_EQ(bmp.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), 0), 0);
            const QImage drawn = draw(bmp, width, 4, 1, 0, 1, colorref(key), backgroundAt);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t colour = shown(spec, x, y);
                    // The pattern may use the key colour in more places than (0, 0). Each of them
                    // has to show the background, and each other pixel its exact colour.
                    const QRgb expected = colour == key ? backgroundAt(x, y) : (0xFF000000u | colour);
                    ASSERT_EQ(drawn.pixel(x, y), expected) << x << "," << y;
                }
            // The image itself is left as it was.
            EXPECT_EQ(Bytes(bytes), makeBmp(spec));
        }
    }
}

TEST_F(BitmapTest, TransparencyThatCannotBeMaskedDrawsPlainly)
{
    struct Case {
        const char* what;
        Spec spec;
        COLORREF colour;
    };
    Spec top = patterned(5, -3, 24);
    const Case cases[] = {
        {"colour not in the palette", patterned(5, 3, 8), colorref(rgb(1, 2, 3))},
        {"16 bits", patterned(5, 3, 16), colorref(shown(patterned(5, 3, 16), 0, 0))},
        {"32 bits", patterned(5, 3, 32), colorref(shown(patterned(5, 3, 32), 0, 0))},
        {"top-down", top, colorref(shown(top, 0, 0))},
        {"24 bits, colour absent", patterned(5, 3, 24), colorref(rgb(1, 2, 3))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = makeBmp(c.spec);
        CRQcBMP bmp;
        ASSERT_EQ(bmp.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), 0), 0);
        // The plain drawing is the reference: asking for transparency must give the same image, so
        // a case that cannot be masked neither fails nor leaves holes.
        const QImage plain = draw(bmp, 5, 3, 1, 0, 0, 0, backgroundAt);
        const QImage masked = draw(bmp, 5, 3, 1, 0, 1, c.colour, backgroundAt);
        EXPECT_EQ(plain, masked);
        // At 16 bits the pixel is compared with itself, which always holds, because shown() gives
        // the colour before rounding. The other depths check that the plain drawing is the right
        // picture.
        EXPECT_EQ(plain.pixel(4, 2) & 0xFFFFFF, c.spec.bpp == 16 ? plain.pixel(4, 2) & 0xFFFFFF : shown(c.spec, 4, 2));
    }
}

TEST_F(BitmapTest, MaskUsesCopiesAndTheRasterOperations)
{
    // A palette of two entries only: the mask's own table does not reach
    // past the image's.
    Spec spec;
    spec.width = 3;
    spec.height = 1;
    spec.bpp = 8;
    spec.palette = {rgb(255, 0, 0), rgb(0, 0, 255)};
    // Gives red, blue, red. The blue pixel in the middle is the transparent one, so both its
    // neighbours show whether the mask spreads.
    spec.pixel = [](int x, int) { return std::uint32_t(x == 1 ? 1 : 0); };
    const Bytes bytes = makeBmp(spec);
    CRQcBMP bmp;
    ASSERT_EQ(bmp.LoadBinary(bytes.data(), static_cast<int>(bytes.size()), 0), 0);
    QImage image = whiteImage(3, 1, qRgb(0, 255, 0));
    std::unique_ptr<CDC> target = qvr::gdi::CreateImageDevice(&image);
    // The recorder wraps a real image device, so one drawing yields both the list of calls and the
    // finished pixels.
    qvr::gdi::RecordingDevice device(target.get());
    RECT rect{0, 0, 3, 1};
    ASSERT_EQ(bmp.DrawBitmap(&device, &rect, 1, 0, 1, colorref(rgb(0, 0, 255))), 0);
    std::vector<std::int64_t> rops;
    for (const qvr::gdi::RecordedCall& call : device.calls())
        if (call.name == "StretchDIBits")
            rops.push_back(call.args.back());
    // The order matters. MERGEPAINT computes (not source) or target: a mask that is black at an
    // opaque pixel turns the target white there, and one that is white keeps it. SRCAND then
    // combines the image with the result: white and red gives red, while the green in the middle
    // survives where the source is white.
    EXPECT_EQ(rops, (std::vector<std::int64_t>{MERGEPAINT, SRCAND}));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(2, 0), qRgb(255, 0, 0));
    // The image was loaded with copy 0, so the object read these very bytes; building the mask
    // must not have changed them.
    EXPECT_EQ(bytes, makeBmp(spec));
}

// --- the probe

int runShell(const std::string& command)
{
    const int status = std::system((command + " 2>/dev/null").c_str());
    // A command that did not exit normally, for instance one killed by a signal, gives -1, which
    // no real exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(BitmapTest, ProbeDrawsWithAFit)
{
    const std::string probe = std::string(QVR_TOOLS_DIR) + "/qvrprobe";
    // The probe is a separate program that may not have been built, so its absence skips the test
    // instead of failing it.
    if (!fs::exists(probe))
        GTEST_SKIP() << "qvrprobe is not built: " << probe;
    TempDir dir;
    Spec red;
    red.width = 10;
    red.height = 10;
    red.pixel = [](int, int) { return rgb(255, 0, 0); };
    writeFile(dir.file("red.bmp"), makeBmp(red));
    const std::string out = dir.file("out.png");
    // Flags 5 is 1 | 4, centred both ways. The 10 x 10 image grows to 50 x 50 in the 100 x 50
    // picture and covers x = 25 to 74.
    ASSERT_EQ(runShell("'" + probe + "' bmp '" + dir.file("red.bmp") + "' '" + out + "' 0 100 50 --flags 5"), 0);
    QImage image(QString::fromStdString(out));
    ASSERT_EQ(image.size(), QSize(100, 50));
    // Samples both sides of each edge, 24 and 25, 74 and 75, in the first and last row, so an
    // error of one pixel in position or size is caught.
    for (int x : {0, 24, 25, 74, 75, 99}) {
        const QRgb expected = x >= 25 && x < 75 ? qRgb(255, 0, 0) : qRgb(255, 255, 255);
        EXPECT_EQ(image.pixel(x, 0), expected) << x;
        EXPECT_EQ(image.pixel(x, 49), expected) << x;
    }
    // No image: exit 1 and no file.
    const std::string none = dir.file("none.png");
    writeFile(dir.file("text.bmp"), {'t', 'e', 'x', 't'});
    EXPECT_EQ(runShell("'" + probe + "' bmp '" + dir.file("text.bmp") + "' '" + none + "' 0 10 10"), 1);
    EXPECT_FALSE(fs::exists(none));
    // One number is missing from the command line, and the exit code 2 sets wrong usage apart from
    // the 1 of an image that cannot be loaded.
    EXPECT_EQ(runShell("'" + probe + "' bmp '" + dir.file("red.bmp") + "' '" + none + "' 0 10"), 2);
}

}  // namespace
