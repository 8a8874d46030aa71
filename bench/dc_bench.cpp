// Drawing 10 000 short texts with changing font size and colour onto a
// QImage, three ways that draw the same glyphs at the same places:
//   BM_GlyphRuns       the glyph runs alone, prepared once and drawn with a
//                      bare QPainter (the least work a painter is given;
//                      Qt's own glyph path, without the device's glyph
//                      cache, so it can take longer than the device);
//   BM_Device          the image device's own calls (a font per size made
//                      once, then select, colour and TextOutW per text);
//   BM_DrawingContext  through the drawing context (attributes, object
//                      cache, device layer).
// The context should take at most 1.5 times the glyph runs' time; BM_Ratio
// times all three in the same iteration and reports the quotients as the
// counters "ratio" (context over glyph runs), "x_device" (context over
// device: what the context adds to the drawing itself) and "device_ratio"
// (device over glyph runs).
//
// The context's size is the font height its device gets, and a positive
// height is the cell (Windows ascent plus descent), not the em: at size 20
// the IPA Gothic em is 19 pixels and the baseline 16 pixels below the
// text's top. The glyph runs take their em size and baseline from the
// device's metrics, so that all three draw the same picture; before any
// timing the pictures are drawn once each and compared (the context's
// must be the device's to the pixel; the glyph runs, drawn by Qt's own
// rasteriser rather than the device's glyph cache, must put their ink in
// the same places).
#include <QColor>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/font_map.h"
#include "platform/gdi/gdi_constants.h"
#include "platform/gdi/qpainter_device.h"
#include "render/dc.h"

namespace {

constexpr int kTexts = 10000;
constexpr int kSizes[] = {10, 12, 14, 16, 18, 20, 24, 28};
constexpr int kSizeCount = 8;
constexpr COLORREF kColours[] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x808080, 0x008080, 0x800080};
const char16_t* const kWords[] = {u"帳票", u"合計 1,234", u"Page 12", u"株式会社", u"2024/05/01", u"No.0042"};
constexpr int kWordCount = 6;
// The context's own face.
constexpr char16_t kFace[] = u"ＭＳ ゴシック";

int sizeIndex(int i) { return i % kSizeCount; }
int sizeOf(int i) { return kSizes[sizeIndex(i)]; }
COLORREF colourOf(int i) { return kColours[i % 7]; }
int wordIndex(int i) { return i % kWordCount; }
const char16_t* wordOf(int i) { return kWords[wordIndex(i)]; }
int xOf(int i) { return (i * 37) % 900; }
int yOf(int i) { return (i * 53) % 950; }
QColor qtColour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

LOGFONTW fontOfSize(int size)
{
    LOGFONTW lf{};
    lf.lfHeight = size;  // what the context asks for at unit 2: the cell height
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = 128;
    std::copy(std::begin(kFace), std::end(kFace), lf.lfFaceName);
    return lf;
}

