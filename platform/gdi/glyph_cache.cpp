// Coverage masks of large glyphs, composited straight into 32-bit images.
#include "platform/gdi/glyph_cache.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qvr::gdi {
namespace {

std::atomic<int> g_enabled{-1};  // -1: not read from the environment yet

// Glyphs up to this size (in pixels, scaled by the transform) Qt draws from
// its own glyph images; larger ones it fills as paths, and only those are
// taken here. The same limit and environment variable as Qt's.
double maxQtCachedSizeSquared()
{
    static const double v = [] {
        const int env = qEnvironmentVariableIntValue("QT_MAX_CACHED_GLYPH_SIZE");
        const double size = env != 0 ? env : 64;
        return size * size;
    }();
    return v;
}

// A transform that maps the glyph's x axis to s * e1 and its y axis to e2,
// with e1 one of the four axis directions and e2 e1 turned a quarter
// clockwise on the screen (y downward).
struct Quarter {
    int e1x = 1, e1y = 0;
    int e2x = 0, e2y = 1;
    int turn = 0;
    double scale = 1;
};

bool near(double v, double target)
{
    return std::abs(v - target) <= 1e-9;
}

bool quarterOf(const QTransform& t, Quarter* q)
{
    if (!t.isAffine())
        return false;
    static constexpr int kDirs[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    const double a = t.m11(), b = t.m12(), c = t.m21(), d = t.m22();
    for (int turn = 0; turn < 4; ++turn) {
        const int ex = kDirs[turn][0], ey = kDirs[turn][1];
        if (!near(c, -ey) || !near(d, ex))
            continue;
        const double s = a * ex + b * ey;
        const double off = a * -ey + b * ex;
        if (!(s > 1e-6) || std::abs(off) > 1e-9 * std::max(1.0, s) || !(s < 1e4))
            return false;
        q->e1x = ex;
        q->e1y = ey;
        q->e2x = -ey;
        q->e2y = ex;
        q->turn = turn;
        q->scale = s;
        return true;
    }
    return false;
}

long long floorDiv(long long v, long long n)
{
    long long r = v / n;
    if ((v % n) != 0 && ((v < 0) != (n < 0)))
        --r;
    return r;
}

// x * a / 255 per channel, rounded, as Qt's raster blending does it.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

// An opaque colour over a premultiplied pixel with a coverage.
inline std::uint32_t over(std::uint32_t dest, std::uint32_t colour, std::uint32_t coverage)
{
    return byteMul(colour, coverage) + byteMul(dest, 255 - coverage);
}

constexpr long long kFetchRows = 2;
constexpr long long kFetchFromRows = 32;

// Blends an opaque colour into n pixels of a row with the coverage of each
// (0: the pixel stays as it is, 255: it becomes the colour).
using BlendRow = void (*)(std::uint32_t* dest, const std::uint8_t* coverage, int n, std::uint32_t colour);

template <bool Unpremultiplied>
void blendRowScalar(std::uint32_t* dest, const std::uint8_t* coverage, int n, std::uint32_t colour)
{
    for (int i = 0; i < n; ++i) {
        const std::uint32_t a = coverage[i];
        if (a == 0)
            continue;
        if (a == 255)
            dest[i] = colour;
        else if (Unpremultiplied)
            dest[i] = qUnpremultiply(over(qPremultiply(dest[i]), colour, a));
        else
            dest[i] = over(dest[i], colour, a);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same arithmetic eight pixels at a time: each channel in 16 bits,
// x * a / 255 rounded as (t + (t >> 8) + 128) >> 8, which gives the colour
// itself for coverage 255 and the pixel itself for 0. Groups without ink
// are not touched, full ones are stored without reading.
#define QVR_DIV255(t) \
    _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16((t), _mm256_srli_epi16((t), 8)), half), 8)

// Black text (the most of a report's) needs no product with the colour:
// its channels are 0 and its alpha 255, whose share is the coverage itself.
template <bool Black>
__attribute__((target("avx2"))) inline void blendRowAvx2(std::uint32_t* dest, const std::uint8_t* coverage, int n,
                                                         std::uint32_t colour)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c = _mm256_set1_epi32(static_cast<int>(colour));
    const __m256i cLo = _mm256_unpacklo_epi8(c, zero), cHi = _mm256_unpackhi_epi8(c, zero);
    const __m256i all = _mm256_set1_epi16(255), half = _mm256_set1_epi16(128);
    const __m256i spread = _mm256_set1_epi32(0x01010101);
    const __m256i alphaLanes = _mm256_set1_epi64x(static_cast<long long>(0xFFFF000000000000ull));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t cov;
        std::memcpy(&cov, coverage + i, sizeof cov);
        if (cov == 0)
            continue;
        auto* at = reinterpret_cast<__m256i*>(dest + i);
        if (cov == ~std::uint64_t(0)) {
            _mm256_storeu_si256(at, c);
            continue;
        }
        const __m256i a =
            _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(cov))), spread);
        const __m256i d = _mm256_loadu_si256(at);
        const __m256i aLo = _mm256_unpacklo_epi8(a, zero), aHi = _mm256_unpackhi_epi8(a, zero);
        const __m256i dLo = _mm256_unpacklo_epi8(d, zero), dHi = _mm256_unpackhi_epi8(d, zero);
        const __m256i keepLo = QVR_DIV255(_mm256_mullo_epi16(dLo, _mm256_sub_epi16(all, aLo)));
        const __m256i keepHi = QVR_DIV255(_mm256_mullo_epi16(dHi, _mm256_sub_epi16(all, aHi)));
        __m256i rLo, rHi;
        if constexpr (Black) {
            rLo = _mm256_add_epi16(keepLo, _mm256_and_si256(aLo, alphaLanes));
            rHi = _mm256_add_epi16(keepHi, _mm256_and_si256(aHi, alphaLanes));
        } else {
            rLo = _mm256_add_epi16(QVR_DIV255(_mm256_mullo_epi16(cLo, aLo)), keepLo);
            rHi = _mm256_add_epi16(QVR_DIV255(_mm256_mullo_epi16(cHi, aHi)), keepHi);
        }
        _mm256_storeu_si256(at, _mm256_packus_epi16(rLo, rHi));
    }
    if (i < n)
        blendRowScalar<false>(dest + i, coverage + i, n - i, colour);
}
#undef QVR_DIV255
#endif

