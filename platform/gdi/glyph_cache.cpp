// Coverage masks of large glyphs, composited straight into 32-bit images.
#include "platform/gdi/glyph_cache.h"

#include <QPainter>
#include <QPainterPath>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// Eight pixels of a glyph's row, relative to its anchor pixel, with their
// coverage (0: the pixel stays as it is).
struct Block {
    std::int32_t x, y;
    std::uint8_t coverage[8];
};
constexpr std::uint64_t kFullBlock = ~std::uint64_t(0);
constexpr long long kFetchRows = 2;

// Blends an opaque colour into the pixels of the blocks [first, last) of
// one row, whose x are counted from ax; the row has width pixels.
using BlendBlocks = void (*)(std::uint32_t* row, const Block* first, const Block* last, long long ax, int width,
                             std::uint32_t colour);

template <bool Unpremultiplied>
inline void blendPixels(std::uint32_t* row, const Block& b, long long x0, int width, std::uint32_t colour)
{
    for (int i = 0; i < 8; ++i) {
        const long long x = x0 + i;
        const std::uint32_t a = b.coverage[i];
        if (a == 0 || x < 0 || x >= width)
            continue;
        if (a == 255)
            row[x] = colour;
        else if (Unpremultiplied)
            row[x] = qUnpremultiply(over(qPremultiply(row[x]), colour, a));
        else
            row[x] = over(row[x], colour, a);
    }
}

template <bool Unpremultiplied>
void blendBlocksScalar(std::uint32_t* row, const Block* first, const Block* last, long long ax, int width,
                       std::uint32_t colour)
{
    for (const Block* b = first; b != last; ++b)
        blendPixels<Unpremultiplied>(row, *b, ax + b->x, width, colour);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same arithmetic eight pixels at a time: each channel in 16 bits,
// x * a / 255 rounded as (t + (t >> 8) + 128) >> 8. Coverage 0 gives a
// pixel back unchanged, so whole blocks are loaded and stored; blocks
// reaching past the row's ends go pixel by pixel.
#define QVR_DIV255(t) \
    _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16((t), _mm256_srli_epi16((t), 8)), half), 8)

__attribute__((target("avx2"))) void blendBlocksAvx2(std::uint32_t* row, const Block* first, const Block* last,
                                                     long long ax, int width, std::uint32_t colour)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c = _mm256_set1_epi32(static_cast<int>(colour));
    const __m256i cLo = _mm256_unpacklo_epi8(c, zero), cHi = _mm256_unpackhi_epi8(c, zero);
    const __m256i all = _mm256_set1_epi16(255), half = _mm256_set1_epi16(128);
    const __m256i spread = _mm256_set1_epi32(0x01010101);
    for (const Block* b = first; b != last; ++b) {
        const long long x0 = ax + b->x;
        if (x0 < 0 || x0 + 8 > width) {
            blendPixels<false>(row, *b, x0, width, colour);
            continue;
        }
        auto* at = reinterpret_cast<__m256i*>(row + x0);
        std::uint64_t cov;
        std::memcpy(&cov, b->coverage, sizeof cov);
        if (cov == kFullBlock) {
            _mm256_storeu_si256(at, c);
            continue;
        }
        const __m256i a =
            _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(cov))), spread);
        const __m256i d = _mm256_loadu_si256(at);
        const __m256i aLo = _mm256_unpacklo_epi8(a, zero), aHi = _mm256_unpackhi_epi8(a, zero);
        const __m256i dLo = _mm256_unpacklo_epi8(d, zero), dHi = _mm256_unpackhi_epi8(d, zero);
        const __m256i rLo = _mm256_add_epi16(QVR_DIV255(_mm256_mullo_epi16(cLo, aLo)),
                                             QVR_DIV255(_mm256_mullo_epi16(dLo, _mm256_sub_epi16(all, aLo))));
        const __m256i rHi = _mm256_add_epi16(QVR_DIV255(_mm256_mullo_epi16(cHi, aHi)),
                                             QVR_DIV255(_mm256_mullo_epi16(dHi, _mm256_sub_epi16(all, aHi))));
        _mm256_storeu_si256(at, _mm256_packus_epi16(rLo, rHi));
    }
}
#undef QVR_DIV255
#endif

BlendBlocks pickBlend(QImage::Format format)
{
    if (format == QImage::Format_ARGB32)
        return &blendBlocksScalar<true>;
    static const BlendBlocks chosen = [] {
#if defined(__x86_64__) && defined(__GNUC__)
        if (__builtin_cpu_supports("avx2"))
            return &blendBlocksAvx2;
#endif
        return &blendBlocksScalar<false>;
    }();
    return chosen;
}

struct Key {
    std::uint32_t face;
    std::uint32_t glyph;
    std::int32_t scale;  // along the baseline, in 1/65536
    std::uint8_t turn;
    std::uint8_t phaseX, phaseY;

    bool operator==(const Key&) const = default;
};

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

struct GlyphMask {
    bool refused = false;     // too large: drawn the usual way
    int left = 0, right = 0;  // the columns of the blocks, right exclusive
    std::vector<Block> blocks;  // in row order

    std::size_t bytes() const { return sizeof(GlyphMask) + 96 + blocks.capacity() * sizeof(Block); }
};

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
    std::unordered_map<std::string, std::uint32_t> faces;
    std::uint32_t nextFace = 1;
    std::size_t bytes = 0;

    const std::shared_ptr<const GlyphMask>& make(const Key& key, const QRawFont& raw, double scale, const Quarter& q);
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
    std::string key = file;
    key.push_back('\0');
    key += std::to_string(index);
    key.push_back('\0');
    key += std::to_string(pixelSize);
    const auto it = d->faces.find(key);
    if (it != d->faces.end())
        return it->second;
    if (d->faces.size() >= kMaxFaces) {
        // Numbers are never given twice, so masks of a dropped face cannot
        // be found under a new one; they go too.
        d->faces.clear();
        clear();
    }
    const std::uint32_t id = d->nextFace++;
    d->faces.emplace(std::move(key), id);
    return id;
}

