// The painter device on a QImage, checked pixel by pixel: rectangle edges,
// lines, pattern and hatch brushes with their origin, raster operations,
// DIB stretching with the transparency masks, clipping, saved state, text
// placement, memory bitmaps read back, and a PDF page.
#include <QImage>
#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/device.h"
#include "platform/gdi/font_map.h"
#include "platform/gdi/null_device.h"
#include "platform/gdi/qpainter_device.h"
#include "platform/gdi/recording_device.h"
#include "support/command_output.h"
#include "support/pdf_fonts.h"

namespace {

using qvr::gdi::CreateImageDevice;
using qvr::testsupport::commandOutput;

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;

QImage blank(int w, int h, QRgb fill = kWhite)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// The image as rows of characters: '#' black, '.' white, 'r' red, '?'
// anything else.
std::vector<std::string> picture(const QImage& img)
{
    std::vector<std::string> rows;
    for (int y = 0; y < img.height(); ++y) {
        std::string row;
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y) | 0xFF000000u;
            row += p == kBlack ? '#' : p == kWhite ? '.' : p == kRed ? 'r' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// Bounding box of the pixels that are not white.
QRect ink(const QImage& img)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) | 0xFF000000u) != kWhite)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

TEST(GdiImage, MetricsComeFromTheImage)
{
    QImage img = blank(4960, 2);
    img.setDotsPerMeterX(23622);  // 600 dpi
    img.setDotsPerMeterY(23622);
    auto dc = CreateImageDevice(&img);
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc->GetDeviceCaps(HORZRES), 4960);
    EXPECT_EQ(dc->GetDeviceCaps(VERTRES), 2);
    EXPECT_EQ(dc->GetDeviceCaps(HORZSIZE), 210);  // 4960 px at 600 dpi, rounded
    EXPECT_EQ(dc->GetDeviceCaps(LOGPIXELSX), 600);
    EXPECT_EQ(dc->GetDeviceCaps(LOGPIXELSY), 600);
    EXPECT_TRUE(dc->SupportsRasterOps());

    QImage indexed(4, 4, QImage::Format_Indexed8);
    EXPECT_FALSE(CreateImageDevice(&indexed));
}

TEST(GdiImage, FillRectExcludesRightAndBottom)
{
    QImage img = blank(10, 6);
    {
        auto dc = CreateImageDevice(&img);
        const HBRUSH black = dc->CreateSolidBrush(0);
        const RECT r{2, 1, 7, 4};
        EXPECT_TRUE(dc->FillRect(&r, black));
        const RECT reversed{9, 5, 8, 4};  // corners in any order
        EXPECT_TRUE(dc->FillRect(&reversed, black));
        const RECT empty{3, 5, 3, 6};
        EXPECT_TRUE(dc->FillRect(&empty, black));
        EXPECT_TRUE(dc->DeleteObject(black));
    }
    const std::vector<std::string> expected = {
        "..........",
        "..#####...",
        "..#####...",
        "..#####...",
        "........#.",
        "..........",
    };
    EXPECT_EQ(picture(img), expected);
}

TEST(GdiImage, LinesAndFiguresFollowTheGdiPixelRules)
{
    QImage img = blank(12, 9);
    {
        auto dc = CreateImageDevice(&img);
        dc->MoveToEx(1, 0, nullptr);
        dc->LineTo(6, 0);  // 1..5: the end point is left out
        dc->Rectangle(1, 2, 6, 6);  // outline 1..5 x 2..5
        dc->SelectObject(dc->GetStockObject(NULL_PEN));
        const HBRUSH black = dc->CreateSolidBrush(0);
        const HGDIOBJ old = dc->SelectObject(black);
        dc->Rectangle(7, 2, 11, 6);  // without a pen one pixel smaller: 7..9 x 2..4
        dc->SelectObject(old);
        dc->DeleteObject(black);
    }
    const std::vector<std::string> expected = {
        ".#####......",
        "............",
        ".#####.###..",
        ".#...#.###..",
        ".#...#.###..",
        ".#####......",
        "............",
        "............",
        "............",
    };
    EXPECT_EQ(picture(img), expected);
}

TEST(GdiImage, WidePensDrawSolidUnlessGeometric)
{
    // A dashed pen 4 pixels wide along a row: solid as a plain pen, dashes
    // of 12 and gaps of 4 pixels as a geometric one.
    for (const std::uint32_t style : {PS_DASH, PS_DASH | PS_GEOMETRIC}) {
        SCOPED_TRACE(style);
        QImage img = blank(60, 10);
        {
            auto dc = CreateImageDevice(&img);
            const HPEN pen = dc->CreatePen(style, 4, 0);
            ASSERT_NE(pen, 0u);
            const HGDIOBJ old = dc->SelectObject(pen);
            dc->MoveToEx(4, 5, nullptr);
            dc->LineTo(56, 5);
            dc->SelectObject(old);
            dc->DeleteObject(pen);
        }
        std::string row;
        for (int x = 4; x < 56; ++x)
            row += (img.pixel(x, 5) | 0xFF000000u) == kBlack ? '#' : '.';
        if (style == PS_DASH)
            EXPECT_EQ(row, std::string(52, '#'));
        else
            EXPECT_NE(row.find("############....############....############"), std::string::npos) << row;
    }
}

TEST(GdiImage, GeometricFlagOnlyOnWideDashedPens)
{
    // A style value of a report or a client may carry the flag with any
    // style: a null pen flagged so must not stroke, a thin dash must not
    // turn solid. Only the wide dash styles take it.
    QImage img = blank(8, 8);
    auto dc = CreateImageDevice(&img);
    for (const std::uint32_t style : {PS_SOLID, PS_NULL, PS_INSIDEFRAME}) {
        SCOPED_TRACE(style);
        EXPECT_EQ(dc->CreatePen(style | PS_GEOMETRIC, 4, 0), 0u);
    }
    for (const std::uint32_t style : {PS_DASH, PS_DOT, PS_DASHDOTDOT}) {
        SCOPED_TRACE(style);
        EXPECT_EQ(dc->CreatePen(style | PS_GEOMETRIC, 1, 0), 0u);
        const HPEN pen = dc->CreatePen(style | PS_GEOMETRIC, 2, 0);
        EXPECT_NE(pen, 0u);
        dc->DeleteObject(pen);
    }
}

