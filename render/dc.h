// CRQcDC: the drawing context, the one drawing surface of the engine.
//
// A context owns or borrows a device (CDC) and knows how many device pixels
// one logical unit is: 0.01 mm in unit 1 (all report drawing), one device
// pixel at zoom 100 in any other unit (charts and in-place inputs use 2).
// It keeps the drawing attributes as an attribute set, so that a report
// item's whole set can be merged into it: only the drawing codes below are
// taken, everything else is refused. From the attributes it makes the
// device font, pen and brush and selects them, making anew only what
// changed since they were last applied. The drawing operations take
// logical coordinates.
//
// Mapping to the device rounds (add 0.5, then truncate toward zero); the
// way back truncates. A context without a device still decodes its
// attributes and maps values; its drawing operations return -1.
//
// Results are 0 for success and -1 for failure unless said otherwise.
// Failed device calls are recorded in the first-error record with code -4
// and the name of the operation.
#pragma once

#include <cstdint>
#include <memory>

#include "core/attr.h"
#include "core/string_list.h"
#include "core/var_array.h"
#include "platform/gdi/device.h"
#include "platform/types/win_types.h"
#include "render/char_advances.h"

class CRQcBMP;

class CRQcDC_OUT;

// The drawing attribute codes.
enum : int {
    RQCDC_FACE = 1,           // face name (string)
    RQCDC_SIZE = 2,           // cell height, logical units
    RQCDC_BOLD = 3,
    RQCDC_ITALIC = 4,
    RQCDC_UNDERLINE = 5,
    RQCDC_DIRECTION = 6,      // 0, 1, 2, 900, 2700
    RQCDC_TEXT_COLOR = 7,
    RQCDC_CHARSET = 8,
    RQCDC_MIN_SIZE = 9,
    RQCDC_MARGIN_LEFT = 257,
    RQCDC_MARGIN_TOP = 258,
    RQCDC_MARGIN_RIGHT = 259,
    RQCDC_MARGIN_BOTTOM = 260,
    RQCDC_CHAR_SPACING = 261,
    RQCDC_LINE_SPACING = 262,
    RQCDC_LAYOUT_MODE = 263,
    RQCDC_HALIGN = 264,
    RQCDC_VALIGN = 265,
    RQCDC_IMAGE_FIT = 266,
    RQCDC_TEXT_FLAGS = 267,
    RQCDC_PEN_WIDTH = 513,
    RQCDC_PEN_STYLE = 514,
    RQCDC_PEN_COLOR = 515,
    RQCDC_FILL_COLOR = 1281,
    RQCDC_FILL_COLOR2 = 1282,
    RQCDC_FILL_STYLE = 1283,  // fill style text
    RQCDC_IMAGE_TRANSPARENCY = 1537,
    RQCDC_TRANSPARENT_COLOR = 1538,
    RQCDC_FADE = 3841,
};

// Fill styles decoded from the fill style text.
enum : int {
    RQCDC_FILL_SOLID = 0,
    RQCDC_FILL_NONE = 1,
    RQCDC_FILL_PATTERN = 3,
    RQCDC_FILL_G_LR = 65537,
    RQCDC_FILL_G_RL = 65538,
    RQCDC_FILL_G_TB = 65539,
    RQCDC_FILL_G_BT = 65540,
};

// Device kinds.
enum : int {
    RQCDC_KIND_NONE = 0,
    RQCDC_KIND_PAINT = 1,    // a window's paint event
    RQCDC_KIND_CLIENT = 2,   // a window's client area
    RQCDC_KIND_WINDOW = 3,   // the whole window
    RQCDC_KIND_DISPLAY = 4,  // the display
    RQCDC_KIND_GIVEN = 5,    // a device handed in by the caller, never deleted here
};

// Units, zoom and origin.
struct _RQcDC_DEV_ {
    int zoom;       // percent
    double scaleX;  // device pixels per millimetre in unit 1; 1.0 otherwise
    double scaleY;
    double factor;  // zoom x 0.0001 in unit 1, zoom x 0.01 otherwise
    int originX;    // device offset added to every mapped x
    int originY;
    int unit;       // 1: 0.01 mm; otherwise device pixels
};

// The decoded drawing attributes.
struct _RQcDC_ATTR_ {
    int fade;
    LOGFONTA font;  // height = size in logical units; face in the code page
    int minSize;
    COLORREF textColor;
    int penStyle;
    int penWidthX, penWidthY;
    COLORREF penColor;
    int fillStyle;
    COLORREF fillColor;
    COLORREF fillColor2;
    std::int16_t pattern[8];  // rows of the 8 x 8 pattern, one byte each
    int direction;
    int marginLeft, marginTop, marginRight, marginBottom;
    int charSpacing;
    int lineSpacing;
    int layoutMode;
    int hAlign;
    int vAlign;
    int imageFit;
    int textFlags;
    int imageTransparency;
    COLORREF transparentColor;
};