BlendRow pickBlend(QImage::Format format)
{
    if (format == QImage::Format_ARGB32)
        return &blendRowScalar<true>;
    static const BlendRow chosen = [] {
#if defined(__x86_64__) && defined(__GNUC__)
        if (__builtin_cpu_supports("avx2"))
            return &blendRowAvx2<false>;
#endif
        return &blendRowScalar<false>;
    }();
    return chosen;
}

struct Key {
    std::uint32_t face;
    std::uint32_t glyph;
    std::int32_t scale;  // along the baseline, in 1/65536
    std::uint8_t turn;  // kSmallTurn: a small glyph as Qt draws it
    std::uint8_t phaseX, phaseY;

    bool operator==(const Key&) const = default;
};

// A face at a pixel size, and the same looked up without copying the file.
struct FaceKey {
    std::string file;
    int index;
    int pixelSize;
};
struct FaceView {
    std::string_view file;
    int index;
    int pixelSize;
};

struct FaceHash {
    using is_transparent = void;
    std::size_t operator()(const FaceView& f) const noexcept
    {
        return std::hash<std::string_view>{}(f.file) ^ (std::size_t(std::uint32_t(f.index)) * 0x9E3779B97F4A7C15ull) ^
               (std::size_t(std::uint32_t(f.pixelSize)) << 17);
    }
    std::size_t operator()(const FaceKey& f) const noexcept { return (*this)(FaceView{f.file, f.index, f.pixelSize}); }
};

inline bool operator==(const FaceKey& a, const FaceKey& b)
{
    return a.file == b.file && a.index == b.index && a.pixelSize == b.pixelSize;
}
inline bool operator==(const FaceKey& a, const FaceView& b)
{
    return a.file == b.file && a.index == b.index && a.pixelSize == b.pixelSize;
}

constexpr std::uint8_t kSmallTurn = 4;
// The largest image a face's small glyphs are probed on (128 are kept at
// most while probing).
constexpr long long kMaxProbePixels = 256 * 256;
// Small glyphs are placed in Qt's own steps of 1/64 pixel.
constexpr int kFineSteps = 64;

struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept
    {
        std::uint64_t h = (std::uint64_t(k.face) << 32) ^ k.glyph;
        h ^= (std::uint64_t(std::uint32_t(k.scale)) << 24) ^ (std::uint64_t(k.turn) << 16) ^
             (std::uint64_t(k.phaseX) << 8) ^ k.phaseY;
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

}  // namespace