TEST(GdiImage, PatternBrushRepeatsFromTheBrushOrigin)
{
    // Row 0 has only its leftmost bit set; 1 bits take the background
    // colour, 0 bits the text colour.
    const std::uint8_t rows[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        int ox, oy;
        std::vector<QPoint> dots;
    };
    const Case cases[] = {
        {0, 0, {{0, 0}, {8, 0}, {0, 8}, {8, 8}}},
        {3, 1, {{3, 1}, {11, 1}, {3, 9}, {11, 9}}},
        {-1, 9, {{7, 1}, {7, 9}}},
    };
    for (const Case& c : cases) {
        QImage img = blank(12, 10);
        {
            auto dc = CreateImageDevice(&img);
            dc->SetTextColor(0xFFFFFF);
            dc->SetBkColor(0);
            dc->SetBrushOrgEx(c.ox, c.oy, nullptr);
            const HBRUSH pattern = dc->CreatePatternBrush(rows);
            const RECT all{0, 0, 12, 10};
            dc->FillRect(&all, pattern);
            dc->DeleteObject(pattern);
        }
        QImage expected = blank(12, 10);
        for (const QPoint& p : c.dots)
            expected.setPixel(p, kBlack);
        EXPECT_EQ(picture(img), picture(expected)) << "origin " << c.ox << "," << c.oy;
    }
}

TEST(GdiImage, HatchedBrushKeepsTheBackgroundWhenTransparent)
{
    QImage img = blank(8, 2, kRed);
    {
        auto dc = CreateImageDevice(&img);
        LOGBRUSH lb{BS_HATCHED, 0, HS_VERTICAL};
        const HBRUSH hatch = dc->CreateBrushIndirect(&lb);
        dc->SetBkMode(TRANSPARENT);
        const RECT top{0, 0, 8, 1};
        dc->FillRect(&top, hatch);
        dc->SetBkMode(OPAQUE);
        dc->SetBkColor(0xFFFFFF);
        const RECT bottom{0, 1, 8, 2};
        dc->FillRect(&bottom, hatch);
        dc->DeleteObject(hatch);
    }
    const std::vector<std::string> expected = {"rrrr#rrr", "....#..."};
    EXPECT_EQ(picture(img), expected);
}

TEST(GdiImage, InvertAndRop2)
{
    QImage img = blank(6, 3);
    {
        auto dc = CreateImageDevice(&img);
        const RECT r{1, 0, 4, 2};
        dc->InvertRect(&r);
        dc->InvertRect(&r);
        dc->InvertRect(&r);
        const int old = dc->SetROP2(R2_NOT);
        EXPECT_EQ(old, R2_COPYPEN);
        dc->MoveToEx(0, 2, nullptr);
        dc->LineTo(6, 2);
        dc->SetROP2(R2_NOP);
        dc->MoveToEx(0, 0, nullptr);
        dc->LineTo(6, 0);
    }
    const std::vector<std::string> expected = {".###..", ".###..", "######"};
    EXPECT_EQ(picture(img), expected);
}

// A 24-bit DIB of w x h pixels from top-down rows of colours (0xRRGGBB),
// stored bottom-up as BMP files hold them.
struct Dib {
    BITMAPINFOHEADER header{};
    std::vector<unsigned char> bits;
};

Dib dib24(const std::vector<std::vector<std::uint32_t>>& rows)
{
    Dib d;
    const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
    const int stride = (3 * w + 3) / 4 * 4;
    d.header.biSize = 40;
    d.header.biWidth = w;
    d.header.biHeight = h;
    d.header.biPlanes = 1;
    d.header.biBitCount = 24;
    d.bits.assign(static_cast<std::size_t>(stride * h), 0);
    for (int y = 0; y < h; ++y) {
        unsigned char* p = d.bits.data() + (h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = rows[y][x];
            p[3 * x] = c & 0xFF;
            p[3 * x + 1] = (c >> 8) & 0xFF;
            p[3 * x + 2] = (c >> 16) & 0xFF;
        }
    }
    return d;
}

TEST(GdiImage, StretchDibitsKeepsRowOrderAndScalesByNearestPixel)
{
    const Dib d = dib24({{0x000000, 0xFFFFFF}, {0xFF0000, 0x000000}});
    QImage img = blank(5, 4);
    {
        auto dc = CreateImageDevice(&img);
        dc->SetStretchBltMode(COLORONCOLOR);
        EXPECT_EQ(dc->StretchDIBits(0, 0, 4, 4, 0, 0, 2, 2, &d.header, nullptr, 0, d.bits.data(), d.bits.size(),
                                    SRCCOPY),
                  2);
        // Too few bits for the header: refused.
        EXPECT_EQ(dc->StretchDIBits(0, 0, 4, 4, 0, 0, 2, 2, &d.header, nullptr, 0, d.bits.data(),
                                    d.bits.size() - 1, SRCCOPY),
                  0);
    }
    const std::vector<std::string> expected = {"##...", "##...", "rr##.", "rr##."};
    EXPECT_EQ(picture(img), expected);
}

TEST(GdiImage, StretchDibitsMirrorsAndCutsAtTheDeviceEdge)
{
    const Dib d = dib24({{0x000000, 0xFFFFFF}});
    QImage img = blank(4, 2, kRed);
    {
        auto dc = CreateImageDevice(&img);
        // Half of the stretched image lies left of the device.
        EXPECT_EQ(dc->StretchDIBits(-2, 0, 4, 1, 0, 0, 2, 1, &d.header, nullptr, 0, d.bits.data(), d.bits.size(),
                                    SRCCOPY),
                  1);
        // A negative source width mirrors.
        EXPECT_EQ(dc->StretchDIBits(0, 1, 4, 1, 2, 0, -2, 1, &d.header, nullptr, 0, d.bits.data(), d.bits.size(),
                                    SRCCOPY),
                  1);
    }
    EXPECT_EQ(picture(img), (std::vector<std::string>{"..rr", "..##"}));
}