// The font, pen and brush scaled to the device.
struct _RQcDC_DEVICE_ {
    LOGFONTA font;   // height in device pixels; "@" face for directions 2 and 2700
    int minHeight;   // device pixels, never above the font height
    COLORREF textColor;
    LOGPEN pen;
    LOGBRUSH brush;
};

// The text record: asks a layout to measure instead of draw. Both boxes
// are in logical units; see CRQcDC::TextOutA.
struct _RQcDC_TEXT_ {
    RECT text;  // the box the laid-out text occupies, margins included
    RECT need;  // the input box with only its stacking edge moved
};

// The process-wide scale mode: 0 physical size, 1 logical dots per inch,
// 2 as 1 and locked. Initially 1.
extern int RQcDC_ScaleMode;

class CRQcDC : public CRQcATTR {
public:
    CRQcDC();
    ~CRQcDC() override;
    CRQcDC(const CRQcDC&) = delete;
    CRQcDC& operator=(const CRQcDC&) = delete;

    // Only the drawing attribute codes are taken.
    int OnCheckCode(int code) override;
    // Decodes the stored value into the attribute block, then SelectObject.
    int OnSetData(_RQcATTR_INFO_* entry) override;
    // Takes the drawing codes of an item's or a unit's set (the others are
    // passed over). A value the context holds already changes nothing, and
    // the device objects are chosen once, after the whole set rather than
    // after each code. -1 at the first code that cannot be set.
    int operator+=(const CRQcATTR& src);

    //----- set-up and device

    // An own device of kind 1 to 4 (1 to 3 on a window); then
    // SetDeviceInfo (setDevice 1) or SelectObject, whose result it returns.
    int CreateDCA(int kind, CWnd* window, int setDevice, int unit);
    // Borrows the caller's device (kind 5) and goes on as CreateDCA. The
    // device must outlive the context, or be released first by DeleteDC.
    int SpecifyDC(CDC* device, int setDevice, int unit);
    // Releases the objects and an own device; the kind keeps its value.
    int DeleteDC();
    // The scales from the device by the scale mode (unit 1) or 1.0, the
    // unit, then DevSetZoom with the current zoom.
    int SetDeviceInfo(CDC* device, int unit);
    // Unit 1 with the scales of the given dots per inch.
    int SetDeviceInfoMM(int dpiX, int dpiY);
    int DevSetZoom(int percent);
    // Re-applies the font size and pen width after a scale change.
    int ReSetSize();
    int DevSetBasePositionDT(int x, int y);
    int SetNoZoomLine(int flag);
    int SetDcOut(CRQcDC_OUT* out);
    CRQcDC_OUT* DCOUT() const { return m_out; }

    CDC* GetDc() const { return m_dc; }
    CWnd* GetParent() const { return m_wnd; }
    int GetDcType() const { return m_kind; }
    RECT GetUpdateRect() const { return m_rect; }
    _RQcDC_DEV_* GetDeviceInfo() { return &m_dev; }
    _RQcDC_ATTR_* GetDcAttr() { return &m_attr; }
    _RQcDC_DEVICE_* GetDevObject() { return &m_devObj; }

    // The scale mode; once it is 2 it stays 2.
    static int SetScaleMode(int mode);
    static int GetScaleMode();

    //----- attributes and objects

    // Builds the device objects from the attributes and applies what
    // changed; 0 without a device.
    int SelectObject();
    // Selects the previous objects back and deletes the own ones.
    int DeleteObject();
    // The colour after fading.
    COLORREF GetGlayColor(COLORREF colour) const;

    //----- logical units to device pixels and back

    int mmTOdtX(int a) const;
    int mmTOdtY(int a) const;
    int mmTOdtH(int a) const;
    int mmTOdtV(int a) const;
    int mmTOdtHC(int a) const;
    int mmTOdtVC(int a) const;
    int mmTOdtHN(int a) const;
    int mmTOdtVN(int a) const;
    POINT PmmTOdt(POINT p) const;
    RECT RmmTOdt(RECT r) const;
    POINT PmmTOdtN(POINT p) const;
    RECT RmmTOdtN(RECT r) const;
    int dtTOmmX(int a) const;
    int dtTOmmY(int a) const;
    int dtTOmmH(int a) const;
    int dtTOmmV(int a) const;
    POINT PdtTOmm(POINT p) const;
    RECT RdtTOmm(RECT r) const;
    POINT PdtTOmmN(POINT p) const;
    RECT RdtTOmmN(RECT r) const;

