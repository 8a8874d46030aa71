// The metafile player against pictures written and rendered by another
// program (fixtures/metafile, remade by make_metafiles.sh), and against
// damaged pictures.
//
// Measure: the player's rendering and the reference PNG, both 200 x 150
// on white, are compared pixel by pixel; a pixel differs when one of its
// channels differs by more than 96. The share of differing pixels must stay
// below the bound of each picture (edges of text and curves are
// antialiased in the references and not in the player's output).
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/null_device.h"
#include "platform/gdi/qpainter_device.h"
#include "platform/gdi/recording_device.h"
#include "render/metafile/metafile.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kFolder = std::string(QVR_TEST_FIXTURES) + "/metafile/";

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

QImage play(const Bytes& bytes, int width, int height, int* result = nullptr)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    CRQcMETA meta;
    EXPECT_TRUE(meta.Load(bytes.data(), bytes.size()));
    {
        auto dc = qvr::gdi::CreateImageDevice(&img);
        const int r = meta.Play(dc.get(), RECT{0, 0, width, height});
        if (result != nullptr)
            *result = r;
    }
    return img;
}

double differingShare(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 1.0;
    long differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            if (std::abs(qRed(p) - qRed(q)) > 96 || std::abs(qGreen(p) - qGreen(q)) > 96 ||
                std::abs(qBlue(p) - qBlue(q)) > 96)
                ++differing;
        }
    }
    return double(differing) / double(x.width() * x.height());
}

TEST(MetafileTest, PicturesOfAnotherWriterMatchItsRendering)
{
    struct Case {
        const char* name;
        double bound;
    };
    // Text is drawn with other glyph rasters and positions than the
    // reference's, the reference smooths the stretched bitmap, and a dash
    // pattern of the picture's own is drawn in the nearest standard one:
    // those bounds are wider.
    const Case cases[] = {
        {"shapes.emf", 0.06}, {"shapes.wmf", 0.06}, {"clip.emf", 0.03},  {"image.emf", 0.06},
        {"image.wmf", 0.06},  {"text.emf", 0.06},   {"text.wmf", 0.08},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = readFile(kFolder + c.name);
        ASSERT_FALSE(bytes.empty());
        QImage reference(QString::fromStdString(kFolder + c.name + ".png"));
        ASSERT_FALSE(reference.isNull());
        int result = -1;
        const QImage mine = play(bytes, reference.width(), reference.height(), &result);
        EXPECT_EQ(result, 0);
        const double share = differingShare(mine, reference);
        EXPECT_LT(share, c.bound) << "differing share " << share;
    }
}

// An enhanced metafile of 100 x 100 mm on a reference device of 1000 x
// 1000 pixels: the header and the records (type, then 32-bit fields).
struct Record {
    std::uint32_t type;
    std::vector<std::uint32_t> fields;
};
Bytes enhanced(const std::vector<Record>& records, std::uint32_t handles = 8)
{
    std::vector<std::uint32_t> w = {1, 88, 0, 0, 1000, 1000, 0, 0, 10000, 10000, 0x464D4520, 0x10000, 0, 0,
                                    handles, 0, 0, 0, 1000, 1000, 100, 100};
    for (const Record& r : records) {
        w.push_back(r.type);
        w.push_back(static_cast<std::uint32_t>(8 + 4 * r.fields.size()));
        w.insert(w.end(), r.fields.begin(), r.fields.end());
    }
    w.push_back(14);
    w.push_back(20);
    w.insert(w.end(), {0, 0, 20});
    Bytes b(w.size() * 4);
    std::memcpy(b.data(), w.data(), b.size());
    return b;
}

