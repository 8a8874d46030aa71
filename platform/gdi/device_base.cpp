// The shared part of the drawing back ends: state, objects, figures, paths,
// text placement and DIBs.
#include "platform/gdi/device_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/gdi/dib.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/qpainter_device.h"
#include "platform/gdi/recording_device.h"

namespace qvr::gdi {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxSavedStates = 4096;
constexpr int kMaxBitmapSide = 32768;

void addRef(const ObjectRef& o)
{
    if (o)
        ++o->selected;
}

void release(const ObjectRef& o)
{
    if (o && o->selected > 0)
        --o->selected;
}

RECT normalised(int left, int top, int right, int bottom)
{
    return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

// Appends the points to a path, each of the given type.
void appendPoints(Path& path, const POINT* points, int count, std::uint8_t type)
{
    for (int i = 0; i < count; ++i)
        path.push_back({double(points[i].x), double(points[i].y), type});
}

// A figure through count >= 1 points: a move to the first, then the others
// of the given type.
Path figureThrough(const POINT* points, int count, std::uint8_t type)
{
    Path p;
    p.reserve(static_cast<std::size_t>(count));
    p.push_back({double(points[0].x), double(points[0].y), PT_MOVETO});
    appendPoints(p, points + 1, count - 1, type);
    return p;
}

Path rectPath(double left, double top, double right, double bottom)
{
    return Path{{left, top, PT_MOVETO},
                {right, top, PT_LINETO},
                {right, bottom, PT_LINETO},
                {left, bottom, std::uint8_t(PT_LINETO | PT_CLOSEFIGURE)}};
}

void closeLast(Path& p)
{
    if (!p.empty())
        p.back().type = std::uint8_t(p.back().type | PT_CLOSEFIGURE);
}

// An ellipse by its figure rectangle: the pixels left..right-1 and
// top..bottom-1 of GDI's figures.
struct Oval {
    double cx, cy, rx, ry;
};

bool ovalOf(int left, int top, int right, int bottom, Oval* o)
{
    const RECT r = normalised(left, top, right, bottom);
    const double l = r.left, t = r.top, rr = r.right - 1.0, b = r.bottom - 1.0;
    if (rr < l || b < t)
        return false;
    *o = Oval{(l + rr) / 2, (t + b) / 2, (rr - l) / 2, (b - t) / 2};
    return true;
}

// Parametric angle (counterclockwise on the page from 3 o'clock) of the
// point where the radial through (x, y) meets the ellipse.
double angleOf(const Oval& o, double x, double y)
{
    const double dx = x - o.cx, dy = y - o.cy;
    if (o.rx <= 0 || o.ry <= 0)
        return std::atan2(-dy, dx);
    return std::atan2(-dy * o.rx, dx * o.ry);
}

double sweepOf(double from, double to, int direction)
{
    double sweep = to - from;
    if (direction == AD_CLOCKWISE) {
        while (sweep >= 0)
            sweep -= 2 * kPi;
    } else {
        while (sweep <= 0)
            sweep += 2 * kPi;
    }
    return sweep;
}

PathPoint onOval(const Oval& o, double t, std::uint8_t type)
{
    return PathPoint{o.cx + o.rx * std::cos(t), o.cy - o.ry * std::sin(t), type};
}

// Appends Bezier segments of at most a quarter turn each, from the point at
// angle from (already in the path) along sweep.
void appendArc(Path& p, const Oval& o, double from, double sweep)
{
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
    const double step = sweep / n;
    for (int i = 0; i < n; ++i) {
        const double a = from + i * step, b = a + step;
        const double k = 4.0 / 3.0 * std::tan((b - a) / 4);
        const PathPoint p0 = onOval(o, a, PT_BEZIERTO);
        const PathPoint p3 = onOval(o, b, PT_BEZIERTO);
        p.push_back({p0.x - k * o.rx * std::sin(a), p0.y - k * o.ry * std::cos(a), PT_BEZIERTO});
        p.push_back({p3.x + k * o.rx * std::sin(b), p3.y + k * o.ry * std::cos(b), PT_BEZIERTO});
        p.push_back(p3);
    }
}

char32_t nextCodePoint(const char16_t* s, int n, int* i)
{
    const char16_t c = s[*i];
    ++*i;
    if (c >= 0xD800 && c < 0xDC00 && *i < n && s[*i] >= 0xDC00 && s[*i] < 0xE000) {
        const char32_t low = s[*i];
        ++*i;
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (low - 0xDC00);
    }
    return c;
}

// The device holding the pixels of a blit source: recording devices pass
// through to their target.
DeviceBase* pixelSource(CDC* device)
{
    for (int depth = 0; device != nullptr && depth < 16; ++depth) {
        if (auto* base = dynamic_cast<DeviceBase*>(device))
            return base;
        auto* recording = dynamic_cast<RecordingDevice*>(device);
        device = recording != nullptr ? recording->target() : nullptr;
    }
    return nullptr;
}

bool isLight(std::uint32_t px)
{
    const unsigned r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    return r + g + b >= 3 * 128;
}

std::uint32_t rgbOf(COLORREF c)
{
    return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

bool ropSupported(std::uint32_t rop)
{
    switch (rop) {
    case SRCCOPY:
    case SRCPAINT:
    case SRCAND:
    case SRCINVERT:
    case SRCERASE:
    case NOTSRCCOPY:
    case NOTSRCERASE:
    case MERGEPAINT:
        return true;
    default:
        return false;
    }
}

}  // namespace

void scaleNearest(const Bitmap& source, int width, int height, Bitmap* out, int partX, int partY, int partWidth,
                  int partHeight)
{
    if (partWidth < 0)
        partWidth = width;
    if (partHeight < 0)
        partHeight = height;
    out->width = partWidth;
    out->height = partHeight;
    out->bitsPerPixel = 32;
    out->pixels.assign(static_cast<std::size_t>(partWidth) * static_cast<std::size_t>(partHeight), 0xFF000000u);
    if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0)
        return;
    std::vector<int> columns(static_cast<std::size_t>(partWidth));
    for (int x = 0; x < partWidth; ++x) {
        const std::int64_t dx = partX + x;
        columns[x] = static_cast<int>(std::clamp<std::int64_t>((2 * dx + 1) * source.width / (2 * std::int64_t(width)), 0,
                                                               source.width - 1));
    }
    for (int y = 0; y < partHeight; ++y) {
        const std::int64_t dy = partY + y;
        const int sy = static_cast<int>(
            std::clamp<std::int64_t>((2 * dy + 1) * source.height / (2 * std::int64_t(height)), 0, source.height - 1));
        const std::uint32_t* s = source.pixels.data() + static_cast<std::size_t>(sy) * source.width;
        std::uint32_t* d = out->pixels.data() + static_cast<std::size_t>(y) * partWidth;
        for (int x = 0; x < partWidth; ++x)
            d[x] = s[columns[x]];
    }
}

DeviceBase::DeviceBase()
{
    m_state.font = stockObject(SYSTEM_FONT);
    m_state.pen = stockObject(BLACK_PEN);
    m_state.brush = stockObject(WHITE_BRUSH);
    addRef(m_state.font);
    addRef(m_state.pen);
    addRef(m_state.brush);
}

DeviceBase::~DeviceBase()
{
    release(m_state.font);
    release(m_state.pen);
    release(m_state.brush);
    release(m_state.bitmap);
}

//----- objects

HFONT DeviceBase::CreateFontIndirect(const LOGFONTW* font)
{
    if (font == nullptr)
        return 0;
    auto o = std::make_shared<GdiObject>();
    o->kind = OBJ_FONT;
    o->font = *font;
    o->font.lfFaceName[LF_FACESIZE - 1] = 0;
    return registerObject(o);
}

HPEN DeviceBase::CreatePenIndirect(const LOGPEN* pen)
{
    if (pen == nullptr)
        return 0;
    // The geometric flag is taken only where it changes the drawing: on a
    // wide pen of a dash style (its dashes then scale with its width).
    // Everything else compares the style whole, so a flagged null pen
    // would still stroke and a flagged thin dash would draw solid.
    const std::uint32_t style = pen->lopnStyle & ~PS_GEOMETRIC;
    const bool geometric = style != pen->lopnStyle;
    if (style > PS_INSIDEFRAME || (geometric && (style < PS_DASH || style > PS_DASHDOTDOT || pen->lopnWidth.x <= 1)))
        return 0;
    auto o = std::make_shared<GdiObject>();
    o->kind = OBJ_PEN;
    o->pen = *pen;
    return registerObject(o);
}

HBRUSH DeviceBase::CreateBrushIndirect(const LOGBRUSH* brush)
{
    if (brush == nullptr)
        return 0;
    if (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL &&
        !(brush->lbStyle == BS_HATCHED && brush->lbHatch <= HS_DIAGCROSS))
        return 0;
    auto o = std::make_shared<GdiObject>();
    o->kind = OBJ_BRUSH;
    o->brush = *brush;
    if (brush->lbStyle == BS_HATCHED) {
        static constexpr std::uint8_t kHatches[6][8] = {
            {0, 0, 0, 0xFF, 0, 0, 0, 0},                                   // horizontal
            {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},              // vertical
            {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},              // top left to bottom right
            {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},              // bottom left to top right
            {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},              // cross
            {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},              // diagonal cross
        };
        o->hasPattern = true;
        std::memcpy(o->pattern, kHatches[brush->lbHatch], 8);
    }
    return registerObject(o);
}

HBRUSH DeviceBase::CreatePatternBrush(const std::uint8_t rows[8])
{
    if (rows == nullptr)
        return 0;
    auto o = std::make_shared<GdiObject>();
    o->kind = OBJ_BRUSH;
    o->brush.lbStyle = BS_PATTERN;
    o->hasPattern = true;
    std::memcpy(o->pattern, rows, 8);
    return registerObject(o);
}

HBITMAP DeviceBase::CreateBitmap(int width, int height, int bitsPerPixel)
{
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxDibPixels)
        return 0;
    if (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return 0;
    auto o = std::make_shared<GdiObject>();
    o->kind = OBJ_BITMAP;
    o->bitmap = std::make_shared<Bitmap>();
    o->bitmap->width = width;
    o->bitmap->height = height;
    o->bitmap->bitsPerPixel = bitsPerPixel == 1 ? 1 : 32;
    o->bitmap->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u);
    return registerObject(o);
}