QImage blankCanvas()
{
    QImage img(1000, 1000, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

QImage& canvas()
{
    static QImage image = blankCanvas();
    return image;
}

// The glyph runs of every word at every size, as the device lays them out:
// the em size and ascent of its font, each advance rounded to pixels.
struct Prepared {
    QGlyphRun run;
    int ascent = 0;
};

const std::vector<Prepared>& glyphRuns()
{
    static const std::vector<Prepared> runs = [] {
        std::vector<Prepared> made(kSizeCount * kWordCount);
        QImage probe = blankCanvas();
        std::unique_ptr<CDC> device = qvr::gdi::CreateImageDevice(&probe);
        qvr::gdi::ResolvedFace face;
        if (!qvr::gdi::ResolveFace(kFace, FW_NORMAL, false, &face)) {
            std::fprintf(stderr, "dc_bench: the face cannot be found\n");
            std::exit(1);
        }
        for (int s = 0; s < kSizeCount; ++s) {
            const LOGFONTW lf = fontOfSize(kSizes[s]);
            HFONT font = device->CreateFontIndirect(&lf);
            HGDIOBJ old = device->SelectObject(font);
            TEXTMETRICW tm{};
            device->GetTextMetricsW(&tm);
            device->SelectObject(old);
            device->DeleteObject(font);
            const int ppem = tm.tmHeight - tm.tmInternalLeading;
            const QRawFont raw(QString::fromStdString(face.file), ppem, QFont::PreferNoHinting);
            for (int w = 0; w < kWordCount; ++w) {
                const QString text = QString::fromUtf16(kWords[w]);
                QList<quint32> indexes = raw.glyphIndexesForString(text);
                QList<QPointF> advances = raw.advancesForGlyphIndexes(indexes, QRawFont::UseDesignMetrics);
                QList<QPointF> positions;
                double pen = 0;
                for (const QPointF& a : advances) {
                    positions.push_back(QPointF(pen, 0));
                    pen += std::floor(a.x() + 0.5);
                }
                Prepared& p = made[static_cast<std::size_t>(s * kWordCount + w)];
                p.run.setRawFont(raw);
                p.run.setGlyphIndexes(indexes);
                p.run.setPositions(positions);
                p.ascent = tm.tmAscent;
            }
        }
        return made;
    }();
    return runs;
}

void drawGlyphRuns(QImage& img)
{
    const std::vector<Prepared>& runs = glyphRuns();
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (int i = 0; i < kTexts; ++i) {
        const Prepared& p = runs[static_cast<std::size_t>(sizeIndex(i) * kWordCount + wordIndex(i))];
        painter.setPen(qtColour(colourOf(i)));
        painter.drawGlyphRun(QPointF(xOf(i), yOf(i) + p.ascent), p.run);
    }
}

void drawDevice(QImage& img)
{
    std::unique_ptr<CDC> device = qvr::gdi::CreateImageDevice(&img);
    HFONT fonts[kSizeCount];
    for (int s = 0; s < kSizeCount; ++s) {
        const LOGFONTW lf = fontOfSize(kSizes[s]);
        fonts[s] = device->CreateFontIndirect(&lf);
    }
    HGDIOBJ old = device->SelectObject(fonts[0]);
    device->SetBkMode(TRANSPARENT);
    for (int i = 0; i < kTexts; ++i) {
        device->SelectObject(fonts[sizeIndex(i)]);
        device->SetTextColor(colourOf(i));
        device->TextOutW(xOf(i), yOf(i), wordOf(i));
    }
    device->SelectObject(old);
    for (HFONT f : fonts)
        device->DeleteObject(f);
}

void drawContext(QImage& img)
{
    std::unique_ptr<CDC> device = qvr::gdi::CreateImageDevice(&img);
    CRQcDC dc;
    dc.SpecifyDC(device.get(), 1, 2);  // unit 2: sizes in device pixels
    for (int i = 0; i < kTexts; ++i) {
        dc.SetI(RQCDC_SIZE, sizeOf(i));
        dc.SetI(RQCDC_TEXT_COLOR, static_cast<int>(colourOf(i)));
        dc.TextOutA(dc.GetDc(), xOf(i), yOf(i), wordOf(i));
    }
}

// Where two pictures differ: the pixels, and the ink of one not within a
// pixel of ink of the other (so that rasterisers may shade edges apart).
struct Difference {
    long pixels = 0;
    long strayInk = 0;
};

bool inked(const QImage& img, int x, int y) { return img.pixel(x, y) != qRgb(255, 255, 255); }

bool inkNear(const QImage& img, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < img.width() && py < img.height() && inked(img, px, py))
                return true;
        }
    return false;
}

Difference compare(const QImage& a, const QImage& b)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                ++d.pixels;
            if ((inked(a, x, y) && !inkNear(b, x, y)) || (inked(b, x, y) && !inkNear(a, x, y)))
                ++d.strayInk;
        }
    return d;
}

// Draws each picture once on a blank canvas; false (with the reason in
// state) when they are not the same picture.
bool samePictures(benchmark::State& state)
{
    QImage runs = blankCanvas(), device = blankCanvas(), context = blankCanvas();
    drawGlyphRuns(runs);
    drawDevice(device);
    drawContext(context);
    const Difference own = compare(context, device);
    const Difference qt = compare(runs, device);
    state.counters["glyph_run_pixels_apart"] = static_cast<double>(qt.pixels);
    if (own.pixels != 0) {
        state.SkipWithError(("the context draws " + std::to_string(own.pixels) +
                             " pixels otherwise than the device").c_str());
        return false;
    }
    if (qt.strayInk != 0) {
        state.SkipWithError(("the glyph runs put " + std::to_string(qt.strayInk) +
                             " pixels of ink where the device has none").c_str());
        return false;
    }
    return true;
}

void warmUp()
{
    // Creates the application and fills the font caches of every path.
    drawContext(canvas());
    drawDevice(canvas());
    drawGlyphRuns(canvas());
}

// One way of drawing, warm, timed alone.
void timeDrawing(benchmark::State& state, void (*draw)(QImage&))
{
    warmUp();
    for (auto _ : state)
        draw(canvas());
    state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_GlyphRuns(benchmark::State& state) { timeDrawing(state, drawGlyphRuns); }
void BM_Device(benchmark::State& state) { timeDrawing(state, drawDevice); }
void BM_DrawingContext(benchmark::State& state) { timeDrawing(state, drawContext); }
BENCHMARK(BM_GlyphRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Device)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawingContext)->Unit(benchmark::kMillisecond);

void BM_Ratio(benchmark::State& state)
{
    warmUp();
    if (!samePictures(state))
        return;
    double runs = 0, device = 0, context = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        drawGlyphRuns(canvas());
        const auto t1 = std::chrono::steady_clock::now();
        drawDevice(canvas());
        const auto t2 = std::chrono::steady_clock::now();
        drawContext(canvas());
        const auto t3 = std::chrono::steady_clock::now();
        runs += std::chrono::duration<double>(t1 - t0).count();
        device += std::chrono::duration<double>(t2 - t1).count();
        context += std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["ratio"] = runs > 0 ? context / runs : 0;
    state.counters["x_device"] = device > 0 ? context / device : 0;
    state.counters["device_ratio"] = runs > 0 ? device / runs : 0;
}
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond);

}  // namespace