TEST(GdiImage, MaskPassesMakeOneColourTransparentAtOneToOne)
{
    // The image: green is the transparent colour.
    const std::uint32_t g = 0x00FF00;
    const Dib image = dib24({{0x000000, g, 0x000000}, {g, 0xFFFFFF, g}});
    // The two passes a transparent draw makes: a mask (white where
    // transparent, black elsewhere) with MERGEPAINT, then the image with the
    // transparent pixels turned white with SRCAND.
    const Dib mask = dib24({{0x000000, 0xFFFFFF, 0x000000}, {0xFFFFFF, 0x000000, 0xFFFFFF}});
    const Dib whiteHoles = dib24({{0x000000, 0xFFFFFF, 0x000000}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}});
    (void)image;
    QImage img = blank(3, 2, kRed);
    {
        auto dc = CreateImageDevice(&img);
        ASSERT_EQ(dc->StretchDIBits(0, 0, 3, 2, 0, 0, 3, 2, &mask.header, nullptr, 0, mask.bits.data(),
                                    mask.bits.size(), MERGEPAINT),
                  2);
        ASSERT_EQ(dc->StretchDIBits(0, 0, 3, 2, 0, 0, 3, 2, &whiteHoles.header, nullptr, 0, whiteHoles.bits.data(),
                                    whiteHoles.bits.size(), SRCAND),
                  2);
    }
    // Opaque pixels show the image (black, and the opaque white), the
    // transparent ones the red background.
    const std::vector<std::string> expected = {"#r#", "r.r"};
    EXPECT_EQ(picture(img), expected);
}

TEST(GdiImage, PaletteDibUsesItsColourTable)
{
    // 8 bits per pixel, 2 x 1, indexes 1 and 5 (5 is past the table: black).
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 2;
    h.biHeight = 1;
    h.biPlanes = 1;
    h.biBitCount = 8;
    const RGBQUAD table[2] = {{0, 0, 0, 0}, {0, 0, 255, 0}};
    const unsigned char bits[4] = {1, 5, 0, 0};
    QImage img = blank(2, 1);
    {
        auto dc = CreateImageDevice(&img);
        EXPECT_EQ(dc->StretchDIBits(0, 0, 2, 1, 0, 0, 2, 1, &h, table, 2, bits, sizeof bits, SRCCOPY), 1);
    }
    EXPECT_EQ(picture(img), std::vector<std::string>{"r#"});
}

TEST(GdiImage, ClipPathAndSavedState)
{
    QImage img = blank(8, 4);
    {
        auto dc = CreateImageDevice(&img);
        const HBRUSH black = dc->CreateSolidBrush(0);
        const RECT all{0, 0, 8, 4};
        const int saved = dc->SaveDC();
        EXPECT_EQ(saved, 1);
        dc->SetTextColor(0x123456);
        dc->BeginPath();
        dc->MoveToEx(1, 0, nullptr);
        dc->LineTo(4, 0);
        dc->LineTo(4, 2);
        dc->LineTo(1, 2);
        dc->CloseFigure();
        dc->EndPath();
        EXPECT_TRUE(dc->SelectClipPath(RGN_AND));
        dc->FillRect(&all, black);  // only 1..3 x 0..1
        EXPECT_TRUE(dc->RestoreDC(-1));
        EXPECT_EQ(dc->GetTextColor(), 0u);
        EXPECT_FALSE(dc->RestoreDC(-1));  // nothing left to restore
        dc->IntersectClipRect(6, 3, 8, 4);
        dc->FillRect(&all, black);
        dc->DeleteObject(black);
    }
    const std::vector<std::string> expected = {".###....", ".###....", "........", "......##"};
    EXPECT_EQ(picture(img), expected);
}

// The clip box holds every pixel a fill over the whole surface reaches,
// whatever the combination of clip steps, and says whether any can be.
TEST(GdiImage, ClipBoxHoldsWhatFillingReaches)
{
    const auto rect = [](CDC& dc, int l, int t, int r, int b, int mode) {
        const RECT box{l, t, r, b};
        dc.ExtSelectClipRect(&box, mode);
    };
    const auto triangle = [](CDC& dc, int mode) {
        dc.BeginPath();
        dc.MoveToEx(30, 5, nullptr);
        dc.LineTo(50, 25);
        dc.LineTo(20, 25);
        dc.CloseFigure();
        dc.EndPath();
        dc.SelectClipPath(mode);
    };
    struct Case {
        const char* what;
        std::function<void(CDC&)> clip;
        int kind;
        bool tight = true;  // false: what a step takes away may stay in the box
    };
    const Case cases[] = {
        {"no clipping", [](CDC&) {}, SIMPLEREGION},
        {"a rectangle", [&](CDC& dc) { rect(dc, 5, 6, 17, 9, RGN_COPY); }, COMPLEXREGION},
        {"partly off the surface", [&](CDC& dc) { rect(dc, -20, 25, 10, 90, RGN_COPY); }, COMPLEXREGION},
        {"two rectangles joined", [&](CDC& dc) { rect(dc, 2, 2, 5, 5, RGN_COPY); rect(dc, 40, 20, 44, 28, RGN_OR); },
         COMPLEXREGION},
        {"two rectangles crossed", [&](CDC& dc) { rect(dc, 2, 2, 30, 20, RGN_COPY); rect(dc, 10, 10, 50, 25, RGN_XOR); },
         COMPLEXREGION},
        {"a hole cut out", [&](CDC& dc) { rect(dc, 2, 2, 30, 20, RGN_COPY); rect(dc, 0, 0, 30, 10, RGN_DIFF); },
         COMPLEXREGION, false},
        {"a path within a rectangle", [&](CDC& dc) { rect(dc, 0, 0, 40, 30, RGN_COPY); triangle(dc, RGN_AND); },
         COMPLEXREGION},
        {"a path added", [&](CDC& dc) { rect(dc, 55, 1, 58, 3, RGN_COPY); triangle(dc, RGN_OR); }, COMPLEXREGION},
        {"rectangles apart", [&](CDC& dc) { rect(dc, 2, 2, 5, 5, RGN_COPY); rect(dc, 10, 10, 20, 20, RGN_AND); },
         NULLREGION},
        {"off the surface", [&](CDC& dc) { rect(dc, 70, 0, 90, 10, RGN_COPY); }, NULLREGION},
        {"an empty rectangle", [&](CDC& dc) { dc.IntersectClipRect(8, 8, 8, 20); }, NULLREGION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img = blank(60, 30);
        RECT box{-1, -1, -1, -1};
        int kind = 0;
        {
            auto dc = CreateImageDevice(&img);
            c.clip(*dc);
            kind = dc->GetClipBox(&box);
            const HBRUSH black = dc->CreateSolidBrush(0);
            const RECT all{-100, -100, 200, 200};
            dc->FillRect(&all, black);
            dc->DeleteObject(black);
            EXPECT_EQ(dc->GetClipBox(nullptr), 0);
        }
        EXPECT_EQ(kind, c.kind);
        const QRect reached = ink(img);
        if (kind == NULLREGION) {
            EXPECT_TRUE(reached.isEmpty());
            EXPECT_TRUE(box.left == 0 && box.top == 0 && box.right == 0 && box.bottom == 0);
            continue;
        }
        ASSERT_FALSE(reached.isEmpty());
        EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.right <= 60 && box.bottom <= 30);
        EXPECT_LE(box.left, reached.left());
        EXPECT_LE(box.top, reached.top());
        EXPECT_GE(box.right, reached.right() + 1);
        EXPECT_GE(box.bottom, reached.bottom() + 1);
        if (!c.tight)
            continue;
        // Never much more than what is reached: a pixel on each side.
        EXPECT_GE(box.left, reached.left() - 1);
        EXPECT_GE(box.top, reached.top() - 1);
        EXPECT_LE(box.right, reached.right() + 2);
        EXPECT_LE(box.bottom, reached.bottom() + 2);
    }
}

