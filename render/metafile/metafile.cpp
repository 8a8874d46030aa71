// CRQcMETA: loading the two metafile formats and playing them.
#include "render/metafile/metafile.h"

#include <algorithm>
#include <cmath>

#include "render/metafile/records.h"

using rqc::meta::Bytes;
using rqc::meta::Player;
using rqc::meta::Point;
using rqc::meta::Xform;

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kWindowsHeaderSize = 18;
constexpr std::uint32_t kEnhancedSignature = 0x464D4520u;  // " EMF"
constexpr std::size_t kEnhancedHeaderMin = 88;
// Destinations and frames beyond this many pixels or 0.01 mm are refused.
constexpr std::int64_t kMaxExtent = std::int64_t(1) << 26;

// Bytes reads zero past its end, so the fields can be fetched before the length test. The 9 words
// counted in the header are the 18 bytes of kWindowsHeaderSize.
bool windowsHeader(Bytes b, std::size_t at)
{
    const std::uint16_t type = b.u16(at), words = b.u16(at + 2);
    return b.has(at, kWindowsHeaderSize) && (type == 1 || type == 2) && words == 9;
}

// Widened before subtracting, since two 32-bit edges can lie further apart than 32 bits hold. The
// result is negative when the edges are reversed.
std::int64_t span(std::int32_t a, std::int32_t b) { return std::int64_t(b) - a; }

// Plays the picture once without the device and, when nothing overflowed,
// onto it: 0 drawn, 1 nothing drawn.
template <typename Play>
int dryThenOnto(CDC* dc, const RECT& dest, int slots, std::size_t* played, Play play)
{
    // Each pass builds its own Player, so the second starts from the same state as the first, and
    // its destructor restores the device before the return. The record count is overwritten per
    // pass, not summed.
    for (CDC* target : {static_cast<CDC*>(nullptr), dc}) {
        Player p(target, dest, slots);
        play(p);
        *played = p.records;
        if (p.overflowed())
            return 1;
    }
    return 0;
}

}  // namespace

// The object is emptied first and its members are set after the last check, so a failed load
// leaves kNone. The bytes must not point into this object's own copy, which the reset releases.
bool CRQcMETA::LoadWindows(const unsigned char* bytes, std::size_t size)
{
    *this = CRQcMETA();
    const Bytes b(bytes, size);
    if (bytes == nullptr)
        return false;
    std::size_t start = 0;
    RECT box{};
    bool hasBox = false;
    SIZE extent{};
    if (b.u32(0) == kPlaceableKey) {
        if (!b.has(0, kPlaceableSize))
            return false;
        box = RECT{b.i16(6), b.i16(8), b.i16(10), b.i16(12)};
        const std::uint16_t inch = b.u16(14);
        if (box.right == box.left || box.bottom == box.top || inch == 0)
            return false;
        hasBox = true;
        // Units to 0.01 mm at 2540 per inch: a box 1440 wide at 1440 units per inch gives 2540. A
        // mirrored box has the same size, hence the absolute value.
        extent = SIZE{static_cast<std::int32_t>(std::llabs(span(box.left, box.right)) * 2540 / inch),
                      static_cast<std::int32_t>(std::llabs(span(box.top, box.bottom)) * 2540 / inch)};
        start = kPlaceableSize;
    }
    if (!windowsHeader(b, start))
        return false;
    m_kind = kWindows;
    m_bytes.assign(bytes, bytes + size);
    m_start = start;
    m_box = box;
    m_hasBox = hasBox;
    m_extent = extent;
    return true;
}

