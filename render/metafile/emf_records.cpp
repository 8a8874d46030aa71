// The records of an enhanced metafile. Each record is a 32-bit type and a
// 32-bit size (a multiple of 4, the 8 bytes included) and its fields;
// points are 32-bit (or 16-bit in the "16" records), offsets into a record
// count from the record's start.
#include <algorithm>
#include <cstring>

#include "render/metafile/records.h"

namespace rqc::meta {

namespace {

enum : std::uint32_t {
    kHeader = 1, kPolyBezier = 2, kPolygon = 3, kPolyline = 4, kPolyBezierTo = 5, kPolylineTo = 6,
    kPolyPolyline = 7, kPolyPolygon = 8, kSetWindowExt = 9, kSetWindowOrg = 10, kSetViewportExt = 11,
    kSetViewportOrg = 12, kSetBrushOrg = 13, kEof = 14, kSetPixel = 15, kSetMapMode = 17, kSetBkMode = 18,
    kSetPolyFillMode = 19, kSetRop2 = 20, kSetStretchBltMode = 21, kSetTextAlign = 22, kSetTextColor = 24,
    kSetBkColor = 25, kMoveTo = 27, kExcludeClipRect = 29, kIntersectClipRect = 30, kScaleViewportExt = 31,
    kScaleWindowExt = 32, kSaveDC = 33, kRestoreDC = 34, kSetWorldTransform = 35, kModifyWorldTransform = 36,
    kSelectObject = 37, kCreatePen = 38, kCreateBrushIndirect = 39, kDeleteObject = 40, kEllipse = 42,
    kRectangle = 43, kRoundRect = 44, kArc = 45, kChord = 46, kPie = 47, kLineTo = 54, kArcTo = 55,
    kPolyDraw = 56, kSetArcDirection = 57, kBeginPath = 59, kEndPath = 60, kCloseFigure = 61, kFillPath = 62,
    kStrokeAndFillPath = 63, kStrokePath = 64, kSelectClipPath = 67, kAbortPath = 68, kExtSelectClipRgn = 75,
    kBitBlt = 76, kStretchBlt = 77, kSetDIBitsToDevice = 80, kStretchDIBits = 81, kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83, kExtTextOutW = 84, kPolyBezier16 = 85, kPolygon16 = 86, kPolyline16 = 87,
    kPolyBezierTo16 = 88, kPolylineTo16 = 89, kPolyPolyline16 = 90, kPolyPolygon16 = 91, kPolyDraw16 = 92,
    kCreateMonoBrush = 93, kCreateDibPatternBrushPt = 94, kExtCreatePen = 95,
};

constexpr std::uint32_t kStockBit = 0x80000000u;

// The points of a poly record: bounds (16), count (4), points from 28.
std::vector<Point> points(Bytes r, std::size_t at, std::uint32_t count, bool small)
{
    const std::size_t each = small ? 4 : 8;
    std::vector<Point> out;
    if (count > r.size() / each || !r.has(at, std::size_t(count) * each))
        return out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t p = at + i * each;
        if (small)
            out.push_back({double(r.i16(p)), double(r.i16(p + 2))});
        else
            out.push_back({double(r.i32(p)), double(r.i32(p + 4))});
    }
    return out;
}

// The object slot a record names in its first field.
int slotOf(Bytes r) { return static_cast<int>(std::min<std::uint32_t>(r.u32(8), 0x7FFFFFFF)); }

Xform xformAt(Bytes r, std::size_t at)
{
    return Xform{r.f32(at), r.f32(at + 4), r.f32(at + 8), r.f32(at + 12), r.f32(at + 16), r.f32(at + 20)};
}

// A poly-poly record: bounds, figure count, point count, the figure
// counts, the points.
void polyPoly(Player& p, Bytes r, bool small, bool polygons)
{
    const std::uint32_t figures = r.u32(24), total = r.u32(28);
    if (figures > r.size() / 4 || !r.has(32, std::size_t(figures) * 4))
        return;
    std::vector<std::uint32_t> counts(figures);
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < figures; ++i) {
        counts[i] = r.u32(32 + 4 * std::size_t(i));
        sum += counts[i];
    }
    if (sum != total)
        return;
    const std::vector<Point> pts = points(r, 32 + 4 * std::size_t(figures), total, small);
    if (pts.size() != total)
        return;
    if (polygons)
        p.polyPolygon(pts, counts);
    else
        p.polyPolyline(pts, counts);
}

