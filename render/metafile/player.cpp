// The metafile player's state and drawing calls.
#include "render/metafile/player.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "render/metafile/metafile.h"

namespace rqc::meta {

namespace {

// Device coordinates stay well inside 32 bits, so that the device's own
// arithmetic on them (widths, sums of two) cannot overflow either.
constexpr double kMaxCoordinate = double(1 << 28);
// ETO_* options of the text records.
constexpr std::uint32_t kEtoOpaque = 2;
constexpr std::uint32_t kEtoClipped = 4;
// Mapping modes.
constexpr int kMmText = 1, kMmLoMetric = 2, kMmHiMetric = 3, kMmLoEnglish = 4, kMmHiEnglish = 5, kMmTwips = 6,
              kMmIsotropic = 7, kMmAnisotropic = 8;
// The stock fonts of a picture are drawn with the device's own.
constexpr int kStockFontFirst = 10, kStockFontLast = 17;
constexpr int kDcBrush = 18, kDcPen = 19;
// The pen type bit of an extended pen's style.
constexpr std::uint32_t kPenGeometric = 0x00010000;

// The bound is exclusive, and NaN and infinities fail as well.
bool sane(double v) { return std::isfinite(v) && std::fabs(v) < kMaxCoordinate; }

}  // namespace

// A read that does not fit gives 0 instead of failing, so callers can compare a field first and
// need has() only where 0 would be a valid answer.
std::uint16_t Bytes::u16(std::size_t at) const
{
    if (!has(at, 2))
        return 0;
    return static_cast<std::uint16_t>(m_data[at] | (m_data[at + 1] << 8));
}

std::uint32_t Bytes::u32(std::size_t at) const
{
    if (!has(at, 4))
        return 0;
    // Each byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted by
    // 24 would reach the sign bit of an int.
    return std::uint32_t(m_data[at]) | (std::uint32_t(m_data[at + 1]) << 8) | (std::uint32_t(m_data[at + 2]) << 16) |
           (std::uint32_t(m_data[at + 3]) << 24);
}

// The bits are copied as they are, so the result may be NaN or infinite. Xform::finite and check
// catch such values later.
float Bytes::f32(std::size_t at) const
{
    const std::uint32_t bits = u32(at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Applies this transform first and n second, so the order matters: a scale by 2 followed by a
// shift of 10 takes x = 3 to 16, the other order to 26.
Xform Xform::then(const Xform& n) const
{
    Xform r;
    r.m11 = m11 * n.m11 + m12 * n.m21;
    r.m12 = m11 * n.m12 + m12 * n.m22;
    r.m21 = m21 * n.m11 + m22 * n.m21;
    r.m22 = m21 * n.m12 + m22 * n.m22;
    r.dx = dx * n.m11 + dy * n.m21 + n.dx;
    r.dy = dx * n.m12 + dy * n.m22 + n.dy;
    return r;
}

// The offsets are held to the coordinate bound, the scale and rotation terms to a looser 1e9,
// since their product with a point is checked again in dev.
bool Xform::finite() const
{
    return std::isfinite(m11) && std::isfinite(m12) && std::isfinite(m21) && std::isfinite(m22) && sane(dx) &&
           sane(dy) && std::fabs(m11) < 1e9 && std::fabs(m12) < 1e9 && std::fabs(m21) < 1e9 && std::fabs(m22) < 1e9;
}

// Sets the picture's default state for both passes and, with a device, saves it and brings it to
// the same defaults. m_baseClip is the area that later clip changes may not leave.
Player::Player(CDC* dc, const RECT& dest, int objectSlots) : m_dc(dc), m_dest(dest), m_baseClip(dest)
{
    m_objects.resize(static_cast<std::size_t>(std::max(0, objectSlots)));
    // One bit per slot, rounded up to whole words: 65 slots take 2.
    m_taken.assign((m_objects.size() + 63) / 64, 0);
    m_s.font.lfHeight = 12;
    m_s.font.lfWeight = FW_NORMAL;
    m_s.font.lfCharSet = DEFAULT_CHARSET;
    m_s.pen = LogicalPen{PS_SOLID, 0, 0};
    m_s.brush = LogicalBrush{};
    if (m_dc == nullptr)
        return;
    // Saved before the first change, so that the destructor can bring back all that follows.
    m_outerSave = m_dc->SaveDC();
    RECT outer{};
    // The clip already on the device narrows the base clip, so that a picture that replaces its
    // clipping cannot draw outside what the caller allowed.
    if (m_dc->GetClipBox(&outer) != 0 && outer.right > outer.left && outer.bottom > outer.top) {
        m_baseClip.left = std::max(m_baseClip.left, outer.left);
        m_baseClip.top = std::max(m_baseClip.top, outer.top);
        m_baseClip.right = std::min(m_baseClip.right, outer.right);
        m_baseClip.bottom = std::min(m_baseClip.bottom, outer.bottom);
    }
    m_dc->IntersectClipRect(dest.left, dest.top, dest.right, dest.bottom);
    applyAttributes();
    // These are set outright because the caller's device may carry other values. text and arc
    // return to the same alignment and arc direction when they are done.
    m_dc->SetTextAlign(0);
    m_dc->SetTextCharacterExtra(0);
    m_dc->SetArcDirection(AD_COUNTERCLOCKWISE);
}

Player::~Player()
{
    // An open path is dropped first. Restoring by the level from the constructor also discards
    // saves that the picture never restored. The own pen, brush and font go last, when the restore
    // has deselected them.
    if (m_dc == nullptr)
        return;
    if (m_s.inPath)
        m_dc->AbortPath();
    if (m_outerSave > 0)
        m_dc->RestoreDC(m_outerSave);
    dropDeviceObjects();
}

// Needs a device. The handles are made in prepare, which creates them only with one, and are
// zeroed here so that none is deleted twice.
void Player::dropDeviceObjects()
{
    for (HGDIOBJ* h : {&m_devPen, &m_devBrush, &m_devFont}) {
        if (*h != 0)
            m_dc->DeleteObject(*h);
        *h = 0;
    }
}

//----- coordinate system

void Player::update()
{
    // Rebuilds m_total, the one transform from logical to device coordinates, from the world
    // transform, the page mapping and the destination. It must run after each change to any of
    // these.
    Xform page;
    const State& s = m_s;
    double sx = 1, sy = 1;
    if (m_windowFillsDest) {
        // The window's origin lands on the destination's corner: origin 100 and extent 200 on
        // pixels 50 to 450 give a scale of 2, so 100 maps to 50 and 300 to 450. extentAccepted
        // keeps the divisors from being zero.
        sx = double(m_dest.right - m_dest.left) / s.winExt.x;
        sy = double(m_dest.bottom - m_dest.top) / s.winExt.y;
        page = Xform{sx, 0, 0, sy, m_dest.left - s.winOrg.x * sx, m_dest.top - s.winOrg.y * sy};
    } else {
        switch (s.mapMode) {
        // Each factor is the mode's unit in millimetres times the reference pixels per millimetre;
        // 0.254 mm is a hundredth of an inch. The y scale is negative because y grows upwards in
        // these modes.
        case kMmLoMetric: sx = 0.1 * m_ppmmX; sy = -0.1 * m_ppmmY; break;
        case kMmHiMetric: sx = 0.01 * m_ppmmX; sy = -0.01 * m_ppmmY; break;
        case kMmLoEnglish: sx = 0.254 * m_ppmmX; sy = -0.254 * m_ppmmY; break;
        case kMmHiEnglish: sx = 0.0254 * m_ppmmX; sy = -0.0254 * m_ppmmY; break;
        case kMmTwips: sx = 25.4 / 1440 * m_ppmmX; sy = -25.4 / 1440 * m_ppmmY; break;
        case kMmIsotropic:
        case kMmAnisotropic:
            sx = s.vpExt.x / s.winExt.x;
            sy = s.vpExt.y / s.winExt.y;
            if (s.mapMode == kMmIsotropic) {
                // The smaller scale on both axes, each keeping its sign.
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                // Scales of 2 and -3 become 2 and -2, so the picture keeps its proportions and its
                // flip.
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
        // Text mode keeps the scale of 1; only the origins shift it.
        default: break;
        }
        page = Xform{sx, 0, 0, sy, s.vpOrg.x - s.winOrg.x * sx, s.vpOrg.y - s.winOrg.y * sy};
        // The page mapping ends in reference device pixels, so one more step takes it onto the
        // destination.
        page = page.then(m_refToDest);
    }
    m_total = s.world.then(page);
    // The flag stays set for the pass: prepare then refuses every drawing call, and Play draws
    // nothing when this happens in the trial run.
    if (!m_total.finite())
        m_overflow = true;
    // Pen width and font size are computed from m_total, so both must be made again. The brush
    // does not depend on the scale.
    m_penDirty = m_fontDirty = true;
}

void Player::setMapMode(int mode)
{
    if (mode < kMmText || mode > kMmAnisotropic)
        return;
    m_s.mapMode = mode;
    update();
}

// The values are not tested here; an origin too far away shows up in update, when the combined
// transform is no longer finite.
void Player::setWindowOrg(double x, double y)
{
    m_s.winOrg = {x, y};
    m_windowSet = true;
    update();
}

// Separates two refusals: a value out of range overflows the whole picture, while a zero extent is
// merely ignored and the old one stays. This keeps the window extents that update divides by from
// being zero.
bool Player::extentAccepted(double x, double y)
{
    if (!sane(x) || !sane(y)) {
        m_overflow = true;
        return false;
    }
    return x != 0 && y != 0;
}

void Player::setWindowExt(double x, double y)
{
    if (!extentAccepted(x, y))
        return;
    m_s.winExt = {x, y};
    m_windowSet = true;
    update();
}

void Player::setViewportOrg(double x, double y)
{
    m_s.vpOrg = {x, y};
    update();
}

void Player::setViewportExt(double x, double y)
{
    if (!extentAccepted(x, y))
        return;
    m_s.vpExt = {x, y};
    update();
}

// The extents are doubles, so repeated scaling does not round to whole units: 5 scaled by 1/2 is
// 2.5. A zero numerator gives a zero extent, which setWindowExt ignores.
void Player::scaleWindowExt(double xn, double xd, double yn, double yd)
{
    if (xd == 0 || yd == 0)
        return;
    setWindowExt(m_s.winExt.x * xn / xd, m_s.winExt.y * yn / yd);
}

void Player::scaleViewportExt(double xn, double xd, double yn, double yd)
{
    if (xd == 0 || yd == 0)
        return;
    setViewportExt(m_s.vpExt.x * xn / xd, m_s.vpExt.y * yn / yd);
}

// A transform that is not finite is not stored, so m_s.world holds usable numbers even after an
// overflow.
void Player::setWorld(const Xform& world)
{
    if (!world.finite()) {
        m_overflow = true;
        return;
    }
    m_s.world = world;
    update();
}

// Mode 1 resets, 2 puts x before the current transform, 3 puts it after and 4 replaces. With a
// current shift of 10 and x a scale by 2, the point 3 goes to 16 in mode 2 and to 26 in mode 3.
void Player::modifyWorld(const Xform& x, std::uint32_t mode)
{
    switch (mode) {
    case 1: setWorld(Xform{}); break;
    case 2: setWorld(x.then(m_s.world)); break;
    case 3: setWorld(m_s.world.then(x)); break;
    case 4: setWorld(x); break;
    default: break;
    }
}

// Marks the whole picture as overflowed and not just this call, so one bad point in the trial run
// prevents all drawing.
bool Player::check(Point p)
{
    if (!sane(p.x) || !sane(p.y)) {
        m_overflow = true;
        return false;
    }
    return true;
}

// On overflow the returned 0, 0 is only a filler. Callers therefore convert their points first and
// test prepare or m_overflow before they hand them to the device.
POINT Player::dev(double x, double y)
{
    const Point p = m_total.apply(x, y);
    if (!check(p))
        return POINT{0, 0};
    // Halves go up on both sides of zero, 2.5 to 3 and -2.5 to -2, so a shape keeps its size when
    // it is shifted by whole pixels. Rounding away from zero would not do that.
    return POINT{static_cast<std::int32_t>(std::floor(p.x + 0.5)), static_cast<std::int32_t>(std::floor(p.y + 0.5))};
}

// The result has as many points as the input even when some overflow, so it stays parallel to a
// types array.
std::vector<POINT> Player::devPoints(const std::vector<Point>& points)
{
    std::vector<POINT> out;
    out.reserve(points.size());
    for (const Point& p : points)
        out.push_back(dev(p.x, p.y));
    return out;
}

// Only scales, flips and shifts pass. A quarter turn maps rectangles to rectangles but fails too
// and takes the general route.
bool Player::axisAligned() const
{
    return std::fabs(m_total.m12) < 1e-9 && std::fabs(m_total.m21) < 1e-9;
}

// The device length of one logical unit along x, whatever the rotation: m11 = 3 and m12 = 4 give
// 5. It is never negative, so a flip does not show in it.
double Player::scaleX() const { return std::hypot(m_total.m11, m_total.m12); }
double Player::scaleY() const { return std::hypot(m_total.m21, m_total.m22); }

// Maps two opposite corners and sorts them, which describes the rectangle only when axisAligned
// holds. Both edges are rounded as points, so neighbouring rectangles share their common edge.
RECT Player::devRect(double l, double t, double r, double b)
{
    const POINT a = dev(l, t), c = dev(r, b);
    return RECT{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

//----- attributes

void Player::setMode(int& field, int mode, int low, int high, int (CDC::*apply)(int))
{
    // A mode outside the range changes neither the state nor the device. A valid one is recorded
    // without a device too, so that saved states are alike in both passes.
    if (mode < low || mode > high)
        return;
    field = mode;
    if (m_dc)
        (m_dc->*apply)(mode);
}

void Player::setBkMode(int mode) { setMode(m_s.bkMode, mode, TRANSPARENT, OPAQUE, &CDC::SetBkMode); }
void Player::setRop2(int mode) { setMode(m_s.rop2, mode, R2_BLACK, R2_WHITE, &CDC::SetROP2); }
void Player::setPolyFillMode(int mode) { setMode(m_s.fillMode, mode, ALTERNATE, WINDING, &CDC::SetPolyFillMode); }
void Player::setStretchMode(int mode)
{
    setMode(m_s.stretchMode, mode, BLACKONWHITE, HALFTONE, &CDC::SetStretchBltMode);
}

// Needs a device. It runs at the start and after restoreDC, to bring the device in line with m_s.
void Player::applyAttributes()
{
    m_dc->SetTextColor(m_s.textColour);
    m_dc->SetBkColor(m_s.bkColour);
    m_dc->SetBkMode(m_s.bkMode);
    m_dc->SetROP2(m_s.rop2);
    m_dc->SetPolyFillMode(m_s.fillMode);
    m_dc->SetStretchBltMode(m_s.stretchMode);
}

//----- objects

int Player::freeSlot() const
{
    // Finds the lowest free slot 64 at a time by skipping full words. If word 1 has just its three
    // lowest bits set, countr_one gives 3 and the slot is 67. The result is -1 when the table is
    // full or has no slots.
    for (std::size_t w = 0; w < m_taken.size(); ++w) {
        if (m_taken[w] != ~std::uint64_t(0)) {
            // The bits past the last slot are never set.
            const std::size_t slot = w * 64 + static_cast<std::size_t>(std::countr_one(m_taken[w]));
            return slot < m_objects.size() ? static_cast<int>(slot) : -1;
        }
    }
    return -1;
}

// The one place here that writes a slot, so the object and its bit in m_taken change together. An
// occupied slot is overwritten, and an object of kind kNone frees it.
void Player::putObject(int slot, const Object& object)
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= m_objects.size())
        return;
    const std::size_t at = static_cast<std::size_t>(slot);
    m_objects[at] = object;
    const std::uint64_t bit = std::uint64_t(1) << (at % 64);
    if (object.kind == Object::kNone)
        m_taken[at / 64] &= ~bit;
    else
        m_taken[at / 64] |= bit;
}

// Null for a slot outside the table as well as for an empty one. The pointer goes into the table,
// so a later putObject to that slot changes what it shows.
const Object* Player::objectAt(int slot) const
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= m_objects.size())
        return nullptr;
    const Object& o = m_objects[static_cast<std::size_t>(slot)];
    return o.kind == Object::kNone ? nullptr : &o;
}

// Pens, brushes and fonts are copied into the state and only marked; prepare makes the device
// objects at the next drawing call, so selections that are never used cost nothing there. A region
// acts on the clipping at once.
void Player::selectObject(int slot)
{
    const Object* o = objectAt(slot);
    if (o == nullptr)
        return;
    switch (o->kind) {
    case Object::kPen: m_s.pen = o->pen; m_penDirty = true; break;
    case Object::kBrush: m_s.brush = o->brush; m_brushDirty = true; break;
    case Object::kFont: m_s.font = o->font; m_fontDirty = true; break;
    case Object::kRegion: selectClipLogical(&o->region); break;
    default: break;
    }
}

void Player::selectStock(int which)
{
    static constexpr COLORREF kBrushes[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    // The stock numbers of the five brushes start at 0 and follow each other, so the number itself
    // is the index into kBrushes.
    if (which >= WHITE_BRUSH && which <= BLACK_BRUSH) {
        m_s.brush = LogicalBrush{};
        m_s.brush.colour = kBrushes[which];
        m_brushDirty = true;
    } else if (which == NULL_BRUSH) {
        m_s.brush = LogicalBrush{};
        m_s.brush.style = BS_NULL;
        m_brushDirty = true;
    } else if (which == WHITE_PEN || which == BLACK_PEN || which == kDcPen) {
        m_s.pen = LogicalPen{PS_SOLID, 0, which == WHITE_PEN ? 0xFFFFFFu : 0u};
        m_penDirty = true;
    } else if (which == NULL_PEN) {
        m_s.pen = LogicalPen{PS_NULL, 0, 0};
        m_penDirty = true;
    } else if (which == kDcBrush) {
        m_s.brush = LogicalBrush{};
        m_brushDirty = true;
    } else if (which >= kStockFontFirst && which <= kStockFontLast) {
        m_s.font = LOGFONTW{};
        m_s.font.lfHeight = 12;
        m_s.font.lfWeight = FW_NORMAL;
        m_s.font.lfCharSet = DEFAULT_CHARSET;
        m_fontDirty = true;
    }
}

void Player::deleteObject(int slot)
{
    // What is selected stays as it is: the state holds a copy.
    putObject(slot, Object{});
}

// The state and the device are saved together or not at all, so one level in m_saved answers to
// one level on the device and restoreDC can count both alike.
void Player::saveDC()
{
    if (m_saved.size() >= static_cast<std::size_t>(CRQcMETA::kMaxSaveDepth))
        return;
    m_saved.push_back(m_s);
    if (m_dc)
        m_dc->SaveDC();
}

void Player::restoreDC(int saved)
{
    const int depth = static_cast<int>(m_saved.size());
    // Levels up from the current state; a level below the saved ones
    // (the least int among them, which has no negation) restores nothing.
    int up = 0;
    // A negative number counts back from now, a positive one names a level from 1. With three
    // states saved, -1 goes up one level, while 2 goes up 3 - 2 + 1 = 2 and leaves one saved.
    if (saved < 0 && saved >= -depth)
        up = -saved;
    else if (saved > 0)
        up = depth - saved + 1;
    if (up <= 0 || up > depth)
        return;
    // Read before m_s is replaced. A path begun after the save does not belong to the restored
    // state and is dropped below.
    const bool wasInPath = m_s.inPath;
    m_s = m_saved[static_cast<std::size_t>(depth - up)];
    m_saved.resize(static_cast<std::size_t>(depth - up));
    // Rebuilds m_total from the restored fields and marks pen and font; the brush needs its own
    // mark.
    update();
    m_brushDirty = true;
    if (m_dc) {
        if (wasInPath && !m_s.inPath)
            m_dc->AbortPath();
        // Counted back from the top, because the device also holds the player's outer save and
        // whatever the caller saved below it.
        m_dc->RestoreDC(-up);
        // The device put back the objects of its own saved state; the
        // selected ones are made anew at the next call.
        applyAttributes();
    }
}

// Brings the device's pen, brush, colours and, for text, font in line with the state. False means
// overflow. Without a device it is true, so callers must also test m_dc. It has to come after the
// points are converted, or their overflow would go unnoticed.
bool Player::prepare(bool needFont)
{
    if (m_overflow)
        return false;
    if (m_dc == nullptr)
        return true;
    if (m_penDirty) {
        LOGPEN lp{};
        // Only the low four bits hold the dash style; the others carry flags such as
        // kPenGeometric, tested below.
        lp.lopnStyle = m_s.pen.style & 0xF;
        // Inside-frame pens become solid, and styles past PS_NULL that the device is not given
        // become dotted.
        if (lp.lopnStyle == PS_INSIDEFRAME || lp.lopnStyle > PS_NULL)
            lp.lopnStyle = lp.lopnStyle == PS_INSIDEFRAME ? PS_SOLID : PS_DOT;
        // The width follows the horizontal scale alone: 10 at a scale of 0.25 is 2.5 and rounds to
        // 3. A width of 0 stays 0.
        const double w = m_s.pen.width * scaleX();
        lp.lopnWidth.x = static_cast<std::int32_t>(std::clamp(std::floor(w + 0.5), 0.0, 32767.0));
        // A geometric pen of an enhanced metafile keeps its dashes when
        // wide.
        if ((m_s.pen.style & kPenGeometric) != 0 && lp.lopnStyle >= PS_DASH && lp.lopnStyle <= PS_DASHDOTDOT &&
            lp.lopnWidth.x > 1)
            lp.lopnStyle |= PS_GEOMETRIC;
        lp.lopnColor = m_s.pen.colour & 0xFFFFFF;
        // The new pen is selected before the old one is deleted, so the old one is no longer in
        // use by then. If creation fails, the old pen stays selected. Brush and font below follow
        // the same order.
        const HPEN pen = m_dc->CreatePenIndirect(&lp);
        if (pen != 0) {
            m_dc->SelectObject(pen);
            if (m_devPen != 0)
                m_dc->DeleteObject(m_devPen);
            m_devPen = pen;
        }
        // Cleared even when creation failed, so that it is not tried again at every call.
        m_penDirty = false;
    }
    if (m_brushDirty) {
        HBRUSH brush = 0;
        const LogicalBrush& b = m_s.brush;
        if (b.style == BS_PATTERN) {
            brush = m_dc->CreatePatternBrush(b.rows);
        } else {
            LOGBRUSH lb{};
            // Styles other than hatched, null and the pattern handled above are drawn as a solid
            // brush of the same colour.
            lb.lbStyle = b.style == BS_HATCHED || b.style == BS_NULL ? b.style : BS_SOLID;
            lb.lbColor = b.colour & 0xFFFFFF;
            lb.lbHatch = b.hatch <= HS_DIAGCROSS ? b.hatch : HS_CROSS;
            brush = m_dc->CreateBrushIndirect(&lb);
        }
        if (brush != 0) {
            m_dc->SelectObject(brush);
            if (m_devBrush != 0)
                m_dc->DeleteObject(m_devBrush);
            m_devBrush = brush;
        }
        m_brushDirty = false;
    }
    // A pattern of a DIB paints in its own colours; the picture's colours
    // are set again before text.
    if (m_s.brush.style == BS_PATTERN && m_s.brush.ownColours && !needFont) {
        m_dc->SetTextColor(m_s.brush.colour0);
        m_dc->SetBkColor(m_s.brush.colour1);
    } else {
        m_dc->SetTextColor(m_s.textColour);
        m_dc->SetBkColor(m_s.bkColour);
    }
    // The font stays marked until text is drawn, so changes of scale in between do not create
    // fonts that nobody uses.
    if (needFont && m_fontDirty) {
        LOGFONTW f = m_s.font;
        // The sign is kept, since a negative height measures the characters and a positive one the
        // cell.
        const double h = double(f.lfHeight) * scaleY();
        f.lfHeight = static_cast<std::int32_t>(std::lround(std::clamp(h, -32767.0, 32767.0)));
        const double w = double(f.lfWidth) * scaleX();
        f.lfWidth = static_cast<std::int32_t>(std::clamp(std::floor(std::fabs(w) + 0.5), 0.0, 32767.0));
        // The picture's rotation turns the text with it.
        const double turn = std::atan2(-m_total.m12, m_total.m11) * 1800.0 / std::numbers::pi;
        // In tenths of a degree: m11 = 0 and m12 = -1 turn the text by 900. The remainder lies
        // between -1800 and 1800, and a negative one is lifted by a full turn, so -900 becomes
        // 2700.
        const double esc = std::remainder(double(f.lfEscapement) + (axisAligned() ? 0.0 : turn), 3600.0);
        f.lfEscapement = static_cast<std::int32_t>(std::lround(esc < 0 ? esc + 3600 : esc));
        f.lfOrientation = f.lfEscapement;
        const HFONT font = m_dc->CreateFontIndirect(&f);
        if (font != 0) {
            m_dc->SelectObject(font);
            if (m_devFont != 0)
                m_dc->DeleteObject(m_devFont);
            m_devFont = font;
        }
        m_fontDirty = false;
    }
    return true;
}

//----- drawing

void Player::moveTo(double x, double y)
{
    // The position is kept in logical units, so a later change of mapping does not move it in the
    // picture. Nothing is painted, so prepare is not needed.
    m_s.position = {x, y};
    const POINT p = dev(x, y);
    if (m_dc && !m_overflow)
        m_dc->MoveToEx(p.x, p.y, nullptr);
}

void Player::lineTo(double x, double y)
{
    const POINT p = dev(x, y);
    // Recorded in the trial run too, as text with TA_UPDATECP takes its origin from it.
    m_s.position = {x, y};
    if (prepare() && m_dc)
        m_dc->LineTo(p.x, p.y);
}

// Fewer than two points draw nothing. The current position is neither used nor changed.
void Player::polyline(const std::vector<Point>& points)
{
    if (points.size() < 2)
        return;
    const std::vector<POINT> d = devPoints(points);
    if (prepare() && m_dc)
        m_dc->Polyline(d.data(), static_cast<int>(d.size()));
}

void Player::polylineTo(const std::vector<Point>& points)
{
    if (points.empty())
        return;
    const std::vector<POINT> d = devPoints(points);
    m_s.position = points.back();
    if (!prepare() || !m_dc)
        return;
    // Drawn line by line from the device's current position, which thereby ends on the last point,
    // matching m_s.position.
    for (const POINT& p : d)
        m_dc->LineTo(p.x, p.y);
}

void Player::polygon(const std::vector<Point>& points)
{
    if (points.size() < 2)
        return;
    const std::vector<POINT> d = devPoints(points);
    if (prepare() && m_dc)
        m_dc->Polygon(d.data(), static_cast<int>(d.size()));
}

void Player::polyPolygon(const std::vector<Point>& points, const std::vector<std::uint32_t>& counts)
{
    // One path of closed figures, so that holes are left by the fill mode.
    std::vector<Point> all;
    std::vector<std::uint8_t> types;
    std::size_t at = 0;
    for (std::uint32_t n : counts) {
        // at never exceeds the number of points, so the difference cannot wrap. The first count
        // that does not fit ends the list, and the figures before it are still drawn.
        if (n > points.size() - at)
            break;
        for (std::uint32_t i = 0; i < n; ++i) {
            all.push_back(points[at + i]);
            // A figure of three points becomes move, line, line with close. One of a single point
            // is just a move.
            types.push_back(i == 0 ? PT_MOVETO : (i + 1 == n ? (PT_LINETO | PT_CLOSEFIGURE) : PT_LINETO));
        }
        at += n;
    }
    if (!all.empty())
        figure(all, types, true);
}

// Each line is drawn on its own and nothing is filled, so unlike polyPolygon no common path is
// needed.
void Player::polyPolyline(const std::vector<Point>& points, const std::vector<std::uint32_t>& counts)
{
    std::size_t at = 0;
    for (std::uint32_t n : counts) {
        if (n > points.size() - at)
            break;
        polyline(std::vector<Point>(points.begin() + static_cast<std::ptrdiff_t>(at),
                                    points.begin() + static_cast<std::ptrdiff_t>(at + n)));
        at += n;
    }
}

void Player::polyBezier(const std::vector<Point>& points)
{
    // A start point and three points for each curve: 4, 7, 10 and so on. Other counts are left out
    // whole.
    if (points.size() < 4 || (points.size() - 1) % 3 != 0)
        return;
    const std::vector<POINT> d = devPoints(points);
    if (prepare() && m_dc)
        m_dc->PolyBezier(d.data(), static_cast<int>(d.size()));
}

void Player::polyBezierTo(const std::vector<Point>& points)
{
    // The first curve starts at the current position, so the points come in threes without a start
    // point.
    if (points.size() < 3 || points.size() % 3 != 0)
        return;
    const std::vector<POINT> d = devPoints(points);
    m_s.position = points.back();
    if (prepare() && m_dc)
        m_dc->PolyBezierTo(d.data(), static_cast<int>(d.size()));
}

void Player::polyDraw(const std::vector<Point>& points, const std::vector<std::uint8_t>& types)
{
    // PolyDraw reads one type for each point, so lists of different length are refused.
    if (points.empty() || points.size() != types.size())
        return;
    const std::vector<POINT> d = devPoints(points);
    m_s.position = points.back();
    if (prepare() && m_dc)
        m_dc->PolyDraw(d.data(), types.data(), static_cast<int>(d.size()));
}

// Draws a mixed outline of lines and curves already split into points and types. It serves the
// shapes that the device's own calls cannot draw, such as rotated ones.
void Player::figure(const std::vector<Point>& points, const std::vector<std::uint8_t>& types, bool closed)
{
    const std::vector<POINT> d = devPoints(points);
    if (!prepare() || !m_dc || d.empty())
        return;
    POINT position{};
    // PolyDraw moves the device's position, but these shapes must leave it alone, so it is put
    // back at the end.
    m_dc->GetCurrentPositionEx(&position);
    // A closed figure needs a path to be filled. While the picture is recording its own path, the
    // outline is added to that one instead, since beginning another would throw it away.
    const bool ownPath = closed && !m_s.inPath;
    if (ownPath)
        m_dc->BeginPath();
    m_dc->PolyDraw(d.data(), types.data(), static_cast<int>(d.size()));
    if (closed)
        m_dc->CloseFigure();
    if (ownPath) {
        m_dc->EndPath();
        m_dc->StrokeAndFillPath();
    }
    m_dc->MoveToEx(position.x, position.y, nullptr);
}

void Player::rectangle(double l, double t, double r, double b)
{
    // The device's rectangle has upright sides, so a rotated or sheared one is drawn from its four
    // mapped corners.
    if (axisAligned()) {
        const RECT d = devRect(l, t, r, b);
        if (prepare() && m_dc)
            m_dc->Rectangle(d.left, d.top, d.right, d.bottom);
        return;
    }
    figure({{l, t}, {r, t}, {r, b}, {l, b}}, {PT_MOVETO, PT_LINETO, PT_LINETO, PT_LINETO}, true);
}

void Player::roundRect(double l, double t, double r, double b, double w, double h)
{
    if (axisAligned()) {
        const RECT d = devRect(l, t, r, b);
        // Without rotation m11 and m22 are the whole scale, and the absolute value drops a flip.
        // The corner sizes are checked like coordinates because they are rounded to int below.
        const double cw = std::fabs(w * m_total.m11), ch = std::fabs(h * m_total.m22);
        if (!check({cw, ch}))
            return;
        if (prepare() && m_dc)
            m_dc->RoundRect(d.left, d.top, d.right, d.bottom, int(std::lround(cw)), int(std::lround(ch)));
        return;
    }
    // Four quarter arcs joined by the sides.
    const double x0 = std::min(l, r), x1 = std::max(l, r), y0 = std::min(t, b), y1 = std::max(t, b);
    // w and h are full corner diameters. A radius is held to half the side, so that opposite
    // corners meet at most in the middle.
    const double rx = std::min(std::fabs(w) / 2, (x1 - x0) / 2), ry = std::min(std::fabs(h) / 2, (y1 - y0) / 2);
    // The control point distance for a quarter circle of radius 1, 4/3 * tan(pi/8), as arcPoints
    // computes it for any step.
    constexpr double k = 0.5522847498;
    // Starts on the top side and goes round by the right, bottom and left sides back to the first
    // point.
    std::vector<Point> p{{x0 + rx, y0}, {x1 - rx, y0}, {x1 - rx + k * rx, y0}, {x1, y0 + ry - k * ry},
                         {x1, y0 + ry}, {x1, y1 - ry}, {x1, y1 - ry + k * ry}, {x1 - rx + k * rx, y1},
                         {x1 - rx, y1}, {x0 + rx, y1}, {x0 + rx - k * rx, y1}, {x0, y1 - ry + k * ry},
                         {x0, y1 - ry}, {x0, y0 + ry}, {x0, y0 + ry - k * ry}, {x0 + rx - k * rx, y0},
                         {x0 + rx, y0}};
    // Parallel to the points: one move, then four times a line and a curve of three points, 17 in
    // all.
    std::vector<std::uint8_t> types{PT_MOVETO,   PT_LINETO,   PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO, PT_LINETO,
                                    PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO, PT_LINETO,   PT_BEZIERTO, PT_BEZIERTO,
                                    PT_BEZIERTO, PT_LINETO,   PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO};
    figure(p, types, true);
}

void Player::ellipse(double l, double t, double r, double b)
{
    if (axisAligned()) {
        const RECT d = devRect(l, t, r, b);
        if (prepare() && m_dc)
            m_dc->Ellipse(d.left, d.top, d.right, d.bottom);
        return;
    }
    std::vector<Point> p;
    std::vector<std::uint8_t> types;
    const double cx = (l + r) / 2, cy = (t + b) / 2;
    // Start and end radial are the same point, and arcPoints takes a sweep of zero as a full turn.
    // An ellipse without width or height gives no points, and figure then draws nothing.
    arcPoints(l, t, r, b, cx + 1, cy, cx + 1, cy, &p, &types, false);
    figure(p, types, true);
}

void Player::arcPoints(double l, double t, double r, double b, double x1, double y1, double x2, double y2,
                       std::vector<Point>* points, std::vector<std::uint8_t>* types, bool startWithLine)
{
    const double cx = (l + r) / 2, cy = (t + b) / 2;
    const double rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
    // Nothing is appended for an empty box, which also avoids dividing by a zero radius.
    if (rx <= 0 || ry <= 0)
        return;
    // Angles of the radials, counterclockwise on a y-down page.
    const double a0 = std::atan2(-(y1 - cy) / ry, (x1 - cx) / rx);
    const double a1 = std::atan2(-(y2 - cy) / ry, (x2 - cx) / rx);
    constexpr double kTwoPi = 2 * std::numbers::pi;
    // The difference of two angles lies between minus and plus a full turn. The loops bring it to
    // the side of the drawing direction, so equal radials give a full turn instead of nothing.
    double sweep = a1 - a0;
    if (m_s.arcDirection == AD_COUNTERCLOCKWISE) {
        while (sweep <= 1e-12)
            sweep += kTwoPi;
    } else {
        while (sweep >= -1e-12)
            sweep -= kTwoPi;
    }
    // One curve covers at most a quarter turn: 270 degrees take 3, a full turn 4. The small
    // subtraction keeps rounding from splitting an exact quarter in two.
    const int parts = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const double step = sweep / parts;
    // Has the sign of the step, so the control points below lie ahead of the start and behind the
    // end in either direction.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double a) { return Point{cx + rx * std::cos(a), cy - ry * std::sin(a)}; };
    points->push_back(at(a0));
    // A line joins the arc to what came before it, the centre of a pie or the current position; a
    // move starts a new outline.
    types->push_back(startWithLine ? PT_LINETO : PT_MOVETO);
    for (int i = 0; i < parts; ++i) {
        const double s = a0 + step * i, e = s + step;
        const Point p0 = at(s), p3 = at(e);
        points->push_back({p0.x - k * rx * std::sin(s), p0.y - k * ry * std::cos(s)});
        points->push_back({p3.x + k * rx * std::sin(e), p3.y + k * ry * std::cos(e)});
        points->push_back(p3);
        types->insert(types->end(), {PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO});
    }
}

void Player::arc(ArcKind kind, double l, double t, double r, double b, double x1, double y1, double x2, double y2)
{
    // Radials and box can go straight to the device only while the axes stay upright. Chords
    // always take the general route, which closes the outline.
    if (axisAligned() && kind != kChord) {
        const RECT d = devRect(l, t, r, b);
        const POINT s = dev(x1, y1), e = dev(x2, y2);
        if (!prepare() || !m_dc)
            return;
        // The device turns in its own space: a mirrored picture turns the
        // other way there.
        const bool mirrored = m_total.m11 * m_total.m22 < 0;
        int dir = m_s.arcDirection;
        if (mirrored)
            dir = dir == AD_CLOCKWISE ? AD_COUNTERCLOCKWISE : AD_CLOCKWISE;
        m_dc->SetArcDirection(dir);
        if (kind == kArc)
            m_dc->Arc(d.left, d.top, d.right, d.bottom, s.x, s.y, e.x, e.y);
        else if (kind == kArcTo)
            m_dc->ArcTo(d.left, d.top, d.right, d.bottom, s.x, s.y, e.x, e.y);
        else
            m_dc->Pie(d.left, d.top, d.right, d.bottom, s.x, s.y, e.x, e.y);
        m_dc->SetArcDirection(AD_COUNTERCLOCKWISE);
        return;
    }
    std::vector<Point> p;
    std::vector<std::uint8_t> types;
    // The pie begins at the centre, arcPoints adds the line to the arc, and closing the figure
    // draws the line back.
    if (kind == kPie) {
        p.push_back({(l + r) / 2, (t + b) / 2});
        types.push_back(PT_MOVETO);
    }
    arcPoints(l, t, r, b, x1, y1, x2, y2, &p, &types, kind == kPie || kind == kArcTo);
    if (p.empty())
        return;
    // The types begin with a line, so PolyDraw continues from the device's current position.
    // figure would put that position back, but here it must end on the arc.
    if (kind == kArcTo) {
        m_s.position = p.back();
        const std::vector<POINT> d = devPoints(p);
        if (prepare() && m_dc)
            m_dc->PolyDraw(d.data(), types.data(), static_cast<int>(d.size()));
        return;
    }
    // A plain arc stays open and is not filled; chord and pie are closed.
    figure(p, types, kind != kArc);
}

void Player::setPixel(double x, double y, COLORREF colour)
{
    const POINT p = dev(x, y);
    if (prepare() && m_dc)
        m_dc->SetPixel(p.x, p.y, colour & 0xFFFFFF);
}

void Player::patBlt(double x, double y, double w, double h, std::uint32_t rop)
{
    // Sorting the corners makes a negative width or height cover the same area with positive
    // sizes.
    const RECT d = devRect(x, y, x + w, y + h);
    if (prepare() && m_dc)
        m_dc->PatBlt(d.left, d.top, d.right - d.left, d.bottom - d.top, rop);
}

//----- paths

void Player::beginPath()
{
    if (m_dc && !m_overflow)
        m_dc->BeginPath();
    // Tracked without a device too. figure, clipPolygonOfRect and restoreDC choose by this flag
    // whether a path is in progress.
    m_s.inPath = true;
}

void Player::endPath()
{
    // An end without a beginning does not reach the device.
    if (m_dc && m_s.inPath)
        m_dc->EndPath();
    m_s.inPath = false;
}

void Player::abortPath()
{
    if (m_dc)
        m_dc->AbortPath();
    m_s.inPath = false;
}

void Player::closeFigure()
{
    if (m_dc)
        m_dc->CloseFigure();
}

void Player::fillPath()
{
    // The brush is made at this point, so the one selected when the path is filled counts, not the
    // one selected while it was recorded.
    if (prepare() && m_dc)
        m_dc->FillPath();
}

void Player::strokePath()
{
    if (prepare() && m_dc)
        m_dc->StrokePath();
}

void Player::strokeAndFillPath()
{
    if (prepare() && m_dc)
        m_dc->StrokeAndFillPath();
}

void Player::selectClipPath(int mode)
{
    if (!m_dc || m_overflow)
        return;
    m_dc->SelectClipPath(mode);
    // Copy, or and xor can add area beyond the destination, so the result is cut back to the base
    // clip. And and diff can only remove area.
    if (mode == RGN_COPY || mode == RGN_OR || mode == RGN_XOR)
        m_dc->IntersectClipRect(m_baseClip.left, m_baseClip.top, m_baseClip.right, m_baseClip.bottom);
}

//----- clipping

void Player::restoreBaseClip()
{
    // Goes back to the base clip and not to no clip at all, so the picture stays within the
    // destination.
    if (!m_dc)
        return;
    m_dc->ExtSelectClipRect(&m_baseClip, RGN_COPY);
}

void Player::clipPolygonOfRect(double l, double t, double r, double b, int mode)
{
    const std::vector<POINT> d = devPoints({{l, t}, {r, t}, {r, b}, {l, b}});
    // The rotated rectangle is built as a path on the device, which would replace a path that the
    // picture is recording, so the change is left out then. The points are converted before the
    // test so that an overflow is still noticed.
    if (!m_dc || m_overflow || m_s.inPath)
        return;
    m_dc->BeginPath();
    m_dc->Polygon(d.data(), 4);
    m_dc->EndPath();
    m_dc->SelectClipPath(mode);
}

void Player::intersectClip(double l, double t, double r, double b)
{
    if (!axisAligned()) {
        clipPolygonOfRect(l, t, r, b, RGN_AND);
        return;
    }
    const RECT d = devRect(l, t, r, b);
    if (m_dc && !m_overflow)
        m_dc->IntersectClipRect(d.left, d.top, d.right, d.bottom);
}

void Player::excludeClip(double l, double t, double r, double b)
{
    // A rotated rectangle cannot be given as a RECT, so it goes by way of a path.
    if (!axisAligned()) {
        clipPolygonOfRect(l, t, r, b, RGN_DIFF);
        return;
    }
    const RECT d = devRect(l, t, r, b);
    if (m_dc && !m_overflow)
        m_dc->ExtSelectClipRect(&d, RGN_DIFF);
}

void Player::selectClipRects(const std::vector<RECT>& rects, int mode)
{
    // The five region modes are consecutive numbers from RGN_AND to RGN_COPY.
    if (mode < RGN_AND || mode > RGN_COPY)
        return;
    // No rectangles in copy mode means that the picture lifts its own clipping. In the other modes
    // nothing changes.
    if (rects.empty()) {
        if (mode == RGN_COPY)
            restoreBaseClip();
        return;
    }
    std::vector<RECT> d;
    for (const RECT& r : rects) {
        // These rectangles are in pixels of the reference device, so window, viewport and world
        // transform do not apply to them; selectClipLogical takes logical ones.
        const Point a = m_refToDest.apply(r.left, r.top), c = m_refToDest.apply(r.right, r.bottom);
        if (!check(a) || !check(c))
            return;
        d.push_back(RECT{static_cast<std::int32_t>(std::lround(std::min(a.x, c.x))),
                         static_cast<std::int32_t>(std::lround(std::min(a.y, c.y))),
                         static_cast<std::int32_t>(std::lround(std::max(a.x, c.x))),
                         static_cast<std::int32_t>(std::lround(std::max(a.y, c.y)))});
    }
    if (!m_dc)
        return;
    // Intersecting with one rectangle after the other would leave only the area common to all of
    // them.
    if (mode == RGN_AND && d.size() > 1) {
        // The intersection with a union of rectangles, by its bounding box.
        RECT box = d[0];
        for (const RECT& r : d) {
            box.left = std::min(box.left, r.left);
            box.top = std::min(box.top, r.top);
            box.right = std::max(box.right, r.right);
            box.bottom = std::max(box.bottom, r.bottom);
        }
        d.assign(1, box);
    }
    m_dc->ExtSelectClipRect(&d[0], mode);
    // Three rectangles in copy mode go out as copy, or, or; a second copy would discard the first.
    // The other modes are repeated for each rectangle.
    const int rest = mode == RGN_COPY ? RGN_OR : mode;
    for (std::size_t i = 1; i < d.size(); ++i)
        m_dc->ExtSelectClipRect(&d[i], rest);
    if (mode != RGN_AND && mode != RGN_DIFF)
        m_dc->IntersectClipRect(m_baseClip.left, m_baseClip.top, m_baseClip.right, m_baseClip.bottom);
}

void Player::selectClipLogical(const RECT* rect)
{
    if (rect == nullptr) {
        restoreBaseClip();
        return;
    }
    // Unlike the rectangles above, this one is logical and goes through m_total, as it stands when
    // the region is selected.
    const RECT d = devRect(rect->left, rect->top, rect->right, rect->bottom);
    if (!m_dc || m_overflow)
        return;
    m_dc->ExtSelectClipRect(&d, RGN_COPY);
    m_dc->IntersectClipRect(m_baseClip.left, m_baseClip.top, m_baseClip.right, m_baseClip.bottom);
}

//----- text

void Player::text(double x, double y, std::uint32_t options, const double* rect, const std::u16string& text,
                  const std::vector<double>& dx)
{
    std::uint32_t align = m_s.textAlign;
    // With this flag the text starts at the current position, and the coordinates passed in are
    // ignored.
    if (align & TA_UPDATECP) {
        x = m_s.position.x;
        y = m_s.position.y;
    }
    const POINT origin = dev(x, y);
    RECT box{};
    if (rect != nullptr)
        box = devRect(rect[0], rect[1], rect[2], rect[3]);
    double total = 0;
    // The advances are mapped as running sums, so that a run reaching too far is found in the
    // trial run, before positions are rounded to int.
    for (double a : dx) {
        total += a;
        if (!check(m_total.apply(total, 0)))
            return;
    }
    if (!prepare(true) || !m_dc)
        return;
    const bool clipped = rect != nullptr && (options & kEtoClipped) != 0;
    if (clipped) {
        // Saved after prepare, so that the restore at the end brings back the clipping but keeps
        // the font selected there.
        m_dc->SaveDC();
        m_dc->IntersectClipRect(box.left, box.top, box.right, box.bottom);
    }
    if (rect != nullptr && (options & kEtoOpaque) != 0 && box.right > box.left && box.bottom > box.top) {
        // The background uses a brush of its own, as the picture's brush must stay selected.
        const HBRUSH bk = m_dc->CreateSolidBrush(m_s.bkColour);
        m_dc->FillRect(&box, bk);
        m_dc->DeleteObject(bk);
    }
    const int extra = static_cast<int>(std::lround(std::clamp(m_s.charExtra * scaleX(), -32767.0, 32767.0)));
    m_dc->SetTextCharacterExtra(extra);
    if (!text.empty()) {
        // Without an advance for each character the device spaces the text itself, so the width
        // for the new position has to be measured and brought back from pixels to logical units.
        if (dx.size() < text.size()) {
            m_dc->SetTextAlign(align);
            m_dc->TextOutW(origin.x, origin.y, text.data(), static_cast<int>(text.size()));
            if (align & TA_UPDATECP) {
                SIZE size{};
                m_dc->GetTextExtentPoint32W(text.data(), static_cast<int>(text.size()), &size);
                const double sx = scaleX();
                if (sx > 0)
                    m_s.position.x = x + size.cx / sx;
            }
        } else {
            // Each character at its own advance along the baseline; the
            // alignment is applied to the whole run.
            const double escapement = double(m_s.font.lfEscapement) * std::numbers::pi / 1800.0;
            const double turn = axisAligned() ? 0.0 : std::atan2(-m_total.m12, m_total.m11);
            const double angle = escapement + turn;
            // A unit step along the baseline in device pixels; y is negated because it grows
            // downwards there.
            const double ux = std::cos(angle), uy = -std::sin(angle);
            const double sx = scaleX();
            double start = 0;
            // TA_CENTER contains the bit of TA_RIGHT, so masking with it tells left, right and
            // centre apart. Advances of 10, 20 and 30 start at -30 when centred and at -60 when
            // right aligned.
            const std::uint32_t horizontal = align & TA_CENTER;
            if (horizontal == TA_CENTER)
                start = -total / 2;
            else if (horizontal == TA_RIGHT)
                start = -total;
            // The horizontal part is already in start. Left in place, it would be applied once
            // more to each single character; the vertical part still counts.
            m_dc->SetTextAlign(align & ~(TA_CENTER | TA_UPDATECP));
            m_dc->SetTextCharacterExtra(0);
            double along = start;
            for (std::size_t i = 0; i < text.size(); ++i) {
                std::size_t n = 1;
                // The two halves of a surrogate pair are one character and go out in one call.
                // Both of their advances are added below, and the index skips the second.
                if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size())
                    n = 2;
                const double px = origin.x + ux * along * sx, py = origin.y + uy * along * sx;
                m_dc->TextOutW(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)), &text[i],
                               static_cast<int>(n));
                for (std::size_t k = 0; k < n; ++k)
                    along += dx[i + k];
                i += n - 1;
            }
            if (align & TA_UPDATECP)
                m_s.position.x = x + total;
        }
    }
    if (clipped)
        m_dc->RestoreDC(-1);
    // Back to the alignment the constructor set.
    m_dc->SetTextAlign(0);
}

