// The QPainter back end.
#include "platform/gdi/qpainter_device.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRawFont>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gdi/device_base.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/glyph_cache.h"
#include "platform/gdi/pdf_join.h"

namespace qvr::gdi {
namespace {

QColor colorOf(COLORREF c)
{
    return QColor(static_cast<int>(GetRValue(c)), static_cast<int>(GetGValue(c)), static_cast<int>(GetBValue(c)));
}

QPainterPath toQPath(const Path& path, int fillMode)
{
    QPainterPath q;
    q.setFillRule(fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    for (std::size_t i = 0; i < path.size(); ++i) {
        const PathPoint& p = path[i];
        const std::uint8_t type = p.type & std::uint8_t(~PT_CLOSEFIGURE);
        if (type == PT_MOVETO) {
            q.moveTo(p.x, p.y);
        } else if (type == PT_BEZIERTO && i + 2 < path.size()) {
            q.cubicTo(p.x, p.y, path[i + 1].x, path[i + 1].y, path[i + 2].x, path[i + 2].y);
            i += 2;
        } else {
            q.lineTo(p.x, p.y);
        }
        if ((path[i].type & PT_CLOSEFIGURE) != 0)
            q.closeSubpath();
    }
    return q;
}

// Composition of a ROP2 on a raster engine; false for R2_NOP.
bool ropMode(int rop2, QPainter::CompositionMode* mode, bool* fixedColour, QColor* colour)
{
    *fixedColour = false;
    switch (rop2) {
    case R2_BLACK: *fixedColour = true; *colour = Qt::black; *mode = QPainter::CompositionMode_SourceOver; return true;
    case R2_WHITE: *fixedColour = true; *colour = Qt::white; *mode = QPainter::CompositionMode_SourceOver; return true;
    case R2_NOTMERGEPEN: *mode = QPainter::RasterOp_NotSourceAndNotDestination; return true;
    case R2_MASKNOTPEN: *mode = QPainter::RasterOp_NotSourceAndDestination; return true;
    case R2_NOTCOPYPEN: *mode = QPainter::RasterOp_NotSource; return true;
    case R2_MASKPENNOT: *mode = QPainter::RasterOp_SourceAndNotDestination; return true;
    case R2_NOT: *mode = QPainter::RasterOp_NotDestination; return true;
    case R2_XORPEN: *mode = QPainter::RasterOp_SourceXorDestination; return true;
    case R2_NOTMASKPEN: *mode = QPainter::RasterOp_NotSourceOrNotDestination; return true;
    case R2_MASKPEN: *mode = QPainter::RasterOp_SourceAndDestination; return true;
    case R2_NOTXORPEN: *mode = QPainter::RasterOp_NotSourceXorDestination; return true;
    case R2_NOP: return false;
    case R2_MERGENOTPEN: *mode = QPainter::RasterOp_NotSourceOrDestination; return true;
    case R2_MERGEPENNOT: *mode = QPainter::RasterOp_SourceOrNotDestination; return true;
    case R2_MERGEPEN: *mode = QPainter::RasterOp_SourceOrDestination; return true;
    default: *mode = QPainter::CompositionMode_SourceOver; return true;
    }
}

QImage wrap(const Bitmap& b)
{
    return QImage(reinterpret_cast<const uchar*>(b.pixels.data()), b.width, b.height, b.width * 4,
                  QImage::Format_RGB32);
}

bool isWhite(std::uint32_t px)
{
    return (px & 0xFFFFFFu) == 0xFFFFFFu;
}

bool isBlack(std::uint32_t px)
{
    return (px & 0xFFFFFFu) == 0;
}

// The fonts of the thread that draws recorded pages, made there from the
// recipes of the recorded text: a Qt font engine serves the thread that
// made it, so the recording thread's own fonts never reach the writer.
class WriterFonts {
public:
    const QRawFont& get(const FontRecipe& recipe)
    {
        if (m_last < m_fonts.size() && m_fonts[m_last].first == recipe)
            return m_fonts[m_last].second;
        for (m_last = 0; m_last < m_fonts.size(); ++m_last) {
            if (m_fonts[m_last].first == recipe)
                return m_fonts[m_last].second;
        }
        m_fonts.emplace_back(recipe, MakeFont(recipe));
        return m_fonts.back().second;
    }
    void clear() { m_fonts.clear(); }

private:
    std::vector<std::pair<FontRecipe, QRawFont>> m_fonts;
    std::size_t m_last = 0;
};

using PaintOp = std::function<void(QPainter&, WriterFonts&)>;

// The painter calls of one PDF page, kept for the writer thread that draws
// them (PdfDocument). They hold values only (Qt's implicitly shared ones
// and font recipes), so the writer can free them.
struct PageRecording {
    std::vector<PaintOp> ops;
};

// A device's painter calls: made on a painter at once, or kept in a page
// recording to be made later. The values a call takes are copied into it
// (Qt's are implicitly shared, so that is cheap and safe across threads).
class PaintCalls {
public:
    void drawOn(QPainter* painter)
    {
        m_painter = painter;
        m_recording = nullptr;
    }
    void recordInto(PageRecording* recording)
    {
        m_painter = nullptr;
        m_recording = recording;
    }
    void stop() { drawOn(nullptr); }
    explicit operator bool() const { return m_painter != nullptr || m_recording != nullptr; }
    // The painter drawn on at once; null while recording.
    QPainter* painter() const { return m_painter; }

    void save() { run([](QPainter& p) { p.save(); }); }
    void restore() { run([](QPainter& p) { p.restore(); }); }
    void resetTransform() { run([](QPainter& p) { p.resetTransform(); }); }
    void setTransform(const QTransform& t) { run([t](QPainter& p) { p.setTransform(t); }); }
    void translate(qreal dx, qreal dy) { run([dx, dy](QPainter& p) { p.translate(dx, dy); }); }
    void setClipPath(const QPainterPath& clip, Qt::ClipOperation op)
    {
        run([clip, op](QPainter& p) { p.setClipPath(clip, op); });
    }
    void setClipping(bool on) { run([on](QPainter& p) { p.setClipping(on); }); }
    void setCompositionMode(QPainter::CompositionMode mode) { run([mode](QPainter& p) { p.setCompositionMode(mode); }); }
    void setRenderHint(QPainter::RenderHint hint, bool on) { run([hint, on](QPainter& p) { p.setRenderHint(hint, on); }); }
    void setBrushOrigin(int x, int y) { run([x, y](QPainter& p) { p.setBrushOrigin(x, y); }); }
    void setPen(const QColor& colour) { run([colour](QPainter& p) { p.setPen(colour); }); }
    void fillPath(const QPainterPath& path, const QBrush& brush)
    {
        run([path, brush](QPainter& p) { p.fillPath(path, brush); });
    }
    void strokePath(const QPainterPath& path, const QPen& pen)
    {
        run([path, pen](QPainter& p) { p.strokePath(path, pen); });
    }
    void fillRect(const QRect& r, const QColor& colour) { run([r, colour](QPainter& p) { p.fillRect(r, colour); }); }
    void fillRect(const QRect& r, const QBrush& brush) { run([r, brush](QPainter& p) { p.fillRect(r, brush); }); }
    void fillRect(const QRectF& r, const QColor& colour) { run([r, colour](QPainter& p) { p.fillRect(r, colour); }); }
    void drawImage(const QPoint& at, const QImage& image) { run([at, image](QPainter& p) { p.drawImage(at, image); }); }
    void drawImage(const QRect& r, const QImage& image) { run([r, image](QPainter& p) { p.drawImage(r, image); }); }
    // Glyphs of font drawn at once, or of a font made from recipe by the
    // thread that draws the recording.
    void drawGlyphs(const QPointF& at, const QRawFont& font, const FontRecipe& recipe, const QList<quint32>& indexes,
                    const QList<QPointF>& positions)
    {
        if (m_painter != nullptr) {
            m_painter->drawGlyphRun(at, glyphRun(font, indexes, positions));
        } else if (m_recording != nullptr) {
            m_recording->ops.emplace_back([at, recipe, indexes, positions](QPainter& p, WriterFonts& fonts) {
                p.drawGlyphRun(at, glyphRun(fonts.get(recipe), indexes, positions));
            });
        }
    }

private:
    static QGlyphRun glyphRun(const QRawFont& font, const QList<quint32>& indexes, const QList<QPointF>& positions)
    {
        QGlyphRun glyphs;
        glyphs.setRawFont(font);
        glyphs.setGlyphIndexes(indexes);
        glyphs.setPositions(positions);
        return glyphs;
    }

    template <class F>
    void run(F&& call)
    {
        if (m_painter != nullptr)
            call(*m_painter);
        else if (m_recording != nullptr)
            m_recording->ops.emplace_back([call = std::forward<F>(call)](QPainter& p, WriterFonts&) { call(p); });
    }

    QPainter* m_painter = nullptr;
    PageRecording* m_recording = nullptr;
};

class PainterDevice : public DeviceBase {
public:
    // Recorded: the calls of a PDF page kept for a writer thread.
    enum class Target { Image, Borrowed, Memory, Recorded };

    // Image and borrowed painters.
    PainterDevice(QPainter* painter, Target target, QImage* image) : m_target(target), m_image(image)
    {
        if (m_target == Target::Image) {
            m_own = std::make_unique<QPainter>(image);
            painter = m_own.get();
            m_paint.drawOn(painter);
        } else {
            m_paint.drawOn(painter);
            m_paint.save();
            m_baseClip = painter->hasClipping();
            if (m_baseClip)
                m_baseClipPath = painter->clipPath();
            m_paint.resetTransform();
        }
        describe(painter->device(), painter->paintEngine());
    }

    // A page recorded for a painter that begins on a PDF writer like
    // metrics, whose page layout is the page's; the page starts unclipped.
    PainterDevice(PageRecording* recording, QPaintDevice* metrics) : m_target(Target::Recorded)
    {
        m_paint.recordInto(recording);
        m_paint.save();
        m_paint.resetTransform();
        describe(metrics, metrics->paintEngine());
    }

    // Memory devices.
    PainterDevice(int dpiX, int dpiY) : m_target(Target::Memory), m_dpiX(dpiX > 0 ? dpiX : 96), m_dpiY(dpiY > 0 ? dpiY : 96)
    {
        m_defaultBitmap = CreateBitmap(1, 1, 1);
        SelectObject(m_defaultBitmap);
    }

    ~PainterDevice() override
    {
        flushText();
        if ((m_target == Target::Borrowed || m_target == Target::Recorded) && m_paint) {
            m_paint.restore();
        } else if (m_own) {
            m_own->end();
        }
        m_own.reset();
        if (m_target == Target::Memory) {
            // Only the device's own first bitmap goes with it; a bitmap the
            // caller selected stays the caller's.
            if (const ObjectRef def = findObject(m_defaultBitmap); def && def->selected <= 1)
                unregisterObject(m_defaultBitmap);
        }
    }

protected:
    int metric(int index) override
    {
        switch (index) {
        case HORZRES: return m_width;
        case VERTRES: return m_height;
        case HORZSIZE: return m_widthMM;
        case VERTSIZE: return m_heightMM;
        case LOGPIXELSX: return m_dpiX;
        case LOGPIXELSY: return m_dpiY;
        case BITSPIXEL: return m_monochrome ? 1 : 32;
        case PLANES: return 1;
        case TECHNOLOGY: return m_printer ? DT_RASPRINTER : DT_RASDISPLAY;
        case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_STRETCHDIB;
        case PHYSICALWIDTH: return m_width;
        case PHYSICALHEIGHT: return m_height;
        default: return 0;
        }
    }

    bool exactRasterOps() override { return m_raster; }

    bool isMemoryDevice() const override { return m_target == Target::Memory; }

    void surfaceChanged() override
    {
        flushText();
        if (m_target != Target::Memory)
            return;
        if (m_own)
            m_own->end();
        m_own.reset();
        m_paint.stop();
        const Bitmap* b = surfaceBitmap();
        if (b == nullptr)
            return;
        // The image shares the bitmap's pixels: painting writes into them.
        Bitmap* pixels = const_cast<Bitmap*>(b);
        m_surface = QImage(reinterpret_cast<uchar*>(pixels->pixels.data()), b->width, b->height, b->width * 4,
                           QImage::Format_RGB32);
        m_surface.setDotsPerMeterX(static_cast<int>(std::lround(m_dpiX / 0.0254)));
        m_surface.setDotsPerMeterY(static_cast<int>(std::lround(m_dpiY / 0.0254)));
        m_image = &m_surface;
        m_width = b->width;
        m_height = b->height;
        m_widthMM = static_cast<int>(std::lround(b->width * 25.4 / m_dpiX));
        m_heightMM = static_cast<int>(std::lround(b->height * 25.4 / m_dpiY));
        m_monochrome = b->bitsPerPixel == 1;
        m_raster = true;
        m_own = std::make_unique<QPainter>(&m_surface);
        m_paint.drawOn(m_own.get());
        setUp();
    }

    void clipChanged() override
    {
        flushText();
        if (!m_paint)
            return;
        const std::vector<ClipStep>& steps = state().clip;
        if (steps.empty()) {
            if (m_baseClip)
                m_paint.setClipPath(m_baseClipPath, Qt::ReplaceClip);
            else
                m_paint.setClipping(false);
            return;
        }
        QPainterPath everything;
        everything.addRect(QRectF(-1, -1, m_width + 2.0, m_height + 2.0));
        QPainterPath clip;
        bool all = true;
        for (const ClipStep& step : steps) {
            const QPainterPath p = toQPath(step.path, step.fillMode);
            const QPainterPath current = all ? everything : clip;
            switch (step.mode) {
            case RGN_AND: clip = all ? p : current.intersected(p); break;
            case RGN_OR: clip = all ? everything : current.united(p); break;
            case RGN_XOR: clip = current.subtracted(p).united(p.subtracted(current)); break;
            case RGN_DIFF: clip = current.subtracted(p); break;
            default: clip = p; break;
            }
            all = step.mode == RGN_OR && all;
        }
        if (m_baseClip)
            clip = clip.intersected(m_baseClipPath);
        m_paint.setClipPath(clip, Qt::ReplaceClip);
    }

    void paintPath(const Path& path, bool fill, bool stroke) override
    {
        flushText();
        if (!m_paint)
            return;
        const DcState& s = state();
        QPainter::CompositionMode mode;
        bool fixed;
        QColor fixedColour;
        if (!ropMode(s.rop2, &mode, &fixed, &fixedColour))
            return;
        if (!m_raster && mode != QPainter::CompositionMode_SourceOver)
            return;
        const QPainterPath q = toQPath(path, s.polyFillMode);
        m_paint.setCompositionMode(mode);
        if (fill && s.brush) {
            if (fixed)
                m_paint.fillPath(q, QBrush(fixedColour));
            else
                m_paint.fillPath(q, brushOf(*s.brush));
        }
        if (stroke && s.pen) {
            const LOGPEN& lp = s.pen->pen;
            const int width = lp.lopnWidth.x;
            const QColor colour = fixed ? fixedColour : colorOf(lp.lopnColor);
            const bool styled = width <= 1 && lp.lopnStyle >= PS_DASH && lp.lopnStyle <= PS_DASHDOTDOT;
            if (width <= 1) {
                if (styled && s.bkMode == OPAQUE) {
                    QPen gap(colorOf(s.bkColor), 0);
                    gap.setCapStyle(Qt::FlatCap);
                    gap.setJoinStyle(Qt::MiterJoin);
                    m_paint.strokePath(q, gap);
                }
                QPen pen(colour, 0);
                pen.setCapStyle(Qt::FlatCap);
                pen.setJoinStyle(Qt::MiterJoin);
                if (styled)
                    pen.setDashPattern(dashes(lp.lopnStyle));
                m_paint.strokePath(q, pen);
            } else {
                // A wide pen is centred on the pixels the path runs through;
                // a geometric dash style gives dashes in units of its width.
                QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
                const std::uint32_t dash = lp.lopnStyle & ~PS_GEOMETRIC;
                if ((lp.lopnStyle & PS_GEOMETRIC) != 0 && dash >= PS_DASH && dash <= PS_DASHDOTDOT) {
                    pen.setCapStyle(Qt::FlatCap);
                    pen.setDashPattern(geometricDashes(dash));
                }
                m_paint.translate(0.5, 0.5);
                m_paint.strokePath(q, pen);
                m_paint.translate(-0.5, -0.5);
            }
        }
        m_paint.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    void paintFill(const RECT& r, const GdiObject& brush, int rop2) override
    {
        flushText();
        if (!m_paint)
            return;
        QPainter::CompositionMode mode;
        bool fixed;
        QColor fixedColour;
        if (!ropMode(rop2, &mode, &fixed, &fixedColour))
            return;
        if (!m_raster && mode != QPainter::CompositionMode_SourceOver)
            return;
        const QRect rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        m_paint.setCompositionMode(mode);
        if (fixed)
            m_paint.fillRect(rect, fixedColour);
        else if (!brush.hasPattern && brush.brush.lbStyle == BS_SOLID)
            m_paint.fillRect(rect, colorOf(brush.brush.lbColor));
        else
            m_paint.fillRect(rect, brushOf(brush));
        m_paint.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    void paintInvert(const RECT& r) override
    {
        flushText();
        if (!m_paint)
            return;
        const QRect rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (m_raster) {
            m_paint.setCompositionMode(QPainter::RasterOp_NotDestination);
            m_paint.fillRect(rect, QColor(Qt::black));
        } else if (m_blendModes) {
            m_paint.setCompositionMode(QPainter::CompositionMode_Difference);
            m_paint.fillRect(rect, QColor(Qt::white));
        }
        m_paint.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    bool paintPixel(int x, int y, COLORREF colour) override
    {
        flushText();
        if (!m_paint || x < 0 || y < 0 || x >= m_width || y >= m_height)
            return false;
        m_paint.fillRect(QRect(x, y, 1, 1), colorOf(colour));
        return true;
    }

    COLORREF readPixel(int x, int y) override
    {
        if (m_image == nullptr || x < 0 || y < 0 || x >= m_image->width() || y >= m_image->height())
            return CLR_INVALID;
        const QRgb p = m_image->pixel(x, y);
        return RGB(static_cast<unsigned>(qRed(p)), static_cast<unsigned>(qGreen(p)), static_cast<unsigned>(qBlue(p)));
    }

    void paintText(const TextRun& run) override
    {
        if (!m_paint)
            return;
        const FontInstance& f = *run.font;
        const TEXTMETRICW& tm = f.metrics;
        QTransform frame;
        frame.translate(run.x, run.y);
        if (run.angle != 0)
            frame.rotate(-run.angle);
        const double cellTop = run.baseline - tm.tmAscent;
        const QColor colour = colorOf(run.colour);
        if (run.opaque) {
            flushText();
            fillInFrame(frame, QRectF(run.left, cellTop, run.width, tm.tmHeight), colorOf(run.background));
        }
        if (f.raw.isValid()) {
            const GlyphTarget target = glyphTarget();
            GlyphCache* cache = target.bits != nullptr ? &GlyphCache::forThisThread() : nullptr;
            const std::uint32_t face = cache != nullptr ? cache->faceId(f.face.file, f.face.index, f.ppem) : 0;
            const std::uint32_t rgb = colour.rgb();
            // On a PDF page the glyphs Qt draws come from the face Qt can
            // embed, so that the page carries text rather than outlines.
            const bool embedded = m_embedsFonts && f.embeddable().isValid();
            const QRawFont& qtFont = embedded ? f.embeddable() : f.raw;
            auto recipe = [&] { return embedded ? f.embeddableRecipe() : f.rawRecipe(); };
            QList<quint32> indexes;
            QList<QPointF> positions;
            QTransform t = frame;
            if (f.italic) {
                t.translate(0, run.baseline);
                t.shear(-0.21, 0);
                t.translate(0, -run.baseline);
            }
            if (f.scaleX != 1.0)
                t.scale(f.scaleX, 1);
            const bool cachedRun = cache != nullptr && GlyphCache::takes(f.raw, t, target.format);
            // A frame that only moves is added to the glyphs Qt draws, so
            // that the painter's transform stays as it is from run to run
            // (on a PDF page each change of it is written out).
            const bool moveOnly = t.type() <= QTransform::TxTranslate;
            const QPointF moved = moveOnly ? QPointF(t.dx(), t.dy()) : QPointF();
            // On a PDF page glyphs that only move join the text held back
            // from the runs before, as long as the font and colour stay;
            // anything else drawn first sends it out.
            const bool holding = m_embedsFonts && moveOnly && !cachedRun;
            if (holding) {
                if (!m_held.indexes.isEmpty() && (m_held.colour != colour || !(m_held.font == qtFont)))
                    flushText();
                if (m_held.indexes.isEmpty()) {
                    m_held.font = qtFont;
                    m_held.recipe = recipe();
                    m_held.colour = colour;
                }
            }
            QList<quint32>& qtIndexes = holding ? m_held.indexes : indexes;
            QList<QPointF>& qtPositions = holding ? m_held.positions : positions;
            const qsizetype heldFrom = qtIndexes.size();
            if (!cachedRun && !holding) {
                indexes.reserve(static_cast<qsizetype>(run.glyphs.size()));
                positions.reserve(static_cast<qsizetype>(run.glyphs.size()));
            }
            m_batch.clear();
            for (const TextRun::Glyph& g : run.glyphs) {
                if (g.upright)
                    continue;
                const QPointF at(g.x / f.scaleX, run.baseline);
                // A glyph is drawn from the cache in all of its bold passes
                // or in none.
                const std::size_t before = m_batch.size();
                bool placed = cachedRun;
                for (int k = 0; placed && k <= f.boldOffset; ++k)
                    placed = cache->place(&m_batch, face, f.raw, g.index, t, at + QPointF(k / f.scaleX, 0), target.format);
                if (!placed) {
                    m_batch.truncate(before);
                    qtIndexes.push_back(g.index);
                    qtPositions.push_back(at + moved);
                }
            }
            GlyphCache::draw(target, m_batch, rgb);
            m_batch.clear();
            // The painter's pen and transform only for glyphs Qt draws.
            bool penSet = false, transformSet = false;
            auto setPainter = [&] {
                if (!penSet)
                    m_paint.setPen(colour);
                penSet = true;
            };
            if (holding) {
                // The bold passes after the first, each a pixel further.
                const qsizetype heldTo = qtIndexes.size();
                for (int k = 1; k <= f.boldOffset; ++k) {
                    for (qsizetype i = heldFrom; i < heldTo; ++i) {
                        const quint32 glyph = qtIndexes.at(i);
                        const QPointF at = qtPositions.at(i) + QPointF(k, 0);
                        qtIndexes.push_back(glyph);
                        qtPositions.push_back(at);
                    }
                }
            } else if (!indexes.isEmpty()) {
                flushText();
                setPainter();
                if (!moveOnly) {
                    m_paint.setTransform(t);
                    transformSet = true;
                }
                const FontRecipe made = recipe();
                for (int k = 0; k <= f.boldOffset; ++k)
                    m_paint.drawGlyphs(QPointF(k / f.scaleX, 0), qtFont, made, indexes, positions);
            }
            for (const TextRun::Glyph& g : run.glyphs) {
                if (!g.upright)
                    continue;
                flushText();
                // Turned a quarter counterclockwise within the line, so that
                // it stands upright in vertical writing; centred in its cell.
                QTransform u = frame;
                u.translate(g.x + g.advance / 2.0, cellTop + tm.tmHeight / 2.0);
                u.rotate(-90);
                const QPointF at(-g.advance / 2.0, f.emCentre);
                bool placed = cache != nullptr && GlyphCache::takes(f.raw, u, target.format);
                for (int k = 0; placed && k <= f.boldOffset; ++k)
                    placed = cache->place(&m_batch, face, f.raw, g.index, u, at + QPointF(k, 0), target.format);
                if (!placed)
                    m_batch.clear();
                GlyphCache::draw(target, m_batch, rgb);
                m_batch.clear();
                if (placed)
                    continue;
                setPainter();
                m_paint.setTransform(u);
                transformSet = true;
                const FontRecipe made = recipe();
                for (int k = 0; k <= f.boldOffset; ++k)
                    m_paint.drawGlyphs(QPointF(k, 0), qtFont, made, {g.index}, {at});
            }
            if (transformSet)
                m_paint.resetTransform();
        }
        if (f.request.lfUnderline != 0 || f.request.lfStrikeOut != 0)
            flushText();
        if (f.request.lfUnderline != 0)
            fillInFrame(frame,
                        QRectF(run.left, run.baseline + f.underlinePosition, run.width, f.underlineThickness),
                        colour);
        if (f.request.lfStrikeOut != 0)
            fillInFrame(frame,
                        QRectF(run.left, run.baseline + f.strikeoutPosition, run.width, f.strikeoutThickness),
                        colour);
    }

    bool paintImage(const RECT& dest, const Bitmap& source, std::uint32_t rop) override
    {
        flushText();
        if (!m_paint)
            return false;
        const int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
        const QImage src = wrap(source);
        const bool halftone = state().stretchMode == HALFTONE;
        if (!m_raster) {
            drawWithAlpha(dest, source, rop, halftone);
            return true;
        }
        // Only the part on the device is stretched: a page-sized image
        // stays a page-sized image at most.
        const QRect full(dest.left, dest.top, dw, dh);
        const QRect visible = full.intersected(QRect(0, 0, m_width, m_height));
        if (visible.isEmpty())
            return true;
        constexpr long long kMaxSmooth = 4096LL * 4096LL;
        QImage scaled;
        Bitmap nearest;
        QPoint at = full.topLeft();
        if (dw == source.width && dh == source.height) {
            scaled = src;
        } else if (halftone && static_cast<long long>(dw) * dh <= kMaxSmooth) {
            scaled = src.scaled(dw, dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else {
            scaleNearest(source, dw, dh, &nearest, visible.left() - full.left(), visible.top() - full.top(),
                         visible.width(), visible.height());
            scaled = wrap(nearest);
            at = visible.topLeft();
        }
        QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
        switch (rop) {
        case SRCPAINT: mode = QPainter::RasterOp_SourceOrDestination; break;
        case SRCAND: mode = QPainter::RasterOp_SourceAndDestination; break;
        case SRCINVERT: mode = QPainter::RasterOp_SourceXorDestination; break;
        case SRCERASE: mode = QPainter::RasterOp_SourceAndNotDestination; break;
        case NOTSRCCOPY: mode = QPainter::RasterOp_NotSource; break;
        case NOTSRCERASE: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
        case MERGEPAINT: mode = QPainter::RasterOp_NotSourceOrDestination; break;
        default: break;
        }
        m_paint.setCompositionMode(mode);
        m_paint.drawImage(at, scaled);
        m_paint.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return true;
    }

private:
    // The device's metrics and what its engine does.
    void describe(QPaintDevice* dev, const QPaintEngine* engine)
    {
        m_width = dev->width();
        m_height = dev->height();
        m_widthMM = dev->widthMM();
        m_heightMM = dev->heightMM();
        m_dpiX = dev->logicalDpiX();
        m_dpiY = dev->logicalDpiY();
        m_printer = dev->devType() == QInternal::Printer ||
                    (engine != nullptr && engine->type() == QPaintEngine::Pdf);
        m_raster = engine != nullptr && engine->type() == QPaintEngine::Raster;
        m_embedsFonts = engine != nullptr && engine->type() == QPaintEngine::Pdf;
        m_blendModes = engine != nullptr && engine->hasFeature(QPaintEngine::BlendModes);
        if (m_image == nullptr && dev->devType() == QInternal::Image)
            m_image = static_cast<QImage*>(dev);
        setUp();
    }

    // The pixels text can be composited into directly: the device's own
    // image under the raster engine, antialiased, unclipped, untransformed,
    // copying source-over; otherwise none and glyphs are drawn by the
    // painter. Text ignores the ROP2 (as GDI's does), so no raster
    // operation is ever in force here.
    GlyphTarget glyphTarget()
    {
        const QPainter* p = m_paint.painter();
        if (!GlyphCacheEnabled() || m_image == nullptr || !m_raster || m_monochrome || p == nullptr ||
            p->device() != m_image || p->hasClipping() || !p->combinedTransform().isIdentity() ||
            p->compositionMode() != QPainter::CompositionMode_SourceOver || p->opacity() != 1.0 ||
            !p->testRenderHint(QPainter::TextAntialiasing))
            return GlyphTarget{};
        return GlyphTarget::of(m_image);
    }

    void setUp()
    {
        m_paint.setRenderHint(QPainter::Antialiasing, false);
        m_paint.setRenderHint(QPainter::SmoothPixmapTransform, false);
        m_paint.setRenderHint(QPainter::TextAntialiasing, !m_monochrome);
        // PDF pages keep images exact (Flate, not JPEG): masks and bars
        // must not bleed.
        m_paint.setRenderHint(QPainter::LosslessImageRendering, true);
        m_paint.setCompositionMode(QPainter::CompositionMode_SourceOver);
        clipChanged();
    }

    static QList<qreal> geometricDashes(std::uint32_t style)
    {
        switch (style) {
        case PS_DASH: return {3, 1};
        case PS_DOT: return {1, 1};
        case PS_DASHDOT: return {3, 1, 1, 1};
        default: return {3, 1, 1, 1, 1, 1};
        }
    }

    static QList<qreal> dashes(std::uint32_t style)
    {
        switch (style) {
        case PS_DASH: return {18, 6};
        case PS_DOT: return {3, 3};
        case PS_DASHDOT: return {9, 6, 3, 6};
        default: return {9, 3, 3, 3, 3, 3};
        }
    }

    // The brush of a brush object: solid, or an 8 x 8 tile repeated from
    // the brush origin.
    QBrush brushOf(const GdiObject& brush)
    {
        if (!brush.hasPattern)
            return QBrush(colorOf(brush.brush.lbColor));
        const DcState& s = state();
        QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
        QRgb zero, one;
        if (brush.brush.lbStyle == BS_HATCHED) {
            // Hatch lines (1 bits) in the brush colour over the background.
            one = colorOf(brush.brush.lbColor).rgba();
            zero = s.bkMode == OPAQUE ? colorOf(s.bkColor).rgba() : qRgba(0, 0, 0, 0);
        } else {
            zero = colorOf(s.textColor).rgba();
            one = colorOf(s.bkColor).rgba();
        }
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                tile.setPixel(x, y, ((brush.pattern[y] >> (7 - x)) & 1) ? one : zero);
        }
        QBrush b(tile);
        m_paint.setBrushOrigin(s.brushOrigin.x, s.brushOrigin.y);
        return b;
    }

    // Draws the text held back on a PDF page, in one run of the painter.
    void flushText()
    {
        if (m_held.indexes.isEmpty() || !m_paint)
            return;
        m_paint.setPen(m_held.colour);
        m_paint.drawGlyphs(QPointF(0, 0), m_held.font, m_held.recipe, m_held.indexes, m_held.positions);
        m_held.indexes.clear();
        m_held.positions.clear();
    }

    void fillInFrame(const QTransform& frame, const QRectF& rect, const QColor& colour)
    {
        m_paint.setTransform(frame);
        m_paint.fillRect(rect, colour);
        m_paint.resetTransform();
    }

    // PDF pages: masks become transparency.
    void drawWithAlpha(const RECT& dest, const Bitmap& source, std::uint32_t rop, bool smooth)
    {
        QImage img(source.width, source.height, QImage::Format_ARGB32);
        for (int y = 0; y < source.height; ++y) {
            const std::uint32_t* s = source.pixels.data() + static_cast<std::size_t>(y) * source.width;
            QRgb* d = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < source.width; ++x) {
                const std::uint32_t px = s[x] | 0xFF000000u;
                switch (rop) {
                case SRCAND: d[x] = isWhite(px) ? 0 : px; break;                     // white keeps the page
                case MERGEPAINT: d[x] = isWhite(px) ? 0 : (~px | 0xFF000000u); break;  // black turns white
                case SRCPAINT: d[x] = isBlack(px) ? 0 : px; break;
                case NOTSRCCOPY: d[x] = ~px | 0xFF000000u; break;
                default: d[x] = px; break;
                }
            }
        }
        m_paint.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        m_paint.drawImage(QRect(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top), img);
        m_paint.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }

    PaintCalls m_paint;
    std::unique_ptr<QPainter> m_own;
    GlyphBatch m_batch;  // reused by every text
    // Text of one font and colour not drawn yet (PDF pages only).
    struct HeldText {
        QRawFont font;
        FontRecipe recipe;  // how the writer of a recorded page makes font
        QColor colour;
        QList<quint32> indexes;
        QList<QPointF> positions;
    } m_held;
    Target m_target;
    QImage* m_image = nullptr;
    QImage m_surface;
    HBITMAP m_defaultBitmap = 0;
    bool m_baseClip = false;
    QPainterPath m_baseClipPath;
    int m_width = 1, m_height = 1, m_widthMM = 0, m_heightMM = 0;
    int m_dpiX = 96, m_dpiY = 96;
    bool m_embedsFonts = false;  // a PDF page: text goes in as text of embedded fonts
    bool m_printer = false;
    bool m_raster = true;
    bool m_monochrome = false;
    bool m_blendModes = false;  // the engine can draw a difference (inverting on PDF pages)
};

}  // namespace

std::unique_ptr<CDC> CreateImageDevice(QImage* image)
{
    if (image == nullptr || image->isNull())
        return nullptr;
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    ensureGui();
    return std::make_unique<PainterDevice>(nullptr, PainterDevice::Target::Image, image);
}

std::unique_ptr<CDC> CreatePainterDevice(QPainter* painter)
{
    if (painter == nullptr || !painter->isActive())
        return nullptr;
    ensureGui();
    return std::make_unique<PainterDevice>(painter, PainterDevice::Target::Borrowed, nullptr);
}

std::unique_ptr<CDC> CreateMemoryDevice(int logPixelsX, int logPixelsY)
{
    ensureGui();
    return std::make_unique<PainterDevice>(logPixelsX, logPixelsY);
}

//----- PDF

// A PDF document is drawn on several threads: the caller's records each
// page's painter calls, and writer threads of the document's own make them
// on Qt PDF writers while the caller goes on with the next pages. Qt's PDF
// writer (text operators, compression) takes about twice as long as
// everything before it, so the pages go to up to kMaxParts writers in
// turn, kRunPages at a time, each writing a part of the document into a
// private folder; EndDoc joins the parts into the file (a document of one
// run is its part, copied). At most kPagesAhead pages wait for a writer,
// so memory stays flat; a caller that gets that far ahead waits until half
// of them are drawn (one wake-up for several pages).
//
// Each writer thread alone touches its QPdfWriter, its painter and its
// fonts (WriterFonts); the caller reads its page metrics from a writer of
// its own that never paints.
namespace {
constexpr int kPagesAhead = 8;
constexpr std::size_t kRunPages = 4;
constexpr std::size_t kMaxParts = 3;
constexpr qint64 kCopyBytes = 1 << 20;

// The writers a document may use: one per processor beside the caller's,
// kMaxParts at most.
std::size_t partsToUse()
{
    const unsigned cpus = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cpus > 1 ? cpus - 1 : 1, 1, kMaxParts);
}

// One part of a document: a Qt PDF writer on a thread of its own, drawing
// the pages handed to it in turn.
class PdfPart {
public:
    PdfPart(QString file, int dpi) : m_file(std::move(file)), m_dpi(dpi) {}

    ~PdfPart()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_quit = true;
            }
            m_changed.notify_all();
            m_thread.join();
        }
    }

    const QString& file() const { return m_file; }
    // Pages handed to the part.
    std::size_t pages() const { return m_pages; }

    // Opens the part's file with its first page's layout; false when it
    // cannot be written.
    bool begin(const QPageLayout& layout)
    {
        return call([this, layout] {
            m_writer = std::make_unique<QPdfWriter>(m_file);
            m_writer->setResolution(m_dpi);
            m_writer->setPageMargins(QMarginsF(0, 0, 0, 0));
            m_writer->setPageLayout(layout);
            m_painter = std::make_unique<QPainter>();
            if (m_painter->begin(m_writer.get()))
                return true;
            m_painter.reset();
            m_writer.reset();
            return false;
        });
    }

    // Hands a recorded page to the writer; waits while kPagesAhead pages
    // are still to be drawn.
    void queuePage(std::vector<PaintOp> ops, const QPageLayout& layout)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_undrawn >= kPagesAhead) {
                m_waiting = true;
                m_changed.wait(lock, [this] { return m_undrawn <= kPagesAhead / 2; });
                m_waiting = false;
            }
            ++m_undrawn;
        }
        const bool first = m_pages++ == 0;
        post([this, ops = std::move(ops), first, l = layout]() mutable {
            // After a page that could not be made nothing more is drawn;
            // the caller learns it at its next page or at the end.
            bool ok = !m_writerFailed;
            if (ok && !first) {
                m_writer->setPageLayout(l);
                ok = m_writer->newPage();
            }
            if (ok) {
                for (const PaintOp& op : ops)
                    op(*m_painter, m_fonts);
            }
            ops.clear();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_writerFailed = m_writerFailed || !ok;
            if (--m_undrawn <= kPagesAhead / 2 && m_waiting)
                m_changed.notify_all();
        });
    }

    // Draws what is left and closes the file; true when all of it was
    // written.
    bool end()
    {
        return call([this] {
            const bool ok = m_painter && m_painter->end();
            m_painter.reset();
            m_writer.reset();
            m_fonts.clear();  // after the writer, whose font subsets use them
            return ok && !m_writerFailed;
        });
    }

    bool failed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writerFailed;
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    void post(std::function<void()> job)
    {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_changed.notify_all();
    }

    // Runs on the writer once the pages before are drawn, and waits for it.
    bool call(std::function<bool()> job)
    {
        bool result = false, done = false;
        post([&] {
            const bool r = job();
            std::lock_guard<std::mutex> lock(m_mutex);
            result = r;
            done = true;
            m_changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return done; });
        return result;
    }

    const QString m_file;
    const int m_dpi;
    std::size_t m_pages = 0;  // the caller's count

    // The writer's side.
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    WriterFonts m_fonts;
    bool m_writerFailed = false;  // under m_mutex

    // Between the two, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    int m_undrawn = 0;       // pages handed to the writer and not drawn yet
    bool m_waiting = false;  // the caller waits for the writer to catch up
    bool m_quit = false;
    std::thread m_thread;
};

}  // namespace