void polyDraw(Player& p, Bytes r, bool small)
{
    const std::uint32_t count = r.u32(24);
    std::vector<Point> pts = points(r, 28, count, small);
    if (pts.size() != count)
        return;
    const std::size_t typesAt = 28 + std::size_t(count) * (small ? 4 : 8);
    if (!r.has(typesAt, count))
        return;
    std::vector<std::uint8_t> types(r.data() + typesAt, r.data() + typesAt + count);
    p.polyDraw(pts, types);
}

// ExtTextOutA/W: bounds (16), graphics mode, x and y scale, then the text
// record: reference point, count, string offset, options, rectangle, dx
// offset.
void extTextOut(Player& p, Bytes r, bool wide)
{
    const double x = r.i32(36), y = r.i32(40);
    const std::uint32_t count = r.u32(44), offString = r.u32(48), options = r.u32(52), offDx = r.u32(72);
    const double rect[4] = {double(r.i32(56)), double(r.i32(60)), double(r.i32(64)), double(r.i32(68))};
    const std::size_t unit = wide ? 2 : 1;
    if (count > r.size() || !r.has(offString, std::size_t(count) * unit))
        return;
    std::u16string text;
    if (wide) {
        text.resize(count);
        for (std::uint32_t i = 0; i < count; ++i)
            text[i] = static_cast<char16_t>(r.u16(offString + 2 * std::size_t(i)));
    } else {
        text = decodeAnsi(r.data() + offString, count, p.fontCharset());
    }
    std::vector<double> dx;
    // ETO_PDY (0x2000) gives pairs; only the advances along the line are
    // used.
    const std::size_t step = (options & 0x2000) ? 8 : 4;
    if (offDx != 0 && count != 0 && r.has(offDx, std::size_t(count) * step)) {
        std::vector<double> perByte(count);
        for (std::uint32_t i = 0; i < count; ++i)
            perByte[i] = r.i32(offDx + step * i);
        dx = wide ? std::move(perByte)
                  : advancesOfCharacters(r.data() + offString, perByte, p.fontCharset(), text.size());
    }
    const bool hasRect = (options & 6) != 0;
    p.text(x, y, options, hasRect ? rect : nullptr, text, dx);
}

// The offsets and sizes of a bitmap inside a record, as views.
bool bitmapParts(Bytes r, std::size_t at, Bytes* info, Bytes* bits)
{
    const std::uint32_t offBmi = r.u32(at), cbBmi = r.u32(at + 4), offBits = r.u32(at + 8), cbBits = r.u32(at + 12);
    if (cbBmi == 0 || !r.has(offBmi, cbBmi) || !r.has(offBits, cbBits))
        return false;
    *info = r.part(offBmi, cbBmi);
    *bits = r.part(offBits, cbBits);
    return true;
}