HBITMAP DeviceBase::CreateDIBitmap(const BITMAPINFOHEADER* header, const RGBQUAD* colours,
                                   std::size_t colourCount, const void* bits, std::size_t bitsSize)
{
    if (header == nullptr)
        return 0;
    auto bitmap = std::make_shared<Bitmap>();
    if (!decodeDib(*header, colours, colourCount, bits, bitsSize, bitmap.get()))
        return 0;
    if (bitmap->width > kMaxBitmapSide || bitmap->height > kMaxBitmapSide)
        return 0;
    auto o = std::make_shared<GdiObject>();
    o->kind = OBJ_BITMAP;
    o->bitmap = std::move(bitmap);
    return registerObject(o);
}

int DeviceBase::GetDIBits(HBITMAP handle, BITMAPINFOHEADER* header, void* bits, std::size_t bitsSize)
{
    const ObjectRef o = findObject(handle);
    if (!o || o->kind != OBJ_BITMAP || !o->bitmap || header == nullptr)
        return 0;
    const Bitmap& b = *o->bitmap;
    const int bpp = header->biBitCount;
    if (bpp != 1 && bpp != 24 && bpp != 32)
        return 0;
    if (header->biWidth == 0) {
        header->biWidth = b.width;
        header->biHeight = b.height;
    }
    if (header->biWidth != b.width || header->biHeight == 0 || header->biHeight == INT32_MIN)
        return 0;
    const bool topDown = header->biHeight < 0;
    const int rows = std::min(b.height, topDown ? -header->biHeight : header->biHeight);
    const std::size_t stride = dibStride(b.width, bpp);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biPlanes = 1;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(rows));
    header->biClrUsed = bpp == 1 ? 2 : 0;
    header->biClrImportant = 0;
    if (bits == nullptr)
        return rows;
    if (bitsSize < stride * static_cast<std::size_t>(rows))
        return 0;
    auto* out = static_cast<unsigned char*>(bits);
    std::memset(out, 0, stride * static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        const int y = topDown ? row : rows - 1 - row;
        const std::uint32_t* s = b.pixels.data() + static_cast<std::size_t>(y) * b.width;
        unsigned char* d = out + static_cast<std::size_t>(row) * stride;
        for (int x = 0; x < b.width; ++x) {
            const std::uint32_t px = s[x];
            if (bpp == 1) {
                if (isLight(px))
                    d[x / 8] = static_cast<unsigned char>(d[x / 8] | (0x80 >> (x & 7)));
            } else if (bpp == 24) {
                d[3 * x] = px & 0xFF;
                d[3 * x + 1] = (px >> 8) & 0xFF;
                d[3 * x + 2] = (px >> 16) & 0xFF;
            } else {
                d[4 * x] = px & 0xFF;
                d[4 * x + 1] = (px >> 8) & 0xFF;
                d[4 * x + 2] = (px >> 16) & 0xFF;
                d[4 * x + 3] = 0;
            }
        }
    }
    return rows;
}