bool GlyphCache::takes(const QRawFont& raw, const QTransform& transform)
{
    Quarter q;
    if (!raw.isValid() || !quarterOf(transform, &q))
        return false;
    const double size = raw.pixelSize();
    return size * size * std::abs(transform.determinant()) > maxQtCachedSizeSquared();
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
                    for (int y = 0; y < dh; ++y) {
                        const std::uint8_t* row = turned.data() + static_cast<std::size_t>(y) * dw;
                        for (int x = 0; x < dw; x += 8) {
                            Block b{left + x, top + y, {}};
                            std::uint64_t any = 0;
                            for (int i = 0; i < 8 && x + i < dw; ++i) {
                                b.coverage[i] = row[x + i];
                                any |= row[x + i];
                            }
                            if (any != 0)
                                mask.blocks.push_back(b);
                        }
                    }
                    mask.blocks.shrink_to_fit();
                    mask.left = left;
                    mask.right = left + ((dw + 7) & ~7);
                }
            }
        }
    }
    const std::size_t size = mask.bytes();
    if (bytes + size > kMaxBytes) {
        masks.clear();
        bytes = 0;
    }
    bytes += size;
    return masks.emplace(key, std::move(made)).first->second;
}

bool GlyphCache::place(GlyphBatch* batch, std::uint32_t face, const QRawFont& raw, std::uint32_t glyph,
                       const QTransform& transform, QPointF origin)
{
    if (batch == nullptr || !raw.isValid())
        return false;
    Quarter q;
    if (!quarterOf(transform, &q))
        return false;
    const double size = raw.pixelSize();
    if (!(size * size * std::abs(transform.determinant()) > maxQtCachedSizeSquared()))
        return false;
    // Qt keeps glyph positions in 1/64 pixel.
    const QPointF at(std::round(origin.x() * 64) / 64, std::round(origin.y() * 64) / 64);
    const QPointF device = transform.map(at);
    // The origin in the glyph's upright frame, to a phase step.
    const double ux = device.x() * q.e1x + device.y() * q.e1y;
    const double uy = device.x() * q.e2x + device.y() * q.e2y;
    constexpr double kFar = 1e8;
    if (!(std::abs(ux) < kFar && std::abs(uy) < kFar))
        return false;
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
    if (!mask->blocks.empty())
        batch->m_items.push_back({mask, cellX * q.e1x + cellY * q.e2x, cellX * q.e1y + cellY * q.e2y});
    return true;
}

void GlyphCache::draw(const GlyphTarget& target, const GlyphBatch& batch, std::uint32_t colour)
{
    if (target.bits == nullptr || batch.m_items.empty())
        return;
    const std::uint32_t c = colour | 0xFF000000u;
    const BlendBlocks blend = pickBlend(target.format);
    struct Cursor {
        const Block* next;
        const Block* end;
        const Block* fetch;  // the first block of a row further down
        long long x, y;
    };
    std::vector<Cursor> cursors;
    cursors.reserve(batch.m_items.size());
    long long top = 0, bottom = -1;
    for (const GlyphBatch::Item& item : batch.m_items) {
        const Block* first = item.mask->blocks.data();
        const Block* end = first + item.mask->blocks.size();
        const long long y0 = std::max<long long>(item.y + first->y, 0);
        const long long y1 = std::min<long long>(item.y + (end - 1)->y, target.height - 1);
        if (y0 > y1 || item.x + item.mask->right <= 0 || item.x + item.mask->left >= target.width)
            continue;
        while (first != end && item.y + first->y < y0)
            ++first;
        if (cursors.empty() || y0 < top)
            top = y0;
        bottom = std::max(bottom, y1);
        cursors.push_back({first, end, first, item.x, item.y});
    }
    // Blocks are in row order within a mask; the rows are swept once for
    // all the glyphs (each row of a large image is in other pages).
    // The pixels of the blocks some rows below are asked for from memory
    // while these blend.
    auto fetchRow = [&](long long ahead) {
        if (ahead > bottom)
            return;
        const std::uint8_t* p = target.bits + ahead * target.stride;
        for (Cursor& k : cursors) {
            for (; k.fetch != k.end && k.y + k.fetch->y <= ahead; ++k.fetch) {
                const long long x = k.x + k.fetch->x;
                if (k.y + k.fetch->y == ahead && x >= 0 && x < target.width)
                    __builtin_prefetch(p + x * 4, 1);
            }
        }
    };
    for (long long y = top; y < top + kFetchRows; ++y)
        fetchRow(y);
    for (long long y = top; y <= bottom; ++y) {
        fetchRow(y + kFetchRows);
        auto* row = reinterpret_cast<std::uint32_t*>(target.bits + y * target.stride);
        for (Cursor& k : cursors) {
            const Block* from = k.next;
            while (k.next != k.end && k.y + k.next->y == y)
                ++k.next;
            if (from != k.next)
                blend(row, from, k.next, k.x, target.width, c);
        }
    }
}

bool GlyphCache::draw(const GlyphTarget& target, std::uint32_t face, const QRawFont& raw, std::uint32_t glyph,
                      const QTransform& transform, QPointF origin, std::uint32_t colour)
{
    if (target.bits == nullptr)
        return false;
    GlyphBatch batch;
    if (!place(&batch, face, raw, glyph, transform, origin))
        return false;
    draw(target, batch, colour);
    return true;
}

}  // namespace qvr::gdi