// A glyph's coverage on the device, from its first row with ink to its
// last, in columns of eight pixels; each row keeps the columns between
// its first and last group of eight with ink.
struct GlyphMask {
    struct Row {
        std::int32_t from = 0, to = 0;  // pixels, multiples of 8; empty when equal
    };
    bool refused = false;       // too large: drawn the usual way
    int left = 0, top = 0;      // the mask's first pixel, from the anchor pixel
    int width = 0, height = 0;  // width a multiple of 8
    std::vector<Row> rows;
    std::vector<std::uint8_t> coverage;  // width * height

    bool empty() const { return height == 0; }
    std::size_t bytes() const
    {
        return sizeof(GlyphMask) + 96 + rows.capacity() * sizeof(Row) + coverage.capacity();
    }
};

namespace {

// Fills mask from coverage pixels (w x h, rows `stride` bytes apart) whose
// first pixel is (left, top) from the anchor pixel; rows without ink are
// left off at both ends.
void takeCoverage(GlyphMask* mask, const std::uint8_t* pixels, std::ptrdiff_t stride, int w, int h, int left,
                  int top)
{
    const int pw = (w + 7) & ~7;
    std::vector<GlyphMask::Row> rows(static_cast<std::size_t>(h));
    int first = h, last = -1;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = pixels + y * stride;
        int from = pw, to = 0;
        for (int x = 0; x < w; ++x) {
            if (row[x] != 0) {
                from = std::min(from, x & ~7);
                to = (x & ~7) + 8;
            }
        }
        if (from < to) {
            rows[static_cast<std::size_t>(y)] = {from, to};
            first = std::min(first, y);
            last = y;
        }
    }
    if (first > last)
        return;
    mask->left = left;
    mask->top = top + first;
    mask->width = pw;
    mask->height = last - first + 1;
    mask->rows.assign(rows.begin() + first, rows.begin() + last + 1);
    mask->coverage.assign(static_cast<std::size_t>(pw) * static_cast<std::size_t>(mask->height), 0);
    for (int y = 0; y < mask->height; ++y)
        std::memcpy(mask->coverage.data() + static_cast<std::size_t>(y) * pw, pixels + (first + y) * stride,
                    static_cast<std::size_t>(w));
}

// The coverage Qt gives glyph drawn at `at` in an 8-bit alpha image of
// size w x h: exactly the alpha map its raster engine blends for a glyph
// small enough to keep as an image.
void qtDraw(QImage* image, const QRawFont& raw, std::uint32_t glyph, QPointF at, const QColor& colour)
{
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes({glyph});
    run.setPositions({at});
    QPainter p(image);
    p.setPen(colour);
    p.drawGlyphRun(QPointF(0, 0), run);
}

QImage qtCoverage(const QRawFont& raw, std::uint32_t glyph, QPointF at, int w, int h)
{
    QImage image(w, h, QImage::Format_Alpha8);
    if (image.isNull())
        return image;
    image.fill(0);
    qtDraw(&image, raw, glyph, at, QColor(0, 0, 0));
    return image;
}

// Whether b is a moved by dx, dy (0 or 1 each) with nothing of a lost past
// its edges.
bool sameShifted(const QImage& a, const QImage& b, int dx, int dy)
{
    const int w = a.width(), h = a.height();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* from = a.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const bool lost = x + dx >= w || y + dy >= h;
            if (lost ? from[x] != 0 : b.constScanLine(y + dy)[x + dx] != from[x])
                return false;
        }
    }
    // The column and row moved into are empty.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x < dx || y < dy) && b.constScanLine(y)[x] != 0)
                return false;
    return true;
}

}  // namespace

bool GlyphCacheEnabled()
{
    int v = g_enabled.load(std::memory_order_relaxed);
    if (v < 0) {
        const char* env = std::getenv("QVR_GLYPH_CACHE");
        v = env != nullptr && std::strcmp(env, "0") == 0 ? 0 : 1;
        int expected = -1;
        if (!g_enabled.compare_exchange_strong(expected, v))
            v = expected;
    }
    return v != 0;
}

void SetGlyphCacheEnabled(bool enabled)
{
    g_enabled.store(enabled ? 1 : 0);
}