HGDIOBJ DeviceBase::GetStockObject(int which)
{
    const ObjectRef o = stockObject(which);
    return o ? o->handle : 0;
}

bool DeviceBase::selectInto(ObjectRef& slot, const ObjectRef& object)
{
    if (slot == object)
        return true;
    addRef(object);
    release(slot);
    slot = object;
    return true;
}

HGDIOBJ DeviceBase::SelectObject(HGDIOBJ handle)
{
    const ObjectRef o = findObject(handle);
    if (!o)
        return 0;
    ObjectRef* slot = nullptr;
    switch (o->kind) {
    case OBJ_FONT: slot = &m_state.font; break;
    case OBJ_PEN: slot = &m_state.pen; break;
    case OBJ_BRUSH: slot = &m_state.brush; break;
    case OBJ_BITMAP:
        if (!isMemoryDevice() || (o->selected > 0 && o != m_state.bitmap))
            return 0;
        slot = &m_state.bitmap;
        break;
    default: return 0;
    }
    const HGDIOBJ previous = *slot ? (*slot)->handle : 0;
    const bool bitmapChange = o->kind == OBJ_BITMAP && o != *slot;
    selectInto(*slot, o);
    if (bitmapChange)
        surfaceChanged();
    return previous;
}

HGDIOBJ DeviceBase::GetCurrentObject(int kind)
{
    const ObjectRef* slot = nullptr;
    switch (kind) {
    case OBJ_FONT: slot = &m_state.font; break;
    case OBJ_PEN: slot = &m_state.pen; break;
    case OBJ_BRUSH: slot = &m_state.brush; break;
    case OBJ_BITMAP: slot = &m_state.bitmap; break;
    default: return 0;
    }
    return *slot ? (*slot)->handle : 0;
}

bool DeviceBase::DeleteObject(HGDIOBJ handle)
{
    const ObjectRef o = findObject(handle);
    if (!o)
        return false;
    if (o->stock)
        return true;
    if (o->selected > 0)
        return false;
    unregisterObject(handle);
    return true;
}

std::unique_ptr<CDC> DeviceBase::CreateCompatibleDC()
{
    return CreateMemoryDevice(metric(LOGPIXELSX), metric(LOGPIXELSY));
}

const Bitmap* DeviceBase::surfaceBitmap() const
{
    return m_state.bitmap ? m_state.bitmap->bitmap.get() : nullptr;
}

//----- saved state

int DeviceBase::SaveDC()
{
    if (m_saved.size() >= static_cast<std::size_t>(kMaxSavedStates))
        return 0;
    m_saved.push_back(m_state);
    return static_cast<int>(m_saved.size());
}