bool CRQcMETA::LoadEnhanced(const unsigned char* bytes, std::size_t size)
{
    *this = CRQcMETA();
    const Bytes b(bytes, size);
    if (bytes == nullptr || !b.has(0, kEnhancedHeaderMin) || b.u32(0) != 1 || b.u32(40) != kEnhancedSignature)
        return false;
    const std::uint32_t headerSize = b.u32(4);
    if (headerSize < kEnhancedHeaderMin || !b.has(0, headerSize))
        return false;
    const RECT frame{b.i32(24), b.i32(28), b.i32(32), b.i32(36)};
    const std::int64_t w = span(frame.left, frame.right), h = span(frame.top, frame.bottom);
    const std::int32_t devW = b.i32(72), devH = b.i32(76), mmW = b.i32(80), mmH = b.i32(84);
    // Play divides by the frame's spans and the device's pixels and millimetres, so none may be
    // zero.
    if (w <= 0 || h <= 0 || w > kMaxExtent || h > kMaxExtent || devW <= 0 || devH <= 0 || mmW <= 0 || mmH <= 0)
        return false;
    m_kind = kEnhanced;
    m_bytes.assign(bytes, bytes + size);
    m_box = frame;
    m_hasBox = true;
    m_extent = SIZE{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    return true;
}

bool CRQcMETA::Load(const unsigned char* bytes, std::size_t size)
{
    const Bytes b(bytes, size);
    // A bare Windows metafile also begins with a 16-bit 1, but its next word is 9, so its first
    // four bytes read 0x00090001 and never match here.
    if (bytes != nullptr && b.u32(0) == 1 && b.u32(40) == kEnhancedSignature)
        return LoadEnhanced(bytes, size);
    return LoadWindows(bytes, size);
}

int CRQcMETA::Play(CDC* dc, const RECT& destination) const
{
    m_played = 0;
    if (dc == nullptr || m_kind == kNone)
        return 1;
    // Reversed edges are only put in order; they do not mirror the picture.
    const RECT dest{std::min(destination.left, destination.right), std::min(destination.top, destination.bottom),
                    std::max(destination.left, destination.right), std::max(destination.top, destination.bottom)};
    const std::int64_t destW = span(dest.left, dest.right), destH = span(dest.top, dest.bottom);
    // With corner and size each at most 2^26, the far edge stays within 2^27, inside the 2^28
    // bound that the player puts on coordinates.
    if (destW <= 0 || destH <= 0 || destW > kMaxExtent || destH > kMaxExtent || std::llabs(dest.left) > kMaxExtent ||
        std::llabs(dest.top) > kMaxExtent)
        return 1;
    const Bytes all(m_bytes.data(), m_bytes.size());

    if (m_kind == kEnhanced) {
        // Reference pixels to 0.01 mm (by the micrometre size of the
        // reference device when the header has it), then the frame onto the
        // destination.
        double umW = all.i32(80) * 1000.0, umH = all.i32(84) * 1000.0;
        // The micrometre fields lie at bytes 100 to 107, so they count only when the header is at
        // least 108 bytes long.
        if (all.u32(4) >= 108 && all.i32(100) > 0 && all.i32(104) > 0) {
            umW = all.i32(100);
            umH = all.i32(104);
        }
        const double devW = all.i32(72), devH = all.i32(76);
        const double fx = double(destW) / double(span(m_box.left, m_box.right));
        const double fy = double(destH) / double(span(m_box.top, m_box.bottom));
        // With 320000 micrometres over 1280 pixels, a reference pixel is 250 micrometres or 25
        // frame units. A frame 2540 wide on 508 destination pixels has fx 0.2, so hx is 5.
        const double hx = umW / devW / 10.0 * fx, hy = umH / devH / 10.0 * fy;
        // The offset puts the frame's left top corner on the destination's.
        const Xform toDest{hx, 0, 0, hy, dest.left - m_box.left * fx, dest.top - m_box.top * fy};
        const int slots = static_cast<int>(std::min<std::uint32_t>(all.u16(56), kMaxObjects));
        return dryThenOnto(dc, dest, slots, &m_played, [&](Player& p) {
            p.setReferenceScale(devW * 1000.0 / umW, devH * 1000.0 / umH);
            p.setReference(toDest);
            rqc::meta::playEnhanced(p, all);
        });
    }

    // The subtraction cannot wrap: loading succeeded only with a whole header at m_start.
    const Bytes records = all.part(m_start + kWindowsHeaderSize, all.size() - m_start - kWindowsHeaderSize);
    Point origin{0, 0}, extent{0, 0};
    if (m_hasBox) {
        origin = {double(m_box.left), double(m_box.top)};
        // The spans keep their sign, so a box with reversed edges plays mirrored.
        extent = {double(span(m_box.left, m_box.right)), double(span(m_box.top, m_box.bottom))};
    } else if (!rqc::meta::firstWindow(records, &origin, &extent)) {
        // Without a box or a window the picture has no frame to fit.
        return 1;
    }
    const int slots = static_cast<int>(std::min<std::uint32_t>(all.u16(m_start + 10), kMaxObjects));
    return dryThenOnto(dc, dest, slots, &m_played, [&](Player& p) {
        // The starting window is set in both passes; window records in the picture can still
        // replace it.
        p.setWindowFillsDest(true);
        p.setWindowOrg(origin.x, origin.y);
        p.setWindowExt(extent.x, extent.y);
        rqc::meta::playWindows(p, records);
    });
}
