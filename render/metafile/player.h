// The playing state shared by the two metafile readers: the picture's
// coordinate system, its object table, its saved states and the drawing
// calls in the picture's logical coordinates, carried out on a device in
// device pixels. Internal to render/metafile.
//
// A player without a device (a dry run) keeps the same state and checks
// every coordinate it would hand on, so that a picture that would overflow
// is known before anything is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/device.h"
#include "platform/types/win_types.h"

namespace rqc::meta {

// Little-endian reads within a record; every read is checked against the
// record's size.
class Bytes {
public:
    Bytes() = default;
    Bytes(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
    std::size_t size() const { return m_size; }
    const unsigned char* data() const { return m_data; }
    bool has(std::size_t offset, std::size_t count) const
    {
        return offset <= m_size && count <= m_size - offset;
    }
    std::uint16_t u16(std::size_t at) const;
    std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const;
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    float f32(std::size_t at) const;
    // The part [offset, offset + count), or an empty view when it is not
    // all there.
    Bytes part(std::size_t offset, std::size_t count) const
    {
        return has(offset, count) ? Bytes(m_data + offset, count) : Bytes();
    }

private:
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

struct Point {
    double x, y;
};

// x' = x m11 + y m21 + dx, y' = x m12 + y m22 + dy (the Windows XFORM).
struct Xform {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    Point apply(double x, double y) const { return {x * m11 + y * m21 + dx, x * m12 + y * m22 + dy}; }
    // this first, then next.
    Xform then(const Xform& next) const;
    bool finite() const;
};

struct LogicalPen {
    std::uint32_t style = PS_SOLID;
    double width = 0;  // logical units; 0 is one device pixel
    COLORREF colour = 0;
};

struct LogicalBrush {
    std::uint32_t style = BS_SOLID;
    COLORREF colour = 0xFFFFFF;
    std::uint32_t hatch = 0;
    std::uint8_t rows[8]{};
    // A pattern with colours of its own (from a DIB); otherwise a pattern
    // takes the text colour for 0 bits and the background colour for 1.
    bool ownColours = false;
    COLORREF colour0 = 0, colour1 = 0xFFFFFF;
};

struct Object {
    enum Kind { kNone, kPen, kBrush, kFont, kRegion, kOther } kind = kNone;
    LogicalPen pen;
    LogicalBrush brush;
    LOGFONTW font{};
    RECT region{};  // bounding box of a region (logical units of a Windows metafile)
};

class Player {
public:
    // dc null: a dry run. dest is the destination (device pixels,
    // normalised and not empty).
    Player(CDC* dc, const RECT& dest, int objectSlots);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool overflowed() const { return m_overflow; }
    bool dry() const { return m_dc == nullptr; }
    std::size_t records = 0;

    //----- coordinate system

    // The mapping of reference-device pixels onto the destination (an
    // enhanced metafile) ...
    void setReference(const Xform& toDest) { m_refToDest = toDest; update(); }
    // ... or of the window onto the whole destination (a Windows
    // metafile).
    void setWindowFillsDest(bool on) { m_windowFillsDest = on; update(); }
    void setMapMode(int mode);
    void setReferenceScale(double pixelsPerMmX, double pixelsPerMmY) { m_ppmmX = pixelsPerMmX; m_ppmmY = pixelsPerMmY; }
    void setWindowOrg(double x, double y);
    void setWindowExt(double x, double y);
    void setViewportOrg(double x, double y);
    void setViewportExt(double x, double y);
    void offsetWindowOrg(double x, double y) { setWindowOrg(m_s.winOrg.x + x, m_s.winOrg.y + y); }
    void offsetViewportOrg(double x, double y) { setViewportOrg(m_s.vpOrg.x + x, m_s.vpOrg.y + y); }
    void scaleWindowExt(double xn, double xd, double yn, double yd);
    void scaleViewportExt(double xn, double xd, double yn, double yd);
    void setWorld(const Xform& world);
    // 1 identity, 2 left multiply, 3 right multiply, 4 set.
    void modifyWorld(const Xform& x, std::uint32_t mode);
    bool windowSet() const { return m_windowSet; }
    Point window() const { return m_s.winOrg; }
    Point windowExtent() const { return m_s.winExt; }

    //----- attributes

    void setTextColour(COLORREF c) { m_s.textColour = c & 0xFFFFFF; }
    void setBkColour(COLORREF c) { m_s.bkColour = c & 0xFFFFFF; }
    void setBkMode(int mode);
    void setRop2(int mode);
    void setPolyFillMode(int mode);
    void setStretchMode(int mode);
    void setTextAlign(std::uint32_t align) { m_s.textAlign = align; }
    void setCharExtra(double extra) { m_s.charExtra = extra; }
    void setArcDirection(int dir) { if (dir == AD_CLOCKWISE || dir == AD_COUNTERCLOCKWISE) m_s.arcDirection = dir; }
    void setBrushOrg(double, double) {}
    std::uint8_t fontCharset() const { return m_s.font.lfCharSet; }

    //----- objects and saved states

    int objectSlots() const { return static_cast<int>(m_objects.size()); }
    // The lowest free slot, -1 when the table is full.
    int freeSlot() const;
    void putObject(int slot, const Object& object);
    void selectObject(int slot);
    void selectStock(int which);
    void deleteObject(int slot);
    const Object* objectAt(int slot) const;
    void saveDC();
    // saved < 0: that many levels up; saved > 0: the state of that number.
    void restoreDC(int saved);

    //----- drawing in logical coordinates

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void polyline(const std::vector<Point>& points);
    void polylineTo(const std::vector<Point>& points);
    void polygon(const std::vector<Point>& points);
    // Polygons as one figure set (filled together by the fill mode), or
    // polylines each on its own.
    void polyPolygon(const std::vector<Point>& points, const std::vector<std::uint32_t>& counts);
    void polyPolyline(const std::vector<Point>& points, const std::vector<std::uint32_t>& counts);
    void polyBezier(const std::vector<Point>& points);
    void polyBezierTo(const std::vector<Point>& points);
    void polyDraw(const std::vector<Point>& points, const std::vector<std::uint8_t>& types);
    void rectangle(double l, double t, double r, double b);
    void roundRect(double l, double t, double r, double b, double w, double h);
    void ellipse(double l, double t, double r, double b);
    enum ArcKind { kArc, kChord, kPie, kArcTo };
    void arc(ArcKind kind, double l, double t, double r, double b, double x1, double y1, double x2, double y2);
    void setPixel(double x, double y, COLORREF colour);
    void patBlt(double x, double y, double w, double h, std::uint32_t rop);

    void beginPath();
    void endPath();
    void abortPath();
    void closeFigure();
    void fillPath();
    void strokePath();
    void strokeAndFillPath();
    void selectClipPath(int mode);

    void intersectClip(double l, double t, double r, double b);
    void excludeClip(double l, double t, double r, double b);
    // Rectangles in reference-device pixels (an enhanced metafile's
    // region), combined by an RGN_* mode; none with RGN_COPY resets.
    void selectClipRects(const std::vector<RECT>& rects, int mode);
    // A rectangle in logical units (a Windows metafile's region); null
    // resets.
    void selectClipLogical(const RECT* rect);

    // ETO_* options; rect (logical) when ETO_OPAQUE or ETO_CLIPPED is set;
    // dx (logical advances, one per UTF-16 unit) may be empty.
    void text(double x, double y, std::uint32_t options, const double* rect, const std::u16string& text,
              const std::vector<double>& dx);

    // A DIB (header of at least 40 bytes, colour table, bits) stretched
    // from its source rectangle (DIB pixels, origin at the bottom-left for
    // bottom-up DIBs) into the logical destination.
    void dib(double x, double y, double w, double h, int sx, int sy, int sw, int sh, Bytes info, Bytes bits,
             std::uint32_t rop);
    // A DIB source rectangle given from the top-left (blits from a device).
    void dibFromTop(double x, double y, double w, double h, int sx, int sy, int sw, int sh, Bytes info, Bytes bits,
                    std::uint32_t rop);

    // A DIB whose bits hold its scan lines start .. start + lines alone,
    // drawn unstretched (cx x cy from sx, sy, counted from the image's
    // first line) as an image of those lines.
    void dibLines(double x, double y, int cx, int cy, int sx, int sy, std::uint32_t start, std::uint32_t lines,
                  Bytes info, Bytes bits);

    // A brush from a packed DIB (pattern brushes): an 8 x 8 pattern of its
    // top-left pixels, or a solid brush of its first pixel's colour.
    static LogicalBrush brushOfDib(Bytes info, Bytes bits);

private:
    struct State {
        int mapMode = 1;
        Point winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
        Xform world;
        LogicalPen pen;
        LogicalBrush brush;
        LOGFONTW font{};
        COLORREF textColour = 0, bkColour = 0xFFFFFF;
        int bkMode = OPAQUE, rop2 = R2_COPYPEN, fillMode = ALTERNATE, stretchMode = HALFTONE;
        std::uint32_t textAlign = 0;
        double charExtra = 0;
        int arcDirection = AD_COUNTERCLOCKWISE;
        Point position{0, 0};
        bool inPath = false;
    };

    void update();
    // Whether a window or viewport extent is taken: a zero one is refused,
    // as the device does; one beyond the device's range makes the picture
    // one that is not drawn.
    bool extentAccepted(double x, double y);
    void setMode(int& field, int mode, int low, int high, int (CDC::*apply)(int));
    // The colours and modes of the state onto the device.
    void applyAttributes();
    bool check(Point p);
    POINT dev(double x, double y);
    std::vector<POINT> devPoints(const std::vector<Point>& points);
    bool axisAligned() const;
    double scaleX() const;
    double scaleY() const;
    // Realises the selected objects on the device as far as the next call
    // needs them.
    bool prepare(bool needFont = false);
    void dropDeviceObjects();
    RECT devRect(double l, double t, double r, double b);
    // A figure of logical points (PT_* types) added to the open path, or
    // drawn: a closed one stroked and filled through a path of its own, an
    // open one stroked.
    void figure(const std::vector<Point>& points, const std::vector<std::uint8_t>& types, bool closed);
    void arcPoints(double l, double t, double r, double b, double x1, double y1, double x2, double y2,
                   std::vector<Point>* points, std::vector<std::uint8_t>* types, bool startWithLine);
    void restoreBaseClip();
    void clipPolygonOfRect(double l, double t, double r, double b, int mode);

    CDC* m_dc;
    RECT m_dest;
    RECT m_baseClip;
    int m_outerSave = 0;
    State m_s;
    std::vector<State> m_saved;
    std::vector<Object> m_objects;
    // A bit for each slot that holds an object, so that the lowest free
    // slot is found a word at a time: a picture of many objects and many
    // records costs no scan of the table per record.
    std::vector<std::uint64_t> m_taken;
    Xform m_refToDest;
    Xform m_total;
    bool m_windowFillsDest = false;
    bool m_windowSet = false;
    double m_ppmmX = 1, m_ppmmY = 1;
    bool m_overflow = false;
    // The objects made on the device for the selected ones.
    HPEN m_devPen = 0;
    HBRUSH m_devBrush = 0;
    HFONT m_devFont = 0;
    bool m_penDirty = true, m_brushDirty = true, m_fontDirty = true;
};

}  // namespace rqc::meta