bool DeviceBase::RestoreDC(int saved)
{
    const int count = static_cast<int>(m_saved.size());
    int index;
    if (saved > 0)
        index = saved - 1;
    else if (saved < 0)
        index = count + saved;
    else
        return false;
    if (index < 0 || index >= count)
        return false;
    DcState restored = std::move(m_saved[static_cast<std::size_t>(index)]);
    m_saved.resize(static_cast<std::size_t>(index));
    const bool bitmapChange = restored.bitmap != m_state.bitmap;
    addRef(restored.font);
    addRef(restored.pen);
    addRef(restored.brush);
    addRef(restored.bitmap);
    release(m_state.font);
    release(m_state.pen);
    release(m_state.brush);
    release(m_state.bitmap);
    m_state = std::move(restored);
    clipChanged();
    if (bitmapChange)
        surfaceChanged();
    return true;
}

//----- attributes

COLORREF DeviceBase::SetTextColor(COLORREF colour)
{
    return std::exchange(m_state.textColor, colour);
}

COLORREF DeviceBase::SetBkColor(COLORREF colour)
{
    return std::exchange(m_state.bkColor, colour);
}

int DeviceBase::SetBkMode(int mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return std::exchange(m_state.bkMode, mode);
}

int DeviceBase::SetROP2(int mode)
{
    if (mode < R2_BLACK || mode > R2_WHITE)
        return 0;
    return std::exchange(m_state.rop2, mode);
}

std::uint32_t DeviceBase::SetTextAlign(std::uint32_t flags)
{
    return std::exchange(m_state.textAlign, flags & (TA_UPDATECP | TA_CENTER | TA_BASELINE));
}

int DeviceBase::SetTextCharacterExtra(int extra)
{
    return std::exchange(m_state.charExtra, extra);
}

bool DeviceBase::SetBrushOrgEx(int x, int y, POINT* previous)
{
    if (previous != nullptr)
        *previous = m_state.brushOrigin;
    m_state.brushOrigin = {x, y};
    return true;
}

int DeviceBase::SetStretchBltMode(int mode)
{
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return std::exchange(m_state.stretchMode, mode);
}

int DeviceBase::SetPolyFillMode(int mode)
{
    if (mode != ALTERNATE && mode != WINDING)
        return 0;
    return std::exchange(m_state.polyFillMode, mode);
}

int DeviceBase::SetArcDirection(int direction)
{
    if (direction != AD_COUNTERCLOCKWISE && direction != AD_CLOCKWISE)
        return 0;
    return std::exchange(m_state.arcDirection, direction);
}

bool DeviceBase::MoveToEx(int x, int y, POINT* previous)
{
    if (previous != nullptr)
        *previous = m_state.position;
    m_state.position = {x, y};
    if (m_state.pathState == 1) {
        m_state.path.push_back({double(x), double(y), PT_MOVETO});
        m_state.figureOpen = true;
    }
    return true;
}

bool DeviceBase::GetCurrentPositionEx(POINT* position)
{
    if (position == nullptr)
        return false;
    *position = m_state.position;
    return true;
}

//----- clipping

bool DeviceBase::IntersectClipRect(int left, int top, int right, int bottom)
{
    const RECT r = normalised(left, top, right, bottom);
    m_state.clip.push_back({RGN_AND, rectPath(r.left, r.top, r.right, r.bottom)});
    clipChanged();
    return true;
}

bool DeviceBase::ExtSelectClipRect(const RECT* rect, int mode)
{
    if (mode < RGN_AND || mode > RGN_COPY)
        return false;
    if (rect == nullptr) {
        if (mode != RGN_COPY)
            return false;
        m_state.clip.clear();
    } else {
        const RECT r = normalised(rect->left, rect->top, rect->right, rect->bottom);
        if (mode == RGN_COPY)
            m_state.clip.clear();
        m_state.clip.push_back({mode == RGN_COPY ? RGN_AND : mode, rectPath(r.left, r.top, r.right, r.bottom)});
    }
    clipChanged();
    return true;
}

bool DeviceBase::SelectClipPath(int mode)
{
    if (mode < RGN_AND || mode > RGN_COPY || m_state.pathState != 2)
        return false;
    Path path = std::move(m_state.path);
    m_state.path.clear();
    m_state.pathState = 0;
    m_state.figureOpen = false;
    if (mode == RGN_COPY)
        m_state.clip.clear();
    m_state.clip.push_back({mode == RGN_COPY ? RGN_AND : mode, std::move(path), m_state.polyFillMode});
    clipChanged();
    return true;
}

