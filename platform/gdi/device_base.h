// DeviceBase: what every drawing back end shares. It keeps the device
// state (selected objects, colours, modes, current position, clipping, the
// path, the saved states), turns figures into paths and texts into placed
// glyphs, reads DIBs, and leaves the painting of a few primitives to the
// back end.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/device.h"
#include "platform/gdi/device_overrides.h"
#include "platform/gdi/objects.h"

namespace qvr::gdi {

// One point of a path in device coordinates; type is PT_MOVETO, PT_LINETO
// or PT_BEZIERTO (three points per segment), PT_CLOSEFIGURE added to the
// last point of a closed figure. Integer coordinates are pixel indexes:
// fills cover the pixels whose centres lie inside, one-pixel strokes light
// the pixels the path runs through.
struct PathPoint {
    double x, y;
    std::uint8_t type;
};
using Path = std::vector<PathPoint>;

// One step of the clipping: a closed path combined by an RGN_* mode with
// what the steps before it left (the whole device at first).
struct ClipStep {
    int mode;
    Path path;
    int fillMode = ALTERNATE;
};

struct DcState {
    ObjectRef font, pen, brush, bitmap;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    std::uint32_t textAlign = TA_LEFT | TA_TOP;
    int charExtra = 0;
    POINT position{0, 0};
    POINT brushOrigin{0, 0};
    int stretchMode = BLACKONWHITE;
    int polyFillMode = ALTERNATE;
    int arcDirection = AD_COUNTERCLOCKWISE;
    std::vector<ClipStep> clip;  // empty: no clipping
    Path path;
    int pathState = 0;        // 0 none, 1 being built, 2 ended
    bool figureOpen = false;  // the path's last figure can be continued
};

struct FontInstance;

// A text placed in its own frame: x along the baseline, y downward across
// it, (0, 0) at the reference point; the frame is turned by angle degrees
// counterclockwise about the reference point (x, y) on the device.
struct TextRun {
    struct Glyph {
        std::uint32_t index;
        double x;     // pen position along the baseline
        int advance;  // without the character extra
        bool upright;
    };
    const FontInstance* font = nullptr;
    double x = 0, y = 0;
    double angle = 0;
    double left = 0, width = 0;  // extent along the baseline
    double baseline = 0;         // y of the baseline in the frame
    std::vector<Glyph> glyphs;
    COLORREF colour = 0;
    bool opaque = false;
    COLORREF background = 0;
};

class DeviceBase : public CDC {
public:
    DeviceBase();
    ~DeviceBase() override;

    bool SupportsRasterOps() override { return exactRasterOps(); }
    int GetDeviceCaps(int index) override { return metric(index); }

    HFONT CreateFontIndirect(const LOGFONTW* font) override;
    HPEN CreatePenIndirect(const LOGPEN* pen) override;
    HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) override;
    HBRUSH CreatePatternBrush(const std::uint8_t rows[8]) override;
    HBITMAP CreateBitmap(int width, int height, int bitsPerPixel) override;
    HBITMAP CreateDIBitmap(const BITMAPINFOHEADER* header, const RGBQUAD* colours, std::size_t colourCount,
                           const void* bits, std::size_t bitsSize) override;
    int GetDIBits(HBITMAP bitmap, BITMAPINFOHEADER* header, void* bits, std::size_t bitsSize) override;
    HGDIOBJ GetStockObject(int which) override;
    HGDIOBJ SelectObject(HGDIOBJ object) override;
    HGDIOBJ GetCurrentObject(int kind) override;
    bool DeleteObject(HGDIOBJ object) override;
    std::unique_ptr<CDC> CreateCompatibleDC() override;

    int SaveDC() override;
    bool RestoreDC(int saved) override;

    COLORREF SetTextColor(COLORREF colour) override;
    COLORREF GetTextColor() override { return m_state.textColor; }
    COLORREF SetBkColor(COLORREF colour) override;
    COLORREF GetBkColor() override { return m_state.bkColor; }
    int SetBkMode(int mode) override;
    int GetBkMode() override { return m_state.bkMode; }
    int SetROP2(int mode) override;
    int GetROP2() override { return m_state.rop2; }
    std::uint32_t SetTextAlign(std::uint32_t flags) override;
    std::uint32_t GetTextAlign() override { return m_state.textAlign; }
    int SetTextCharacterExtra(int extra) override;
    int GetTextCharacterExtra() override { return m_state.charExtra; }
    bool SetBrushOrgEx(int x, int y, POINT* previous) override;
    int SetStretchBltMode(int mode) override;
    int GetStretchBltMode() override { return m_state.stretchMode; }
    QVR_CDC_DRAWING_OVERRIDES

    // The bitmap selected into a memory device, else null.
    const Bitmap* surfaceBitmap() const;

protected:
    const DcState& state() const { return m_state; }

    //----- what a back end provides

    virtual int metric(int index) = 0;
    virtual bool exactRasterOps() = 0;
    // A path with the current pen, brush, fill mode and ROP2; fill and
    // stroke say which of the two to paint (never both false).
    virtual void paintPath(const Path& path, bool fill, bool stroke) = 0;
    // A normalised, non-empty rectangle filled with a brush under a ROP2.
    virtual void paintFill(const RECT& rect, const GdiObject& brush, int rop2) = 0;
    virtual void paintInvert(const RECT& rect) = 0;
    virtual bool paintPixel(int x, int y, COLORREF colour) = 0;
    virtual COLORREF readPixel(int x, int y) = 0;
    virtual void paintText(const TextRun& run) = 0;
    // A 32-bit image of the source pixels (already cut out and mirrored)
    // stretched into a normalised destination by the stretch mode and
    // combined by rop.
    virtual bool paintImage(const RECT& dest, const Bitmap& source, std::uint32_t rop) = 0;
    // The clipping steps changed.
    virtual void clipChanged() = 0;
    // Memory devices only: a bitmap can be selected, and the surface is it.
    virtual bool isMemoryDevice() const { return false; }
    virtual void surfaceChanged() {}

private:
    bool selectInto(ObjectRef& slot, const ObjectRef& object);
    bool addFigure(Path&& figure, bool closed, bool filled);
    void continueFigure(Path& path);
    bool paintFigure(const Path& path, bool filled);
    bool consumePath(bool fill, bool stroke);

    DcState m_state;
    TextRun m_run;  // TextOutW's, kept for its room
    std::vector<DcState> m_saved;
};

// Samples source stretched to width x height, nearest pixel; only the part
// of partWidth x partHeight pixels at (partX, partY) of the stretched image
// is made (the whole image by default).
void scaleNearest(const Bitmap& source, int width, int height, Bitmap* out, int partX = 0, int partY = 0,
                  int partWidth = -1, int partHeight = -1);

}  // namespace qvr::gdi
