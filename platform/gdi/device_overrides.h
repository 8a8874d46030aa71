// The drawing operations of CDC, from the fill mode to the blits, declared
// as overrides: the part of the interface that every device drawing by
// itself (the drawing base of the painter and null devices, the recording
// device) implements alike. Used inside the class body, in a public
// section.
#pragma once

#include "platform/gdi/device.h"

// clang-format off
#define QVR_CDC_DRAWING_OVERRIDES \
    int SetPolyFillMode(int mode) override;                                                                           \
    int SetArcDirection(int direction) override;                                                                      \
    bool MoveToEx(int x, int y, POINT* previous) override;                                                            \
    bool GetCurrentPositionEx(POINT* position) override;                                                              \
                                                                                                                      \
    bool IntersectClipRect(int left, int top, int right, int bottom) override;                                        \
    bool ExtSelectClipRect(const RECT* rect, int mode) override;                                                      \
    bool SelectClipPath(int mode) override;                                                                           \
    int GetClipBox(RECT* rect) override;                                                                              \
                                                                                                                      \
    bool LineTo(int x, int y) override;                                                                               \
    bool Polyline(const POINT* points, int count) override;                                                           \
    bool Polygon(const POINT* points, int count) override;                                                            \
    bool PolyBezier(const POINT* points, int count) override;                                                         \
    bool PolyBezierTo(const POINT* points, int count) override;                                                       \
    bool PolyDraw(const POINT* points, const std::uint8_t* types, int count) override;                                \
    bool Rectangle(int left, int top, int right, int bottom) override;                                                \
    bool RoundRect(int left, int top, int right, int bottom, int width, int height) override;                         \
    bool Ellipse(int left, int top, int right, int bottom) override;                                                  \
    bool Arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) override;                      \
    bool ArcTo(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) override;                    \
    bool Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) override;                      \
                                                                                                                      \
    bool BeginPath() override;                                                                                        \
    bool EndPath() override;                                                                                          \
    bool AbortPath() override;                                                                                        \
    bool CloseFigure() override;                                                                                      \
    bool FillPath() override;                                                                                         \
    bool StrokePath() override;                                                                                       \
    bool StrokeAndFillPath() override;                                                                                \
                                                                                                                      \
    bool FillRect(const RECT* rect, HBRUSH brush) override;                                                           \
    bool InvertRect(const RECT* rect) override;                                                                       \
    bool PatBlt(int x, int y, int width, int height, std::uint32_t rop) override;                                     \
    COLORREF SetPixel(int x, int y, COLORREF colour) override;                                                        \
    COLORREF GetPixel(int x, int y) override;                                                                         \
                                                                                                                      \
    bool TextOutW(int x, int y, const char16_t* text, int count) override;                                            \
    using CDC::TextOutW;                                                                                              \
    bool GetTextExtentPoint32W(const char16_t* text, int count, SIZE* size) override;                                 \
    bool GetTextMetricsW(TEXTMETRICW* metrics) override;                                                              \
    int GetTextFaceW(int count, char16_t* face) override;                                                             \
                                                                                                                      \
    int StretchDIBits(int xDest, int yDest, int widthDest, int heightDest, int xSrc, int ySrc, int widthSrc,          \
                      int heightSrc, const BITMAPINFOHEADER* header, const RGBQUAD* colours, std::size_t colourCount, \
                      const void* bits, std::size_t bitsSize, std::uint32_t rop) override;                            \
    bool StretchBlt(int xDest, int yDest, int widthDest, int heightDest, CDC* source, int xSrc, int ySrc,             \
                    int widthSrc, int heightSrc, std::uint32_t rop) override;
// clang-format on
