// ForwardingDevice: a device that passes every call on to another device,
// which may change from call to call (forwardTarget()). A device that puts
// its drawing somewhere else by turns, like a printer that starts a new
// sheet for every page, derives from it and overrides what it answers
// itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gdi/device.h"

namespace qvr::gdi {

class ForwardingDevice : public CDC {
public:
    int GetDeviceCaps(int index) override
    {
        return forwardTarget()->GetDeviceCaps(index);
    }
    bool SupportsRasterOps() override
    {
        return forwardTarget()->SupportsRasterOps();
    }
    HFONT CreateFontIndirect(const LOGFONTW* font) override
    {
        return forwardTarget()->CreateFontIndirect(font);
    }
    HPEN CreatePenIndirect(const LOGPEN* pen) override
    {
        return forwardTarget()->CreatePenIndirect(pen);
    }
    HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) override
    {
        return forwardTarget()->CreateBrushIndirect(brush);
    }
    HBRUSH CreatePatternBrush(const std::uint8_t rows[8]) override
    {
        return forwardTarget()->CreatePatternBrush(rows);
    }
    HBITMAP CreateBitmap(int width, int height, int bitsPerPixel) override
    {
        return forwardTarget()->CreateBitmap(width, height, bitsPerPixel);
    }
    HBITMAP CreateDIBitmap(const BITMAPINFOHEADER* header, const RGBQUAD* colours, std::size_t colourCount, const void* bits, std::size_t bitsSize) override
    {
        return forwardTarget()->CreateDIBitmap(header, colours, colourCount, bits, bitsSize);
    }
    int GetDIBits(HBITMAP bitmap, BITMAPINFOHEADER* header, void* bits, std::size_t bitsSize) override
    {
        return forwardTarget()->GetDIBits(bitmap, header, bits, bitsSize);
    }
    HGDIOBJ GetStockObject(int which) override
    {
        return forwardTarget()->GetStockObject(which);
    }
    HGDIOBJ SelectObject(HGDIOBJ object) override
    {
        return forwardTarget()->SelectObject(object);
    }
    HGDIOBJ GetCurrentObject(int kind) override
    {
        return forwardTarget()->GetCurrentObject(kind);
    }
    bool DeleteObject(HGDIOBJ object) override
    {
        return forwardTarget()->DeleteObject(object);
    }
    std::unique_ptr<CDC> CreateCompatibleDC() override
    {
        return forwardTarget()->CreateCompatibleDC();
    }
    int SaveDC() override
    {
        return forwardTarget()->SaveDC();
    }
    bool RestoreDC(int saved) override
    {
        return forwardTarget()->RestoreDC(saved);
    }
    COLORREF SetTextColor(COLORREF colour) override
    {
        return forwardTarget()->SetTextColor(colour);
    }
    COLORREF GetTextColor() override
    {
        return forwardTarget()->GetTextColor();
    }
    COLORREF SetBkColor(COLORREF colour) override
    {
        return forwardTarget()->SetBkColor(colour);
    }
    COLORREF GetBkColor() override
    {
        return forwardTarget()->GetBkColor();
    }
    int SetBkMode(int mode) override
    {
        return forwardTarget()->SetBkMode(mode);
    }
    int GetBkMode() override
    {
        return forwardTarget()->GetBkMode();
    }
    int SetROP2(int mode) override
    {
        return forwardTarget()->SetROP2(mode);
    }
    int GetROP2() override
    {
        return forwardTarget()->GetROP2();
    }
    std::uint32_t SetTextAlign(std::uint32_t flags) override
    {
        return forwardTarget()->SetTextAlign(flags);
    }
    std::uint32_t GetTextAlign() override
    {
        return forwardTarget()->GetTextAlign();
    }
    int SetTextCharacterExtra(int extra) override
    {
        return forwardTarget()->SetTextCharacterExtra(extra);
    }
    int GetTextCharacterExtra() override
    {
        return forwardTarget()->GetTextCharacterExtra();
    }
    bool SetBrushOrgEx(int x, int y, POINT* previous) override
    {
        return forwardTarget()->SetBrushOrgEx(x, y, previous);
    }
    int SetStretchBltMode(int mode) override
    {
        return forwardTarget()->SetStretchBltMode(mode);
    }
    int GetStretchBltMode() override
    {
        return forwardTarget()->GetStretchBltMode();
    }
    int SetPolyFillMode(int mode) override
    {
        return forwardTarget()->SetPolyFillMode(mode);
    }
    int SetArcDirection(int direction) override
    {
        return forwardTarget()->SetArcDirection(direction);
    }
    bool MoveToEx(int x, int y, POINT* previous) override
    {
        return forwardTarget()->MoveToEx(x, y, previous);
    }
    bool GetCurrentPositionEx(POINT* position) override
    {
        return forwardTarget()->GetCurrentPositionEx(position);
    }
    bool IntersectClipRect(int left, int top, int right, int bottom) override
    {
        return forwardTarget()->IntersectClipRect(left, top, right, bottom);
    }
    bool ExtSelectClipRect(const RECT* rect, int mode) override
    {
        return forwardTarget()->ExtSelectClipRect(rect, mode);
    }
    bool SelectClipPath(int mode) override
    {
        return forwardTarget()->SelectClipPath(mode);
    }
    int GetClipBox(RECT* rect) override
    {
        return forwardTarget()->GetClipBox(rect);
    }
    bool LineTo(int x, int y) override
    {
        return forwardTarget()->LineTo(x, y);
    }
    bool Polyline(const POINT* points, int count) override
    {
        return forwardTarget()->Polyline(points, count);
    }
    bool Polygon(const POINT* points, int count) override
    {
        return forwardTarget()->Polygon(points, count);
    }
    bool PolyBezier(const POINT* points, int count) override
    {
        return forwardTarget()->PolyBezier(points, count);
    }
    bool PolyBezierTo(const POINT* points, int count) override
    {
        return forwardTarget()->PolyBezierTo(points, count);
    }
    bool PolyDraw(const POINT* points, const std::uint8_t* types, int count) override
    {
        return forwardTarget()->PolyDraw(points, types, count);
    }
    bool Rectangle(int left, int top, int right, int bottom) override
    {
        return forwardTarget()->Rectangle(left, top, right, bottom);
    }
    bool RoundRect(int left, int top, int right, int bottom, int width, int height) override
    {
        return forwardTarget()->RoundRect(left, top, right, bottom, width, height);
    }
    bool Ellipse(int left, int top, int right, int bottom) override
    {
        return forwardTarget()->Ellipse(left, top, right, bottom);
    }
    bool Arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) override
    {
        return forwardTarget()->Arc(left, top, right, bottom, x1, y1, x2, y2);
    }
    bool ArcTo(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) override
    {
        return forwardTarget()->ArcTo(left, top, right, bottom, x1, y1, x2, y2);
    }
    bool Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) override
    {
        return forwardTarget()->Pie(left, top, right, bottom, x1, y1, x2, y2);
    }
    bool BeginPath() override
    {
        return forwardTarget()->BeginPath();
    }
    bool EndPath() override
    {
        return forwardTarget()->EndPath();
    }
    bool AbortPath() override
    {
        return forwardTarget()->AbortPath();
    }
    bool CloseFigure() override
    {
        return forwardTarget()->CloseFigure();
    }
    bool FillPath() override
    {
        return forwardTarget()->FillPath();
    }
    bool StrokePath() override
    {
        return forwardTarget()->StrokePath();
    }
    bool StrokeAndFillPath() override
    {
        return forwardTarget()->StrokeAndFillPath();
    }
    bool FillRect(const RECT* rect, HBRUSH brush) override
    {
        return forwardTarget()->FillRect(rect, brush);
    }
    bool InvertRect(const RECT* rect) override
    {
        return forwardTarget()->InvertRect(rect);
    }
    bool PatBlt(int x, int y, int width, int height, std::uint32_t rop) override
    {
        return forwardTarget()->PatBlt(x, y, width, height, rop);
    }
    COLORREF SetPixel(int x, int y, COLORREF colour) override
    {
        return forwardTarget()->SetPixel(x, y, colour);
    }
    COLORREF GetPixel(int x, int y) override
    {
        return forwardTarget()->GetPixel(x, y);
    }
    bool TextOutW(int x, int y, const char16_t* text, int count) override
    {
        return forwardTarget()->TextOutW(x, y, text, count);
    }
    bool GetTextExtentPoint32W(const char16_t* text, int count, SIZE* size) override
    {
        return forwardTarget()->GetTextExtentPoint32W(text, count, size);
    }
    bool GetTextMetricsW(TEXTMETRICW* metrics) override
    {
        return forwardTarget()->GetTextMetricsW(metrics);
    }
    int GetTextFaceW(int count, char16_t* face) override
    {
        return forwardTarget()->GetTextFaceW(count, face);
    }
    int StretchDIBits(int xDest, int yDest, int widthDest, int heightDest, int xSrc, int ySrc, int widthSrc, int heightSrc, const BITMAPINFOHEADER* header, const RGBQUAD* colours, std::size_t colourCount, const void* bits, std::size_t bitsSize, std::uint32_t rop) override
    {
        return forwardTarget()->StretchDIBits(xDest, yDest, widthDest, heightDest, xSrc, ySrc, widthSrc, heightSrc, header, colours, colourCount, bits, bitsSize, rop);
    }
    bool StretchBlt(int xDest, int yDest, int widthDest, int heightDest, CDC* source, int xSrc, int ySrc, int widthSrc, int heightSrc, std::uint32_t rop) override
    {
        return forwardTarget()->StretchBlt(xDest, yDest, widthDest, heightDest, source, xSrc, ySrc, widthSrc, heightSrc, rop);
    }
    using CDC::TextOutW;

protected:
    // The device that takes the calls now; never null.
    virtual CDC* forwardTarget() = 0;
};

}  // namespace qvr::gdi