std::uint32_t f32(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The UTF-16 text as 32-bit fields, padded.
std::vector<std::uint32_t> packText(std::u16string_view text)
{
    std::vector<std::uint32_t> out((text.size() + 1) / 2, 0);
    std::memcpy(out.data(), text.data(), text.size() * 2);
    return out;
}

// ExtTextOutW at (x, y) with no rectangle and no advances.
Record textRecord(int x, int y, std::u16string_view text)
{
    Record r{84, {0, 0, 0, 0, 1, 0, 0, std::uint32_t(x), std::uint32_t(y), std::uint32_t(text.size()), 76, 0, 0, 0,
                  0, 0, 0}};
    const std::vector<std::uint32_t> t = packText(text);
    r.fields.insert(r.fields.end(), t.begin(), t.end());
    return r;
}

// A font record (ExtCreateFontIndirectW) for slot 1.
Record fontRecord(int height, int escapement, std::u16string_view face, std::uint8_t charset)
{
    std::vector<std::uint32_t> lf(92 / 4, 0);
    lf[0] = std::uint32_t(height);
    lf[2] = std::uint32_t(escapement);
    lf[4] = 400;
    lf[5] = std::uint32_t(charset) << 24;
    std::memcpy(reinterpret_cast<char*>(lf.data()) + 28, face.data(), face.size() * 2);
    Record r{82, {1}};
    r.fields.insert(r.fields.end(), lf.begin(), lf.end());
    return r;
}

std::unique_ptr<qvr::gdi::RecordingDevice> record(const Bytes& bytes, RECT dest, int* result)
{
    auto rec = std::make_unique<qvr::gdi::RecordingDevice>();
    CRQcMETA meta;
    EXPECT_TRUE(meta.Load(bytes.data(), bytes.size()));
    *result = meta.Play(rec.get(), dest);
    return rec;
}

std::vector<std::int64_t> argsOf(const qvr::gdi::RecordingDevice& rec, const std::string& name, int nth = 0)
{
    for (const auto& c : rec.calls()) {
        if (c.name == name && nth-- == 0)
            return c.args;
    }
    return {};
}

TEST(MetafileTest, RecordsReachTheDeviceMappedOntoTheDestination)
{
    // 1000 reference pixels are 100 mm, the frame; the destination is 200
    // pixels wide: one logical unit of MM_TEXT is 0.2 pixels.
    const float two = 2.0f;
    const Bytes bytes = enhanced({
        {43, {100, 100, 500, 500}},                                    // Rectangle
        {33, {}},                                                      // SaveDC
        {35, {f32(two), 0, 0, f32(two), f32(50.0f), 0}},               // SetWorldTransform
        {43, {100, 100, 500, 500}},
        {34, {0xFFFFFFFFu}},                                           // RestoreDC(-1)
        {17, {8}},                                                     // MM_ANISOTROPIC
        {9, {10, 10}},                                                 // SetWindowExt
        {11, {1000, 1000}},                                            // SetViewportExt
        {42, {1, 1, 5, 5}},                                            // Ellipse
        {17, {2}},                                                     // MM_LOMETRIC: 0.1 mm, y up
        {43, {0, 0, 100, static_cast<std::uint32_t>(-100)}},
        fontRecord(-100, 2700, u"@IPAGothic", 128),
        {37, {1}},                                                     // SelectObject
        {17, {1}},
        textRecord(500, 500, u"日本"),
        {39, {2, 2, 0x0000FF, 3}},                                     // a hatched brush
        {37, {2}},
        {43, {0, 0, 10, 10}},
        // A pattern brush of a 1-bit 8 x 8 DIB: a black-and-white stripe
        // pattern, rows bottom-up.
        {94, {3, 0, 32, 48, 80, 32, 40, 8, 8, 0x10001, 0, 32, 0, 0, 2, 0, 0xFFFFFF, 0xFF000000u,
              0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F}},
        {37, {3}},
        {43, {0, 0, 10, 10}},
        // A geometric dashed pen 50 units wide, and a plain one.
        {95, {4, 0, 0, 0, 0, 0x10001, 50, 0, 0xFF, 0, 0}},
        {37, {4}},
        {54, {100, 100}},
        {38, {5, 1, 50, 0, 0xFF}},
        {37, {5}},
        {54, {0, 0}},
    });
    int result = -1;
    const auto recording = record(bytes, RECT{0, 0, 200, 200}, &result);
    const auto& rec = *recording;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(argsOf(rec, "Rectangle", 0), (std::vector<std::int64_t>{20, 20, 100, 100}));
    EXPECT_EQ(argsOf(rec, "Rectangle", 1), (std::vector<std::int64_t>{50, 40, 210, 200}));
    EXPECT_EQ(argsOf(rec, "Ellipse"), (std::vector<std::int64_t>{20, 20, 100, 100}));
    EXPECT_EQ(argsOf(rec, "Rectangle", 2), (std::vector<std::int64_t>{0, 0, 20, 20}));
    // The font at the destination's scale, the vertical face kept.
    bool font = false;
    for (const auto& c : rec.calls()) {
        if (c.name == "CreateFontIndirect" && c.text == u"@IPAGothic") {
            font = true;
            EXPECT_EQ(c.args[0], -20);
            EXPECT_EQ(c.args[2], 2700);
            EXPECT_EQ(c.args[8], 128);
        }
    }
    EXPECT_TRUE(font);
    bool text = false;
    for (const auto& c : rec.calls())
        text = text || (c.name == "TextOutW" && c.text == u"日本" && c.args[0] == 100 && c.args[1] == 100);
    EXPECT_TRUE(text) << rec.text();
    // The brushes: hatched as it was made, the DIB's rows top-down.
    bool hatched = false;
    for (const auto& c : rec.calls())
        hatched = hatched || (c.name == "CreateBrushIndirect" && c.args == std::vector<std::int64_t>{2, 0xFF, 3});
    EXPECT_TRUE(hatched);
    EXPECT_EQ(argsOf(rec, "CreatePatternBrush"), (std::vector<std::int64_t>{0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0}));
    // Geometric dashes stay dashes when wide.
    std::vector<std::vector<std::int64_t>> pens;
    for (const auto& c : rec.calls())
        if (c.name == "CreatePenIndirect" && c.args[2] == 0xFF)
            pens.push_back(c.args);
    EXPECT_EQ(pens, (std::vector<std::vector<std::int64_t>>{{PS_DASH | PS_GEOMETRIC, 10, 0xFF}, {PS_DASH, 10, 0xFF}}));
    // The device's state is as before.
    EXPECT_EQ(rec.count("SaveDC"), rec.count("RestoreDC"));
}

TEST(MetafileTest, TextBoxesAdvancesAlignmentAndWorldChanges)
{
    // Right-aligned text with advances in an opaque, clipped box; then the
    // same point moved by a world transform multiplied in from the left.
    Record text = textRecord(500, 500, u"AB");
    text.fields[11] = 6;                             // ETO_OPAQUE | ETO_CLIPPED
    text.fields[12] = 0;                             // the box 0, 0, 500, 500
    text.fields[13] = 0;
    text.fields[14] = 500;
    text.fields[15] = 500;
    text.fields[16] = 80;                            // the advances after the text
    text.fields.insert(text.fields.end(), {100, 100});
    const float one = 1.0f, shift = 100.0f;
    const Bytes bytes = enhanced({
        {22, {TA_RIGHT}},
        text,
        {36, {f32(one), 0, 0, f32(one), f32(shift), 0, 2}},  // ModifyWorldTransform, left multiply
        {22, {TA_LEFT}},
        textRecord(500, 500, u"C"),
    });
    int result = -1;
    const auto recording = record(bytes, RECT{0, 0, 200, 200}, &result);
    const auto& rec = *recording;
    EXPECT_EQ(result, 0);
    std::vector<std::vector<std::int64_t>> drawn;
    for (const auto& c : rec.calls())
        if (c.name == "TextOutW")
            drawn.push_back({c.text[0], c.args[0], c.args[1]});
    // 0.2 pixels a unit: the run of 40 pixels ends at 100.
    EXPECT_EQ(drawn, (std::vector<std::vector<std::int64_t>>{{u'A', 60, 100}, {u'B', 80, 100}, {u'C', 120, 100}}));
    std::vector<std::int64_t> box = argsOf(rec, "FillRect");
    ASSERT_EQ(box.size(), 5u);
    box.pop_back();  // the brush
    EXPECT_EQ(box, (std::vector<std::int64_t>{0, 0, 100, 100}));
    EXPECT_EQ(argsOf(rec, "IntersectClipRect", 1), (std::vector<std::int64_t>{0, 0, 100, 100}));
}

TEST(MetafileTest, BlitsOfSourceBitmapsAreStretchedDibs)
{
    // A 2 x 2 DIB of 24 bits: the header and the two padded rows.
    const std::vector<std::uint32_t> dib = {40, 2, 2, 0x180001, 0, 16, 0, 0, 0, 0, 0x0000FF00, 0x00FF0000,
                                            0xFF000000, 0x00FFFFFF};
    auto with = [&](std::vector<std::uint32_t> fields) {
        fields.insert(fields.end(), dib.begin(), dib.end());
        return fields;
    };
    const std::uint32_t one = f32(1.0f);
    const Bytes bytes = enhanced({
        // BitBlt of the whole DIB to (100, 200), the source from its top.
        {76, with({0, 0, 0, 0, 100, 200, 2, 2, SRCCOPY, 0, 0, one, 0, 0, one, 0, 0, 0, 0, 100, 40, 140, 16})},
        // StretchBlt of its top row stretched to 10 x 4 with SRCAND.
        {77, with({0, 0, 0, 0, 400, 400, 10, 4, SRCAND, 0, 0, one, 0, 0, one, 0, 0, 0, 0, 108, 40, 148, 16, 2, 1})},
        // SetDIBitsToDevice of its bottom row, the bits holding both rows.
        {80, with({0, 0, 0, 0, 300, 300, 0, 0, 2, 1, 76, 40, 116, 16, 0, 0, 2})},
        // A blit without a source paints with the brush.
        {76, {0, 0, 0, 0, 10, 10, 5, 5, PATCOPY, 0, 0, one, 0, 0, one, 0, 0, 0, 0, 0, 0, 0, 0}},
    });
    int result = -1;
    const auto recording = record(bytes, RECT{0, 0, 1000, 1000}, &result);
    const auto& rec = *recording;
    EXPECT_EQ(result, 0);
    std::vector<std::vector<std::int64_t>> blits;
    for (const auto& c : rec.calls()) {
        if (c.name == "StretchDIBits")
            blits.emplace_back(c.args.end() - 9, c.args.end());
    }
    // Destination, source (bottom-up origin) and the raster operation.
    const std::vector<std::vector<std::int64_t>> expected = {
        {100, 200, 2, 2, 0, 0, 2, 2, SRCCOPY},
        {400, 400, 10, 4, 0, 1, 2, 1, SRCAND},
        {300, 300, 2, 1, 0, 0, 2, 1, SRCCOPY},
    };
    EXPECT_EQ(blits, expected) << rec.text();
    EXPECT_EQ(argsOf(rec, "PatBlt"), (std::vector<std::int64_t>{10, 10, 5, 5, PATCOPY}));

    // The same two blits in a Windows metafile (window 1000 x 1000), and
    // both kinds without a bitmap.
    Bytes b;
    auto w16 = [&](std::uint32_t v) { b.push_back(static_cast<unsigned char>(v)); b.push_back(static_cast<unsigned char>(v >> 8)); };
    auto w32 = [&](std::uint32_t v) { w16(v & 0xFFFF); w16(v >> 16); };
    auto words = [&](std::uint32_t size, std::uint16_t function, std::vector<std::uint32_t> params) {
        w32(size);
        w16(function);
        for (std::uint32_t v : params)
            w16(v);
    };
    auto withDib = [&] { for (std::uint32_t v : dib) w32(v); };
    w16(1); w16(9); w16(0x300); w32(0); w16(0); w32(0); w16(0);
    words(5, 0x020C, {1000, 1000});
    words(3 + 8 + 28, 0x0940, {SRCCOPY & 0xFFFF, SRCCOPY >> 16, 0, 0, 2, 2, 200, 100});
    withDib();
    words(3 + 10 + 28, 0x0B41, {SRCAND & 0xFFFF, SRCAND >> 16, 1, 2, 0, 0, 4, 10, 400, 400});
    withDib();
    words(3 + 9, 0x0940, {PATCOPY & 0xFFFF, PATCOPY >> 16, 0, 0, 0, 5, 5, 10, 10});
    words(3 + 11, 0x0B41, {PATCOPY & 0xFFFF, PATCOPY >> 16, 0, 0, 0, 0, 0, 6, 6, 20, 20});
    words(3, 0, {});
    const auto wmf = record(b, RECT{0, 0, 1000, 1000}, &result);
    EXPECT_EQ(result, 0);
    blits.clear();
    for (const auto& c : wmf->calls()) {
        if (c.name == "StretchDIBits")
            blits.emplace_back(c.args.end() - 9, c.args.end());
    }
    EXPECT_EQ(blits, (std::vector<std::vector<std::int64_t>>{expected[0], expected[1]})) << wmf->text();
    EXPECT_EQ(argsOf(*wmf, "PatBlt", 0), (std::vector<std::int64_t>{10, 10, 5, 5, PATCOPY}));
    EXPECT_EQ(argsOf(*wmf, "PatBlt", 1), (std::vector<std::int64_t>{20, 20, 6, 6, PATCOPY}));
}

TEST(MetafileTest, ShiftJisTextOfAWindowsMetafile)
{
    // Window 100 x 100, a Shift-JIS font, ExtTextOut of "日本" with an
    // advance per byte.
    Bytes b;
    auto w16 = [&](std::uint16_t v) { b.push_back(static_cast<unsigned char>(v)); b.push_back(static_cast<unsigned char>(v >> 8)); };
    auto w32 = [&](std::uint32_t v) { w16(v & 0xFFFF); w16(v >> 16); };
    w16(1); w16(9); w16(0x300); w32(0); w16(1); w32(0); w16(0);
    w32(5); w16(0x020C); w16(100); w16(100);
    w32(3 + 9 + 16); w16(0x02FB);
    w16(static_cast<std::uint16_t>(-20)); w16(0); w16(0); w16(0); w16(400);
    b.insert(b.end(), {0, 0, 0, 128, 0, 0, 0, 0});
    const char face[32] = "IPAGothic";
    b.insert(b.end(), face, face + 32);
    w32(4); w16(0x012D); w16(0);
    w32(3 + 4 + 2 + 4); w16(0x0A32); w16(50); w16(10); w16(4); w16(0);
    b.insert(b.end(), {0x93, 0xFA, 0x96, 0x7B});
    w16(10); w16(10); w16(10); w16(10);
    w32(3); w16(0);
    int result = -1;
    const auto recording = record(b, RECT{0, 0, 100, 100}, &result);
    const auto& rec = *recording;
    EXPECT_EQ(result, 0);
    std::u16string drawn;
    std::vector<std::int64_t> xs;
    for (const auto& c : rec.calls()) {
        if (c.name == "TextOutW") {
            drawn += c.text;
            xs.push_back(c.args[0]);
        }
    }
    EXPECT_EQ(drawn, u"日本");
    EXPECT_EQ(xs, (std::vector<std::int64_t>{10, 30}));

    // The same in an enhanced metafile's ExtTextOutA.
    Record ansi{83, {0, 0, 0, 0, 1, 0, 0, 10, 50, 4, 76, 0, 0, 0, 0, 0, 80, 0x7B96FA93, 10, 10, 10, 10}};
    const auto emf = record(enhanced({fontRecord(-20, 0, u"IPAGothic", 128), {37, {1}}, ansi}),
                            RECT{0, 0, 1000, 1000}, &result);
    EXPECT_EQ(result, 0);
    drawn.clear();
    xs.clear();
    for (const auto& c : emf->calls()) {
        if (c.name == "TextOutW") {
            drawn += c.text;
            xs.push_back(c.args[0]);
        }
    }
    EXPECT_EQ(drawn, u"日本");
    EXPECT_EQ(xs, (std::vector<std::int64_t>{10, 30}));
}

TEST(MetafileTest, DamagedPicturesAreReadAsFarAsTheyGo)
{
    const Bytes good = enhanced({{43, {0, 0, 500, 500}}});
    struct Case {
        const char* what;
        Bytes bytes;
        int rectangles;
    };
    std::vector<Case> cases;
    {
        Bytes b = good;
        b[88 + 4] = 0xF0;  // the rectangle's size beyond the end
        cases.push_back({"record beyond the end", b, 0});
    }
    {
        Bytes b = good;
        b.resize(88 + 12);  // cut inside the rectangle
        cases.push_back({"cut record", b, 0});
    }
    // An EMF+ comment (its records within) is passed over; the record
    // after it is drawn.
    cases.push_back({"EMF+ comment", enhanced({{70, {16, 0x2B464D45, 0x4001, 12, 12, 0}}, {43, {0, 0, 5, 5}}}), 1});
    cases.push_back({"poly count beyond the record", enhanced({{3, {0, 0, 0, 0, 0x40000000, 1, 2}}, {43, {0, 0, 5, 5}}}), 1});
    cases.push_back({"object slots out of the table",
                     enhanced({{39, {0x7FFFFFF0, 0, 0xFF, 0}}, {37, {0x7FFFFFF0}}, {40, {0xFFFFFFFF}}, {43, {0, 0, 5, 5}}}), 1});
    cases.push_back({"text offset beyond the record",
                     enhanced({{84, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1000, 0x7FFFFFFF, 0, 0, 0, 0, 0, 0}}, {43, {0, 0, 5, 5}}}), 1});
    cases.push_back({"restore of a level below all saved ones",
                     enhanced({{34, {0x80000000u}}, {43, {0, 0, 5, 5}}}), 1});
    cases.push_back({"bitmap offsets beyond the record",
                     enhanced({{81, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0xFFFFFFF0, 40, 0, 4, 0, 0xCC0020, 1, 1}},
                               {43, {0, 0, 5, 5}}}), 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvr::gdi::RecordingDevice rec;
        CRQcMETA meta;
        ASSERT_TRUE(meta.Load(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(meta.Play(&rec, RECT{0, 0, 100, 100}), 0);
        EXPECT_EQ(rec.count("Rectangle"), c.rectangles);
        EXPECT_EQ(rec.count("SaveDC"), rec.count("RestoreDC"));
    }
    // Headers that are none.
    CRQcMETA meta;
    EXPECT_FALSE(meta.Load(good.data(), 60));
    Bytes empty = good;
    empty[32] = 0;  // frame right = left
    empty[33] = 0;
    EXPECT_FALSE(meta.Load(empty.data(), empty.size()));
    EXPECT_FALSE(meta.Load(nullptr, 0));
    EXPECT_EQ(meta.Play(nullptr, RECT{0, 0, 1, 1}), 1);
}

TEST(MetafileTest, WindowsMetafileObjectsTakeTheLowestFreeSlot)
{
    // A table of 70 slots: 66 palettes fill 0 .. 65; a pen made after
    // slot 64 is deleted takes it, the rest fill up, and a pen made when
    // none is free is not made. Then slot 3 is freed and taken again.
    Bytes b;
    auto w16 = [&](std::uint16_t v) { b.push_back(static_cast<unsigned char>(v)); b.push_back(static_cast<unsigned char>(v >> 8)); };
    auto w32 = [&](std::uint32_t v) { w16(v & 0xFFFF); w16(v >> 16); };
    auto palette = [&] { w32(3); w16(0x00F7); };
    auto pen = [&](std::uint32_t colour) { w32(8); w16(0x02FA); w16(PS_SOLID); w16(0); w16(0); w32(colour); };
    auto slotCall = [&](std::uint16_t function, std::uint16_t slot) { w32(4); w16(function); w16(slot); };
    w16(1); w16(9); w16(0x300); w32(0); w16(70); w32(0); w16(0);
    w32(5); w16(0x020C); w16(100); w16(100);
    for (int i = 0; i < 66; ++i)
        palette();
    slotCall(0x01F0, 64);
    pen(0xFF0000);
    for (int i = 0; i < 4; ++i)
        palette();
    pen(0x00FF00);
    slotCall(0x012D, 64);
    w32(5); w16(0x0213); w16(10); w16(10);  // LineTo
    slotCall(0x01F0, 3);
    pen(0x0000FF);
    slotCall(0x012D, 3);
    w32(5); w16(0x0213); w16(20); w16(20);
    w32(3); w16(0);
    int result = -1;
    const auto rec = record(b, RECT{0, 0, 100, 100}, &result);
    EXPECT_EQ(result, 0);
    std::vector<std::int64_t> colours;
    for (const auto& c : rec->calls())
        if (c.name == "CreatePenIndirect" && c.args.size() == 3)
            colours.push_back(c.args[2]);
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(std::vector<std::int64_t>(colours.end() - 2, colours.end()), (std::vector<std::int64_t>{0xFF0000, 0x0000FF}))
        << rec->text();
    EXPECT_EQ(std::count(colours.begin(), colours.end(), 0x00FF00), 0);
    EXPECT_EQ(rec->count("LineTo"), 2);
}

TEST(MetafileTest, NestingAndOverflowAreBounded)
{
    // Saved states beyond the bound are not saved.
    std::vector<Record> saves(CRQcMETA::kMaxSaveDepth + 50, Record{33, {}});
    int result = -1;
    auto rec = record(enhanced(saves), RECT{0, 0, 100, 100}, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rec->count("SaveDC"), CRQcMETA::kMaxSaveDepth + 1);
    EXPECT_EQ(rec->count("RestoreDC"), 1);

    // A transform or a coordinate beyond the device's range: nothing is
    // drawn, not even what came before it.
    const float huge = 1e30f, big = 1e6f;
    const std::vector<std::vector<Record>> overflowing = {
        {{43, {0, 0, 5, 5}}, {35, {f32(huge), 0, 0, f32(huge), 0, 0}}, {43, {0, 0, 5, 5}}},
        {{43, {0, 0, 5, 5}}, {35, {f32(big), 0, 0, f32(big), 0, 0}}, {43, {0, 0, 0x7FFFFFFF, 5}}},
        {{17, {8}}, {9, {1, 1}}, {11, {0x7FFFFFFF, 0x7FFFFFFF}}, {43, {0, 0, 5000, 5000}}},
    };
    for (const auto& records : overflowing) {
        rec = record(enhanced(records), RECT{0, 0, 100, 100}, &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(rec->calls().size(), 0u) << rec->text();
    }
    // A Windows metafile whose window of one unit fills a large
    // destination: its far coordinates leave the range.
    const Bytes wmf = {1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       5, 0, 0, 0, 0x0C, 0x02, 1, 0, 1, 0,                                // SetWindowExt 1 x 1
                       7, 0, 0, 0, 0x1B, 0x04, 0x30, 0x75, 0x30, 0x75, 0, 0, 0, 0,     // Rectangle to 30000
                       3, 0, 0, 0, 0, 0};
    rec = record(wmf, RECT{0, 0, 1 << 25, 1 << 25}, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(rec->calls().size(), 0u);
    rec = record(wmf, RECT{0, 0, 1, 1}, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rec->count("Rectangle"), 1);
}

}  // namespace