//----- bitmaps

namespace {

// The header and colour table of a packed BITMAPINFO, ready for the
// device; false when it is not one the device draws.
bool readInfo(Bytes info, BITMAPINFOHEADER* header, std::vector<RGBQUAD>* colours)
{
    // The header states its own length, which may exceed the 40 bytes copied; the colours begin
    // after that length.
    const std::uint32_t size = info.u32(0);
    if (size < sizeof(BITMAPINFOHEADER) || !info.has(0, size))
        return false;
    std::memcpy(header, info.data(), sizeof *header);
    // The lowest int has no positive counterpart, and the sign of the height tells bottom-up from
    // top-down.
    if (header->biWidth <= 0 || header->biHeight == 0 || header->biHeight == INT32_MIN)
        return false;
    std::size_t count = header->biClrUsed;
    // A count of 0 means the full table for the depth: 16 colours for 4 bits, 256 for 8.
    if (count == 0 && header->biBitCount <= 8)
        count = std::size_t(1) << header->biBitCount;
    if (header->biBitCount > 8 && header->biCompression != BI_BITFIELDS)
        count = std::min<std::size_t>(count, 256);
    if (count > 256 && header->biBitCount <= 8)
        count = 256;
    if (header->biCompression == BI_BITFIELDS) {
        // The three masks, from the header of a later version or after the
        // short one.
        const std::size_t at = size >= 52 ? 40 : size;
        if (!info.has(at, 12))
            return false;
        colours->resize(3);
        std::memcpy(colours->data(), info.data() + at, 12);
        return true;
    }
    // A table cut short is used as far as whole entries go. has(size) held above, so the
    // difference cannot wrap.
    if (!info.has(size, count * sizeof(RGBQUAD)))
        count = (info.size() - size) / sizeof(RGBQUAD);
    colours->resize(count);
    if (count != 0)
        std::memcpy(colours->data(), info.data() + size, count * sizeof(RGBQUAD));
    return true;
}

}  // namespace