int DeviceBase::GetClipBox(RECT* rect)
{
    if (rect == nullptr)
        return 0;
    // Bounds in doubles: the surface, then each step's path box combined by
    // its mode (a union for OR and XOR, nothing taken away for DIFF).
    struct Box {
        double l, t, r, b;
        bool empty() const { return !(l < r && t < b); }
    };
    const Box surface{0, 0, double(std::max(metric(HORZRES), 0)), double(std::max(metric(VERTRES), 0))};
    Box box = surface;
    for (const ClipStep& step : m_state.clip) {
        Box p{0, 0, 0, 0};
        if (!step.path.empty()) {
            p = {step.path[0].x, step.path[0].y, step.path[0].x, step.path[0].y};
            for (const PathPoint& q : step.path) {
                p.l = std::min(p.l, q.x);
                p.t = std::min(p.t, q.y);
                p.r = std::max(p.r, q.x);
                p.b = std::max(p.b, q.y);
            }
            // Pixels whose centres lie inside: one more on each side is
            // safe. A path without an inside holds nothing.
            if (p.empty())
                p = {0, 0, 0, 0};
            else
                p = {std::floor(p.l) - 1, std::floor(p.t) - 1, std::ceil(p.r) + 1, std::ceil(p.b) + 1};
        }
        if (step.mode == RGN_AND)
            box = p.empty() || box.empty() ? Box{0, 0, 0, 0}
                                           : Box{std::max(box.l, p.l), std::max(box.t, p.t), std::min(box.r, p.r),
                                                 std::min(box.b, p.b)};
        else if ((step.mode == RGN_OR || step.mode == RGN_XOR) && !p.empty())
            box = box.empty() ? p
                              : Box{std::min(box.l, p.l), std::min(box.t, p.t), std::max(box.r, p.r),
                                    std::max(box.b, p.b)};
    }
    box = {std::max(box.l, surface.l), std::max(box.t, surface.t), std::min(box.r, surface.r),
           std::min(box.b, surface.b)};
    if (box.empty()) {
        *rect = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    *rect = RECT{static_cast<int>(box.l), static_cast<int>(box.t), static_cast<int>(box.r), static_cast<int>(box.b)};
    return m_state.clip.empty() ? SIMPLEREGION : COMPLEXREGION;
}

//----- figures

void DeviceBase::continueFigure(Path& path)
{
    if (path.empty() || (path.back().type & PT_CLOSEFIGURE) != 0 || !m_state.figureOpen)
        path.push_back({double(m_state.position.x), double(m_state.position.y), PT_MOVETO});
}

bool DeviceBase::paintFigure(const Path& path, bool filled)
{
    const bool fill = filled && m_state.brush && m_state.brush->brush.lbStyle != BS_NULL;
    const bool stroke = m_state.pen && m_state.pen->pen.lopnStyle != PS_NULL;
    if ((fill || stroke) && !path.empty())
        paintPath(path, fill, stroke);
    return true;
}

// A whole figure: added to the open path, or painted.
bool DeviceBase::addFigure(Path&& figure, bool closed, bool filled)
{
    if (closed)
        closeLast(figure);
    if (m_state.pathState == 1) {
        m_state.path.insert(m_state.path.end(), figure.begin(), figure.end());
        m_state.figureOpen = !closed;
        return true;
    }
    if (m_state.pathState == 2) {
        // A figure drawn after EndPath starts a new path, as in GDI the
        // ended path is discarded by the next drawing outside a bracket.
        m_state.path.clear();
        m_state.pathState = 0;
        m_state.figureOpen = false;
    }
    return paintFigure(figure, filled);
}

bool DeviceBase::LineTo(int x, int y)
{
    if (m_state.pathState == 1) {
        continueFigure(m_state.path);
        m_state.path.push_back({double(x), double(y), PT_LINETO});
        m_state.figureOpen = true;
    } else {
        Path p{{double(m_state.position.x), double(m_state.position.y), PT_MOVETO}, {double(x), double(y), PT_LINETO}};
        addFigure(std::move(p), false, false);
    }
    m_state.position = {x, y};
    return true;
}

bool DeviceBase::Polyline(const POINT* points, int count)
{
    if (points == nullptr || count < 2)
        return false;
    return addFigure(figureThrough(points, count, PT_LINETO), false, false);
}

bool DeviceBase::Polygon(const POINT* points, int count)
{
    if (points == nullptr || count < 2)
        return false;
    return addFigure(figureThrough(points, count, PT_LINETO), true, true);
}

bool DeviceBase::PolyBezier(const POINT* points, int count)
{
    if (points == nullptr || count < 4 || (count - 1) % 3 != 0)
        return false;
    return addFigure(figureThrough(points, count, PT_BEZIERTO), false, false);
}

bool DeviceBase::PolyBezierTo(const POINT* points, int count)
{
    if (points == nullptr || count < 3 || count % 3 != 0)
        return false;
    if (m_state.pathState == 1) {
        continueFigure(m_state.path);
        appendPoints(m_state.path, points, count, PT_BEZIERTO);
        m_state.figureOpen = true;
    } else {
        Path p{{double(m_state.position.x), double(m_state.position.y), PT_MOVETO}};
        appendPoints(p, points, count, PT_BEZIERTO);
        addFigure(std::move(p), false, false);
    }
    m_state.position = points[count - 1];
    return true;
}

bool DeviceBase::PolyDraw(const POINT* points, const std::uint8_t* types, int count)
{
    if (points == nullptr || types == nullptr || count < 0)
        return false;
    // Checked whole before anything is drawn.
    for (int i = 0; i < count; ++i) {
        const std::uint8_t t = types[i] & std::uint8_t(~PT_CLOSEFIGURE);
        if (t == PT_BEZIERTO) {
            if (i + 2 >= count || (types[i + 1] & ~PT_CLOSEFIGURE) != PT_BEZIERTO ||
                (types[i + 2] & ~PT_CLOSEFIGURE) != PT_BEZIERTO)
                return false;
            i += 2;
        } else if (t != PT_MOVETO && t != PT_LINETO) {
            return false;
        }
    }
    Path p;
    bool open = false;
    POINT position = m_state.position;
    bool anyClosed = false;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t t = types[i] & std::uint8_t(~PT_CLOSEFIGURE);
        if (t == PT_MOVETO) {
            p.push_back({double(points[i].x), double(points[i].y), PT_MOVETO});
            open = true;
        } else {
            if (!open)
                p.push_back({double(position.x), double(position.y), PT_MOVETO});
            open = true;
            p.push_back({double(points[i].x), double(points[i].y), t});
        }
        position = points[i];
        if ((types[i] & PT_CLOSEFIGURE) != 0 && t != PT_MOVETO) {
            closeLast(p);
            open = false;
            anyClosed = true;
        }
    }
    if (m_state.pathState == 1) {
        if (!p.empty() && p.front().type == PT_MOVETO && m_state.figureOpen && !m_state.path.empty() &&
            (m_state.path.back().type & PT_CLOSEFIGURE) == 0 && (types[0] & ~PT_CLOSEFIGURE) != PT_MOVETO)
            p.erase(p.begin());
        m_state.path.insert(m_state.path.end(), p.begin(), p.end());
        m_state.figureOpen = open;
    } else {
        addFigure(std::move(p), false, anyClosed);
    }
    m_state.position = position;
    return true;
}

