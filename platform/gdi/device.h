// CDC: the one drawing device of the engine, shaped after the Windows GDI
// device context. Everything the rendering code draws goes through this
// interface; it never knows which back end it draws on:
//
//   - the painter devices (qpainter_device.h): a QImage, a widget's paint
//     event or a PDF page;
//   - the recording device (recording_device.h): logs every call with its
//     arguments, for tests, and passes it on to another device;
//   - the null device (null_device.h): given metrics, measures text, draws
//     nothing.
//
// Coordinates are integer device pixels, y growing downward. Rectangles
// include their left and top edges and exclude their right and bottom
// edges. Geometry is drawn without antialiasing, so that bars and rules
// tile exactly.
//
// Objects (fonts, pens, brushes, bitmaps) are process-wide handles, as in
// GDI: made by any device, selected into any device, deleted once. A
// selected object is not deleted (DeleteObject fails) until it is selected
// out again. Handle 0 means none or a failure.
//
// Only the user-interface thread draws; nothing here is synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gdi/gdi_constants.h"
#include "platform/types/win_types.h"

using HGDIOBJ = std::uint32_t;
using HFONT = HGDIOBJ;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HBITMAP = HGDIOBJ;

class CDC;
using HDC = CDC*;

class CDC {
public:
    CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC();

    //----- metrics and capabilities

    // HORZRES, VERTRES (pixels), HORZSIZE, VERTSIZE (millimetres),
    // LOGPIXELSX, LOGPIXELSY (dots per inch), BITSPIXEL, PLANES, TECHNOLOGY,
    // RASTERCAPS, PHYSICAL*; 0 for any other index.
    virtual int GetDeviceCaps(int index) = 0;
    // True when raster operations (ROP2 modes, MERGEPAINT, SRCAND, ...)
    // combine exactly with the pixels already drawn (image and window
    // devices); false where they are imitated with transparency (PDF
    // pages), which gives the same picture for masks drawn on white or on
    // what was drawn before.
    virtual bool SupportsRasterOps() = 0;

    //----- objects