    //----- plain drawing (logical coordinates)

    int Pixel(int x, int y, COLORREF colour);
    int Pixel(const POINT* p, COLORREF colour);
    int Line(int x1, int y1, int x2, int y2);
    int LineRect(int left, int top, int right, int bottom);
    int LineRect(const RECT* rect);
    int MoveTo(int x, int y);
    int MoveTo(const POINT* p);
    int LineTo(int x, int y);
    int LineTo(const POINT* p);
    int FillSolidRect(int left, int top, int right, int bottom, COLORREF colour);
    int FillSolidRect(const RECT* rect, COLORREF colour);
    int InvertLine(int left, int top, int right, int bottom, int penStyle);
    int InvertLine(const RECT* rect, int penStyle);
    int InvertLineRect(int left, int top, int right, int bottom, int penStyle);
    int InvertLineRect(const RECT* rect, int penStyle);
    int InvertRect(int left, int top, int right, int bottom);
    int InvertRect(const RECT* rect);
    // Stretches sourceWidth x sourceHeight pixels of the bitmap into the
    // mapped rectangle (written back into rect), then deletes the bitmap
    // and clears the caller's handle.
    int DrawBitmap(RECT* rect, HBITMAP* bitmap, int sourceWidth, int sourceHeight);
    int DrawBitmap(int left, int top, int right, int bottom, HBITMAP* bitmap, int sourceWidth, int sourceHeight);
    // Images through CRQcBMP (dc_bitmap.cpp): the rectangle is mapped and
    // the image drawn with the fit of code 266, the alignment of codes 264
    // and 265 together, and the transparency and colour of codes 1537 and
    // 1538. The bytes form uses the context's own image object, referring
    // to the caller's bytes, and writes the device rectangle back into
    // rect; the file form loads the file into that object; both forget the
    // image afterwards. -1 without a device or when nothing could be loaded.
    int DrawBitmap(RECT* rect, const unsigned char* bytes, int length);
    int DrawBitmap(RECT* rect, const char* fileName);
    int DrawBitmap(RECT* rect, CRQcBMP* image);
    // The same with the rectangle as four integers.
    int DrawBitmap(int left, int top, int right, int bottom, const unsigned char* bytes, int length);
    int DrawBitmap(int left, int top, int right, int bottom, const char* fileName);
    int DrawBitmap(int left, int top, int right, int bottom, CRQcBMP* image);

    //----- figures (logical coordinates; figures.cpp)

    // Closed shapes are filled by the fill style, then outlined with the
    // current pen unless its style is 5. 0, or -1 without a device.
    int Arraw(int x1, int y1, int x2, int y2, int startMark, int endMark);
    int Arraw(const POINT* p1, const POINT* p2, int startMark, int endMark);
    int DrawRect(int left, int top, int right, int bottom);
    int DrawRect(const RECT* rect);
    int DrawEllipse(int left, int top, int right, int bottom);
    int DrawEllipse(const RECT* rect);
    int DrawRound(int left, int top, int right, int bottom, int diameter, int cornerFlags);
    int DrawRound(const RECT* rect, int diameter, int cornerFlags);
    // The pie from the radial through start counterclockwise to the radial
    // through end.
    int DrawPie(const RECT* rect, POINT start, POINT end);
    int DrawPie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
    int DrawPolygon(const POINT* points, int count);
    // A figure by its code, turned by rotation (0, 90, 180, 270); -1 for an
    // unknown code. The last argument is not used.
    int DrawSimpleFigure(int type, int left, int top, int right, int bottom, int rotation, int value, int count,
                         int spare = 0);
    int DrawSimpleFigure(int type, const RECT* rect, int rotation, int value, int count, int spare = 0);
    // The polygon figures 65537 to 65544.
    int DrawSimpleFigure1(int type, int left, int top, int right, int bottom, int rotation, int value, int count);
    int DrawEllipsPole(int left, int top, int right, int bottom, int rotation);
    int DrawCube(int left, int top, int right, int bottom, int rotation);
    int DrawDoughnut(int left, int top, int right, int bottom, int rotation, int value);
    // Pie and ring sectors (0x20004 to 0x20009).
    int DrawArc(int type, int left, int top, int right, int bottom, int rotation, int value, int count);
    // Banded gradient and 8 x 8 pattern fills of a device rectangle; 1.
    static int DrawGradation(CDC* device, int left, int top, int right, int bottom, COLORREF colour1,
                             COLORREF colour2, int kind);
    static int DrawPatternImage(CDC* device, int left, int top, int right, int bottom, COLORREF colour1,
                                COLORREF colour2, const std::int16_t rows[8]);
    // Control points of the cubic Bezier standing for a quarter ellipse
    // from (x1, y1) to (x2, y2); direction 1 rounds a clockwise outline
    // outward.
    static POINT GetPieCtrl1(int direction, int x1, int y1, int x2, int y2);
    static POINT GetPieCtrl2(int direction, int x1, int y1, int x2, int y2);