TEST(GdiImage, SavedStatesByNumberAndThePathInThem)
{
    auto dc = qvr::gdi::CreateNullDevice();
    EXPECT_EQ(dc->SaveDC(), 1);
    dc->SetTextColor(1);
    EXPECT_EQ(dc->SaveDC(), 2);
    dc->SetTextColor(2);
    EXPECT_TRUE(dc->RestoreDC(1));  // back to the first; the second is gone
    EXPECT_EQ(dc->GetTextColor(), 0u);
    EXPECT_FALSE(dc->RestoreDC(2));
    EXPECT_FALSE(dc->RestoreDC(-1));

    // A path filled inside a saved state can still be stroked after it:
    // filling consumes the path, restoring brings it back.
    dc->BeginPath();
    dc->Rectangle(0, 0, 10, 10);
    dc->EndPath();
    dc->SaveDC();
    EXPECT_TRUE(dc->FillPath());
    EXPECT_FALSE(dc->StrokePath());
    dc->RestoreDC(-1);
    EXPECT_TRUE(dc->StrokePath());
    EXPECT_FALSE(dc->FillPath());
}

TEST(GdiImage, SelectedObjectsAreNotDeleted)
{
    auto dc = qvr::gdi::CreateNullDevice();
    const HPEN pen = dc->CreatePen(PS_SOLID, 3, 0xFF);
    const HPEN old = dc->SelectObject(pen);
    EXPECT_NE(old, 0u);
    EXPECT_FALSE(dc->DeleteObject(pen));
    EXPECT_EQ(dc->SelectObject(old), pen);
    EXPECT_TRUE(dc->DeleteObject(pen));
    EXPECT_FALSE(dc->DeleteObject(pen));  // gone
    EXPECT_EQ(dc->SelectObject(pen), 0u);
    EXPECT_TRUE(dc->DeleteObject(dc->GetStockObject(BLACK_PEN)));  // stock objects stay
    EXPECT_NE(dc->SelectObject(dc->GetStockObject(BLACK_PEN)), 0u);
}

LOGFONTW font(int height, const char16_t* face, int escapement = 0)
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfEscapement = escapement;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    for (int i = 0; face[i] != 0 && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return lf;
}

TEST(GdiImage, TextLiesInItsCellByTheAlignment)
{
    const LOGFONTW lf = font(40, u"ＭＳ ゴシック");
    struct Case {
        std::uint32_t align;
        int cellTop;  // relative to the reference point
    };
    for (const Case c : {Case{TA_TOP, 0}, Case{TA_BASELINE, -1}, Case{TA_BOTTOM, -40}}) {
        QImage img = blank(200, 140);
        SIZE extent{};
        TEXTMETRICW tm{};
        {
            auto dc = CreateImageDevice(&img);
            const HFONT f = dc->CreateFontIndirect(&lf);
            dc->SelectObject(f);
            dc->SetTextAlign(c.align);
            dc->SetBkMode(TRANSPARENT);
            ASSERT_TRUE(dc->GetTextMetricsW(&tm));
            ASSERT_TRUE(dc->GetTextExtentPoint32W(u"日本", 2, &extent));
            EXPECT_TRUE(dc->TextOutW(10, 70, u"日本"));
        }
        EXPECT_EQ(extent.cy, 40);
        const int top = c.align == TA_BASELINE ? 70 - tm.tmAscent : 70 + c.cellTop;
        const QRect cell(10, top, extent.cx, extent.cy);
        const QRect box = ink(img);
        ASSERT_FALSE(box.isEmpty()) << c.align;
        EXPECT_TRUE(cell.contains(box)) << c.align << ": ink " << box.x() << "," << box.y() << " " << box.width()
                                        << "x" << box.height();
    }
}