struct PdfDocument::Impl {
    std::string path;
    int dpi = 600;
    std::size_t maxParts = 1;

    QBuffer metricsSink;
    std::unique_ptr<QPdfWriter> metrics;
    std::unique_ptr<PageRecording> recording;  // the page being drawn
    std::unique_ptr<CDC> page;
    QPageLayout layout;  // its layout
    bool started = false;  // the file is open (first page made)
    bool failed = false;

    QFile out;
    std::unique_ptr<QTemporaryDir> folder;  // of the parts
    std::vector<std::unique_ptr<PdfPart>> parts;
    std::vector<PdfPagePlace> order;  // of the pages, as handed out

    // The part the page being drawn goes to: runs of pages go to the
    // parts in turn.
    std::size_t currentPart() const { return (order.size() / kRunPages) % maxParts; }

    bool anyPartFailed()
    {
        return std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p->failed(); });
    }

    // The file from the parts: the one part copied, or the parts joined.
    bool writeFile()
    {
        auto write = [this](std::string_view bytes) {
            return out.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
        };
        std::vector<std::unique_ptr<QFile>> files;
        std::vector<PdfPartSource> sources;
        for (const auto& p : parts) {
            files.push_back(std::make_unique<QFile>(p->file()));
            QFile* f = files.back().get();
            if (!f->open(QIODevice::ReadOnly))
                return false;
            if (parts.size() == 1) {
                std::vector<char> chunk(static_cast<std::size_t>(kCopyBytes));
                for (;;) {
                    const qint64 n = f->read(chunk.data(), kCopyBytes);
                    if (n < 0)
                        return false;
                    if (n == 0)
                        return true;
                    if (!write(std::string_view(chunk.data(), static_cast<std::size_t>(n))))
                        return false;
                }
            }
            PdfPartSource source;
            source.size = static_cast<std::size_t>(f->size());
            source.read = [f](std::size_t offset, std::size_t length, std::string* bytes) {
                bytes->resize(length);
                return f->seek(static_cast<qint64>(offset)) &&
                       f->read(bytes->data(), static_cast<qint64>(length)) == static_cast<qint64>(length);
            };
            sources.push_back(std::move(source));
        }
        std::string error;
        return JoinPdfParts(sources, order, write, &error);
    }
};