    //----- low-level text (device coordinates)

    // Draws a string, then reports every character to an active dump,
    // advancing by its measured width in the direction of the text.
    int TextOutA(HDC device, int x, int y, const char16_t* text);
    // Draws one character and reports it.
    int TextOutA(HDC device, int x, int y, char16_t character);
    // Measures with the font and character extra selected in the device.
    int GetTextExtentPoint32A(HDC device, const char16_t* text, SIZE* size);
    int GetTextExtentPoint32A(HDC device, char16_t character, SIZE* size);

    //----- text layout (logical coordinates)

    // Lays text out in rect by the layout mode; with a record the plain and
    // fixed-pitch layouts measure into it and draw nothing. 0, or -1.
    int TextOutA(RECT* rect, const char16_t* text, _RQcDC_TEXT_* record = nullptr);
    int TextOutA(int left, int top, int right, int bottom, const char16_t* text, _RQcDC_TEXT_* record = nullptr);
    // Plain layout in device pixels with measured advances.
    int TextOutP(RECT* rect, const char16_t* text, _RQcDC_TEXT_* record);
    // Fixed-pitch layout in logical units.
    int TextOutF(RECT* rect, const char16_t* text, _RQcDC_TEXT_* record);
    // Fitted lines (modes 2, 3, 5, 6, 7).
    int TextOutR(RECT* rect, const char16_t* text, _RQcDC_TEXT_* record);
    // Shrink to fit (modes 8 and 10).
    int TextOutS(RECT* rect, const char16_t* text, _RQcDC_TEXT_* record);
    // The inner box of a box with ordered corners: shrunk by the inner
    // margins and held inside the box.
    RECT GetInnerBox(const RECT& box) const;
    // Appends one laid-out line (null as empty) and its width; 0 or -1.
    int sAddStringInfo(const char16_t* text, int width);
    // The lines of the last layout and their widths.
    const CRQcSTR& GetLineTexts() const { return m_lines; }
    int GetLineWidth(int i) const;

protected:
    int AttachDevice(int setDevice, int unit);
    bool ActiveDump() const;

    int m_kind = RQCDC_KIND_NONE;
    CDC* m_dc = nullptr;
    // The image object of the one-shot bitmap forms, made at first use.
    static void sDeleteImage(CRQcBMP* image);
    std::unique_ptr<CRQcBMP, void (*)(CRQcBMP*)> m_image{nullptr, &CRQcDC::sDeleteImage};
    CWnd* m_wnd = nullptr;
    _RQcDC_DEV_ m_dev{};
    _RQcDC_ATTR_ m_attr{};
    RECT m_rect{};
    _RQcDC_DEVICE_ m_devObj{};
    _RQcDC_DEVICE_ m_applied{};
    HFONT m_font = 0;
    HFONT m_fontOld = 0;
    HPEN m_pen = 0;
    HPEN m_penOld = 0;
    HBRUSH m_brush = 0;
    HBRUSH m_brushOld = 0;
    int m_noZoomLine = 0;
    // SelectObject, or only noted while a set is being merged.
    int selectOrDefer();
    bool m_selectDeferred = false;
    bool m_selectPending = false;
    // A set or list was stored under a drawing code (a caller's mistake):
    // merging then goes the general way, which copes with a source that
    // lies inside this set.
    bool m_holdsSets = false;
    // The advances of the characters laid out, kept from text to text.
    RQcCharAdvances m_advances;
    int MeasureChar(char16_t c);
    CRQcSTR m_lines;          // texts of the lines laid out last
    char16_t* m_lineBuffer = nullptr;   // 4096 units, made on first use
    char16_t* m_wideBuffer = nullptr;   // 4096 units, made on first use
    char* m_ansiBuffer = nullptr;       // 4096 bytes, made on first use
    CRQcVAR m_lineWidths;     // int per laid-out line
    int m_platformId = 2;
    CRQcDC_OUT* m_out = nullptr;

    std::unique_ptr<CDC> m_ownDc;  // the device of kinds 1 to 4
};