TEST(GdiImage, CharacterExtraWidensEveryCharacter)
{
    auto dc = qvr::gdi::CreateNullDevice();
    const LOGFONTW lf = font(-20, u"ＭＳ ゴシック");
    dc->SelectObject(dc->CreateFontIndirect(&lf));
    SIZE plain{}, spaced{};
    ASSERT_TRUE(dc->GetTextExtentPoint32W(u"AB日", 3, &plain));
    EXPECT_EQ(plain.cx, 10 + 10 + 20);  // half-width letters, one full-width character
    EXPECT_EQ(dc->SetTextCharacterExtra(3), 0);
    ASSERT_TRUE(dc->GetTextExtentPoint32W(u"AB日", 3, &spaced));
    EXPECT_EQ(spaced.cx, plain.cx + 3 * 3);
    SIZE none{};
    EXPECT_TRUE(dc->GetTextExtentPoint32W(u"", 0, &none));
    EXPECT_EQ(none.cx, 0);
}

TEST(GdiImage, VerticalFaceWritesDownwardLeftOfTheReference)
{
    // Escapement 2700 with the "@" face: the line runs down the page and
    // the cell lies to the left of the reference point.
    const LOGFONTW lf = font(40, u"@ＭＳ 明朝", 2700);
    QImage img = blank(120, 200);
    SIZE extent{};
    {
        auto dc = CreateImageDevice(&img);
        dc->SelectObject(dc->CreateFontIndirect(&lf));
        dc->SetBkMode(TRANSPARENT);
        ASSERT_TRUE(dc->GetTextExtentPoint32W(u"日本語", 3, &extent));
        dc->TextOutW(100, 20, u"日本語");
        char16_t face[40];
        EXPECT_EQ(dc->GetTextFaceW(40, face), 6);
        EXPECT_EQ(std::u16string(face), u"@ＭＳ 明朝");
    }
    const QRect box = ink(img);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_TRUE(QRect(100 - extent.cy, 20, extent.cy, extent.cx).contains(box))
        << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    EXPECT_GT(box.height(), box.width());
}

TEST(GdiImage, VerticalFaceUsesTheVerticalForms)
{
    // The long vowel mark is a horizontal bar in lines and a vertical bar in
    // columns, where the font's vertical form replaces it.
    struct Case {
        const char16_t* face;
        int escapement;
        bool tall;
    };
    for (const Case c : {Case{u"ＭＳ ゴシック", 0, false}, Case{u"@ＭＳ ゴシック", 2700, true}}) {
        QImage img = blank(80, 80);
        {
            auto dc = CreateImageDevice(&img);
            const LOGFONTW lf = font(50, c.face, c.escapement);
            dc->SelectObject(dc->CreateFontIndirect(&lf));
            dc->TextOutW(c.escapement == 0 ? 10 : 65, 10, u"ー");
        }
        const QRect box = ink(img);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_EQ(box.height() > box.width(), c.tall) << box.width() << "x" << box.height();
    }
    qvr::gdi::ResolvedFace f;
    ASSERT_TRUE(qvr::gdi::ResolveFace(u"ＭＳ 明朝", FW_NORMAL, false, &f));
    EXPECT_FALSE(qvr::gdi::ReadVerticalSubstitutions(f.file, 0).empty());
    EXPECT_TRUE(qvr::gdi::ReadVerticalSubstitutions(f.file, 1).empty());
    EXPECT_TRUE(qvr::gdi::ReadVerticalSubstitutions("/nonexistent.ttf", 0).empty());
}

TEST(GdiImage, BorrowedPainterKeepsItsState)
{
    QImage img = blank(6, 2);
    QPainter painter(&img);
    painter.setPen(QColor(1, 2, 3));
    painter.translate(100, 100);
    {
        auto dc = qvr::gdi::CreatePainterDevice(&painter);
        ASSERT_TRUE(dc);
        EXPECT_EQ(dc->GetDeviceCaps(HORZRES), 6);
        EXPECT_TRUE(dc->SupportsRasterOps());
        const RECT r{1, 0, 3, 1};
        dc->FillRect(&r, dc->GetStockObject(BLACK_BRUSH));  // device pixels, not translated
        EXPECT_EQ(dc->GetPixel(1, 0), 0u);
        EXPECT_EQ(dc->GetPixel(3, 0), 0xFFFFFFu);
    }
    EXPECT_EQ(painter.pen().color(), QColor(1, 2, 3));
    EXPECT_EQ(painter.transform().dx(), 100);
    painter.end();
    EXPECT_EQ(picture(img), (std::vector<std::string>{".##...", "......"}));
    EXPECT_FALSE(qvr::gdi::CreatePainterDevice(&painter));  // no longer active
}

TEST(GdiImage, MonochromeBitmapReadsBackBottomUp)
{
    auto screen = qvr::gdi::CreateNullDevice();
    std::unique_ptr<CDC> mem = screen->CreateCompatibleDC();
    ASSERT_TRUE(mem);
    const HBITMAP bmp = mem->CreateBitmap(10, 3, 1);
    const HGDIOBJ old = mem->SelectObject(bmp);
    ASSERT_NE(old, 0u);
    EXPECT_EQ(mem->GetDeviceCaps(HORZRES), 10);
    EXPECT_EQ(mem->GetDeviceCaps(BITSPIXEL), 1);
    mem->PatBlt(0, 0, 10, 3, WHITENESS);
    const RECT ink{1, 0, 9, 1};
    mem->FillRect(&ink, mem->GetStockObject(BLACK_BRUSH));
    mem->SelectObject(old);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biBitCount = 1;
    ASSERT_EQ(mem->GetDIBits(bmp, &h, nullptr, 0), 3);
    EXPECT_EQ(h.biWidth, 10);
    EXPECT_EQ(h.biHeight, 3);
    EXPECT_EQ(h.biSizeImage, 12u);
    unsigned char bits[12];
    ASSERT_EQ(mem->GetDIBits(bmp, &h, bits, sizeof bits), 3);
    // Bottom row first; 1 is white, 0 is ink; rows padded to 4 bytes.
    const unsigned char expected[12] = {0xFF, 0xC0, 0, 0, 0xFF, 0xC0, 0, 0, 0x80, 0x40, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(bits, bits + 12), std::vector<unsigned char>(expected, expected + 12));
    EXPECT_TRUE(mem->DeleteObject(bmp));
}