void record(Player& p, std::uint32_t type, Bytes r)
{
    auto i = [&](std::size_t at) { return double(r.i32(at)); };
    switch (type) {
    case kPolyBezier: case kPolygon: case kPolyline: case kPolyBezierTo: case kPolylineTo:
    case kPolyBezier16: case kPolygon16: case kPolyline16: case kPolyBezierTo16: case kPolylineTo16: {
        const bool small = type >= kPolyBezier16;
        const std::uint32_t base = small ? type - kPolyBezier16 + kPolyBezier : type;
        const std::uint32_t count = r.u32(24);
        const std::vector<Point> pts = points(r, 28, count, small);
        if (pts.size() != count)
            break;
        switch (base) {
        case kPolyBezier: p.polyBezier(pts); break;
        case kPolygon: p.polygon(pts); break;
        case kPolyline: p.polyline(pts); break;
        case kPolyBezierTo: p.polyBezierTo(pts); break;
        default: p.polylineTo(pts); break;
        }
        break;
    }
    case kPolyPolyline: polyPoly(p, r, false, false); break;
    case kPolyPolygon: polyPoly(p, r, false, true); break;
    case kPolyPolyline16: polyPoly(p, r, true, false); break;
    case kPolyPolygon16: polyPoly(p, r, true, true); break;
    case kPolyDraw: polyDraw(p, r, false); break;
    case kPolyDraw16: polyDraw(p, r, true); break;
    case kSetWindowExt: p.setWindowExt(i(8), i(12)); break;
    case kSetWindowOrg: p.setWindowOrg(i(8), i(12)); break;
    case kSetViewportExt: p.setViewportExt(i(8), i(12)); break;
    case kSetViewportOrg: p.setViewportOrg(i(8), i(12)); break;
    case kScaleViewportExt: p.scaleViewportExt(i(8), i(12), i(16), i(20)); break;
    case kScaleWindowExt: p.scaleWindowExt(i(8), i(12), i(16), i(20)); break;
    case kSetBrushOrg: p.setBrushOrg(i(8), i(12)); break;
    case kSetPixel: p.setPixel(i(8), i(12), r.u32(16)); break;
    case kSetMapMode: p.setMapMode(r.i32(8)); break;
    case kSetBkMode: p.setBkMode(r.i32(8)); break;
    case kSetPolyFillMode: p.setPolyFillMode(r.i32(8)); break;
    case kSetRop2: p.setRop2(r.i32(8)); break;
    case kSetStretchBltMode: p.setStretchMode(r.i32(8)); break;
    case kSetTextAlign: p.setTextAlign(r.u32(8)); break;
    case kSetTextColor: p.setTextColour(r.u32(8)); break;
    case kSetBkColor: p.setBkColour(r.u32(8)); break;
    case kMoveTo: p.moveTo(i(8), i(12)); break;
    case kLineTo: p.lineTo(i(8), i(12)); break;
    case kExcludeClipRect: p.excludeClip(i(8), i(12), i(16), i(20)); break;
    case kIntersectClipRect: p.intersectClip(i(8), i(12), i(16), i(20)); break;
    case kSaveDC: p.saveDC(); break;
    case kRestoreDC: p.restoreDC(r.i32(8)); break;
    case kSetWorldTransform: p.setWorld(xformAt(r, 8)); break;
    case kModifyWorldTransform: p.modifyWorld(xformAt(r, 8), r.u32(32)); break;
    case kSelectObject: {
        const std::uint32_t h = r.u32(8);
        if (h & kStockBit)
            p.selectStock(static_cast<int>(h & ~kStockBit));
        else
            p.selectObject(slotOf(r));
        break;
    }
    case kDeleteObject: p.deleteObject(slotOf(r)); break;
    case kCreatePen: {
        Object o;
        o.kind = Object::kPen;
        o.pen.style = r.u32(12);
        o.pen.width = r.i32(16);
        o.pen.colour = r.u32(24);
        p.putObject(slotOf(r), o);
        break;
    }
    case kExtCreatePen: {
        Object o;
        o.kind = Object::kPen;
        o.pen.style = r.u32(28);
        // A cosmetic pen is one pixel wide whatever its width says.
        o.pen.width = (o.pen.style & 0xF0000) ? r.u32(32) : 0;
        o.pen.colour = r.u32(40);
        if (r.u32(36) == BS_NULL)
            o.pen.style = PS_NULL;
        // A style of its own (PS_USERSTYLE) as the nearest standard one: a
        // first dash longer than one and a half widths is a dash, else dots.
        if ((o.pen.style & 0xF) == 7) {
            const std::uint32_t entries = r.u32(48);
            const double first = entries != 0 && r.has(52, 4) ? double(r.u32(52)) : 0;
            o.pen.style = (o.pen.style & ~0xFu) |
                          (first > 1.5 * std::max(1.0, o.pen.width) ? PS_DASH : PS_DOT);
        }
        p.putObject(slotOf(r), o);
        break;
    }
    case kCreateBrushIndirect: {
        Object o;
        o.kind = Object::kBrush;
        o.brush.style = r.u32(12);
        o.brush.colour = r.u32(16);
        o.brush.hatch = r.u32(20);
        if (o.brush.style != BS_SOLID && o.brush.style != BS_NULL && o.brush.style != BS_HATCHED)
            o.brush.style = BS_SOLID;
        p.putObject(slotOf(r), o);
        break;
    }
    case kCreateMonoBrush:
    case kCreateDibPatternBrushPt: {
        Bytes info, bits;
        if (!bitmapParts(r, 16, &info, &bits))
            break;
        Object o;
        o.kind = Object::kBrush;
        o.brush = Player::brushOfDib(info, bits);
        p.putObject(slotOf(r), o);
        break;
    }
    case kExtCreateFontIndirectW: {
        if (!r.has(12, sizeof(LOGFONTW)))
            break;
        Object o;
        o.kind = Object::kFont;
        std::memcpy(&o.font, r.data() + 12, sizeof(LOGFONTW));
        o.font.lfFaceName[LF_FACESIZE - 1] = 0;
        p.putObject(slotOf(r), o);
        break;
    }
    case kEllipse: p.ellipse(i(8), i(12), i(16), i(20)); break;
    case kRectangle: p.rectangle(i(8), i(12), i(16), i(20)); break;
    case kRoundRect: p.roundRect(i(8), i(12), i(16), i(20), i(24), i(28)); break;
    case kArc: case kChord: case kPie: case kArcTo: {
        const Player::ArcKind kind = type == kArc ? Player::kArc
                                     : type == kChord ? Player::kChord
                                     : type == kPie   ? Player::kPie
                                                      : Player::kArcTo;
        p.arc(kind, i(8), i(12), i(16), i(20), i(24), i(28), i(32), i(36));
        break;
    }
    case kSetArcDirection: p.setArcDirection(r.i32(8)); break;
    case kBeginPath: p.beginPath(); break;
    case kEndPath: p.endPath(); break;
    case kCloseFigure: p.closeFigure(); break;
    case kFillPath: p.fillPath(); break;
    case kStrokeAndFillPath: p.strokeAndFillPath(); break;
    case kStrokePath: p.strokePath(); break;
    case kAbortPath: p.abortPath(); break;
    case kSelectClipPath: p.selectClipPath(r.i32(8)); break;
    case kExtSelectClipRgn: {
        const std::uint32_t size = r.u32(8), mode = r.u32(12);
        std::vector<RECT> rects;
        if (size >= 32 && r.has(16, size)) {
            const std::uint32_t count = r.u32(24);
            if (count <= (size - 32) / 16) {
                for (std::uint32_t k = 0; k < count; ++k) {
                    const std::size_t at = 48 + 16 * std::size_t(k);
                    rects.push_back(RECT{r.i32(at), r.i32(at + 4), r.i32(at + 8), r.i32(at + 12)});
                }
            }
        } else if (size != 0) {
            break;
        }
        p.selectClipRects(rects, static_cast<int>(mode));
        break;
    }
    case kBitBlt:
    case kStretchBlt: {
        const double x = i(24), y = i(28), w = i(32), h = i(36);
        const std::uint32_t rop = r.u32(40);
        const int sx = r.i32(44), sy = r.i32(48);
        Bytes info, bits;
        if (!bitmapParts(r, 84, &info, &bits)) {
            p.patBlt(x, y, w, h, rop);
            break;
        }
        const int sw = type == kStretchBlt ? r.i32(100) : static_cast<int>(r.i32(32));
        const int sh = type == kStretchBlt ? r.i32(104) : static_cast<int>(r.i32(36));
        p.dibFromTop(x, y, w, h, sx, sy, sw, sh, info, bits, rop);
        break;
    }
    case kStretchDIBits: {
        Bytes info, bits;
        if (!bitmapParts(r, 48, &info, &bits))
            break;
        p.dib(i(24), i(28), i(72), i(76), r.i32(32), r.i32(36), r.i32(40), r.i32(44), info, bits, r.u32(68));
        break;
    }
    case kSetDIBitsToDevice: {
        Bytes info, bits;
        if (bitmapParts(r, 48, &info, &bits))
            p.dibLines(i(24), i(28), r.i32(40), r.i32(44), r.i32(32), r.i32(36), r.u32(68), r.u32(72), info, bits);
        break;
    }
    case kExtTextOutW: extTextOut(p, r, true); break;
    case kExtTextOutA: extTextOut(p, r, false); break;
    default: break;  // comments (EMF+ among them), palettes, the rest
    }
}

}  // namespace

void playEnhanced(Player& p, Bytes file)
{
    std::size_t at = 0;
    while (file.has(at, 8)) {
        const std::uint32_t type = file.u32(at), size = file.u32(at + 4);
        if (size < 8 || size % 4 != 0 || !file.has(at, size))
            return;
        ++p.records;
        if (type == kEof)
            return;
        if (type != kHeader)
            record(p, type, file.part(at, size));
        if (p.overflowed())
            return;
        at += size;
    }
}

}  // namespace rqc::meta