void Player::dib(double x, double y, double w, double h, int sx, int sy, int sw, int sh, Bytes info, Bytes bits,
                 std::uint32_t rop)
{
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> colours;
    if (!readInfo(info, &header, &colours))
        return;
    // The corners are not sorted: a flipped mapping gives a negative width or height, and the
    // device is to mirror the bitmap.
    const POINT a = dev(x, y), c = dev(x + w, y + h);
    // Two valid corners can still lie too far apart, so the size is checked like a coordinate.
    if (!check({double(c.x) - a.x, double(c.y) - a.y}) || !prepare() || !m_dc)
        return;
    m_dc->StretchDIBits(a.x, a.y, c.x - a.x, c.y - a.y, sx, sy, sw, sh, &header, colours.data(), colours.size(),
                        bits.data(), bits.size(), rop);
}

void Player::dibFromTop(double x, double y, double w, double h, int sx, int sy, int sw, int sh, Bytes info,
                        Bytes bits, std::uint32_t rop)
{
    // Byte 8 holds the height. When it is positive the rows are stored from the bottom, so the
    // source row is counted from there: height 100, sy 10 and sh 30 give 60. Top-down bitmaps keep
    // sy.
    const std::int32_t height = static_cast<std::int32_t>(info.u32(8));
    if (height > 0)
        sy = static_cast<int>(std::clamp<std::int64_t>(std::int64_t(height) - sy - sh, INT32_MIN, INT32_MAX));
    dib(x, y, w, h, sx, sy, sw, sh, info, bits, rop);
}

