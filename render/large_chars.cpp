// Decorative large characters.
//
// Each character is rendered once into a monochrome raster of 2h x h
// pixels (h: the height of a blank in the glyph font) and read back; every
// dark pixel becomes one fill character on the device. Runs of ink pixels
// next to each other along a raster row are drawn with one text call of
// that many fill characters: the device places them one cell apart, just
// where single calls would put them.
#include "render/large_chars.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/text/codepage.h"

namespace {

constexpr int kMinGlyph = 12;
constexpr int kMaxGlyph = 64;

// One character of the layout, or the break between two lines.
struct Record {
    bool lineBreak = false;
    char16_t units[2] = {0, 0};  // the character (a surrogate pair takes both)
    int length = 0;              // units used
    int glyphWidth = 0;          // in the glyph font
    int cellWidth = 0;           // of the fill character in the device font
    int cellHeight = 0;
};

int encode(char32_t c, char16_t out[2])
{
    if (c >= 0x10000 && c <= 0x10FFFF) {
        c -= 0x10000;
        out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        return 2;
    }
    out[0] = static_cast<char16_t>(c);
    return 1;
}

// The character at text[*i] (a surrogate pair as one), advancing *i.
char32_t nextChar(const char16_t* text, std::size_t* i)
{
    const char16_t c = text[*i];
    ++*i;
    if (c >= 0xD800 && c < 0xDC00 && text[*i] >= 0xDC00 && text[*i] < 0xE000) {
        const char32_t low = text[*i];
        ++*i;
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00);
    }
    return c;
}

bool measure(HDC device, const char16_t* units, int length, SIZE* size)
{
    *size = SIZE{0, 0};
    return device->GetTextExtentPoint32W(units, length, size);
}

int clampInt(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Start of a line along its length by the alignment.
long long alongStart(int alignAlong, long long start, long long end, long long width)
{
    if (alignAlong == 0)
        return start;
    if (alignAlong == 2)
        return end - width;
    const long long spare = (end - start) - width;
    return spare > 0 ? start + spare / 2 : start;
}

// The face of the device's font in a LOGFONT's field: at most 31 bytes of
// code-page text, cut between characters.
void copyFace(HDC device, char16_t face[LF_FACESIZE])
{
    char16_t name[64] = {};
    const int n = device->GetTextFaceW(64, name);
    const qvr::CodePage& cp = qvr::systemCodePage();
    char bytes[LF_FACESIZE] = {};
    const std::size_t need = n > 0 ? cp.fromUtf16(name, static_cast<std::size_t>(n), bytes, LF_FACESIZE - 1) : 0;
    const std::size_t used = std::min<std::size_t>(need, LF_FACESIZE - 1);
    // fromUtf16 stops before the first character that does not fit whole.
    const std::size_t kept = strnlen(bytes, used);
    const std::size_t units = cp.toUtf16(bytes, kept, face, LF_FACESIZE - 1);
    face[std::min<std::size_t>(units, LF_FACESIZE - 1)] = 0;
}

int drawEntry(HDC device, int orientation, int left, int top, int right, int bottom, int alignAlong,
              int alignAcross, int glyphSize, const char16_t* fillText, const char16_t* text)
{
    if (device == nullptr)
        return 0;
    const int size = std::clamp(glyphSize, kMinGlyph, kMaxGlyph);
    LOGFONTW glyphFont{};
    copyFace(device, glyphFont.lfFaceName);
    glyphFont.lfHeight = -size;
    glyphFont.lfCharSet = DEFAULT_CHARSET;

    std::unique_ptr<CDC> scratch = device->CreateCompatibleDC();
    // Fonts are shared objects: made on the device, used in the scratch one.
    HFONT font = scratch ? device->CreateFontIndirect(&glyphFont) : 0;
    HGDIOBJ oldFont = font != 0 ? scratch->SelectObject(font) : 0;

    char32_t fill = 0;
    if (fillText != nullptr && fillText[0] != 0) {
        std::size_t i = 0;
        fill = nextChar(fillText, &i);
    }

    // The turned layout draws its fill characters turned a quarter
    // clockwise, in a font of the device font's metrics.
    HFONT fillFont = 0;
    HGDIOBJ oldFill = 0;
    if (orientation == 1) {
        TEXTMETRICW tm{};
        if (device->GetTextMetricsW(&tm)) {
            LOGFONTW lf{};
            std::memcpy(lf.lfFaceName, glyphFont.lfFaceName, sizeof lf.lfFaceName);
            lf.lfHeight = tm.tmHeight;
            lf.lfWeight = tm.tmWeight;
            lf.lfCharSet = tm.tmCharSet;
            lf.lfEscapement = 2700;
            lf.lfClipPrecision = 16;
            fillFont = device->CreateFontIndirect(&lf);
            oldFill = fillFont != 0 ? device->SelectObject(fillFont) : 0;
        }
    }

    RQcDrawLargeCharacters(device, oldFont != 0 ? scratch.get() : nullptr, orientation, left, top, right, bottom,
                           alignAlong, alignAcross, text, fill);

    if (oldFill != 0)
        device->SelectObject(oldFill);
    if (fillFont != 0)
        device->DeleteObject(fillFont);
    if (oldFont != 0)
        scratch->SelectObject(oldFont);
    if (font != 0)
        device->DeleteObject(font);
    return 1;
}

}  // namespace

