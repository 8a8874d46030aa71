// Decorative large characters on the recording device: fill characters
// counted against the ink of the glyph rendered separately through the
// device layer, the glyph size limits, wrapping and cut lines, the turned
// layout, and the face name kept to the font description's field.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/qpainter_device.h"
#include "platform/gdi/recording_device.h"
#include "render/large_chars.h"

namespace {

using qvr::gdi::RecordingDevice;

// A recording device with a small font of the given face selected.
struct Fixture {
    RecordingDevice rec;
    HFONT font = 0;
    HGDIOBJ old = 0;
    explicit Fixture(const std::u16string& face = u"DejaVu Sans", int height = 8)
    {
        LOGFONTW lf{};
        lf.lfHeight = height;
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        font = rec.CreateFontIndirect(&lf);
        old = rec.SelectObject(font);
        rec.clear();
    }
    ~Fixture()
    {
        rec.SelectObject(old);
        rec.DeleteObject(font);
    }
    std::vector<const qvr::gdi::RecordedCall*> texts() const
    {
        std::vector<const qvr::gdi::RecordedCall*> out;
        for (const auto& c : rec.calls())
            if (c.name == "TextOutW")
                out.push_back(&c);
        return out;
    }
    // Fill characters drawn on the device itself (the glyph renderings go
    // to the scratch device and are not recorded).
    std::size_t drawn(char16_t fill) const
    {
        std::size_t n = 0;
        for (const auto* c : texts())
            n += static_cast<std::size_t>(std::count(c->text.begin(), c->text.end(), fill));
        return n;
    }
    SIZE cell(char16_t c)
    {
        SIZE s{};
        rec.GetTextExtentPoint32W(&c, 1, &s);
        return s;
    }
};

// Ink pixels of a glyph in a font of character height size, rendered on a
// memory device of its own and read back.
int inkBits(const std::u16string& face, int size, char16_t c)
{
    std::unique_ptr<CDC> memory = qvr::gdi::CreateMemoryDevice(96, 96);
    LOGFONTW lf{};
    lf.lfHeight = -size;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    const HFONT font = memory->CreateFontIndirect(&lf);
    const HGDIOBJ oldFont = memory->SelectObject(font);
    SIZE blank{}, glyph{};
    memory->GetTextExtentPoint32W(u" ", 1, &blank);
    memory->GetTextExtentPoint32W(&c, 1, &glyph);
    const int h = blank.cy, w = 2 * h;
    const HBITMAP bitmap = memory->CreateBitmap(w, h, 1);
    const HGDIOBJ oldBitmap = memory->SelectObject(bitmap);
    memory->PatBlt(0, 0, w, h, WHITENESS);
    memory->TextOutW(0, 0, &c, 1);
    memory->SelectObject(oldBitmap);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = -h;  // top-down this time
    header.biPlanes = 1;
    header.biBitCount = 1;
    const std::size_t stride = static_cast<std::size_t>((w + 31) / 32) * 4;
    std::vector<unsigned char> bits(stride * static_cast<std::size_t>(h));
    EXPECT_EQ(memory->GetDIBits(bitmap, &header, bits.data(), bits.size()), h);
    int ink = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < std::min<int>(glyph.cx, w); ++x)
            ink += (bits[stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) == 0;
    memory->SelectObject(oldFont);
    memory->DeleteObject(font);
    memory->DeleteObject(bitmap);
    return ink;
}

TEST(LargeChars, OneFillCharacterPerInkPixel)
{
    struct Case {
        const char16_t* fillText;
        char16_t character, fill;
        int size;
    };
    const Case cases[] = {
        {u"*", u'A', u'*', 20},
        {u"#x", u'g', u'#', 30},   // only the first character of the fill text counts
        {nullptr, u'A', u'A', 24},  // no fill text: the glyph's own character
        {u"", u'W', u'W', 12},
    };
    for (const Case& c : cases) {
        Fixture f;
        const char16_t text[2] = {c.character, 0};
        ASSERT_EQ(Draw_VivuruzaItemH(&f.rec, 1, 0, 0, 4000, 4000, 0, 0, c.size, c.fillText, text), 1);
        const int ink = inkBits(u"DejaVu Sans", c.size, c.character);
        EXPECT_GT(ink, 20);
        EXPECT_EQ(f.drawn(c.fill), static_cast<std::size_t>(ink)) << static_cast<char>(c.character);
        for (const auto* t : f.texts())
            EXPECT_EQ(t->text.find_first_not_of(c.fill), std::u16string::npos);
    }
}

TEST(LargeChars, GlyphSizeIsClamped)
{
    for (const auto& [asked, used] : {std::pair{5, 12}, std::pair{100, 64}, std::pair{30, 30}}) {
        Fixture f;
        Draw_VivuruzaItemH(&f.rec, 1, 0, 0, 4000, 4000, 0, 0, asked, u"*", u"A");
        ASSERT_EQ(f.rec.count("CreateFontIndirect"), 1);
        for (const auto& c : f.rec.calls()) {
            if (c.name == "CreateFontIndirect") {
                EXPECT_EQ(c.args[0], -used) << asked;
            }
        }
        EXPECT_EQ(f.drawn(u'*'), static_cast<std::size_t>(inkBits(u"DejaVu Sans", used, u'A'))) << asked;
    }
}

TEST(LargeChars, LinesWrapAndStopAtTheBox)
{
    Fixture f;
    const SIZE cell = f.cell(u'*');
    std::unique_ptr<CDC> memory = qvr::gdi::CreateMemoryDevice(96, 96);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    const HFONT font = memory->CreateFontIndirect(&lf);
    const HGDIOBJ old = memory->SelectObject(font);
    SIZE blank{}, glyph{};
    memory->GetTextExtentPoint32W(u" ", 1, &blank);
    memory->GetTextExtentPoint32W(u"H", 1, &glyph);
    memory->SelectObject(old);
    memory->DeleteObject(font);
    const int pitch = cell.cy * blank.cy;
    const int advance = cell.cx * glyph.cx;

    // Room for one glyph and a half across and two lines down: "HHH"
    // wraps into three lines, of which two are drawn.
    const int right = advance + advance / 2, bottom = 2 * pitch + pitch / 2;
    ASSERT_EQ(Draw_VivuruzaItemH(&f.rec, 1, 0, 0, right, bottom, 0, 0, 12, u"*", u"HHH"), 1);
    const std::size_t one = static_cast<std::size_t>(inkBits(face, 12, u'H'));
    EXPECT_EQ(f.drawn(u'*'), 2 * one);
    for (const auto* t : f.texts()) {
        EXPECT_LT(t->args[0], advance);
        EXPECT_LT(t->args[1], 2 * pitch);
    }

    // A glyph wider than the box still gets a line of its own: the break
    // before it leaves the first line empty, so it is drawn on the second,
    // and not at all when the box holds one line only.
    Fixture g;
    ASSERT_EQ(Draw_VivuruzaItemH(&g.rec, 1, 0, 0, advance / 2, bottom, 0, 0, 12, u"*", u"H"), 1);
    EXPECT_EQ(g.drawn(u'*'), one);
    for (const auto* t : g.texts()) {
        EXPECT_GE(t->args[1], pitch);
        EXPECT_LT(t->args[1], 2 * pitch);
    }
    Fixture oneLine;
    ASSERT_EQ(Draw_VivuruzaItemH(&oneLine.rec, 1, 0, 0, advance / 2, pitch + pitch / 2, 0, 0, 12, u"*", u"H"), 1);
    EXPECT_EQ(oneLine.drawn(u'*'), 0u);
}

// The blank height h and the glyph width of c in the glyph font of size.
SIZE glyphMetrics(int size, char16_t c, int* h)
{
    std::unique_ptr<CDC> memory = qvr::gdi::CreateMemoryDevice(96, 96);
    LOGFONTW lf{};
    lf.lfHeight = -size;
    lf.lfCharSet = DEFAULT_CHARSET;
    const std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    const HFONT font = memory->CreateFontIndirect(&lf);
    const HGDIOBJ old = memory->SelectObject(font);
    SIZE blank{}, glyph{};
    memory->GetTextExtentPoint32W(u" ", 1, &blank);
    memory->GetTextExtentPoint32W(&c, 1, &glyph);
    memory->SelectObject(old);
    memory->DeleteObject(font);
    *h = blank.cy;
    return glyph;
}

// The smallest x and y of the fill characters drawn.
POINT firstInk(const Fixture& f)
{
    POINT p{1 << 30, 1 << 30};
    for (const auto* t : f.texts()) {
        p.x = std::min<int>(p.x, static_cast<int>(t->args[0]));
        p.y = std::min<int>(p.y, static_cast<int>(t->args[1]));
    }
    return p;
}

TEST(LargeChars, AlignmentMovesTheLines)
{
    int h = 0;
    const SIZE glyph = glyphMetrics(12, u'H', &h);
    Fixture base;
    const SIZE cell = base.cell(u'*');
    const int width = 2 * cell.cx * glyph.cx, pitch = cell.cy * h;
    Draw_VivuruzaItemH(&base.rec, 1, 100, 50, 2100, 1050, 0, 0, 12, u"*", u"HH");
    const POINT origin = firstInk(base);
    struct Case {
        int along, across, dx, dy;
    };
    const Case cases[] = {
        {2, 8, 2000 - width, 1000 - pitch},
        {1, 4, (2000 - width) / 2, (1000 - pitch) / 2},
        {0, 8, 0, 1000 - pitch},
    };
    for (const Case& c : cases) {
        Fixture f;
        Draw_VivuruzaItemH(&f.rec, 1, 100, 50, 2100, 1050, c.along, c.across, 12, u"*", u"HH");
        const POINT p = firstInk(f);
        EXPECT_EQ(p.x - origin.x, c.dx) << c.along;
        EXPECT_EQ(p.y - origin.y, c.dy) << c.across;
    }
}

TEST(LargeChars, TurnedLayoutStartsAtTheRightEdge)
{
    Fixture f;
    ASSERT_EQ(Draw_VivuruzaItemH90(&f.rec, 1, 0, 0, 3000, 3000, 0, 0, 12, u"*", u"A"), 1);
    // The glyph font and the fill font, turned a quarter clockwise: both
    // released after the call.
    bool turnedFont = false;
    for (const auto& c : f.rec.calls())
        turnedFont = turnedFont || (c.name == "CreateFontIndirect" && c.args[2] == 2700);
    EXPECT_TRUE(turnedFont);
    EXPECT_EQ(f.rec.count("CreateFontIndirect"), 2);
    EXPECT_EQ(f.rec.count("DeleteObject"), 2);
    EXPECT_EQ(f.drawn(u'*'), static_cast<std::size_t>(inkBits(u"DejaVu Sans", 12, u'A')));

    // The column is one line pitch wide at the right edge; its rows run
    // from right to left and its glyph columns down from the top.
    int h = 0;
    glyphMetrics(12, u'A', &h);
    ASSERT_FALSE(f.texts().empty());
    int minX = 1 << 30, maxX = -(1 << 30);
    for (const auto* t : f.texts()) {
        minX = std::min<int>(minX, static_cast<int>(t->args[0]));
        maxX = std::max<int>(maxX, static_cast<int>(t->args[0]));
        EXPECT_GE(t->args[1], 0);
        EXPECT_LT(t->args[1], 3000);
    }
    const int cellHeight = f.cell(u'*').cy;
    EXPECT_GE(minX, 3000 - cellHeight * h);
    EXPECT_LE(maxX, 3000 - cellHeight);
    EXPECT_EQ((maxX - (3000 - cellHeight * h)) % cellHeight, 0);
}

TEST(LargeChars, FaceNameIsCutBetweenCharacters)
{
    // 31 full-width characters are 62 bytes in the code page; the glyph
    // font keeps the 15 that fit whole in 31 bytes.
    const std::u16string longFace(31, u'ゴ');
    Fixture f(longFace);
    Draw_VivuruzaItemH(&f.rec, 1, 0, 0, 100, 100, 0, 0, 12, u"*", u"A");
    ASSERT_EQ(f.rec.count("CreateFontIndirect"), 1);
    for (const auto& c : f.rec.calls()) {
        if (c.name == "CreateFontIndirect") {
            EXPECT_EQ(c.text, std::u16string(15, u'ゴ'));
        }
    }
}

TEST(LargeChars, MissingDeviceOrText)
{
    EXPECT_EQ(Draw_VivuruzaItemH(nullptr, 1, 0, 0, 100, 100, 0, 0, 12, u"*", u"A"), 0);
    EXPECT_EQ(Draw_VivuruzaItemH90(nullptr, 1, 0, 0, 100, 100, 0, 0, 12, u"*", u"A"), 0);
    Fixture f;
    EXPECT_EQ(RQcDrawLargeCharacters(&f.rec, nullptr, 0, 0, 0, 100, 100, 0, 0, u"A", U'*'), 0);
    EXPECT_EQ(RQcDrawLargeCharacters(&f.rec, &f.rec, 0, 0, 0, 100, 100, 0, 0, nullptr, U'*'), 1);
    EXPECT_EQ(RQcDrawLargeCharacters(&f.rec, &f.rec, 0, 0, 0, 100, 100, 0, 0, u"", U'*'), 1);
    EXPECT_EQ(Draw_VivuruzaItemH(&f.rec, 1, 0, 0, 100, 100, 0, 0, 12, u"*", u""), 1);
    EXPECT_EQ(f.rec.count("TextOutW"), 0);
    EXPECT_EQ(RQcBuiltInItemEntry(u"Draw_VivuruzaItemH"), &Draw_VivuruzaItemH);
    EXPECT_EQ(RQcBuiltInItemEntry(u"Draw_VivuruzaItemH90"), &Draw_VivuruzaItemH90);
    EXPECT_EQ(RQcBuiltInItemEntry(u"Draw_Other"), nullptr);
}

}  // namespace
