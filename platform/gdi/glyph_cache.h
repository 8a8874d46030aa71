// Coverage masks of glyphs for the raster devices, composited in the text
// colour straight into the image's pixels with Qt's arithmetic, all the
// glyphs of a run row by row.
//
// Large glyphs: Qt's raster engine keeps glyph images only up to a small
// size and fills every larger glyph as a path, each time it is drawn;
// report text at printer resolutions is mostly larger than that. The
// cache fills each glyph's path once per sub-pixel phase of its origin
// (the same antialiased fill), under transforms that are quarter turns
// with a scale along the baseline; a turned glyph is the upright mask
// turned pixel by pixel, so a text turned with its image is the same
// pixels turned.
//
// Small glyphs (upright, unscaled, into RGB32 or premultiplied ARGB32):
// Qt's own glyph images, taken once per placement Qt tells apart (found
// for each face by drawing a glyph at every 1/64 pixel), so that the
// pixels are exactly Qt's; this saves Qt's work per glyph and per run.
// A face whose glyphs Qt blends otherwise (subpixel antialiasing) is left
// to Qt.
//
// Masks keep, for each row with ink, the columns between its first and last
// group of eight pixels with ink. One cache per thread; internal to
// platform/gdi.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRawFont>
#include <QTransform>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvr::gdi {

// Whether the raster devices draw large glyphs through the cache. On unless
// the environment variable QVR_GLYPH_CACHE is "0" when first asked; the
// setter overrides it for the process (tests compare both ways).
bool GlyphCacheEnabled();
void SetGlyphCacheEnabled(bool enabled);

// Pixels a glyph is composited into: a 32-bit image (RGB32, ARGB32 or
// ARGB32_Premultiplied) with nothing clipped.
struct GlyphTarget {
    std::uint8_t* bits = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0, height = 0;
    QImage::Format format = QImage::Format_Invalid;

    // Invalid (bits null) for any other format or a scaled image.
    static GlyphTarget of(QImage* image);
};

struct GlyphMask;

// Glyphs placed for one drawing: their masks (kept alive here even if the
// cache drops them meanwhile) and where they go.
class GlyphBatch {
public:
    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }
    void clear() { m_items.clear(); }
    // Drops the glyphs placed after the first n.
    void truncate(std::size_t n)
    {
        if (n < m_items.size())
            m_items.resize(n);
    }

private:
    friend class GlyphCache;
    struct Item {
        std::shared_ptr<const GlyphMask> mask;
        long long x, y;  // the anchor pixel on the device
    };
    std::vector<Item> m_items;
};

class GlyphCache {
public:
    // Bounds of one thread's cache: everything is dropped when the masks
    // pass kMaxBytes; faces are counted and dropped with the masks past
    // kMaxFaces. Glyphs whose mask would pass kMaxMaskPixels are left to
    // the caller.
    static constexpr std::size_t kMaxBytes = std::size_t(48) << 20;
    static constexpr std::size_t kMaxFaces = 1024;
    static constexpr long long kMaxMaskPixels = 1LL << 20;
    // Steps of the sub-pixel phase per pixel, along and across.
    static constexpr int kPhaseSteps = 16;

    static GlyphCache& forThisThread();

    GlyphCache();
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // The number of a font file's face at a pixel size, the same for the
    // same values (fonts made again find their masks again).
    std::uint32_t faceId(const std::string& file, int index, int pixelSize);

    // Places glyph of raw (whose face number is face) into batch where
    // QPainter::drawGlyphRun would draw it with the painter transform
    // `transform` and the glyph's origin at `origin` in its coordinates,
    // for an image of the given format. False, with nothing placed, for a
    // glyph the cache does not take: the caller draws it the usual way.
    bool place(GlyphBatch* batch, std::uint32_t face, const QRawFont& raw, std::uint32_t glyph,
               const QTransform& transform, QPointF origin, QImage::Format format);
    // Composites the glyphs of a batch in the opaque colour (0xAARRGGBB,
    // alpha ignored) source-over, row by row across all of them (a run's
    // glyphs share rows, so each row of a large image is visited once).
    static void draw(const GlyphTarget& target, const GlyphBatch& batch, std::uint32_t colour);
    // One glyph placed and drawn; false as for place.
    bool draw(const GlyphTarget& target, std::uint32_t face, const QRawFont& raw, std::uint32_t glyph,
              const QTransform& transform, QPointF origin, std::uint32_t colour);

    // Whether the cache would take glyphs of raw under this transform into
    // an image of the given format.
    static bool takes(const QRawFont& raw, const QTransform& transform, QImage::Format format);

    void clear();
    std::size_t bytes() const;
    std::size_t masks() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace qvr::gdi