void Player::dibLines(double x, double y, int cx, int cy, int sx, int sy, std::uint32_t start, std::uint32_t lines,
                      Bytes info, Bytes bits)
{
    // The size guarantees that the height field written below exists, and the limit lets the line
    // count be negated as an int.
    if (info.size() < 40 || lines == 0 || lines > 0x7FFFFFFF)
        return;
    // The bits hold only a band of the bitmap, so a copy of the header gets the band's line count
    // as its height, with the old sign. The copy must live until dib returns.
    std::vector<unsigned char> header(info.data(), info.data() + info.size());
    const std::int32_t height = info.i32(8);
    const std::int32_t h = height < 0 ? -static_cast<std::int32_t>(lines) : static_cast<std::int32_t>(lines);
    std::memcpy(header.data() + 8, &h, 4);
    // Source rows are counted from the band's first line: with a start of 16, sy = 16 becomes 0.
    const int fromStart = static_cast<int>(std::clamp<std::int64_t>(std::int64_t(sy) - start, INT32_MIN, INT32_MAX));
    dib(x, y, cx, cy, sx, fromStart, cx, cy, Bytes(header.data(), header.size()), bits, SRCCOPY);
}

// Reduces a bitmap to what a brush here can hold, 8 by 8 bits with two colours or one solid
// colour. An unreadable header gives the default brush.
LogicalBrush Player::brushOfDib(Bytes info, Bytes bits)
{
    LogicalBrush brush;
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> colours;
    if (!readInfo(info, &header, &colours))
        return brush;
    auto colourOf = [](const RGBQUAD& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); };
    const std::int64_t height = header.biHeight < 0 ? -std::int64_t(header.biHeight) : header.biHeight;
    if (header.biBitCount == 1 && header.biCompression == BI_RGB && colours.size() >= 2) {
        // Rows are padded to 4 bytes: 8 pixels take 4, 33 pixels take 8.
        const std::size_t stride = ((std::size_t(header.biWidth) + 31) / 32) * 4;
        brush.style = BS_PATTERN;
        brush.ownColours = true;
        brush.colour0 = colourOf(colours[0]);
        brush.colour1 = colourOf(colours[1]);
        for (int r = 0; r < 8; ++r) {
            // A bitmap smaller than 8 rows is repeated; of a larger one the first 8 rows count.
            // Columns are treated alike.
            const std::int64_t row = r % height;
            // A bottom-up bitmap stores its top row last: with height 8, row 0 is found at 7.
            const std::int64_t stored = header.biHeight > 0 ? height - 1 - row : row;
            std::uint8_t value = 0;
            for (int b = 0; b < 8; ++b) {
                const std::int64_t col = b % header.biWidth;
                const std::size_t at = static_cast<std::size_t>(stored) * stride + static_cast<std::size_t>(col / 8);
                // The leftmost pixel is the highest bit of its byte. Pixels past the end of the
                // data count as 0.
                const bool bit = bits.has(at, 1) && (bits.data()[at] >> (7 - col % 8)) & 1;
                value = static_cast<std::uint8_t>(value | (bit ? 0x80 >> b : 0));
            }
            brush.rows[r] = value;
        }
        return brush;
    }
    // Any other DIB: a solid brush of its first pixel (bottom-left for a
    // bottom-up DIB is as good as any other).
    if (header.biCompression == BI_RGB && bits.size() >= 4) {
        // Pixels of 24 and 32 bits store blue first, hence the reversed order. With 4 bits the
        // first pixel is the upper half of the byte. An index outside the table leaves the default
        // colour.
        const unsigned char* p = bits.data();
        if (header.biBitCount == 24 || header.biBitCount == 32)
            brush.colour = RGB(p[2], p[1], p[0]);
        else if (header.biBitCount == 8 && p[0] < colours.size())
            brush.colour = colourOf(colours[p[0]]);
        else if (header.biBitCount == 4 && (p[0] >> 4) < colours.size())
            brush.colour = colourOf(colours[p[0] >> 4]);
    }
    return brush;
}

}  // namespace rqc::meta
