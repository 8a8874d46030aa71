// RecordingDevice: a device that logs every call with its arguments and
// result, and passes the call on to a target device (by default a null
// device of its own). Tests assert on the log: calls() for the records,
// count() for how often an operation ran, text() for a readable form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/device.h"

namespace qvr::gdi {

struct RecordedCall {
    std::string name;                // the operation, e.g. "CreateFontIndirect"
    std::vector<std::int64_t> args;  // integer arguments in order (below)
    std::u16string text;             // a text or face name argument
    std::int64_t result = 0;         // handles, counts, 1/0 for success

    // "Name(arg, arg, \"text\") = result", the text in UTF-8.
    std::string toString() const;
};

// Arguments of the records, where they are not simply the call's integers
// in order:
//   CreateFontIndirect  height, width, escapement, orientation, weight,
//                       italic, underline, strike-out, charset; text: face
//   CreatePenIndirect   style, width, colour
//   CreateBrushIndirect style, colour, hatch
//   CreatePatternBrush  the eight rows
//   CreateDIBitmap, StretchDIBits  width, height and bits of the header
//                       first, then the call's integers and the rop
//   FillRect, InvertRect  left, top, right, bottom (and the brush)
//   TextOutW            x, y; text: the text
//   GetTextExtentPoint32W  the measured cx, cy; text: the text
//   Polyline, Polygon, PolyBezier, PolyBezierTo, PolyDraw  x, y of every
//                       point (PolyDraw: x, y, type)
//   StretchBlt          the integers and the rop (the source is not logged)
// Memory devices made by CreateCompatibleDC are the target's and are not
// recorded themselves.
class RecordingDevice : public CDC {
public:
    // Borrows target; with null, draws on a null device of its own.
    explicit RecordingDevice(CDC* target = nullptr);
    explicit RecordingDevice(std::unique_ptr<CDC> target);
    ~RecordingDevice() override;

    CDC* target() const { return m_target; }
    const std::vector<RecordedCall>& calls() const { return m_calls; }
    // Number of records of the operation.
    int count(std::string_view name) const;
    // Every record's toString(), one per line.
    std::string text() const;
    void clear() { m_calls.clear(); }

    int GetDeviceCaps(int index) override;
    bool SupportsRasterOps() override;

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
    COLORREF GetTextColor() override;
    COLORREF SetBkColor(COLORREF colour) override;
    COLORREF GetBkColor() override;
    int SetBkMode(int mode) override;
    int GetBkMode() override;
    int SetROP2(int mode) override;
    int GetROP2() override;
    std::uint32_t SetTextAlign(std::uint32_t flags) override;
    std::uint32_t GetTextAlign() override;
    int SetTextCharacterExtra(int extra) override;
    int GetTextCharacterExtra() override;
    bool SetBrushOrgEx(int x, int y, POINT* previous) override;
    int SetStretchBltMode(int mode) override;
    int GetStretchBltMode() override;
    int SetPolyFillMode(int mode) override;
    int SetArcDirection(int direction) override;
    bool MoveToEx(int x, int y, POINT* previous) override;
    bool GetCurrentPositionEx(POINT* position) override;

    bool IntersectClipRect(int left, int top, int right, int bottom) override;
    bool ExtSelectClipRect(const RECT* rect, int mode) override;
    bool SelectClipPath(int mode) override;
    int GetClipBox(RECT* rect) override;

    bool LineTo(int x, int y) override;
    bool Polyline(const POINT* points, int count) override;
    bool Polygon(const POINT* points, int count) override;
    bool PolyBezier(const POINT* points, int count) override;
    bool PolyBezierTo(const POINT* points, int count) override;
    bool PolyDraw(const POINT* points, const std::uint8_t* types, int count) override;
    bool Rectangle(int left, int top, int right, int bottom) override;
    bool RoundRect(int left, int top, int right, int bottom, int width, int height) override;
    bool Ellipse(int left, int top, int right, int bottom) override;
    bool Arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) override;
    bool ArcTo(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) override;
    bool Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) override;

    bool BeginPath() override;
    bool EndPath() override;
    bool AbortPath() override;
    bool CloseFigure() override;
    bool FillPath() override;
    bool StrokePath() override;
    bool StrokeAndFillPath() override;

    bool FillRect(const RECT* rect, HBRUSH brush) override;
    bool InvertRect(const RECT* rect) override;
    bool PatBlt(int x, int y, int width, int height, std::uint32_t rop) override;
    COLORREF SetPixel(int x, int y, COLORREF colour) override;
    COLORREF GetPixel(int x, int y) override;

    bool TextOutW(int x, int y, const char16_t* text, int count) override;
    using CDC::TextOutW;
    bool GetTextExtentPoint32W(const char16_t* text, int count, SIZE* size) override;
    bool GetTextMetricsW(TEXTMETRICW* metrics) override;
    int GetTextFaceW(int count, char16_t* face) override;

    int StretchDIBits(int xDest, int yDest, int widthDest, int heightDest, int xSrc, int ySrc, int widthSrc,
                      int heightSrc, const BITMAPINFOHEADER* header, const RGBQUAD* colours, std::size_t colourCount,
                      const void* bits, std::size_t bitsSize, std::uint32_t rop) override;
    bool StretchBlt(int xDest, int yDest, int widthDest, int heightDest, CDC* source, int xSrc, int ySrc,
                    int widthSrc, int heightSrc, std::uint32_t rop) override;

private:
    std::int64_t log(const char* name, std::vector<std::int64_t> args, std::int64_t result,
                     std::u16string text = {});
    std::vector<std::int64_t> pointArgs(const POINT* points, int count, const std::uint8_t* types = nullptr);

    std::unique_ptr<CDC> m_own;
    CDC* m_target;
    std::vector<RecordedCall> m_calls;
};

}  // namespace qvr::gdi
