// Figures of the drawing context: lines with end marks, rectangles,
// rounded rectangles, ellipses, pies, polygons, the simple figures chosen
// by a figure code, and the gradient and pattern fills they share.
//
// Coordinates come in logical units and are mapped once; everything after
// that is device pixels. Every closed shape is built as a device path,
// filled by the fill style and then stroked with the current pen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "core/error_record.h"
#include "render/dc.h"

namespace {

constexpr int kNoPen = 5;

int truncToInt(double v)
{
    if (!(v == v))
        return 0;
    v = std::trunc(v);
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

// Device coordinates of figures are held within 2^28 pixels of the origin,
// far beyond any page: widths, doubled ellipses and centres worked out
// from them then saturate there instead of overflowing int.
constexpr int kFar = 1 << 28;

int devX(const CRQcDC& dc, int logical) { return std::clamp(dc.mmTOdtX(logical), -kFar, kFar); }
int devY(const CRQcDC& dc, int logical) { return std::clamp(dc.mmTOdtY(logical), -kFar, kFar); }

RECT normalised(int left, int top, int right, int bottom)
{
    return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

int normalRotation(int rotation)
{
    return rotation == 90 || rotation == 180 || rotation == 270 ? rotation : 0;
}

// Each channel moved toward white (p > 0) or black (p < 0) by p percent.
COLORREF shade(COLORREF colour, int p)
{
    if (p == 0)
        return colour;
    auto channel = [p](int c) {
        const int v = p > 0 ? c + (255 - c) * p / 100 : c + c * p / 100;
        return static_cast<COLORREF>(std::clamp(v, 0, 255));
    };
    return channel(static_cast<int>(GetRValue(colour))) | (channel(static_cast<int>(GetGValue(colour))) << 8) |
           (channel(static_cast<int>(GetBValue(colour))) << 16);
}

// Inner radius from a percentage of the outer one, at least 4 pixels
// inside it and never negative.
int innerRadius(int outer, int percent)
{
    const long long scaled = static_cast<long long>(percent) * outer / 100;
    const long long r = std::min<long long>(outer - 4LL, scaled);
    return r < 0 ? 0 : static_cast<int>(r);
}

// The horizontal and vertical percentages of a packed value. The high
// half belongs to the figure's own horizontal axis; figures built in page
// coordinates exchange the two for quarter turns.
void percentages(int value, int rotation, bool pageAxes, int* horizontal, int* vertical)
{
    const auto v = static_cast<std::uint32_t>(value);
    int h = static_cast<int>(v >> 16), w = static_cast<int>(v & 0xFFFF);
    if (pageAxes && (rotation == 90 || rotation == 270))
        std::swap(h, w);
    *horizontal = h;
    *vertical = w;
}

// The figure's own frame of w x h inside the device box, and its turn.
struct Frame {
    RECT box;
    int rotation;
    int w, h;

    Frame(const RECT& deviceBox, int rot) : box(deviceBox), rotation(normalRotation(rot))
    {
        const int bw = box.right - box.left, bh = box.bottom - box.top;
        const bool turned = rotation == 90 || rotation == 270;
        w = turned ? bh : bw;
        h = turned ? bw : bh;
    }

    POINT map(int x, int y) const
    {
        POINT p;
        switch (rotation) {
        case 90: p = POINT{h - y, x}; break;
        case 180: p = POINT{w - x, h - y}; break;
        case 270: p = POINT{y, w - x}; break;
        default: p = POINT{x, y}; break;
        }
        return POINT{p.x + box.left, p.y + box.top};
    }

    RECT mapRect(int l, int t, int r, int b) const
    {
        const POINT a = map(l, t), c = map(r, b);
        return normalised(a.x, a.y, c.x, c.y);
    }
};

// Fills the ended path of the device by a fill style, leaving the path in
// place for the outline. solid is the colour of style 0.
void fillPath(CRQcDC& dc, const RECT& box, int style, COLORREF solid)
{
    CDC* d = dc.GetDc();
    if (style == RQCDC_FILL_NONE)
        return;
    const _RQcDC_ATTR_* a = dc.GetDcAttr();
    const COLORREF fill = dc.GetGlayColor(a->fillColor);
    const COLORREF fill2 = dc.GetGlayColor(a->fillColor2);
    const int saved = d->SaveDC();
    if (style == RQCDC_FILL_SOLID) {
        const HBRUSH brush = d->CreateSolidBrush(solid);
        const HGDIOBJ old = brush != 0 ? d->SelectObject(brush) : 0;
        d->FillPath();
        if (old != 0)
            d->SelectObject(old);
        if (saved > 0)
            d->RestoreDC(saved);
        if (brush != 0)
            d->DeleteObject(brush);
        return;
    }
    d->SelectClipPath(RGN_AND);
    if (style >= RQCDC_FILL_G_LR && style <= RQCDC_FILL_G_BT)
        CRQcDC::DrawGradation(d, box.left, box.top, box.right, box.bottom, fill2, fill, style);
    else
        CRQcDC::DrawPatternImage(d, box.left, box.top, box.right, box.bottom, fill2, fill, a->pattern);
    if (saved > 0)
        d->RestoreDC(saved);
}

// Ends the path begun by the caller, fills it by the context's fill style
// and strokes it with the current pen.
void finishShape(CRQcDC& dc, const RECT& box, bool stroke = true)
{
    CDC* d = dc.GetDc();
    d->EndPath();
    fillPath(dc, box, dc.GetDcAttr()->fillStyle, dc.GetDevObject()->brush.lbColor);
    if (stroke && dc.GetDcAttr()->penStyle != kNoPen)
        d->StrokePath();
    else
        d->AbortPath();
}

// Nothing to fill and no pen: the shape leaves no mark.
bool invisible(CRQcDC& dc)
{
    return dc.GetDcAttr()->fillStyle == RQCDC_FILL_NONE && dc.GetDcAttr()->penStyle == kNoPen;
}

RECT mappedBox(const CRQcDC& dc, int left, int top, int right, int bottom)
{
    return normalised(devX(dc, left), devY(dc, top), devX(dc, right), devY(dc, bottom));
}

void polyline(CDC* d, const std::vector<POINT>& points)
{
    d->Polyline(points.data(), static_cast<int>(points.size()));
}

// An elliptic arc on the path from the current position: a line to start,
// then the arc in the given direction to end. Equal points make the whole
// ellipse.
void arcTo(CDC* d, const RECT& ellipse, POINT start, POINT end, int direction)
{
    const int old = d->SetArcDirection(direction);
    d->ArcTo(ellipse.left, ellipse.top, ellipse.right, ellipse.bottom, start.x, start.y, end.x, end.y);
    if (old != 0)
        d->SetArcDirection(old);
}

// A closed ellipse of four Bezier quarters, clockwise from the top.
void bezierEllipse(CDC* d, int left, int top, int right, int bottom)
{
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    const POINT q[5] = {{cx, top}, {right, cy}, {cx, bottom}, {left, cy}, {cx, top}};
    POINT pts[13];
    std::uint8_t types[13];
    pts[0] = q[0];
    types[0] = PT_MOVETO;
    for (int i = 0; i < 4; ++i) {
        pts[1 + 3 * i] = CRQcDC::GetPieCtrl1(1, q[i].x, q[i].y, q[i + 1].x, q[i + 1].y);
        pts[2 + 3 * i] = CRQcDC::GetPieCtrl2(1, q[i].x, q[i].y, q[i + 1].x, q[i + 1].y);
        pts[3 + 3 * i] = q[i + 1];
        types[1 + 3 * i] = types[2 + 3 * i] = types[3 + 3 * i] = PT_BEZIERTO;
    }
    types[12] = static_cast<std::uint8_t>(PT_BEZIERTO | PT_CLOSEFIGURE);
    d->PolyDraw(pts, types, 13);
}

// A temporary object selected into the device for a scope.
class Selected {
public:
    Selected(CDC* d, HGDIOBJ object) : m_d(d), m_object(object), m_old(object != 0 ? d->SelectObject(object) : 0) {}
    ~Selected()
    {
        if (m_old != 0)
            m_d->SelectObject(m_old);
        if (m_object != 0)
            m_d->DeleteObject(m_object);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    CDC* m_d;
    HGDIOBJ m_object;
    HGDIOBJ m_old;
};

}  // namespace

//----- Bezier control points of a quarter ellipse

POINT CRQcDC::GetPieCtrl1(int direction, int x1, int y1, int x2, int y2)
{
    const int dx = truncToInt(std::abs(static_cast<double>(x2) - x1) * 0.45);
    const int dy = truncToInt(std::abs(static_cast<double>(y2) - y1) * 0.45);
    const bool right = x2 >= x1, down = y2 >= y1;
    if (direction == 1) {
        if (right && down)
            return POINT{x2 - dx, y1};
        if (right)
            return POINT{x1, y2 + dy};
        if (down)
            return POINT{x1, y2 - dy};
        return POINT{x2 + dx, y1};
    }
    if (right && down)
        return POINT{x1, y2 - dy};
    if (right)
        return POINT{x2 - dx, y1};
    if (down)
        return POINT{x2 + dx, y1};
    return POINT{x1, y2 + dy};
}

POINT CRQcDC::GetPieCtrl2(int direction, int x1, int y1, int x2, int y2)
{
    const int dx = truncToInt(std::abs(static_cast<double>(x2) - x1) * 0.45);
    const int dy = truncToInt(std::abs(static_cast<double>(y2) - y1) * 0.45);
    const bool right = x2 >= x1, down = y2 >= y1;
    if (direction == 1) {
        if (right && down)
            return POINT{x2, y1 + dy};
        if (right)
            return POINT{x1 + dx, y2};
        if (down)
            return POINT{x1 - dx, y2};
        return POINT{x2, y1 - dy};
    }
    if (right && down)
        return POINT{x1 + dx, y2};
    if (right)
        return POINT{x2, y1 - dy};
    if (down)
        return POINT{x2, y1 + dy};
    return POINT{x1 - dx, y2};
}

//----- fills of a device rectangle

int CRQcDC::DrawGradation(CDC* device, int left, int top, int right, int bottom, COLORREF colour1, COLORREF colour2,
                          int kind)
{
    if (device == nullptr)
        return 1;
    // The fill colour (colour2) sits at the side the kind names first.
    const bool fillFirst = kind == RQCDC_FILL_G_LR || kind == RQCDC_FILL_G_TB;
    const COLORREF start = fillFirst ? colour2 : colour1;
    const COLORREF end = fillFirst ? colour1 : colour2;
    const bool acrossX = kind == RQCDC_FILL_G_LR || kind == RQCDC_FILL_G_RL;
    const long long origin = acrossX ? left : top;
    const long long extent = (acrossX ? static_cast<long long>(right) : static_cast<long long>(bottom)) - origin;
    if (extent <= 0)
        return 1;
    long long crossFrom = acrossX ? top : left, crossTo = acrossX ? bottom : right;
    // Only the pixels that can still be seen are worked out, so that a box
    // far beyond the device costs what its visible part costs. The bands
    // are those of the whole box: the first visible one carries on from the
    // pixel before it, the last one closes where the whole box would.
    long long first = 0, last = extent;
    RECT clip{};
    const int region = device->GetClipBox(&clip);
    if (region == NULLREGION)
        return 1;
    if (region != 0) {
        first = std::clamp<long long>((acrossX ? clip.left : clip.top) - origin, 0, extent);
        last = std::clamp<long long>((acrossX ? clip.right : clip.bottom) - origin, 0, extent);
        crossFrom = std::max<long long>(crossFrom, acrossX ? clip.top : clip.left);
        crossTo = std::min<long long>(crossTo, acrossX ? clip.bottom : clip.right);
    }
    if (first >= last || crossFrom >= crossTo)
        return 1;
    const int s[3] = {static_cast<int>(GetRValue(start)), static_cast<int>(GetGValue(start)),
                      static_cast<int>(GetBValue(start))};
    const int e[3] = {static_cast<int>(GetRValue(end)), static_cast<int>(GetGValue(end)),
                      static_cast<int>(GetBValue(end))};
    const auto colourAt = [&](long long i) {
        const double t = static_cast<double>(i) / static_cast<double>(extent);
        COLORREF c = 0;
        for (int k = 0; k < 3; ++k)
            c |= static_cast<COLORREF>(truncToInt(s[k] + t * (e[k] - s[k])) & 0xFF) << (8 * k);
        return c;
    };
    const auto fill = [&](long long from, long long to, COLORREF c) {
        const int a = static_cast<int>(origin + from), b = static_cast<int>(origin + to);
        const int ca = static_cast<int>(crossFrom), cb = static_cast<int>(crossTo);
        const RECT band = acrossX ? RECT{a, ca, b, cb} : RECT{ca, a, cb, b};
        const HBRUSH brush = device->CreateSolidBrush(c);
        if (brush != 0) {
            device->FillRect(&band, brush);
            device->DeleteObject(brush);
        }
    };
    // Pixels before a band's closing pixel share the colour of the band
    // before it, so the pixel before the first visible one has that colour.
    COLORREF previous = first == 0 ? end & 0xFFFFFF : colourAt(first - 1);
    long long bandStart = first;
    for (long long i = first; i < last; ++i) {
        const COLORREF c = colourAt(i);
        if (c == previous && i != extent - 1)
            continue;
        // The band runs from the end of the last one through this pixel.
        fill(bandStart, i + 1, c);
        bandStart = i + 1;
        previous = c;
    }
    if (bandStart < last) {
        // The band over the last visible pixels closes at the first pixel
        // further on whose colour changes, or at the box's last pixel. Each
        // channel moves one way only, so once a colour differs every later
        // one does too and that pixel is found by halving.
        long long lo = last, hi = extent - 1;
        while (lo < hi) {
            const long long mid = lo + (hi - lo) / 2;
            if (colourAt(mid) != previous)
                hi = mid;
            else
                lo = mid + 1;
        }
        fill(bandStart, last, colourAt(lo));
    }
    return 1;
}

int CRQcDC::DrawPatternImage(CDC* device, int left, int top, int right, int bottom, COLORREF colour1,
                             COLORREF colour2, const std::int16_t rows[8])
{
    if (device == nullptr || rows == nullptr)
        return 1;
    // The pattern repeats from the device origin, so the rectangle can be
    // cut to what can still be seen without moving it.
    RECT r = normalised(left, top, right, bottom);
    RECT clip{};
    const int region = device->GetClipBox(&clip);
    if (region == NULLREGION)
        return 1;
    if (region != 0)
        r = RECT{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
                 std::min(r.bottom, clip.bottom)};
    if (r.left >= r.right || r.top >= r.bottom)
        return 1;
    std::uint8_t bits[8];
    for (int i = 0; i < 8; ++i)
        bits[i] = static_cast<std::uint8_t>(rows[i] & 0xFF);
    // The brush paints 0 bits in the text colour and 1 bits in the
    // background colour.
    const COLORREF oldText = device->SetTextColor(colour2);
    const COLORREF oldBack = device->SetBkColor(colour1);
    const HBRUSH brush = device->CreatePatternBrush(bits);
    if (brush != 0) {
        device->FillRect(&r, brush);
        device->DeleteObject(brush);
    }
    device->SetTextColor(oldText);
    device->SetBkColor(oldBack);
    return 1;
}

//----- lines with end marks

namespace {

// Size of a mark from the low nibble of its code, in logical units.
int markLength(CRQcDC& dc, int code)
{
    static constexpr int kReport[3] = {280, 340, 400};
    static constexpr int kPixels[3] = {8, 10, 12};
    const int size = code & 0xF;
    if (size < 1 || size > 3)
        return 0;
    const int logical = dc.GetDeviceInfo()->unit == 1 ? kReport[size - 1] : kPixels[size - 1];
    return dc.mmTOdtH(logical);
}

bool knownMark(int code)
{
    const int shape = code >> 4, size = code & 0xF;
    return code >= 17 && code <= 67 && shape >= 1 && shape <= 4 && size >= 1 && size <= 3;
}

int markOffset(double v)
{
    return truncToInt(v + 0.555555);
}

void drawMark(CRQcDC& dc, int code, POINT p, double angle)
{
    CDC* d = dc.GetDc();
    const int s = markLength(dc, code);
    const double a1 = (angle + 25) * 0.01745, a2 = (angle - 25) * 0.01745;
    const POINT e1{p.x + markOffset(s * std::cos(a1)), p.y + markOffset(s * std::sin(a1))};
    const POINT e2{p.x + markOffset(s * std::cos(a2)), p.y + markOffset(s * std::sin(a2))};
    const int third = s / 3;
    switch (code >> 4) {
    case 1:
        d->MoveToEx(p.x, p.y, nullptr);
        d->LineTo(e1.x, e1.y);
        d->MoveToEx(p.x, p.y, nullptr);
        d->LineTo(e2.x, e2.y);
        break;
    case 2: {
        const POINT tri[3] = {p, e1, e2};
        d->Polygon(tri, 3);
        break;
    }
    case 3: d->Ellipse(p.x - third, p.y - third, p.x + third, p.y + third); break;
    default: d->Rectangle(p.x - third, p.y - third, p.x + third, p.y + third); break;
    }
}

}  // namespace

int CRQcDC::Arraw(int x1, int y1, int x2, int y2, int startMark, int endMark)
{
    if (m_dc == nullptr)
        return -1;
    const POINT p1{devX(*this, x1), devY(*this, y1)}, p2{devX(*this, x2), devY(*this, y2)};
    if (!m_dc->MoveToEx(p1.x, p1.y, nullptr) || !m_dc->LineTo(p2.x, p2.y)) {
        RQC_SET_ERROR(RQC_ERR_DEVICE, u"Line");
        return -1;
    }
    const bool start = knownMark(startMark), end = knownMark(endMark);
    if (!start && !end)
        return 0;
    double angle;
    if (p1.x == p2.x)
        angle = p2.y < p1.y ? 270 : 90;
    else
        angle = std::atan(static_cast<double>(p2.y - p1.y) / (p2.x - p1.x)) * 57.29578 + (p2.x < p1.x ? 180 : 0);
    const Selected pen(m_dc, m_dc->CreatePen(PS_SOLID, m_devObj.pen.lopnWidth.x, m_devObj.pen.lopnColor));
    const Selected brush(m_dc, m_dc->CreateSolidBrush(m_attr.penColor));
    if (start)
        drawMark(*this, startMark, p1, angle);
    if (end)
        drawMark(*this, endMark, p2, angle + 180);
    return 0;
}

int CRQcDC::Arraw(const POINT* p1, const POINT* p2, int startMark, int endMark)
{
    if (p1 == nullptr || p2 == nullptr)
        return -1;
    return Arraw(p1->x, p1->y, p2->x, p2->y, startMark, endMark);
}

//----- rectangles, ellipses, pies, polygons

int CRQcDC::DrawRect(int left, int top, int right, int bottom)
{
    if (m_dc == nullptr)
        return -1;
    if (invisible(*this))
        return 0;
    const RECT box = mappedBox(*this, left, top, right, bottom);
    m_dc->BeginPath();
    m_dc->Rectangle(devX(*this, left), devY(*this, top), devX(*this, right), devY(*this, bottom));
    finishShape(*this, box);
    return 0;
}

int CRQcDC::DrawRect(const RECT* rect)
{
    return rect == nullptr ? -1 : DrawRect(rect->left, rect->top, rect->right, rect->bottom);
}

int CRQcDC::DrawEllipse(int left, int top, int right, int bottom)
{
    if (m_dc == nullptr)
        return -1;
    if (invisible(*this))
        return 0;
    const RECT box = mappedBox(*this, left, top, right, bottom);
    m_dc->BeginPath();
    m_dc->Ellipse(devX(*this, left), devY(*this, top), devX(*this, right), devY(*this, bottom));
    finishShape(*this, box);
    return 0;
}

int CRQcDC::DrawEllipse(const RECT* rect)
{
    return rect == nullptr ? -1 : DrawEllipse(rect->left, rect->top, rect->right, rect->bottom);
}

int CRQcDC::DrawPie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    if (m_dc == nullptr)
        return -1;
    if (invisible(*this))
        return 0;
    const RECT box = mappedBox(*this, left, top, right, bottom);
    m_dc->BeginPath();
    const int old = m_dc->SetArcDirection(AD_COUNTERCLOCKWISE);
    m_dc->Pie(devX(*this, left), devY(*this, top), devX(*this, right), devY(*this, bottom), devX(*this, x1),
              devY(*this, y1), devX(*this, x2), devY(*this, y2));
    if (old != 0)
        m_dc->SetArcDirection(old);
    finishShape(*this, box);
    return 0;
}

int CRQcDC::DrawPie(const RECT* rect, POINT start, POINT end)
{
    if (rect == nullptr)
        return -1;
    return DrawPie(rect->left, rect->top, rect->right, rect->bottom, start.x, start.y, end.x, end.y);
}

int CRQcDC::DrawPolygon(const POINT* points, int count)
{
    if (m_dc == nullptr)
        return -1;
    if (count <= 0)
        return 0;
    if (points == nullptr)
        return -1;
    std::vector<POINT> mapped;
    try {
        mapped.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"Polygon");
        return -1;
    }
    if (invisible(*this))
        return 0;
    RECT box{};
    for (int i = 0; i < count; ++i) {
        mapped[static_cast<std::size_t>(i)] = POINT{devX(*this, points[i].x), devY(*this, points[i].y)};
        const POINT& p = mapped[static_cast<std::size_t>(i)];
        if (i == 0) {
            box = RECT{p.x, p.y, p.x, p.y};
        } else {
            box.left = std::min(box.left, p.x);
            box.top = std::min(box.top, p.y);
            box.right = std::max(box.right, p.x);
            box.bottom = std::max(box.bottom, p.y);
        }
    }
    m_dc->BeginPath();
    m_dc->Polygon(mapped.data(), count);
    finishShape(*this, box);
    return 0;
}

//----- rounded rectangle

int CRQcDC::DrawRound(int left, int top, int right, int bottom, int diameter, int cornerFlags)
{
    if (m_dc == nullptr)
        return -1;
    if (invisible(*this))
        return 0;
    const RECT box = mappedBox(*this, left, top, right, bottom);
    const int l = box.left, t = box.top, r = box.right, b = box.bottom;
    int radius = std::min({mmTOdtH(diameter), r - l, b - t}) / 2;
    if (radius < 0)
        radius = 0;
    // An open side squares both of its corners.
    int flags = cornerFlags;
    if (flags & 0x10)
        flags |= 1 | 2;
    if (flags & 0x20)
        flags |= 1 | 4;
    if (flags & 0x40)
        flags |= 4 | 8;
    if (flags & 0x80)
        flags |= 2 | 8;
    const bool roundTL = radius > 0 && !(flags & 1), roundTR = radius > 0 && !(flags & 4);
    const bool roundBR = radius > 0 && !(flags & 8), roundBL = radius > 0 && !(flags & 2);

    // The outline clockwise from the top-left; each edge is marked with
    // the side it belongs to, so that open sides can be skipped.
    std::vector<POINT> pts;
    std::vector<std::uint8_t> types;
    std::vector<int> side;  // 0 none (curves), else the side flag of a line
    auto add = [&](POINT p, std::uint8_t type, int s) {
        pts.push_back(p);
        types.push_back(type);
        side.push_back(s);
    };
    auto bezier = [&](POINT from, POINT to) {
        add(GetPieCtrl1(1, from.x, from.y, to.x, to.y), PT_BEZIERTO, 0);
        add(GetPieCtrl2(1, from.x, from.y, to.x, to.y), PT_BEZIERTO, 0);
        add(to, PT_BEZIERTO, 0);
    };
    const POINT start = roundTL ? POINT{l, t + radius} : POINT{l, t};
    add(start, PT_MOVETO, 0);
    if (roundTL)
        bezier(start, POINT{l + radius, t});
    if (roundTR) {
        add(POINT{r - radius, t}, PT_LINETO, 0x20);
        bezier(POINT{r - radius, t}, POINT{r, t + radius});
    } else {
        add(POINT{r, t}, PT_LINETO, 0x20);
    }
    if (roundBR) {
        add(POINT{r, b - radius}, PT_LINETO, 0x40);
        bezier(POINT{r, b - radius}, POINT{r - radius, b});
    } else {
        add(POINT{r, b}, PT_LINETO, 0x40);
    }
    if (roundBL) {
        add(POINT{l + radius, b}, PT_LINETO, 0x80);
        bezier(POINT{l + radius, b}, POINT{l, b - radius});
    } else {
        add(POINT{l, b}, PT_LINETO, 0x80);
    }
    add(start, PT_LINETO, 0x10);

    std::vector<std::uint8_t> closed = types;
    closed.back() = static_cast<std::uint8_t>(closed.back() | PT_CLOSEFIGURE);
    m_dc->BeginPath();
    m_dc->PolyDraw(pts.data(), closed.data(), static_cast<int>(pts.size()));
    finishShape(*this, box, false);
    if (m_attr.penStyle == kNoPen)
        return 0;

    const bool anyOpen = (cornerFlags & 0xF0) != 0;
    std::vector<std::uint8_t> outline = types;
    for (std::size_t i = 0; i < outline.size(); ++i)
        if (side[i] != 0 && (cornerFlags & side[i]) != 0)
            outline[i] = PT_MOVETO;
    if (!anyOpen)
        outline.back() = static_cast<std::uint8_t>(outline.back() | PT_CLOSEFIGURE);
    m_dc->BeginPath();
    m_dc->PolyDraw(pts.data(), outline.data(), static_cast<int>(pts.size()));
    m_dc->EndPath();
    m_dc->StrokePath();
    return 0;
}

int CRQcDC::DrawRound(const RECT* rect, int diameter, int cornerFlags)
{
    return rect == nullptr ? -1 : DrawRound(rect->left, rect->top, rect->right, rect->bottom, diameter, cornerFlags);
}

//----- simple figures

int CRQcDC::DrawSimpleFigure(int type, int left, int top, int right, int bottom, int rotation, int value, int count,
                             int /*spare*/)
{
    switch (type) {
    case 1: return DrawRect(left, top, right, bottom);
    case 2: return DrawRound(left, top, right, bottom, value, count);
    case 3: return DrawEllipse(left, top, right, bottom);
    case 0x20001: return DrawEllipsPole(left, top, right, bottom, rotation);
    case 0x20002: return DrawCube(left, top, right, bottom, rotation);
    case 0x20003: return DrawDoughnut(left, top, right, bottom, rotation, value);
    default: break;
    }
    if (type >= 65537 && type <= 65544)
        return DrawSimpleFigure1(type, left, top, right, bottom, rotation, value, count);
    if (type >= 0x20004 && type <= 0x20009)
        return DrawArc(type, left, top, right, bottom, rotation, value, count);
    return -1;
}

int CRQcDC::DrawSimpleFigure(int type, const RECT* rect, int rotation, int value, int count, int spare)
{
    if (rect == nullptr)
        return -1;
    return DrawSimpleFigure(type, rect->left, rect->top, rect->right, rect->bottom, rotation, value, count, spare);
}

int CRQcDC::DrawSimpleFigure1(int type, int left, int top, int right, int bottom, int rotation, int value, int count)
{
    if (type < 65537 || type > 65544)
        return -1;
    if (m_dc == nullptr)
        return -1;
    if (invisible(*this))
        return 0;
    const RECT box = mappedBox(*this, left, top, right, bottom);
    const Frame f(box, rotation);
    const int w = f.w, h = f.h;
    const int a = w <= h ? w / 2 : h / 2;
    const int q = h / 4;
    std::vector<POINT> local;
    switch (type) {
    case 65537:
        local = {{w, h / 2}, {w - a, 0}, {w - a, q}, {0, q}, {0, h - q}, {w - a, h - q}, {w - a, h}, {w, h / 2}};
        break;
    case 65538: {
        const int b = std::min(w / 3, h / 2);
        local = {{w, h / 2}, {w - b, 0},     {w - b, q},     {b, q},     {b, 0},     {0, h / 2},
                 {b, h},     {b, h - q},     {w - b, h - q}, {w - b, h}, {w, h / 2}};
        break;
    }
    case 65539: local = {{w, h / 2}, {w - a, 0}, {0, 0}, {0, h}, {w - a, h}, {w, h / 2}}; break;
    case 65540: local = {{w / 2, 0}, {w, h / 2}, {w / 2, h}, {0, h / 2}, {w / 2, 0}}; break;
    case 65541: local = {{w / 2, 0}, {w, h}, {0, h}, {w / 2, 0}}; break;
    case 65542: local = {{0, 0}, {w, h}, {0, h}, {0, 0}}; break;
    case 65543: {
        static constexpr int kStar[11][2] = {{47, 0},  {58, 35}, {94, 35}, {65, 56}, {76, 90}, {47, 70},
                                             {18, 90}, {29, 56}, {0, 35},  {36, 35}, {47, 0}};
        for (const auto& p : kStar)
            local.push_back(POINT{truncToInt(p[0] * 0.010638297872340425 * w),
                                  truncToInt(p[1] * 0.011111111111111112 * h)});
        break;
    }
    default: {
        const int n = std::clamp(count, 4, 64);
        const int cx = w / 2, cy = h / 2;
        int ph, pv;
        percentages(value, f.rotation, false, &ph, &pv);
        const int irx = innerRadius(cx, ph), iry = innerRadius(cy, pv);
        constexpr double kRad = 3.14159265358979323846 / 180;
        for (int i = 0; i < n; ++i) {
            const double outer = (i * 360 / n - 90) * kRad;
            const double inner = ((180 + 360 * i) / n - 90) * kRad;
            local.push_back(POINT{cx + truncToInt(cx * std::cos(outer)), cy + truncToInt(cy * std::sin(outer))});
            local.push_back(POINT{cx + truncToInt(irx * std::cos(inner)), cy + truncToInt(iry * std::sin(inner))});
        }
        local.push_back(local.front());
        break;
    }
    }
    std::vector<POINT> pts;
    pts.reserve(local.size());
    for (const POINT& p : local)
        pts.push_back(f.map(p.x, p.y));
    m_dc->BeginPath();
    polyline(m_dc, pts);
    finishShape(*this, box);
    return 0;
}

int CRQcDC::DrawCube(int left, int top, int right, int bottom, int rotation)
{
    if (m_dc == nullptr)
        return -1;
    if (invisible(*this))
        return 0;
    const RECT box = mappedBox(*this, left, top, right, bottom);
    const Frame f(box, rotation);
    const int w = f.w, h = f.h;
    const int c = std::min(w / 4, h);
    const POINT p0 = f.map(0, c), p1 = f.map(w - c, c), p2 = f.map(w, 0), p3 = f.map(c, 0);
    const POINT p4 = f.map(0, h), p5 = f.map(w - c, h), p6 = f.map(w, h - c);
    const int style = m_attr.fillStyle;
    const COLORREF fill = m_devObj.brush.lbColor;

    m_dc->BeginPath();
    polyline(m_dc, {p0, p1, p5, p4, p0});
    m_dc->EndPath();
    fillPath(*this, box, style, fill);
    m_dc->AbortPath();
    if (style != RQCDC_FILL_NONE) {
        m_dc->BeginPath();
        polyline(m_dc, {p0, p1, p2, p3, p0});
        m_dc->EndPath();
        fillPath(*this, box, RQCDC_FILL_SOLID, shade(fill, 30));
        m_dc->AbortPath();
        m_dc->BeginPath();
        polyline(m_dc, {p1, p2, p6, p5, p1});
        m_dc->EndPath();
        fillPath(*this, box, RQCDC_FILL_SOLID, shade(fill, -30));
        m_dc->AbortPath();
    }
    if (m_attr.penStyle != kNoPen) {
        m_dc->BeginPath();
        polyline(m_dc, {p0, p1, p5, p4, p0, p3, p2, p1});
        polyline(m_dc, {p2, p6, p5});
        m_dc->EndPath();
        m_dc->StrokePath();
    }
    return 0;
}

int CRQcDC::DrawEllipsPole(int left, int top, int right, int bottom, int rotation)
{
    if (m_dc == nullptr)
        return -1;
    if (invisible(*this))
        return 0;
    const RECT box = mappedBox(*this, left, top, right, bottom);
    const Frame f(box, rotation);
    const int w = f.w, h = f.h;
    const int c = std::min(w / 4, h);
    const RECT topCap = f.mapRect(0, 0, w, c);
    const RECT bottomCap = f.mapRect(0, h - c, w, h);
    const POINT topLeft = f.map(0, c / 2), topRight = f.map(w, c / 2);
    const POINT bottomLeft = f.map(0, h - c + c / 2), bottomRight = f.map(w, h - c + c / 2);

    // The body: the left side, the front of the bottom cap, the right side
    // and the front of the top cap.
    m_dc->BeginPath();
    m_dc->MoveToEx(topLeft.x, topLeft.y, nullptr);
    m_dc->LineTo(bottomLeft.x, bottomLeft.y);
    arcTo(m_dc, bottomCap, bottomLeft, bottomRight, AD_COUNTERCLOCKWISE);
    m_dc->LineTo(topRight.x, topRight.y);
    arcTo(m_dc, topCap, topRight, topLeft, AD_CLOCKWISE);
    m_dc->CloseFigure();
    finishShape(*this, box);

    m_dc->BeginPath();
    m_dc->Ellipse(topCap.left, topCap.top, topCap.right, topCap.bottom);
    m_dc->EndPath();
    if (m_attr.fillStyle != RQCDC_FILL_NONE)
        fillPath(*this, box, RQCDC_FILL_SOLID, shade(m_devObj.brush.lbColor, 30));
    if (m_attr.penStyle != kNoPen)
        m_dc->StrokePath();
    else
        m_dc->AbortPath();
    return 0;
}

int CRQcDC::DrawDoughnut(int left, int top, int right, int bottom, int rotation, int value)
{
    if (m_dc == nullptr)
        return -1;
    if (invisible(*this))
        return 0;
    const RECT box = mappedBox(*this, left, top, right, bottom);
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    int ph, pv;
    percentages(value, normalRotation(rotation), true, &ph, &pv);
    const int irx = innerRadius((box.right - box.left) / 2, ph);
    const int iry = innerRadius((box.bottom - box.top) / 2, pv);
    const int oldMode = m_dc->SetPolyFillMode(ALTERNATE);
    m_dc->BeginPath();
    bezierEllipse(m_dc, box.left, box.top, box.right, box.bottom);
    bezierEllipse(m_dc, cx - irx, cy - iry, cx + irx, cy + iry);
    finishShape(*this, box);
    if (oldMode != 0)
        m_dc->SetPolyFillMode(oldMode);
    return 0;
}

int CRQcDC::DrawArc(int type, int left, int top, int right, int bottom, int rotation, int value, int count)
{
    if (type < 0x20004 || type > 0x20009)
        return -1;
    if (m_dc == nullptr)
        return -1;
    if (invisible(*this))
        return 0;
    const RECT box = mappedBox(*this, left, top, right, bottom);
    const int rot = normalRotation(rotation);
    const int part = (type - 0x20004) % 3;  // 0 full, 1 half, 2 quarter ellipse
    const bool ring = type >= 0x20007;
    const int bw = box.right - box.left, bh = box.bottom - box.top;

    // The ellipse of which the box is the whole, a half or a quarter.
    RECT e = box;
    if (part == 1) {
        switch (rot) {
        case 90: e.top -= bh; break;
        case 180: e.right += bw; break;
        case 270: e.bottom += bh; break;
        default: e.left -= bw; break;
        }
    } else if (part == 2) {
        switch (rot) {
        case 90: e.left -= bw; e.top -= bh; break;
        case 180: e.top -= bh; e.right += bw; break;
        case 270: e.right += bw; e.bottom += bh; break;
        default: e.left -= bw; e.bottom += bh; break;
        }
    }
    const int cap = part == 0 ? 3600 : part == 1 ? 1800 : 900;
    const int angleA = std::min(count & 0xFFF, cap);
    const int angleB = std::min((count >> 12) & 0xFFF, cap);
    const int offset = rot == 90 ? 0 : rot == 180 ? 900 : rot == 270 ? 1800 : -900;
    const double ta = (angleA + offset) * 0.001745, tb = (angleB + offset) * 0.001745;
    const int ew = e.right - e.left, eh = e.bottom - e.top;
    const int cx = (e.left + e.right) / 2, cy = (e.top + e.bottom) / 2;
    const POINT outerA{cx + truncToInt(ew / 2.0 * std::cos(ta)), cy + truncToInt(eh / 2.0 * std::sin(ta))};
    const POINT outerB{cx + truncToInt(ew / 2.0 * std::cos(tb)), cy + truncToInt(eh / 2.0 * std::sin(tb))};
    // Equal angles draw no arc; two different angles that land on the same
    // pixel draw no arc either (the device would take equal points for a
    // whole turn). A whole turn (a span of 3600) deliberately draws the
    // whole ellipse: its two points coincide, and drawing only the radius
    // line, as for equal angles, would lose a sector the data asks for.
    const bool fullTurn = std::abs(angleB - angleA) == 3600;
    auto arcBetween = [&](const RECT& ellipse, POINT from, POINT to, int direction) {
        if (fullTurn)
            arcTo(m_dc, ellipse, from, from, direction);
        else if (angleA != angleB && (from.x != to.x || from.y != to.y))
            arcTo(m_dc, ellipse, from, to, direction);
    };

    m_dc->BeginPath();
    if (!ring) {
        m_dc->MoveToEx(cx, cy, nullptr);
        m_dc->LineTo(outerA.x, outerA.y);
        arcBetween(e, outerA, outerB, AD_COUNTERCLOCKWISE);
        m_dc->LineTo(cx, cy);
    } else {
        int ph, pv;
        percentages(value, rot, true, &ph, &pv);
        const int irx = innerRadius(ew / 2, ph), iry = innerRadius(eh / 2, pv);
        const POINT innerA{cx + truncToInt(irx * std::cos(ta)), cy + truncToInt(iry * std::sin(ta))};
        const POINT innerB{cx + truncToInt(irx * std::cos(tb)), cy + truncToInt(iry * std::sin(tb))};
        const RECT inner{cx - irx, cy - iry, cx + irx, cy + iry};
        m_dc->MoveToEx(innerA.x, innerA.y, nullptr);
        m_dc->LineTo(outerA.x, outerA.y);
        arcBetween(e, outerA, outerB, AD_COUNTERCLOCKWISE);
        m_dc->LineTo(innerB.x, innerB.y);
        arcBetween(inner, innerB, innerA, AD_CLOCKWISE);
    }
    m_dc->CloseFigure();
    finishShape(*this, box);
    return 0;
}