bool DeviceBase::Rectangle(int left, int top, int right, int bottom)
{
    const RECT r = normalised(left, top, right, bottom);
    if (r.right - 1 < r.left || r.bottom - 1 < r.top)
        return true;
    return addFigure(rectPath(r.left, r.top, r.right - 1, r.bottom - 1), true, true);
}

bool DeviceBase::RoundRect(int left, int top, int right, int bottom, int width, int height)
{
    const RECT r = normalised(left, top, right, bottom);
    const double l = r.left, t = r.top, rr = r.right - 1.0, b = r.bottom - 1.0;
    if (rr < l || b < t)
        return true;
    const double rx = std::min<double>(std::abs(width), rr - l) / 2;
    const double ry = std::min<double>(std::abs(height), b - t) / 2;
    if (rx <= 0 || ry <= 0)
        return Rectangle(left, top, right, bottom);
    Path p;
    p.push_back({rr - rx, t, PT_MOVETO});
    appendArc(p, Oval{rr - rx, t + ry, rx, ry}, kPi / 2, kPi / 2);
    p.push_back({l, b - ry, PT_LINETO});
    appendArc(p, Oval{l + rx, b - ry, rx, ry}, kPi, kPi / 2);
    p.push_back({rr - rx, b, PT_LINETO});
    appendArc(p, Oval{rr - rx, b - ry, rx, ry}, 3 * kPi / 2, kPi / 2);
    p.push_back({rr, t + ry, PT_LINETO});
    appendArc(p, Oval{rr - rx, t + ry, rx, ry}, 0, kPi / 2);
    return addFigure(std::move(p), true, true);
}

bool DeviceBase::Ellipse(int left, int top, int right, int bottom)
{
    Oval o;
    if (!ovalOf(left, top, right, bottom, &o))
        return true;
    Path p{onOval(o, 0, PT_MOVETO)};
    appendArc(p, o, 0, m_state.arcDirection == AD_CLOCKWISE ? -2 * kPi : 2 * kPi);
    return addFigure(std::move(p), true, true);
}

bool DeviceBase::Arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    Oval o;
    if (!ovalOf(left, top, right, bottom, &o))
        return true;
    const double a = angleOf(o, x1, y1);
    Path p{onOval(o, a, PT_MOVETO)};
    appendArc(p, o, a, sweepOf(a, angleOf(o, x2, y2), m_state.arcDirection));
    return addFigure(std::move(p), false, false);
}

bool DeviceBase::ArcTo(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    Oval o;
    if (!ovalOf(left, top, right, bottom, &o))
        return true;
    const double a = angleOf(o, x1, y1);
    const double sweep = sweepOf(a, angleOf(o, x2, y2), m_state.arcDirection);
    Path p;
    p.push_back({double(m_state.position.x), double(m_state.position.y), PT_MOVETO});
    PathPoint start = onOval(o, a, PT_LINETO);
    p.push_back(start);
    appendArc(p, o, a, sweep);
    const PathPoint end = p.back();
    if (m_state.pathState == 1) {
        continueFigure(m_state.path);
        m_state.path.insert(m_state.path.end(), p.begin() + 1, p.end());
        m_state.figureOpen = true;
    } else {
        addFigure(std::move(p), false, false);
    }
    m_state.position = {static_cast<std::int32_t>(std::lround(end.x)), static_cast<std::int32_t>(std::lround(end.y))};
    return true;
}

bool DeviceBase::Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    Oval o;
    if (!ovalOf(left, top, right, bottom, &o))
        return true;
    const double a = angleOf(o, x1, y1);
    Path p{{o.cx, o.cy, PT_MOVETO}, onOval(o, a, PT_LINETO)};
    appendArc(p, o, a, sweepOf(a, angleOf(o, x2, y2), m_state.arcDirection));
    return addFigure(std::move(p), true, true);
}

//----- paths

bool DeviceBase::BeginPath()
{
    m_state.path.clear();
    m_state.pathState = 1;
    m_state.figureOpen = false;
    return true;
}

bool DeviceBase::EndPath()
{
    if (m_state.pathState != 1)
        return false;
    m_state.pathState = 2;
    return true;
}

bool DeviceBase::AbortPath()
{
    m_state.path.clear();
    m_state.pathState = 0;
    m_state.figureOpen = false;
    return true;
}

bool DeviceBase::CloseFigure()
{
    if (m_state.pathState != 1 || m_state.path.empty())
        return false;
    closeLast(m_state.path);
    m_state.figureOpen = false;
    return true;
}

