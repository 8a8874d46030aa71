// Large glyphs drawn from the glyph cache against the same text drawn by Qt
// filling the glyph paths: sizes, colours, bold, narrowed and vertical
// faces, quarter turns, an unpremultiplied image; quarter turns of a text
// being exactly its upright pixels turned; glyph origins between pixels;
// clipped text left to Qt. Small glyphs exactly as Qt draws them.
#include <QGlyphRun>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gdi/device.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/glyph_cache.h"
#include "platform/gdi/qpainter_device.h"

namespace {

using qvr::gdi::GlyphCache;
using qvr::gdi::SetGlyphCacheEnabled;

// A negative height is the em, a positive one the cell; a width of 0 keeps the natural widths.
// Escapement counts tenths of a degree counterclockwise, so 900 is a quarter turn.
LOGFONTW fontOf(const char16_t* face, int height, int weight = FW_NORMAL, int width = 0, int escapement = 0)
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = weight;
    lf.lfEscapement = escapement;
    // Orientation follows escapement, so the glyphs turn together with their line.
    lf.lfOrientation = escapement;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    // Stops one short of LF_FACESIZE; with the structure zeroed above, even a name cut short stays
    // terminated.
    for (int i = 0; face[i] != 0 && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return lf;
}

// One line of text to draw, with defaults that let a case name only what it changes. The text
// pointer is not owned; the cases point it at string literals.
struct Text {
    LOGFONTW font;
    COLORREF colour = RGB(0, 0, 0);
    int x = 0, y = 0;
    const char16_t* text = u"帳票 Page 12";
    bool clip = false;
};

// Draws the text through a fresh image device onto a filled image, with the glyph cache on or off.
// Calling it twice with only `cached` changed gives the pair of images that compare() judges.
QImage drawn(const Text& t, int w, int h, bool cached, QImage::Format format = QImage::Format_RGB32,
             QRgb fill = 0xFFFFFFFF)
{
    SetGlyphCacheEnabled(cached);
    QImage img(w, h, format);
    img.fill(fill);
    {
        // The device lives in its own block, so it is finished with the image before the image is
        // returned.
        std::unique_ptr<CDC> dc = qvr::gdi::CreateImageDevice(&img);
        HFONT font = dc->CreateFontIndirect(&t.font);
        dc->SelectObject(font);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(t.colour);
        // The clip keeps the left half of the image.
        if (t.clip)
            dc->IntersectClipRect(0, 0, w / 2, h);
        dc->TextOutW(t.x, t.y, t.text, static_cast<int>(std::char_traits<char16_t>::length(t.text)));
    }
    // The switch outlasts this call, so it is turned back on for whatever draws next, whichever
    // way this image was made.
    SetGlyphCacheEnabled(true);
    return img;
}

struct Difference {
    int most = 0;       // the largest channel difference
    int pixels = 0;     // pixels differing by more than the tolerance
    int inked = 0;      // pixels of a that differ from the background
};

// Walks the size of a, so b must be at least as large. A pixel's difference is its largest channel
// difference: (10, 20, 30) against (14, 20, 21) gives 9, which counts at a tolerance of 8 but not
// at 9.
Difference compare(const QImage& a, const QImage& b, QRgb background, int tolerance)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int m = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            d.most = std::max(d.most, m);
            d.pixels += m > tolerance ? 1 : 0;
            // Compares the whole value including alpha, so for an RGB32 image the background must
            // be given with alpha 0xFF.
            d.inked += p != background ? 1 : 0;
        }
    }
    return d;
}

// The pixels turned a quarter counterclockwise `quarters` times.
QImage turned(const QImage& src, int quarters)
{
    const int w = src.width(), h = src.height();
    // Odd turns swap the sides. With one quarter turn of a 3 x 2 image, the top right pixel (2, 0)
    // lands at (0, 3 - 1 - 2) = (0, 0), the top left. Any count other than 1 or 2 is handled as
    // three.
    QImage out = quarters == 2 ? QImage(w, h, src.format()) : QImage(h, w, src.format());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb p = src.pixel(x, y);
            if (quarters == 1)
                out.setPixel(y, w - 1 - x, p);
            else if (quarters == 2)
                out.setPixel(w - 1 - x, h - 1 - y, p);
            else
                out.setPixel(h - 1 - y, x, p);
        }
    }
    return out;
}