GlyphTarget GlyphTarget::of(QImage* image)
{
    GlyphTarget t;
    if (image == nullptr || image->isNull() || image->devicePixelRatio() != 1.0)
        return t;
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return t;
    // The pixels the painter writes into: bits() would detach an image
    // shared with a copy, and the painter would go on with the old buffer.
    t.bits = const_cast<std::uint8_t*>(image->constBits());
    t.stride = image->bytesPerLine();
    t.width = image->width();
    t.height = image->height();
    t.format = f;
    return t;
}

struct GlyphCache::Impl {
    std::unordered_map<Key, std::shared_ptr<const GlyphMask>, KeyHash> masks;
    std::unordered_map<FaceKey, std::uint32_t, FaceHash, std::equal_to<>> faces;
    std::uint32_t nextFace = 1;
    std::size_t bytes = 0;

    // How Qt places the small glyphs of a face: for each 1/64 of a pixel
    // along and across, the first step drawn the same (64: as step 0 of
    // the next pixel). Not ok where Qt's blended pixels are not its alpha
    // map blended as here (subpixel antialiasing, say): Qt draws them.
    struct Steps {
        bool ok = false;
        std::uint8_t x[kFineSteps], y[kFineSteps];
    };
    std::unordered_map<std::uint32_t, Steps> steps;
    // The face asked for last (runs ask glyph by glyph).
    std::uint32_t lastStepsFace = 0;
    const Steps* lastSteps = nullptr;

    const std::shared_ptr<const GlyphMask>& make(const Key& key, const QRawFont& raw, double scale, const Quarter& q);
    const std::shared_ptr<const GlyphMask>& makeSmall(const Key& key, const QRawFont& raw);
    const Steps& stepsOf(std::uint32_t face, const QRawFont& raw);
    static Steps probe(const QRawFont& raw);
    const std::shared_ptr<const GlyphMask>& keep(const Key& key, std::shared_ptr<GlyphMask> made);
};

GlyphCache& GlyphCache::forThisThread()
{
    thread_local GlyphCache cache;
    return cache;
}

GlyphCache::GlyphCache() : d(std::make_unique<Impl>()) {}

GlyphCache::~GlyphCache() = default;

void GlyphCache::clear()
{
    d->masks.clear();
    d->bytes = 0;
}

std::size_t GlyphCache::bytes() const
{
    return d->bytes;
}

std::size_t GlyphCache::masks() const
{
    return d->masks.size();
}

std::uint32_t GlyphCache::faceId(const std::string& file, int index, int pixelSize)
{
    // Asked once for every run drawn: looked up without making a key.
    const FaceView view{file, index, pixelSize};
    const auto it = d->faces.find(view);
    if (it != d->faces.end())
        return it->second;
    if (d->faces.size() >= kMaxFaces) {
        // Numbers are never given twice, so masks of a dropped face cannot
        // be found under a new one; they go too.
        d->faces.clear();
        d->steps.clear();
        d->lastSteps = nullptr;
        clear();
    }
    const std::uint32_t id = d->nextFace++;
    d->faces.emplace(FaceKey{file, index, pixelSize}, id);
    return id;
}