TEST(GdiImage, StretchBltFromAMemoryBitmap)
{
    QImage img = blank(4, 2);
    {
        auto dc = CreateImageDevice(&img);
        std::unique_ptr<CDC> mem = dc->CreateCompatibleDC();
        const HBITMAP bmp = dc->CreateBitmap(2, 1, 32);
        const HGDIOBJ old = mem->SelectObject(bmp);
        mem->SetPixel(1, 0, 0xFFFFFF);  // left pixel stays black
        EXPECT_TRUE(dc->StretchBlt(0, 0, 4, 2, mem.get(), 0, 0, 2, 1, SRCCOPY));
        mem->SelectObject(old);
        dc->DeleteObject(bmp);
    }
    EXPECT_EQ(picture(img), (std::vector<std::string>{"##..", "##.."}));
}

TEST(GdiImage, RecordingDeviceLogsAndPassesOn)
{
    QImage img = blank(4, 1);
    {
        auto target = CreateImageDevice(&img);
        qvr::gdi::RecordingDevice rec(target.get());
        const HBRUSH b = rec.CreateSolidBrush(0x0000FF);
        const RECT r{0, 0, 2, 1};
        rec.FillRect(&r, b);
        rec.TextOutW(0, 0, u"", 0);
        EXPECT_EQ(rec.count("CreateBrushIndirect"), 1);
        EXPECT_EQ(rec.count("FillRect"), 1);
        ASSERT_EQ(rec.calls().size(), 3u);
        EXPECT_EQ(rec.calls()[1].args, (std::vector<std::int64_t>{0, 0, 2, 1, b}));
        EXPECT_EQ(rec.calls()[0].toString(), "CreateBrushIndirect(0, 255, 0) = " + std::to_string(b));
        rec.DeleteObject(b);
    }
    EXPECT_EQ(picture(img), std::vector<std::string>{"rr.."});
}