bool DeviceBase::consumePath(bool fill, bool stroke)
{
    if (m_state.pathState != 2)
        return false;
    Path path = std::move(m_state.path);
    m_state.path.clear();
    m_state.pathState = 0;
    m_state.figureOpen = false;
    fill = fill && m_state.brush && m_state.brush->brush.lbStyle != BS_NULL;
    stroke = stroke && m_state.pen && m_state.pen->pen.lopnStyle != PS_NULL;
    if ((fill || stroke) && !path.empty())
        paintPath(path, fill, stroke);
    return true;
}

bool DeviceBase::FillPath()
{
    return consumePath(true, false);
}

bool DeviceBase::StrokePath()
{
    return consumePath(false, true);
}

bool DeviceBase::StrokeAndFillPath()
{
    return consumePath(true, true);
}

//----- fills and pixels

bool DeviceBase::FillRect(const RECT* rect, HBRUSH handle)
{
    const ObjectRef brush = findObject(handle);
    if (rect == nullptr || !brush || brush->kind != OBJ_BRUSH)
        return false;
    const RECT r = normalised(rect->left, rect->top, rect->right, rect->bottom);
    if (r.right > r.left && r.bottom > r.top && brush->brush.lbStyle != BS_NULL)
        paintFill(r, *brush, R2_COPYPEN);
    return true;
}

bool DeviceBase::InvertRect(const RECT* rect)
{
    if (rect == nullptr)
        return false;
    const RECT r = normalised(rect->left, rect->top, rect->right, rect->bottom);
    if (r.right > r.left && r.bottom > r.top)
        paintInvert(r);
    return true;
}

bool DeviceBase::PatBlt(int x, int y, int width, int height, std::uint32_t rop)
{
    const RECT r = normalised(x, y, x + width, y + height);
    if (r.right <= r.left || r.bottom <= r.top)
        return true;
    switch (rop) {
    case PATCOPY:
    case PATINVERT:
        if (m_state.brush && m_state.brush->brush.lbStyle != BS_NULL)
            paintFill(r, *m_state.brush, rop == PATCOPY ? R2_COPYPEN : R2_XORPEN);
        return true;
    case DSTINVERT: paintInvert(r); return true;
    case BLACKNESS: paintFill(r, *stockObject(BLACK_BRUSH), R2_COPYPEN); return true;
    case WHITENESS: paintFill(r, *stockObject(WHITE_BRUSH), R2_COPYPEN); return true;
    default: return false;
    }
}

COLORREF DeviceBase::SetPixel(int x, int y, COLORREF colour)
{
    return paintPixel(x, y, colour) ? (colour & 0xFFFFFF) : CLR_INVALID;
}

COLORREF DeviceBase::GetPixel(int x, int y)
{
    return readPixel(x, y);
}

//----- text

bool DeviceBase::TextOutW(int x, int y, const char16_t* text, int count)
{
    if (count < 0 || (count > 0 && text == nullptr))
        return false;
    const FontInstance& font = fontOf(*m_state.font);
    // The run's glyphs keep their room from text to text.
    TextRun& run = m_run;
    run.glyphs.clear();
    run.font = &font;
    run.glyphs.reserve(static_cast<std::size_t>(count));
    double pen = 0;
    for (int i = 0; i < count;) {
        const FontInstance::Glyph& g = font.glyph(nextCodePoint(text, count, &i));
        run.glyphs.push_back({g.index, pen, g.advance, g.upright});
        pen += g.advance + m_state.charExtra;
    }
    const std::uint32_t align = m_state.textAlign;
    const bool updateCp = (align & TA_UPDATECP) != 0;
    const POINT ref = updateCp ? m_state.position : POINT{x, y};
    const double width = pen;
    double left = 0;
    if ((align & TA_CENTER) == TA_CENTER)
        left = -std::floor(width / 2);
    else if ((align & TA_CENTER) == TA_RIGHT)
        left = -width;
    for (TextRun::Glyph& g : run.glyphs)
        g.x += left;
    if ((align & TA_BASELINE) == TA_BASELINE)
        run.baseline = 0;
    else if ((align & TA_BASELINE) == TA_BOTTOM)
        run.baseline = -font.metrics.tmDescent;
    else
        run.baseline = font.metrics.tmAscent;
    run.x = ref.x;
    run.y = ref.y;
    run.angle = font.request.lfEscapement / 10.0;
    run.left = left;
    run.width = width;
    run.colour = m_state.textColor;
    run.opaque = m_state.bkMode == OPAQUE;
    run.background = m_state.bkColor;
    if (!run.glyphs.empty())
        paintText(run);
    if (run.glyphs.capacity() > 65536)
        run.glyphs = {};
    if (updateCp) {
        const double a = run.angle * kPi / 180;
        const double along = (align & TA_CENTER) == TA_LEFT ? width : (align & TA_CENTER) == TA_RIGHT ? -width : 0;
        m_state.position.x = static_cast<std::int32_t>(std::lround(ref.x + along * std::cos(a)));
        m_state.position.y = static_cast<std::int32_t>(std::lround(ref.y - along * std::sin(a)));
    }
    return true;
}

bool DeviceBase::GetTextExtentPoint32W(const char16_t* text, int count, SIZE* size)
{
    if (size == nullptr || count < 0 || (count > 0 && text == nullptr))
        return false;
    const FontInstance& font = fontOf(*m_state.font);
    std::int64_t width = 0;
    for (int i = 0; i < count;)
        width += font.glyph(nextCodePoint(text, count, &i)).advance + m_state.charExtra;
    size->cx = static_cast<std::int32_t>(std::clamp<std::int64_t>(width, INT32_MIN, INT32_MAX));
    size->cy = font.metrics.tmHeight;
    return true;
}