namespace {

// Small glyphs are taken upright and unscaled, into the formats whose
// blending Qt does as here.
bool smallTaken(const QTransform& transform, QImage::Format format)
{
    return transform.type() <= QTransform::TxTranslate &&
           (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

bool GlyphCache::takes(const QRawFont& raw, const QTransform& transform, QImage::Format format)
{
    Quarter q;
    if (!raw.isValid() || !quarterOf(transform, &q))
        return false;
    const double size = raw.pixelSize();
    return size * size * std::abs(transform.determinant()) > maxQtCachedSizeSquared() ||
           smallTaken(transform, format);
}

const std::shared_ptr<const GlyphMask>& GlyphCache::Impl::make(const Key& key, const QRawFont& raw, double scale,
                                                                const Quarter& q)
{
    auto made = std::make_shared<GlyphMask>();
    GlyphMask& mask = *made;
    QPainterPath path = raw.pathForGlyph(key.glyph);
    // Glyph outlines overlap where a glyph is made of parts.
    path.setFillRule(Qt::WindingFill);
    if (!path.isEmpty()) {
        const double fx = key.phaseX / double(kPhaseSteps), fy = key.phaseY / double(kPhaseSteps);
        const QRectF box = QTransform(scale, 0, 0, 1, fx, fy).mapRect(path.controlPointRect());
        const double limit = 1e6;
        if (!(std::abs(box.left()) < limit && std::abs(box.right()) < limit && std::abs(box.top()) < limit &&
              std::abs(box.bottom()) < limit)) {
            mask.refused = true;
        } else {
            // The upright mask: pixel (i, j) is the pixel (ox + i, oy + j)
            // of the glyph's frame counted from the origin's pixel.
            const int ox = static_cast<int>(std::floor(box.left())) - 1;
            const int oy = static_cast<int>(std::floor(box.top())) - 1;
            const int w = static_cast<int>(std::ceil(box.right())) - ox + 1;
            const int h = static_cast<int>(std::ceil(box.bottom())) - oy + 1;
            // Decided on the size alone, not the phase: a glyph is taken at
            // every phase or at none.
            const long long most = (static_cast<long long>(std::ceil(box.width())) + 3) *
                                   (static_cast<long long>(std::ceil(box.height())) + 3);
            if (most > kMaxMaskPixels) {
                mask.refused = true;
            } else {
                QImage upright(w, h, QImage::Format_Alpha8);
                upright.fill(0);
                mask.refused = upright.isNull();
                if (!mask.refused) {
                    QPainter p(&upright);
                    p.setRenderHint(QPainter::Antialiasing, true);
                    p.setTransform(QTransform(scale, 0, 0, 1, fx - ox, fy - oy));
                    p.fillPath(path, QColor(0, 0, 0));
                }
                if (!mask.refused) {
                    // Turned onto the device: the centre of the frame's pixel
                    // (a, b) lands on a*e1 + b*e2, the centre of a device pixel.
                    auto place = [&](int i, int j, int* px, int* py) {
                        const int cx2 = 2 * (ox + i) + 1, cy2 = 2 * (oy + j) + 1;
                        *px = (cx2 * q.e1x + cy2 * q.e2x) >> 1;
                        *py = (cx2 * q.e1y + cy2 * q.e2y) >> 1;
                    };
                    int x0, y0, x1, y1;
                    place(0, 0, &x0, &y0);
                    place(w - 1, h - 1, &x1, &y1);
                    const int left = std::min(x0, x1), top = std::min(y0, y1);
                    const int dw = std::abs(x1 - x0) + 1, dh = std::abs(y1 - y0) + 1;
                    std::vector<std::uint8_t> turned(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh));
                    for (int j = 0; j < h; ++j) {
                        const std::uint8_t* row = upright.constScanLine(j);
                        for (int i = 0; i < w; ++i) {
                            int px, py;
                            place(i, j, &px, &py);
                            turned[static_cast<std::size_t>(py - top) * dw + (px - left)] = row[i];
                        }
                    }
                    takeCoverage(&mask, turned.data(), dw, dw, dh, left, top);
                }
            }
        }
    }
    return keep(key, std::move(made));
}

const std::shared_ptr<const GlyphMask>& GlyphCache::Impl::keep(const Key& key, std::shared_ptr<GlyphMask> made)
{
    const std::size_t size = made->bytes();
    if (bytes + size > kMaxBytes) {
        masks.clear();
        bytes = 0;
    }
    bytes += size;
    return masks.emplace(key, std::move(made)).first->second;
}

const std::shared_ptr<const GlyphMask>& GlyphCache::Impl::makeSmall(const Key& key, const QRawFont& raw)
{
    auto made = std::make_shared<GlyphMask>();
    // Room for the glyph's box and Qt's margins around it.
    const QRectF box = raw.boundingRect(key.glyph);
    const double limit = 1e4;
    if (!(std::abs(box.left()) < limit && std::abs(box.right()) < limit && std::abs(box.top()) < limit &&
          std::abs(box.bottom()) < limit)) {
        made->refused = true;
        return keep(key, std::move(made));
    }
    const int ox = 4 - static_cast<int>(std::floor(box.left()));
    const int oy = 4 - static_cast<int>(std::floor(box.top()));
    const int w = static_cast<int>(std::ceil(box.right())) + ox + 5;
    const int h = static_cast<int>(std::ceil(box.bottom())) + oy + 5;
    if (static_cast<long long>(w) * h > kMaxMaskPixels) {
        made->refused = true;
        return keep(key, std::move(made));
    }
    const QImage image = qtCoverage(
        raw, key.glyph, QPointF(ox + key.phaseX / double(kFineSteps), oy + key.phaseY / double(kFineSteps)), w, h);
    if (image.isNull())
        made->refused = true;
    else
        takeCoverage(made.get(), image.constBits(), image.bytesPerLine(), w, h, -ox, -oy);
    return keep(key, std::move(made));
}

const GlyphCache::Impl::Steps& GlyphCache::Impl::stepsOf(std::uint32_t face, const QRawFont& raw)
{
    if (lastSteps != nullptr && lastStepsFace == face)
        return *lastSteps;
    auto it = steps.find(face);
    if (it == steps.end())
        it = steps.emplace(face, probe(raw)).first;
    lastStepsFace = face;
    lastSteps = &it->second;
    return it->second;
}

GlyphCache::Impl::Steps GlyphCache::Impl::probe(const QRawFont& raw)
{
    Steps st;
    // A glyph with enough detail that every placement Qt tells apart
    // draws differently.
    std::uint32_t glyph = 0;
    for (const char16_t* c : {u"帳", u"W", u"@", u"#"}) {
        const QList<quint32> g = raw.glyphIndexesForString(QString::fromUtf16(c));
        if (g.size() == 1 && g[0] != 0 && !raw.pathForGlyph(g[0]).isEmpty()) {
            glyph = g[0];
            break;
        }
    }
    const double size = raw.pixelSize();
    const QRectF box = glyph != 0 ? raw.boundingRect(glyph) : QRectF();
    const double limit = 1e4;
    if (glyph != 0 && size > 0 && size <= 256 && std::abs(box.left()) < limit && std::abs(box.right()) < limit &&
        std::abs(box.top()) < limit && std::abs(box.bottom()) < limit) {
        // The glyph with room for Qt's margins and a pixel's move.
        const int ox = 5 - static_cast<int>(std::floor(box.left()));
        const int oy = 5 - static_cast<int>(std::floor(box.top()));
        const int side = std::max(static_cast<int>(std::ceil(box.right())) + ox,
                                  static_cast<int>(std::ceil(box.bottom())) + oy) + 6;
        // A face whose probing glyph would need a large image is left to Qt.
        if (static_cast<long long>(side) * side > kMaxProbePixels)
            return st;
        const double base = oy;
        const QPointF start(ox, oy);
        // The placements drawn differently so far, with their images.
        struct Seen {
            int step;
            QImage image;
        };
        std::vector<Seen> along, across;
        // One painter for all the drawings, the image cleared between them.
        QImage canvas(side, side, QImage::Format_Alpha8);
        st.ok = !canvas.isNull();
        QPainter painter;
        if (st.ok)
            st.ok = painter.begin(&canvas);
        painter.setPen(QColor(0, 0, 0));
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes({glyph});
        for (int f = 0; f < kFineSteps && st.ok; ++f) {
            for (int axis = 0; axis < 2 && st.ok; ++axis) {
                const double step = f / double(kFineSteps);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(canvas.rect(), Qt::transparent);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                run.setPositions({start + (axis == 0 ? QPointF(step, 0) : QPointF(0, step))});
                painter.drawGlyphRun(QPointF(0, 0), run);
                const QImage& image = canvas;
                std::vector<Seen>& seen = axis == 0 ? along : across;
                std::uint8_t* out = axis == 0 ? st.x : st.y;
                out[f] = static_cast<std::uint8_t>(f);
                bool known = false;
                for (const Seen& e : seen) {
                    if (e.image == image) {
                        out[f] = static_cast<std::uint8_t>(e.step);
                        known = true;
                        break;
                    }
                }
                if (known)
                    continue;
                if (f > 0 && sameShifted(seen.front().image, image, axis == 0 ? 1 : 0, axis == 1 ? 1 : 0))
                    out[f] = kFineSteps;
                else
                    seen.push_back({f, image.copy()});
            }
        }
        if (painter.isActive())
            painter.end();
        // Qt's pixels against its alpha map blended here, in a colour on
        // a background, between pixels.
        if (st.ok) {
            const QPointF at(ox + 21 / double(kFineSteps), base + 37 / double(kFineSteps));
            const QImage coverage = qtCoverage(raw, glyph, at, side, side);
            QImage qts(side, side, QImage::Format_RGB32);
            qts.fill(QColor(250, 240, 200));
            QImage ours = qts.copy();
            qtDraw(&qts, raw, glyph, at, QColor(40, 80, 200));
            const BlendRow blend = pickBlend(QImage::Format_RGB32);
            for (int y = 0; y < side; ++y)
                blend(reinterpret_cast<std::uint32_t*>(ours.scanLine(y)), coverage.constScanLine(y), side,
                      QColor(40, 80, 200).rgb());
            st.ok = !coverage.isNull() && ours == qts;
        }
    }
    return st;
}

bool GlyphCache::place(GlyphBatch* batch, std::uint32_t face, const QRawFont& raw, std::uint32_t glyph,
                       const QTransform& transform, QPointF origin, QImage::Format format)
{
    if (batch == nullptr || !raw.isValid())
        return false;
    const double size = raw.pixelSize();
    constexpr double kFar = 1e8;
    if (transform.type() <= QTransform::TxTranslate && !(size * size > maxQtCachedSizeSquared())) {
        // A glyph Qt draws from its own images: those images, placed in
        // the steps Qt tells apart. Qt cuts a small glyph's place on the
        // device to its 1/64 pixel steps towards zero.
        if (!smallTaken(transform, format))
            return false;
        const QPointF exact = transform.map(origin);
        if (!(std::abs(exact.x()) < kFar && std::abs(exact.y()) < kFar))
            return false;
        const Impl::Steps& st = d->stepsOf(face, raw);
        if (!st.ok)
            return false;
        const long long sx = static_cast<long long>(exact.x() * kFineSteps);
        const long long sy = static_cast<long long>(exact.y() * kFineSteps);
        long long cellX = floorDiv(sx, kFineSteps), cellY = floorDiv(sy, kFineSteps);
        std::uint8_t fx = st.x[sx - cellX * kFineSteps], fy = st.y[sy - cellY * kFineSteps];
        if (fx == kFineSteps) {
            ++cellX;
            fx = 0;
        }
        if (fy == kFineSteps) {
            ++cellY;
            fy = 0;
        }
        const Key key{face, glyph, 65536, kSmallTurn, fx, fy};
        const auto it = d->masks.find(key);
        const std::shared_ptr<const GlyphMask>& mask = it != d->masks.end() ? it->second : d->makeSmall(key, raw);
        if (mask->refused)
            return false;
        if (!mask->empty())
            batch->m_items.push_back({mask, cellX, cellY});
        return true;
    }
    Quarter q;
    if (!quarterOf(transform, &q))
        return false;
    if (!(size * size * std::abs(transform.determinant()) > maxQtCachedSizeSquared()))
        return false;
    // Qt keeps the positions of the glyphs it fills in 1/64 pixel.
    const QPointF at(std::round(origin.x() * 64) / 64, std::round(origin.y() * 64) / 64);
    const QPointF device = transform.map(at);
    if (!(std::abs(device.x()) < kFar && std::abs(device.y()) < kFar))
        return false;
    // The origin in the glyph's upright frame, to a phase step.
    const double ux = device.x() * q.e1x + device.y() * q.e1y;
    const double uy = device.x() * q.e2x + device.y() * q.e2y;
    const long long sx = std::llround(ux * kPhaseSteps), sy = std::llround(uy * kPhaseSteps);
    const long long cellX = floorDiv(sx, kPhaseSteps), cellY = floorDiv(sy, kPhaseSteps);
    const Key key{face,
                  glyph,
                  static_cast<std::int32_t>(std::lround(q.scale * 65536)),
                  static_cast<std::uint8_t>(q.turn),
                  static_cast<std::uint8_t>(sx - cellX * kPhaseSteps),
                  static_cast<std::uint8_t>(sy - cellY * kPhaseSteps)};
    const auto it = d->masks.find(key);
    const std::shared_ptr<const GlyphMask>& mask = it != d->masks.end() ? it->second : d->make(key, raw, q.scale, q);
    if (mask->refused)
        return false;
    // The anchor: the origin's pixel of the frame on the device.
    if (!mask->empty())
        batch->m_items.push_back({mask, cellX * q.e1x + cellY * q.e2x, cellX * q.e1y + cellY * q.e2y});
    return true;
}

namespace {

// A glyph's visible part in a sweep: device rows [y0, y1), mask columns
// [from, to) at device column x + column.
struct Cursor {
    const GlyphMask* mask;
    long long x, y;
    long long y0, y1;
    int from, to;
};

struct Sweep {
    const GlyphTarget* target;
    const Cursor* cursors;
    std::size_t count;
    long long top, bottom;           // rows
    long long spanLeft, spanRight;   // columns of all the glyphs
    std::uint32_t colour;
};

// The rows are swept once for all the glyphs (each row of a large image is
// in other pages), the pixels of the run some rows below asked for from
// memory while these blend. Inlined into each kernel's own sweep, so that
// the blending of a glyph's row is not a call.
template <BlendRow Blend>
__attribute__((always_inline)) inline void sweepRows(const Sweep& s)
{
    const GlyphTarget& target = *s.target;
    // Only the rows of large glyphs are far enough apart in memory to be
    // worth asking for.
    const bool fetch = s.bottom - s.top >= kFetchFromRows;
    auto fetchRow = [&](long long y) {
        if (!fetch || y >= s.bottom)
            return;
        const std::uint8_t* row = target.bits + y * target.stride;
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(row + s.spanLeft * 4) & ~std::uintptr_t(63);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(row + s.spanRight * 4);
        for (std::uintptr_t p = first; p < end; p += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(p), 1);
    };
    for (long long y = s.top; y < s.top + kFetchRows; ++y)
        fetchRow(y);
    const Cursor* const end = s.cursors + s.count;
    for (long long y = s.top; y < s.bottom; ++y) {
        fetchRow(y + kFetchRows);
        auto* row = reinterpret_cast<std::uint32_t*>(target.bits + y * target.stride);
        for (const Cursor* k = s.cursors; k != end; ++k) {
            if (y < k->y0 || y >= k->y1)
                continue;
            const long long j = y - k->y;
            const GlyphMask::Row r = k->mask->rows[static_cast<std::size_t>(j)];
            const int a = std::max(r.from, k->from), b = std::min(r.to, k->to);
            if (a < b)
                Blend(row + k->x + a, k->mask->coverage.data() + static_cast<std::size_t>(j) * k->mask->width + a,
                      b - a, s.colour);
        }
    }
}

void sweepPremultiplied(const Sweep& s)
{
    sweepRows<&blendRowScalar<false>>(s);
}

void sweepUnpremultiplied(const Sweep& s)
{
    sweepRows<&blendRowScalar<true>>(s);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void sweepAvx2(const Sweep& s)
{
    if ((s.colour & 0xFFFFFFu) == 0)
        sweepRows<&blendRowAvx2<true>>(s);
    else
        sweepRows<&blendRowAvx2<false>>(s);
}
#endif

using SweepFn = void (*)(const Sweep&);

SweepFn pickSweep(QImage::Format format)
{
    if (format == QImage::Format_ARGB32)
        return &sweepUnpremultiplied;
    static const SweepFn chosen = [] {
#if defined(__x86_64__) && defined(__GNUC__)
        if (__builtin_cpu_supports("avx2"))
            return &sweepAvx2;
#endif
        return &sweepPremultiplied;
    }();
    return chosen;
}

}  // namespace

void GlyphCache::draw(const GlyphTarget& target, const GlyphBatch& batch, std::uint32_t colour)
{
    if (target.bits == nullptr || batch.m_items.empty())
        return;
    thread_local std::vector<Cursor> cursors;
    cursors.clear();
    long long top = 0, bottom = 0, spanLeft = 0, spanRight = 0;
    for (const GlyphBatch::Item& item : batch.m_items) {
        const GlyphMask& m = *item.mask;
        const long long x = item.x + m.left, y = item.y + m.top;
        const long long y0 = std::max<long long>(y, 0), y1 = std::min<long long>(y + m.height, target.height);
        const long long from = std::max<long long>(-x, 0), to = std::min<long long>(m.width, target.width - x);
        if (y0 >= y1 || from >= to)
            continue;
        if (cursors.empty()) {
            top = y0;
            bottom = y1;
            spanLeft = x + from;
            spanRight = x + to;
        } else {
            top = std::min(top, y0);
            bottom = std::max(bottom, y1);
            spanLeft = std::min(spanLeft, x + from);
            spanRight = std::max(spanRight, x + to);
        }
        cursors.push_back({&m, x, y, y0, y1, static_cast<int>(from), static_cast<int>(to)});
    }
    if (cursors.empty())
        return;
    pickSweep(target.format)(
        Sweep{&target, cursors.data(), cursors.size(), top, bottom, spanLeft, spanRight, colour | 0xFF000000u});
}

bool GlyphCache::draw(const GlyphTarget& target, std::uint32_t face, const QRawFont& raw, std::uint32_t glyph,
                      const QTransform& transform, QPointF origin, std::uint32_t colour)
{
    if (target.bits == nullptr)
        return false;
    GlyphBatch batch;
    if (!place(&batch, face, raw, glyph, transform, origin, target.format))
        return false;
    draw(target, batch, colour);
    return true;
}

}  // namespace qvr::gdi