TEST(GdiPdf, PagesOfTheirOwnSize)
{
    const std::string path = std::string(::testing::TempDir()) + "gdi_pdf_test.pdf";
    {
        qvr::gdi::PdfDocument pdf(path, 600);
        CDC* page = pdf.StartPage(21000, 29700);
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(page->SupportsRasterOps());
        EXPECT_EQ(page->GetDeviceCaps(LOGPIXELSX), 600);
        // Qt sizes PDF pages in whole points: 595 x 842 pt for A4.
        EXPECT_NEAR(page->GetDeviceCaps(HORZRES), 4961, 4);
        EXPECT_NEAR(page->GetDeviceCaps(VERTRES), 7016, 4);
        EXPECT_EQ(page->GetDeviceCaps(TECHNOLOGY), DT_RASPRINTER);
        const RECT r{100, 100, 1000, 200};
        page->FillRect(&r, page->GetStockObject(BLACK_BRUSH));
        page->TextOutW(100, 300, u"帳票");
        EXPECT_TRUE(pdf.EndPage());
        CDC* second = pdf.StartPage(29700, 21000);
        ASSERT_NE(second, nullptr);
        EXPECT_GT(second->GetDeviceCaps(HORZRES), second->GetDeviceCaps(VERTRES));
        EXPECT_TRUE(pdf.EndDoc());
    }
    std::ifstream in(path, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    std::remove(path.c_str());
}

TEST(GdiPdf, PagesDrawnAheadOfTheWriterComeOutWholeAndInOrder)
{
    // The document's writer draws a page while the next ones are drawn: each
    // page keeps its own size and text, and text in fonts deleted (and, past
    // the font cache's bound, dropped from it) before the writer reaches the
    // page still comes out.
    const std::string path = std::string(::testing::TempDir()) + "gdi_pdf_ahead.pdf";
    constexpr int kPages = 9, kSizesPerPage = 70;
    {
        qvr::gdi::PdfDocument pdf(path, 300);
        for (int n = 1; n <= kPages; ++n) {
            const bool landscape = n % 2 == 0;
            CDC* dc = pdf.StartPage(landscape ? 29700 : 21000, landscape ? 21000 : 29700);
            ASSERT_NE(dc, nullptr) << n;
            if (n % 3 == 0) {
                EXPECT_TRUE(dc->IntersectClipRect(0, 0, 2400, 2400));
            }
            for (int k = 0; k < kSizesPerPage; ++k) {
                const LOGFONTW lf = font(10 + n * kSizesPerPage + k, u"ＭＳ ゴシック");
                const HFONT f = dc->CreateFontIndirect(&lf);
                const HGDIOBJ old = dc->SelectObject(f);
                const std::u16string text = k == 0 ? u"頁" + QString::number(n).toStdU16String() : u"x";
                EXPECT_TRUE(dc->TextOutW(100 + k * 20, 100 + k * 20, text.c_str()));
                dc->SelectObject(old);
                dc->DeleteObject(f);
            }
            const RECT bar{100, 2000, 1000, 2100};
            dc->FillRect(&bar, dc->GetStockObject(BLACK_BRUSH));
            EXPECT_TRUE(pdf.EndPage());
        }
        EXPECT_TRUE(pdf.EndDoc());
    }
    const std::string info = commandOutput("pdfinfo -f 1 -l " + std::to_string(kPages) + " '" + path + "'");
    for (int n = 1; n <= kPages; ++n) {
        // Qt sizes PDF pages in whole points.
        const std::string size = n % 2 == 0 ? "842 x 595" : "595 x 842";
        EXPECT_NE(info.find("Page    " + std::to_string(n) + " size:  " + size), std::string::npos) << n << info;
        const std::string text =
            commandOutput("pdftotext -q -f " + std::to_string(n) + " -l " + std::to_string(n) + " '" + path + "' -");
        EXPECT_NE(text.find("頁" + std::to_string(n)), std::string::npos) << n << text;
    }

    // A document started again after its end makes the file anew.
    {
        qvr::gdi::PdfDocument pdf(path, 300);
        for (int pages : {6, 1}) {
            for (int n = 0; n < pages; ++n) {
                ASSERT_NE(pdf.StartPage(21000, 29700), nullptr) << pages;
                EXPECT_TRUE(pdf.EndPage());
            }
            EXPECT_TRUE(pdf.EndDoc()) << pages;
        }
    }
    EXPECT_NE(commandOutput("pdfinfo '" + path + "'").find("Pages:           1\n"), std::string::npos);
    std::remove(path.c_str());

    // A file that cannot be made fails the first page and the document.
    qvr::gdi::PdfDocument nowhere(std::string(::testing::TempDir()) + "no-such-folder/x.pdf", 300);
    EXPECT_EQ(nowhere.StartPage(21000, 29700), nullptr);
    EXPECT_FALSE(nowhere.EndDoc());
}

TEST(GdiPdf, MasksBecomeTransparency)
{
    // Drawn at 72 dpi onto a red page of 100 x 60 points and rendered back
    // with poppler's pdftoppm.
    const std::string base = std::string(::testing::TempDir()) + "gdi_pdf_mask";
    {
        qvr::gdi::PdfDocument pdf(base + ".pdf", 72);
        CDC* dc = pdf.StartPage(3528, 2117);
        ASSERT_NE(dc, nullptr);
        ASSERT_EQ(dc->GetDeviceCaps(HORZRES), 100);
        const RECT page{0, 0, 100, 60};
        const HBRUSH red = dc->CreateSolidBrush(0x0000FF);
        dc->FillRect(&page, red);
        dc->DeleteObject(red);
        const Dib mask = dib24({{0x000000, 0xFFFFFF, 0x000000}, {0xFFFFFF, 0x000000, 0xFFFFFF}});
        const Dib image = dib24({{0x00FF00, 0xFFFFFF, 0x00FF00}, {0xFFFFFF, 0x000000, 0xFFFFFF}});
        EXPECT_EQ(dc->StretchDIBits(10, 10, 60, 40, 0, 0, 3, 2, &mask.header, nullptr, 0, mask.bits.data(),
                                    mask.bits.size(), MERGEPAINT),
                  2);
        EXPECT_EQ(dc->StretchDIBits(10, 10, 60, 40, 0, 0, 3, 2, &image.header, nullptr, 0, image.bits.data(),
                                    image.bits.size(), SRCAND),
                  2);
        EXPECT_TRUE(pdf.EndDoc());
    }
    const std::string command = "pdftoppm -r 72 -png -singlefile '" + base + ".pdf' '" + base + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    QImage page;
    ASSERT_TRUE(page.load(QString::fromStdString(base + ".png")));
    ASSERT_EQ(page.width(), 100);
    struct Probe {
        int x, y;
        QRgb colour;
    };
    // Block centres: opaque pixels show the image, transparent ones the red.
    const Probe probes[] = {{20, 20, 0xFF00FF00}, {40, 20, kRed},   {60, 20, 0xFF00FF00},
                            {20, 40, kRed},       {40, 40, kBlack}, {60, 40, kRed},
                            {90, 55, kRed}};
    for (const Probe& p : probes)
        EXPECT_EQ(page.pixel(p.x, p.y) | 0xFF000000u, p.colour) << p.x << "," << p.y;
    std::remove((base + ".pdf").c_str());
    std::remove((base + ".png").c_str());
}

// A scene of text drawn alike onto an image and onto a PDF page: runs of two
// faces and weights, a fill over earlier text with text drawn over it, an
// underline, turned text and vertical writing.
void drawTextScene(CDC* dc)
{
    dc->SetBkMode(TRANSPARENT);
    auto write = [&](const LOGFONTW& lf, COLORREF colour, int x, int y, const char16_t* text) {
        const HFONT f = dc->CreateFontIndirect(&lf);
        const HGDIOBJ old = dc->SelectObject(f);
        dc->SetTextColor(colour);
        EXPECT_TRUE(dc->TextOutW(x, y, text));
        dc->SelectObject(old);
        dc->DeleteObject(f);
    };
    write(font(40, u"ＭＳ ゴシック"), 0x000000, 20, 20, u"帳票 Report");
    // Hides the start of the first line; the red text lies over it.
    const RECT cover{10, 15, 90, 65};
    dc->FillRect(&cover, dc->GetStockObject(WHITE_BRUSH));
    write(font(30, u"ＭＳ ゴシック"), 0x0000FF, 30, 30, u"No.42");
    LOGFONTW bold = font(40, u"ＭＳ ゴシック");
    bold.lfWeight = FW_BOLD;
    write(bold, 0x000000, 20, 80, u"合計");
    LOGFONTW underlined = font(40, u"ＭＳ ゴシック");
    underlined.lfUnderline = 1;
    write(underlined, 0xFF0000, 20, 140, u"下線");
    write(font(40, u"ＭＳ 明朝"), 0x000000, 120, 80, u"明朝");
    write(font(40, u"ＭＳ 明朝"), 0xFF0000, 220, 80, u"青");
    write(font(40, u"ＭＳ ゴシック", 900), 0xFF0000, 300, 230, u"回転");
    write(font(40, u"ＭＳ ゴシック"), 0x000000, 200, 140, u"終");
    write(font(40, u"@ＭＳ ゴシック", 2700), 0x000000, 390, 20, u"縦書き");
    write(font(40, u"ＭＳ ゴシック"), 0x000000, 250, 140, u"了");
}

// Which of black, red and blue a pixel mostly is, or none.
int colourClass(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    if (r < 110 && g < 110 && b < 110)
        return 0;
    if (r > 150 && g < 110 && b < 110)
        return 1;
    if (b > 150 && r < 110 && g < 110)
        return 2;
    return -1;
}

// The bounding box of the pixels of a class within an area, and how many
// there are.
QRect classInk(const QImage& img, const QRect& area, int cls, int* count = nullptr)
{
    QRect box;
    int n = 0;
    const QRect a = area.intersected(img.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (colourClass(img.pixel(x, y)) == cls) {
                box = box.united(QRect(x, y, 1, 1));
                ++n;
            }
    if (count != nullptr)
        *count = n;
    return box;
}

// A scene drawn onto a PDF page of 100 x 60 points at 300 dpi and onto an
// image of the same size in pixels, the page rendered back with poppler's
// pdftoppm; page stays null when any step fails. The files go with it.
struct PdfScene {
    std::string base;
    QImage expected, page;

    PdfScene(const char* name, const std::function<void(CDC*)>& draw)
        : base(std::string(::testing::TempDir()) + name)
    {
        int width = 0, height = 0;
        {
            qvr::gdi::PdfDocument pdf(pdfPath(), 300);
            CDC* dc = pdf.StartPage(3528, 2117);
            if (dc == nullptr)
                return;
            width = dc->GetDeviceCaps(HORZRES);
            height = dc->GetDeviceCaps(VERTRES);
            draw(dc);
            if (!pdf.EndDoc())
                return;
        }
        expected = blank(width, height);
        expected.setDotsPerMeterX(11811);
        expected.setDotsPerMeterY(11811);
        draw(CreateImageDevice(&expected).get());
        const std::string render = "pdftoppm -r 300 -png -singlefile '" + pdfPath() + "' '" + base + "'";
        if (std::system(render.c_str()) == 0)
            page.load(QString::fromStdString(base + ".png"));
    }
    ~PdfScene()
    {
        std::remove(pdfPath().c_str());
        std::remove((base + ".png").c_str());
    }
    std::string pdfPath() const { return base + ".pdf"; }
};

TEST(GdiPdf, TextGoesInAsTextOfEmbeddedFontsInItsPlaceAndOrder)
{
    // Read back with poppler: its text, its fonts, and its pixels against
    // the same scene drawn onto an image.
    const PdfScene scene("gdi_pdf_text", drawTextScene);
    ASSERT_FALSE(scene.page.isNull());
    const QImage& expected = scene.expected;
    const QImage& page = scene.page;

    // In the order drawn (the bold run twice: it is drawn twice, a pixel
    // apart).
    const std::string text = commandOutput("pdftotext -q -raw '" + scene.pdfPath() + "' -");
    std::size_t at = 0;
    for (const char* word : {"帳票", "Report", "No.42", "合計", "合計", "下線", "明朝", "青", "回転", "終", "縦", "書", "き", "了"}) {
        at = text.find(word, at);
        ASSERT_NE(at, std::string::npos) << word << " in order in: " << text;
        ++at;
    }
    std::string fonts;
    const std::vector<qvr::testsupport::PdfFontRow> rows = qvr::testsupport::pdfFonts(scene.pdfPath(), &fonts);
    EXPECT_NE(fonts.find("IPAGothic"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("IPAMincho"), std::string::npos) << fonts;
    // Every font is embedded.
    for (const auto& f : rows)
        EXPECT_TRUE(f.embedded) << f.row;
    EXPECT_EQ(rows.size(), 2u) << fonts;

    struct Area {
        const char* what;
        QRect area;
        int cls;
    };
    const Area areas[] = {
        {"first line, its start covered", QRect(0, 0, 290, 70), 0},
        {"red text over the cover", QRect(0, 0, 290, 70), 1},
        {"bold and mincho", QRect(0, 75, 290, 55), 0},
        {"last", QRect(195, 135, 95, 60), 0},
        {"blue in the same face", QRect(0, 75, 290, 55), 2},
        {"underlined in blue", QRect(0, 135, 290, 60), 2},
        {"turned, in blue", QRect(290, 100, 60, 150), 2},
        {"vertical", QRect(350, 0, 67, 250), 0},
    };
    for (const Area& a : areas) {
        int wantCount = 0, gotCount = 0;
        const QRect want = classInk(expected, a.area, a.cls, &wantCount);
        const QRect got = classInk(page, a.area, a.cls, &gotCount);
        ASSERT_FALSE(want.isEmpty()) << a.what;
        ASSERT_FALSE(got.isEmpty()) << a.what;
        EXPECT_LE(std::abs(got.left() - want.left()), 2) << a.what;
        EXPECT_LE(std::abs(got.right() - want.right()), 2) << a.what;
        EXPECT_LE(std::abs(got.top() - want.top()), 2) << a.what;
        EXPECT_LE(std::abs(got.bottom() - want.bottom()), 2) << a.what;
        // Poppler's pixels come within a few of Qt's.
        EXPECT_LE(std::abs(gotCount - wantCount), wantCount / 20) << a.what << ": " << gotCount << " for " << wantCount;
    }
    // Nothing black under the cover: it was drawn after the first line.
    EXPECT_TRUE(classInk(page, QRect(12, 17, 76, 46), 0).isEmpty());
}

// Text held back on a PDF page is drawn under the clip it was asked for:
// one clipped by a saved state, one drawn before a clip is set, each
// followed by text of the same font and colour that is not clipped.
TEST(GdiPdf, HeldTextKeepsTheClipItWasDrawnUnder)
{
    const auto scene = [](CDC* dc) {
        dc->SetBkMode(TRANSPARENT);
        const LOGFONTW lf = font(40, u"ＭＳ ゴシック");
        const HFONT f = dc->CreateFontIndirect(&lf);
        const HGDIOBJ old = dc->SelectObject(f);
        const int saved = dc->SaveDC();
        dc->IntersectClipRect(0, 0, 60, 60);
        dc->TextOutW(10, 10, u"■■■■■");
        dc->RestoreDC(saved);
        dc->TextOutW(10, 70, u"■■■■■");
        dc->TextOutW(10, 130, u"■■■■■");
        dc->IntersectClipRect(0, 190, 400, 400);
        dc->TextOutW(10, 200, u"■■■■■");
        dc->SelectObject(old);
        dc->DeleteObject(f);
    };
    const PdfScene drawn("gdi_pdf_clip", scene);
    ASSERT_FALSE(drawn.page.isNull());
    const QImage& expected = drawn.expected;
    const QImage& page = drawn.page;
    const int width = page.width();
    for (const int top : {0, 65, 125, 190}) {
        const QRect band(0, top, width, 60);
        const QRect want = classInk(expected, band, 0), got = classInk(page, band, 0);
        ASSERT_FALSE(got.isEmpty()) << top;
        EXPECT_LE(std::abs(got.left() - want.left()), 2) << top;
        EXPECT_LE(std::abs(got.right() - want.right()), 2) << top;
    }
    EXPECT_LT(classInk(page, QRect(0, 0, width, 60), 0).right(), 62);
}

}  // namespace