PdfDocument::PdfDocument(const std::string& path, int dpi) : d(std::make_unique<Impl>())
{
    ensureGui();
    d->path = path;
    d->dpi = dpi > 0 ? dpi : 600;
    d->maxParts = partsToUse();
    d->metrics = std::make_unique<QPdfWriter>(&d->metricsSink);
    d->metrics->setResolution(d->dpi);
    d->metrics->setPageMargins(QMarginsF(0, 0, 0, 0));
}

PdfDocument::~PdfDocument()
{
    EndDoc();
}

CDC* PdfDocument::StartPage(int width, int height)
{
    if (d->page || d->failed || width <= 0 || height <= 0)
        return nullptr;
    if (d->anyPartFailed()) {
        d->failed = true;
        return nullptr;
    }
    // The size is given upright; the orientation turns it.
    const QPageSize size(QSizeF(std::min(width, height) / 100.0, std::max(width, height) / 100.0),
                         QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    const QPageLayout::Orientation o = width > height ? QPageLayout::Landscape : QPageLayout::Portrait;
    d->layout = QPageLayout(size, o, QMarginsF(0, 0, 0, 0));
    if (!d->started) {
        // The file is opened here, so that a file that cannot be written
        // fails the first page.
        d->out.setFileName(QString::fromStdString(d->path));
        d->folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qvr-pdf-XXXXXX"));
        if (!d->out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !d->folder->isValid()) {
            d->failed = true;
            return nullptr;
        }
        d->started = true;
    }
    if (const std::size_t part = d->currentPart(); part == d->parts.size()) {
        d->parts.push_back(
            std::make_unique<PdfPart>(d->folder->filePath(QStringLiteral("part-%1.pdf").arg(part)), d->dpi));
        if (!d->parts.back()->begin(d->layout)) {
            d->failed = true;
            if (d->order.empty()) {
                // Nothing was drawn: the file opened for it goes.
                d->out.remove();
                d->parts.clear();
                d->folder.reset();
                d->started = false;
            }
            return nullptr;
        }
    }
    d->metrics->setPageLayout(d->layout);
    d->recording = std::make_unique<PageRecording>();
    d->page = std::make_unique<PainterDevice>(d->recording.get(), d->metrics.get());
    return d->page.get();
}

bool PdfDocument::EndPage()
{
    if (!d->page)
        return false;
    d->page.reset();  // what it holds back goes into the recording
    const std::size_t which = d->currentPart();
    PdfPart& part = *d->parts[which];
    d->order.push_back(PdfPagePlace{which, part.pages()});
    part.queuePage(std::move(d->recording->ops), d->layout);
    d->recording.reset();
    return true;
}

bool PdfDocument::EndDoc()
{
    if (d->page)
        EndPage();
    if (!d->started)
        return false;
    d->started = false;
    bool ok = !d->failed;
    for (const auto& part : d->parts)
        ok = part->end() && ok;
    ok = ok && !d->parts.empty() && d->writeFile();
    d->out.close();
    ok = ok && d->out.error() == QFileDevice::NoError;
    d->parts.clear();
    d->folder.reset();
    // The document can start again.
    d->order.clear();
    return ok;
}

}  // namespace qvr::gdi