// Each case is drawn twice, with the cache and without it, and the second image is the reference.
TEST(GlyphCache, DrawsWhatQtDrawsFromThePaths)
{
    struct Case {
        const char* what;
        Text text;
        QImage::Format format = QImage::Format_RGB32;
        QRgb fill = 0xFFFFFFFF;
    };
    // Turned cases start where their line has room to run: 900 near the bottom going up, 1800 near
    // the right going left, 2700 near the top going down.
    const Case cases[] = {
        {"small, Qt's own glyph images", {fontOf(u"MS Gothic", -30), RGB(0, 0, 0), 10, 10}},
        {"70 px", {fontOf(u"MS Gothic", -70), RGB(0, 0, 0), 13, 7}},
        {"150 px in colour", {fontOf(u"MS Mincho", -150), RGB(200, 30, 90), 5, 20, u"合計 1,234"}},
        {"bold", {fontOf(u"MS Gothic", -90, FW_BOLD), RGB(0, 0, 160), 11, 3}},
        {"narrowed", {fontOf(u"MS PGothic", -100, FW_NORMAL, 30), RGB(0, 90, 0), 9, 9}},
        {"vertical, turned glyphs between pixels",
         {fontOf(u"@MS Gothic", -80), RGB(0, 0, 0), 20, 700, u"株式会社 No.42"}},
        {"a quarter turn", {fontOf(u"MS Gothic", -80, FW_NORMAL, 0, 900), RGB(0, 0, 0), 30, 700}},
        {"half a turn, bold", {fontOf(u"MS Gothic", -80, FW_BOLD, 0, 1800), RGB(90, 0, 0), 900, 150}},
        {"three quarters, narrowed", {fontOf(u"MS Gothic", -110, FW_NORMAL, 40, 2700), RGB(0, 0, 0), 150, 10}},
        {"off the image's edges", {fontOf(u"MS Gothic", -120), RGB(0, 0, 0), -40, -50}},
        {"unpremultiplied, translucent background",
         {fontOf(u"MS Gothic", -75), RGB(250, 250, 0), 12, 12},
         QImage::Format_ARGB32,
         0x80102030},
        {"italic stays with Qt", {fontOf(u"MS Gothic", -80), RGB(0, 0, 0), 10, 10}},
        {"clipped stays with Qt", {fontOf(u"MS Gothic", -80), RGB(0, 0, 0), 10, 10, u"帳票 Page 12", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Text t = c.text;
        // The label itself switches italic on, as fontOf has no parameter for it; rewording the
        // label would change what the case tests.
        if (std::string(c.what).find("italic") != std::string::npos)
            t.font.lfItalic = 1;
        const QImage with = drawn(t, 1000, 800, true, c.format, c.fill);
        const QImage without = drawn(t, 1000, 800, false, c.format, c.fill);
        // The bottom right pixel stands for the background, so no case may let its text reach that
        // corner.
        const Difference d = compare(with, without, with.pixel(999, 799), 8);
        // Two blank images would agree perfectly; this makes sure there was text to compare.
        EXPECT_GT(d.inked, 500);
        // Integer division: 25,400 inked pixels allow 25 to be off by more than 8, and fewer than
        // 1,000 allow none.
        EXPECT_LE(d.pixels, d.inked / 1000) << "largest difference " << d.most;
        // For the clipped, italic and 30 pixel cases the switch must make no difference at all, so
        // near agreement is not enough.
        if (t.clip || t.font.lfItalic != 0 || t.font.lfHeight == -30) {
            EXPECT_TRUE(with == without);
        }
    }
}

// Here the reference is the cache's own upright drawing, turned pixel by pixel, and no tolerance
// is given.
TEST(GlyphCache, QuarterTurnsAreTheUprightPixelsTurned)
{
    const int w = 700, h = 300, x = 40, y = 90;
    const Text upright{fontOf(u"MS Gothic", -85, FW_BOLD), RGB(0, 0, 0), x, y, u"帳票 No.0042"};
    const QImage base = drawn(upright, w, h, true);
    struct Turn {
        int quarters;
        int x, y;  // the reference point turned with the image
    };
    // The reference point lies on pixel edges, hence w - x here where turned() has w - 1 - x for
    // whole pixels. Upright (40, 90) in 700 x 300 becomes (90, 660), (660, 210) and (210, 40).
    for (const Turn& turn : {Turn{1, y, w - x}, Turn{2, w - x, h - y}, Turn{3, h - y, x}}) {
        Text t = upright;
        t.font = fontOf(u"MS Gothic", -85, FW_BOLD, 0, 900 * turn.quarters);
        t.x = turn.x;
        t.y = turn.y;
        const bool quarter = turn.quarters != 2;
        // A quarter or three quarter turn needs an image with its sides swapped, as turned()
        // returns it.
        const QImage image = drawn(t, quarter ? h : w, quarter ? w : h, true);
        EXPECT_TRUE(image == turned(base, turn.quarters)) << turn.quarters;
    }
}

// Glyph origins anywhere within a pixel: the cache against Qt drawing the
// same glyph run through the painter.
TEST(GlyphCache, OriginsBetweenPixels)
{
    qvr::gdi::ensureGui();
    const auto font = qvr::gdi::realiseFont(fontOf(u"MS Mincho", -96));
    ASSERT_TRUE(font->raw.isValid());
    const quint32 glyph = font->glyph(U'帳').index;
    GlyphCache& cache = GlyphCache::forThisThread();
    const std::uint32_t face = cache.faceId(font->face.file, font->face.index, font->ppem);
    // The same file, index and size must give the same id again, and another size a different one,
    // or glyphs of two sizes would be mixed up.
    EXPECT_EQ(face, cache.faceId(font->face.file, font->face.index, font->ppem));
    EXPECT_NE(face, cache.faceId(font->face.file, font->face.index, font->ppem + 1));
    // The point on the image where the glyph origin has to land, and the turn in degrees
    // counterclockwise.
    struct Place {
        double x, y;
        double angle;
    };
    for (const Place& p : {Place{40.3, 120.71, 0}, Place{41.97, 119.02, 0}, Place{40.5, 150.5, 90},
                           Place{140.13, 30.88, 270}}) {
        SCOPED_TRACE(p.x);
        QTransform t;
        // QTransform turns clockwise for positive angles, since y grows downward, hence the minus
        // sign.
        t.rotate(-p.angle);
        // The origin is given in coordinates before the transform, so the wanted place is mapped
        // back first: (40.5, 150.5) at 90 degrees gives (-150.5, 40.5), which t carries back to
        // the place.
        const QPointF origin = t.inverted().map(QPointF(p.x, p.y));
        QImage ours(200, 200, QImage::Format_RGB32), qts(200, 200, QImage::Format_RGB32);
        ours.fill(Qt::white);
        qts.fill(Qt::white);
        ASSERT_TRUE(cache.draw(qvr::gdi::GlyphTarget::of(&ours), face, font->raw, glyph, t, origin, 0xFF000000));
        {
            QPainter painter(&qts);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setTransform(t);
            painter.setPen(Qt::black);
            QGlyphRun run;
            run.setRawFont(font->raw);
            run.setGlyphIndexes({glyph});
            run.setPositions({origin});
            painter.drawGlyphRun(QPointF(0, 0), run);
        }
        const Difference d = compare(ours, qts, 0xFFFFFFFF, 16);
        EXPECT_GT(d.inked, 500);
        EXPECT_LE(d.pixels, d.inked / 1000) << "largest difference " << d.most;
    }
    // At least one mask must be held after the draws, within the size bound, and clear() must
    // leave none.
    EXPECT_GT(cache.masks(), 0u);
    EXPECT_LE(cache.bytes(), GlyphCache::kMaxBytes);
    cache.clear();
    EXPECT_EQ(cache.masks(), 0u);
}

// Glyphs Qt draws from its own images, taken into the cache: runs at
// origins anywhere within a pixel, through translations between pixels,
// in colour on coloured and translucent backgrounds, give Qt's pixels
// exactly.
TEST(GlyphCache, SmallGlyphsAreQtsPixels)
{
    qvr::gdi::ensureGui();
    GlyphCache& cache = GlyphCache::forThisThread();
    struct Case {
        const char16_t* face;
        int height;
        QImage::Format format;
        QRgb fill;
        // A QRgb, with red in the high colour byte, unlike the COLORREF in Text, which has red in
        // the lowest.
        QRgb colour;
    };
    const Case cases[] = {
        {u"MS Gothic", -9, QImage::Format_RGB32, 0xFFFFFFFF, 0xFF000000},
        {u"MS Gothic", -13, QImage::Format_RGB32, 0xFFF0E0A0, 0xFF2050C0},
        {u"MS Mincho", -16, QImage::Format_RGB32, 0xFFFFFFFF, 0xFF000000},
        {u"MS PGothic", -24, QImage::Format_ARGB32_Premultiplied, 0x80402010, 0xFFC02020},
        {u"MS Mincho", -41, QImage::Format_RGB32, 0xFF000000, 0xFFFFFFFF},
        {u"MS Gothic", -60, QImage::Format_ARGB32_Premultiplied, 0xFF808080, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const auto font = qvr::gdi::realiseFont(fontOf(c.face, c.height));
        ASSERT_TRUE(font->raw.isValid());
        const std::uint32_t face = cache.faceId(font->face.file, font->face.index, font->ppem);
        QList<quint32> glyphs;
        QList<QPointF> origins;
        // Steps of 1/64 pixel and less, along and across.
        double x = 3.0;
        for (int i = 0; i < 40; ++i) {
            glyphs.push_back(font->glyph(U"帳票Wg1,.あ"[i % 9]).index);
            // As 7 and 64 share no factor, the 40 glyphs get 40 different 64ths. At height -9,
            // glyph 10 lies at 13 + 6/64 + 0.004 = 13.09775.
            origins.push_back(QPointF(x, -c.height + 4 + (i * 7 % 64) / 64.0 + (i % 3) * 0.004));
            // The step is little more than half an em, so the cells of full-width glyphs overlap
            // their neighbours and blending over earlier ink is tested too.
            x += -c.height * 0.55 + i / 64.0 + 0.003;
        }
        // The last shift moves the first origin from 3.0 to -6.27, so the run also crosses the
        // left edge.
        for (const QPointF shift : {QPointF(0, 0), QPointF(0.37, 0.81), QPointF(-0.02, 5.5), QPointF(-9.27, -6.61)}) {
            SCOPED_TRACE(shift.x());
            const int w = static_cast<int>(x) + 20, h = -c.height * 2 + 10;
            QImage ours(w, h, c.format), qts(w, h, c.format);
            ours.fill(c.fill);
            qts.fill(c.fill);
            const QTransform t = QTransform::fromTranslate(shift.x(), shift.y());
            // place() gathers the glyphs one by one under the transform and for the image's
            // format; a single draw() then lays the whole batch down in one colour.
            qvr::gdi::GlyphBatch batch;
            for (qsizetype i = 0; i < glyphs.size(); ++i)
                ASSERT_TRUE(cache.place(&batch, face, font->raw, glyphs[i], t, origins[i], c.format)) << i;
            GlyphCache::draw(qvr::gdi::GlyphTarget::of(&ours), batch, c.colour);
            {
                QPainter painter(&qts);
                painter.setTransform(t);
                painter.setPen(QColor::fromRgb(c.colour));
                QGlyphRun run;
                run.setRawFont(font->raw);
                run.setGlyphIndexes(glyphs);
                run.setPositions(origins);
                painter.drawGlyphRun(QPointF(0, 0), run);
            }
            // Guards the equality below, which would also hold if neither side had drawn anything.
            QImage blank(w, h, c.format);
            blank.fill(c.fill);
            EXPECT_FALSE(qts == blank) << "Qt drew nothing";
            // With background 0 every filled pixel counts as inked, so the second number in the
            // message is the size of the image.
            EXPECT_TRUE(ours == qts) << compare(ours, qts, 0, 0).pixels << " of " << compare(qts, QImage(w, h, c.format), 0, 0).inked;
        }
    }
    // Unpremultiplied images, turned and scaled glyphs stay with Qt.
    const auto font = qvr::gdi::realiseFont(fontOf(u"MS Gothic", -20));
    EXPECT_FALSE(GlyphCache::takes(font->raw, QTransform(), QImage::Format_ARGB32));
    EXPECT_FALSE(GlyphCache::takes(font->raw, QTransform().rotate(90), QImage::Format_RGB32));
    EXPECT_FALSE(GlyphCache::takes(font->raw, QTransform::fromScale(1.5, 1), QImage::Format_RGB32));
    // A translation is accepted even when it falls between pixels, since it moves the origins and
    // leaves the glyph shapes alone.
    EXPECT_TRUE(GlyphCache::takes(font->raw, QTransform::fromTranslate(3.5, 1), QImage::Format_RGB32));
}

}  // namespace