int Draw_VivuruzaItemH(HDC device, int /*spare*/, int left, int top, int right, int bottom, int alignAlong,
                       int alignAcross, int glyphSize, const char16_t* fillText, const char16_t* text)
{
    return drawEntry(device, 0, left, top, right, bottom, alignAlong, alignAcross, glyphSize, fillText, text);
}

int Draw_VivuruzaItemH90(HDC device, int /*spare*/, int left, int top, int right, int bottom, int alignAlong,
                         int alignAcross, int glyphSize, const char16_t* fillText, const char16_t* text)
{
    return drawEntry(device, 1, left, top, right, bottom, alignAlong, alignAcross, glyphSize, fillText, text);
}

RQcItemDrawEntry RQcBuiltInItemEntry(const char16_t* name)
{
    if (name == nullptr)
        return nullptr;
    if (std::u16string_view(name) == u"Draw_VivuruzaItemH")
        return &Draw_VivuruzaItemH;
    if (std::u16string_view(name) == u"Draw_VivuruzaItemH90")
        return &Draw_VivuruzaItemH90;
    return nullptr;
}

int RQcDrawLargeCharacters(HDC device, HDC glyphDevice, int orientation, int left, int top, int right, int bottom,
                           int alignAlong, int alignAcross, const char16_t* text, char32_t fillChar)
{
    if (device == nullptr || glyphDevice == nullptr)
        return 0;
    if (text == nullptr || text[0] == 0)
        return 1;
    const bool turned = orientation == 1;
    const long long length = turned ? static_cast<long long>(bottom) - top : static_cast<long long>(right) - left;
    const long long stack = turned ? static_cast<long long>(right) - left : static_cast<long long>(bottom) - top;

    char16_t fillUnits[2] = {u' ', 0};
    const int fillLength = fillChar != 0 ? encode(fillChar, fillUnits) : 1;
    SIZE cell{}, blank{};
    if (!measure(device, fillUnits, fillLength, &cell) || cell.cx <= 0 || cell.cy <= 0)
        return 0;
    if (!measure(glyphDevice, u" ", 1, &blank) || blank.cy <= 0)
        return 0;
    const int h = blank.cy;
    if (h > 16384)
        return 0;
    const long long pitch = static_cast<long long>(cell.cy) * h;

    std::vector<Record> records;
    std::vector<long long> widths;  // of every line
    try {
        widths.push_back(0);
        for (std::size_t i = 0; text[i] != 0;) {
            const char32_t c = nextChar(text, &i);
            if (c == u'\n') {
                records.push_back(Record{true});
                widths.push_back(0);
                continue;
            }
            Record r;
            r.length = encode(c, r.units);
            SIZE glyph{};
            if (!measure(glyphDevice, r.units, r.length, &glyph) || glyph.cx <= 0)
                continue;
            r.glyphWidth = glyph.cx;
            if (fillChar != 0) {
                r.cellWidth = cell.cx;
                r.cellHeight = cell.cy;
            } else {
                SIZE own{};
                if (!measure(device, r.units, r.length, &own))
                    return 0;
                if (own.cx <= 0 || own.cy <= 0)
                    continue;
                r.cellWidth = own.cx;
                r.cellHeight = own.cy;
            }
            const long long advance = static_cast<long long>(r.cellWidth) * r.glyphWidth;
            // A glyph that does not fit goes to the next line. The break
            // comes before it even when its line is still empty, so that a
            // glyph wider than the box leaves an empty line before its own.
            if (length < widths.back() + advance) {
                records.push_back(Record{true});
                widths.push_back(0);
            }
            records.push_back(r);
            widths.back() += advance;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }

    // Only the lines that fit the box are drawn.
    long long lines = static_cast<long long>(widths.size());
    if (lines > stack / pitch)
        lines = stack > 0 ? stack / pitch : 0;
    if (lines <= 0)
        return 1;

    // Where the first line (column) goes across the lines.
    const long long spare = stack - pitch * lines;
    long long across;
    if (!turned) {
        across = alignAcross == 0 ? top
                 : alignAcross == 8 ? bottom - pitch * lines
                 : spare > 0 ? top + spare / 2 : top;
    } else {
        across = alignAcross == 0 ? right - pitch
                 : alignAcross == 8 ? left + pitch * (lines - 1)
                 : spare > 0 ? right - spare / 2 - pitch : right - pitch;
    }

    const int rasterWidth = 2 * h;
    const std::size_t stride = static_cast<std::size_t>((rasterWidth + 31) / 32) * 4;
    std::vector<unsigned char> raster;
    std::u16string run;
    try {
        raster.resize(stride * static_cast<std::size_t>(h));
        run.reserve(static_cast<std::size_t>(rasterWidth) * 2);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const HBITMAP bitmap = glyphDevice->CreateBitmap(rasterWidth, h, 1);
    if (bitmap == 0)
        return 0;

    const long long lineStart = turned ? top : left;
    const long long lineEnd = turned ? bottom : right;
    std::size_t at = 0;
    for (long long line = 0; line < lines; ++line) {
        long long pos = alongStart(alignAlong, lineStart, lineEnd, widths[static_cast<std::size_t>(line)]);
        for (; at < records.size() && !records[at].lineBreak; ++at) {
            const Record& r = records[at];
            const HGDIOBJ old = glyphDevice->SelectObject(bitmap);
            if (old == 0)
                break;
            glyphDevice->PatBlt(0, 0, rasterWidth, h, WHITENESS);
            glyphDevice->TextOutW(0, 0, r.units, r.length);
            glyphDevice->SelectObject(old);
            BITMAPINFOHEADER header{};
            header.biSize = sizeof header;
            header.biWidth = rasterWidth;
            header.biHeight = h;  // bottom-up rows
            header.biPlanes = 1;
            header.biBitCount = 1;
            header.biCompression = BI_RGB;
            if (glyphDevice->GetDIBits(bitmap, &header, raster.data(), raster.size()) != h) {
                pos += static_cast<long long>(r.cellWidth) * r.glyphWidth;
                continue;
            }
            const char16_t* own = r.units;
            const char16_t* unitsOf = fillChar != 0 ? fillUnits : own;
            const int unitLength = fillChar != 0 ? fillLength : r.length;
            const int columns = std::min(r.glyphWidth, rasterWidth);
            for (int row = 0; row < h; ++row) {
                const unsigned char* bits = raster.data() + stride * static_cast<std::size_t>(h - 1 - row);
                for (int c = 0; c < columns;) {
                    if ((bits[c >> 3] & (0x80 >> (c & 7))) != 0) {
                        ++c;
                        continue;
                    }
                    const int first = c;
                    while (c < columns && (bits[c >> 3] & (0x80 >> (c & 7))) == 0)
                        ++c;
                    run.clear();
                    for (int k = first; k < c; ++k)
                        run.append(unitsOf, static_cast<std::size_t>(unitLength));
                    long long x, y;
                    if (!turned) {
                        x = pos + static_cast<long long>(first) * r.cellWidth;
                        y = across + static_cast<long long>(row) * r.cellHeight;
                    } else {
                        x = across + static_cast<long long>(h - 1 - row) * r.cellHeight;
                        y = pos + static_cast<long long>(first) * r.cellWidth;
                    }
                    device->TextOutW(clampInt(x), clampInt(y), run.data(), static_cast<int>(run.size()));
                }
            }
            pos += static_cast<long long>(r.cellWidth) * r.glyphWidth;
        }
        if (at < records.size())
            ++at;  // past the line break
        across += turned ? -pitch : pitch;
    }
    glyphDevice->DeleteObject(bitmap);
    return 1;
}
