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
#include "platform/gdi/device_overrides.h"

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
    QVR_CDC_DRAWING_OVERRIDES

private:
    std::int64_t log(const char* name, std::vector<std::int64_t> args, std::int64_t result,
                     std::u16string text = {});
    std::vector<std::int64_t> pointArgs(const POINT* points, int count, const std::uint8_t* types = nullptr);

    std::unique_ptr<CDC> m_own;
    CDC* m_target;
    std::vector<RecordedCall> m_calls;
};

}  // namespace qvr::gdi