bool DeviceBase::GetTextMetricsW(TEXTMETRICW* metrics)
{
    if (metrics == nullptr)
        return false;
    *metrics = fontOf(*m_state.font).metrics;
    return true;
}

int DeviceBase::GetTextFaceW(int count, char16_t* face)
{
    if (face == nullptr || count <= 0)
        return 0;
    const char16_t* name = m_state.font->font.lfFaceName;
    int n = 0;
    while (n < count - 1 && n < LF_FACESIZE - 1 && name[n] != 0) {
        face[n] = name[n];
        ++n;
    }
    face[n] = 0;
    return n;
}

//----- images

int DeviceBase::StretchDIBits(int xDest, int yDest, int widthDest, int heightDest, int xSrc, int ySrc,
                              int widthSrc, int heightSrc, const BITMAPINFOHEADER* header, const RGBQUAD* colours,
                              std::size_t colourCount, const void* bits, std::size_t bitsSize, std::uint32_t rop)
{
    if (header == nullptr || !ropSupported(rop))
        return 0;
    Bitmap image;
    if (!decodeDib(*header, colours, colourCount, bits, bitsSize, &image))
        return 0;
    // The source rectangle with positive sizes, then in top-down rows: a
    // bottom-up DIB counts ySrc from its last row.
    std::int64_t sx = xSrc, sw = widthSrc, sy = ySrc, sh = heightSrc;
    bool mirrorX = false, mirrorY = false;
    if (sw < 0) {
        sx += sw;
        sw = -sw;
        mirrorX = true;
    }
    if (sh < 0) {
        sy += sh;
        sh = -sh;
        mirrorY = true;
    }
    if (header->biHeight > 0)
        sy = static_cast<std::int64_t>(image.height) - sy - sh;
    if (sw == 0 || sh == 0 || widthDest == 0 || heightDest == 0)
        return 0;
    std::int64_t dx = xDest, dw = widthDest, dy = yDest, dh = heightDest;
    if (dw < 0) {
        dx += dw + 1;
        dw = -dw;
        mirrorX = !mirrorX;
    }
    if (dh < 0) {
        dy += dh + 1;
        dh = -dh;
        mirrorY = !mirrorY;
    }
    // Keep the part of the source inside the image; the destination
    // shrinks in proportion.
    const std::int64_t cx0 = std::max<std::int64_t>(sx, 0), cy0 = std::max<std::int64_t>(sy, 0);
    const std::int64_t cx1 = std::min<std::int64_t>(sx + sw, image.width);
    const std::int64_t cy1 = std::min<std::int64_t>(sy + sh, image.height);
    if (cx1 <= cx0 || cy1 <= cy0)
        return 0;
    auto mapX = [&](std::int64_t s) {
        const double f = double(s - sx) / double(sw);
        return dx + std::llround((mirrorX ? 1.0 - f : f) * double(dw));
    };
    auto mapY = [&](std::int64_t s) {
        const double f = double(s - sy) / double(sh);
        return dy + std::llround((mirrorY ? 1.0 - f : f) * double(dh));
    };
    std::int64_t l = mapX(cx0), r = mapX(cx1), t = mapY(cy0), b = mapY(cy1);
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    if (r <= l || b <= t || r - l > kMaxBitmapSide * 4 || b - t > kMaxBitmapSide * 4)
        return 0;
    Bitmap part;
    part.width = static_cast<int>(cx1 - cx0);
    part.height = static_cast<int>(cy1 - cy0);
    part.pixels.resize(static_cast<std::size_t>(part.width) * static_cast<std::size_t>(part.height));
    for (int y = 0; y < part.height; ++y) {
        const std::int64_t srcY = mirrorY ? cy1 - 1 - y : cy0 + y;
        const std::uint32_t* s = image.pixels.data() + static_cast<std::size_t>(srcY) * image.width;
        std::uint32_t* d = part.pixels.data() + static_cast<std::size_t>(y) * part.width;
        for (int x = 0; x < part.width; ++x)
            d[x] = s[mirrorX ? cx1 - 1 - x : cx0 + x];
    }
    const RECT dest{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::int32_t>(r),
                    static_cast<std::int32_t>(b)};
    if (!paintImage(dest, part, rop))
        return 0;
    return static_cast<int>(sh);
}

bool DeviceBase::StretchBlt(int xDest, int yDest, int widthDest, int heightDest, CDC* source, int xSrc, int ySrc,
                            int widthSrc, int heightSrc, std::uint32_t rop)
{
    DeviceBase* src = pixelSource(source);
    const Bitmap* bitmap = src != nullptr ? src->surfaceBitmap() : nullptr;
    if (bitmap == nullptr || !ropSupported(rop))
        return false;
    // The source as a top-down 32-bit DIB; a monochrome one takes this
    // device's text colour for dark and background colour for light pixels.
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = bitmap->width;
    h.biHeight = -bitmap->height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    std::vector<std::uint32_t> pixels = bitmap->pixels;
    if (bitmap->bitsPerPixel == 1) {
        const std::uint32_t dark = rgbOf(m_state.textColor), light = rgbOf(m_state.bkColor);
        for (std::uint32_t& px : pixels)
            px = isLight(px) ? light : dark;
    }
    return StretchDIBits(xDest, yDest, widthDest, heightDest, xSrc, ySrc, widthSrc,
                         heightSrc, &h, nullptr, 0, pixels.data(), pixels.size() * 4, rop) != 0;
}

}  // namespace qvr::gdi