    // A font from its description (see LOGFONTW). Fonts resolve through the
    // project's fontconfig aliases; a face name starting with '@' gives the
    // same face laid out for vertical writing.
    virtual HFONT CreateFontIndirect(const LOGFONTW* font) = 0;
    // PS_* style, width in lopnWidth.x (0 and 1 are one pixel), colour.
    virtual HPEN CreatePenIndirect(const LOGPEN* pen) = 0;
    // BS_SOLID, BS_NULL, or BS_HATCHED with an HS_* hatch in lbHatch.
    virtual HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) = 0;
    // An 8 x 8 monochrome pattern: row r is rows[r], bit 7 the leftmost
    // pixel. When it fills, 0 bits take the device's text colour and 1 bits
    // its background colour, repeated from the brush origin.
    virtual HBRUSH CreatePatternBrush(const std::uint8_t rows[8]) = 0;
    // A bitmap of 1 (monochrome) or 32 bits per pixel, all black; 0 for
    // other depths or sizes not above zero.
    virtual HBITMAP CreateBitmap(int width, int height, int bitsPerPixel) = 0;
    // A 32-bit bitmap holding a DIB (1, 4, 8, 16, 24 or 32 bits per pixel,
    // uncompressed). The colour table has colourCount entries; bits holds
    // bitsSize bytes. 0 when the header or the sizes do not fit together.
    virtual HBITMAP CreateDIBitmap(const BITMAPINFOHEADER* header, const RGBQUAD* colours, std::size_t colourCount,
                                   const void* bits, std::size_t bitsSize) = 0;
    // Reads a bitmap back as a DIB of header->biBitCount bits (1, 24 or 32)
    // in the row order of header->biHeight's sign; biWidth and biHeight are
    // taken from the bitmap when header->biWidth is 0. Fills the header
    // (biSizeImage the byte count); with bits NULL only the header. A 1-bit
    // result has light pixels as 1 and dark pixels as 0 (colour table:
    // entry 0 black, entry 1 white). Returns the rows written, 0 on failure
    // (not a bitmap, another depth, or bitsSize too small).
    virtual int GetDIBits(HBITMAP bitmap, BITMAPINFOHEADER* header, void* bits, std::size_t bitsSize) = 0;
    // WHITE_BRUSH .. NULL_BRUSH, WHITE_PEN .. NULL_PEN, SYSTEM_FONT,
    // DEFAULT_GUI_FONT; never deleted.
    virtual HGDIOBJ GetStockObject(int which) = 0;
    // Selects the object; returns the object of the same kind that was
    // selected before, or 0 on failure. A bitmap can only be selected into a
    // memory device (CreateCompatibleDC).
    virtual HGDIOBJ SelectObject(HGDIOBJ object) = 0;
    virtual HGDIOBJ GetCurrentObject(int kind) = 0;
    virtual bool DeleteObject(HGDIOBJ object) = 0;
    // A memory device with this device's resolution and a 1 x 1 monochrome
    // bitmap selected; select a bitmap into it to draw on the bitmap.
    virtual std::unique_ptr<CDC> CreateCompatibleDC() = 0;

    //----- saved state

    // Saves the selected objects, colours, modes, alignment, character
    // extra, current position, brush origin, clipping and the path; returns
    // the number of the saved state (1 for the first), 0 on failure.
    virtual int SaveDC() = 0;
    // Restores state number saved (> 0), or the one |saved| levels up
    // (< 0); later saves are dropped. False when there is no such state.
    virtual bool RestoreDC(int saved) = 0;

    //----- attributes (each setter returns the previous value)

    virtual COLORREF SetTextColor(COLORREF colour) = 0;
    virtual COLORREF GetTextColor() = 0;
    virtual COLORREF SetBkColor(COLORREF colour) = 0;
    virtual COLORREF GetBkColor() = 0;
    // TRANSPARENT or OPAQUE (text cells and gaps of styled pens painted in
    // the background colour).
    virtual int SetBkMode(int mode) = 0;
    virtual int GetBkMode() = 0;
    virtual int SetROP2(int mode) = 0;
    virtual int GetROP2() = 0;
    // TA_* flags; GDI_ERROR on failure.
    virtual std::uint32_t SetTextAlign(std::uint32_t flags) = 0;
    virtual std::uint32_t GetTextAlign() = 0;
    // Extra pixels added after every character of a text;
    // 0x80000000 on failure.
    virtual int SetTextCharacterExtra(int extra) = 0;
    virtual int GetTextCharacterExtra() = 0;
    virtual bool SetBrushOrgEx(int x, int y, POINT* previous) = 0;
    virtual int SetStretchBltMode(int mode) = 0;
    virtual int GetStretchBltMode() = 0;
    virtual int SetPolyFillMode(int mode) = 0;
    virtual int SetArcDirection(int direction) = 0;
    virtual bool MoveToEx(int x, int y, POINT* previous) = 0;
    virtual bool GetCurrentPositionEx(POINT* position) = 0;

    //----- clipping

    // Intersects the clipping with a rectangle.
    virtual bool IntersectClipRect(int left, int top, int right, int bottom) = 0;
    // Combines the rectangle with the clipping by an RGN_* mode; a NULL
    // rectangle with RGN_COPY removes the clipping.
    virtual bool ExtSelectClipRect(const RECT* rect, int mode) = 0;
    // Combines the closed path with the clipping by an RGN_* mode; the path
    // is consumed.
    virtual bool SelectClipPath(int mode) = 0;
    // A rectangle that holds every pixel drawing can still reach: the
    // device's surface narrowed by the clipping (it may hold more). Returns
    // NULLREGION when nothing can be drawn, SIMPLEREGION without clipping,
    // COMPLEXREGION with it; 0 for a null rectangle.
    virtual int GetClipBox(RECT* rect) = 0;

    //----- lines and figures: drawn with the current pen (outline) and
    //----- brush (inside), or added to the path while one is open. Figures
    //----- cover left..right-1 and top..bottom-1.

    // A line from the current position to (x, y), the end point excluded;
    // the current position moves there.
    virtual bool LineTo(int x, int y) = 0;
    virtual bool Polyline(const POINT* points, int count) = 0;
    // Closed and filled.
    virtual bool Polygon(const POINT* points, int count) = 0;
    // 1 + 3n points: a start point and n cubic Bezier segments.
    virtual bool PolyBezier(const POINT* points, int count) = 0;
    // 3n points from the current position, which moves to the last point.
    virtual bool PolyBezierTo(const POINT* points, int count) = 0;
    // Points with PT_* types (PT_CLOSEFIGURE may be added to PT_LINETO and
    // PT_BEZIERTO); the current position moves to the last point.
    virtual bool PolyDraw(const POINT* points, const std::uint8_t* types, int count) = 0;
    virtual bool Rectangle(int left, int top, int right, int bottom) = 0;
    virtual bool RoundRect(int left, int top, int right, int bottom, int width, int height) = 0;
    virtual bool Ellipse(int left, int top, int right, int bottom) = 0;
    // Elliptic arcs of the ellipse in the rectangle, from the radial through
    // (x1, y1) to the radial through (x2, y2) in the arc direction.
    virtual bool Arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) = 0;
    // As Arc, with a line from the current position to the arc's start;
    // the current position moves to the arc's end.
    virtual bool ArcTo(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) = 0;
    // The arc closed through the centre, filled.
    virtual bool Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) = 0;

    //----- paths

    virtual bool BeginPath() = 0;
    virtual bool EndPath() = 0;
    virtual bool AbortPath() = 0;
    virtual bool CloseFigure() = 0;
    // Fill, stroke or both with the current brush and pen; the path is
    // consumed.
    virtual bool FillPath() = 0;
    virtual bool StrokePath() = 0;
    virtual bool StrokeAndFillPath() = 0;

    //----- fills and pixels

    // Fills the rectangle with the brush (ROP2 not applied).
    virtual bool FillRect(const RECT* rect, HBRUSH brush) = 0;
    // Inverts every pixel of the rectangle.
    virtual bool InvertRect(const RECT* rect) = 0;
    // PATCOPY (current brush), PATINVERT, DSTINVERT, BLACKNESS, WHITENESS.
    virtual bool PatBlt(int x, int y, int width, int height, std::uint32_t rop) = 0;
    // The colour set, or CLR_INVALID.
    virtual COLORREF SetPixel(int x, int y, COLORREF colour) = 0;
    // CLR_INVALID outside the device or where pixels cannot be read.
    virtual COLORREF GetPixel(int x, int y) = 0;

    //----- text

    // Draws count UTF-16 units at (x, y) by the text alignment with the
    // selected font, text colour and character extra.
    virtual bool TextOutW(int x, int y, const char16_t* text, int count) = 0;
    // Width (the advances along the baseline plus the character extra of
    // every character) and height (the font's cell) of a text.
    virtual bool GetTextExtentPoint32W(const char16_t* text, int count, SIZE* size) = 0;
    virtual bool GetTextMetricsW(TEXTMETRICW* metrics) = 0;
    // Copies the selected font's face name (as asked for, with its '@')
    // into face (count units with the NUL); returns the units copied
    // without the NUL, 0 on failure.
    virtual int GetTextFaceW(int count, char16_t* face) = 0;

    //----- images

    // Draws the source rectangle of a DIB (origin at the bottom-left for
    // bottom-up DIBs, at the top-left for top-down ones) stretched into the
    // destination rectangle by the stretch mode, combined by SRCCOPY,
    // SRCAND, MERGEPAINT, SRCPAINT, SRCINVERT, SRCERASE, NOTSRCCOPY or
    // NOTSRCERASE. Negative sizes mirror. Returns the source rows drawn, 0
    // on failure.
    virtual int StretchDIBits(int xDest, int yDest, int widthDest, int heightDest, int xSrc, int ySrc, int widthSrc,
                              int heightSrc, const BITMAPINFOHEADER* header, const RGBQUAD* colours,
                              std::size_t colourCount, const void* bits, std::size_t bitsSize,
                              std::uint32_t rop) = 0;
    // The same from the bitmap selected in a memory device (top-left
    // origin). Monochrome sources take the text colour for 0 and the
    // background colour for 1.
    virtual bool StretchBlt(int xDest, int yDest, int widthDest, int heightDest, CDC* source, int xSrc, int ySrc,
                            int widthSrc, int heightSrc, std::uint32_t rop) = 0;

    //----- conveniences built on the operations above

    HBRUSH CreateSolidBrush(COLORREF colour);
    HPEN CreatePen(std::uint32_t style, int width, COLORREF colour);
    bool TextOutW(int x, int y, const char16_t* text);  // NUL-terminated
};

// What the drawing context needs of a window: its rectangles and its
// three kinds of device context. A window toolkit implements it.
class CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd();

    // The area waiting to be painted, without erasing it; false when none.
    virtual bool GetUpdateRect(RECT* rect) = 0;
    virtual bool GetClientRect(RECT* rect) = 0;
    // In screen coordinates.
    virtual bool GetWindowRect(RECT* rect) = 0;
    // The device of a paint event (begins painting), of the client area,
    // and of the whole window; null when it cannot be made.
    virtual std::unique_ptr<CDC> CreatePaintDC() = 0;
    virtual std::unique_ptr<CDC> CreateClientDC() = 0;
    virtual std::unique_ptr<CDC> CreateWindowDC() = 0;
};
