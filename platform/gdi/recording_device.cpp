// The recording device.
#include "platform/gdi/recording_device.h"

#include <utility>

#include "platform/gdi/null_device.h"
#include "platform/text/codepage.h"

namespace qvr::gdi {

// Runs each operation on a target CDC, turns it into a RecordedCall through log() and answers with
// the target's own result. The target call is finished before log() adds the record, so records
// stand in the order the calls completed, failed ones included. Selected objects, colours, clip
// and path live in the target; this class holds only the target pointer, which the constructors
// make non-null, and the list of records. count() and text() read that list, and toString()
// formats one record: a successful LineTo to 10, 20 reads LineTo(10, 20) = 1.
std::string RecordedCall::toString() const
{
    std::string s = name;
    s += '(';
    bool first = true;
    for (std::int64_t a : args) {
        if (!first)
            s += ", ";
        s += std::to_string(a);
        first = false;
    }
    // A record can have a text and no numbers, as a failed GetTextExtentPoint32W does. first is
    // then still true and no comma is written: GetTextExtentPoint32W("Hi") = 0.
    if (!text.empty()) {
        if (!first)
            s += ", ";
        s += '"';
        s += utf16ToUtf8(text);
        s += '"';
    }
    s += ") = ";
    s += std::to_string(result);
    return s;
}

// A borrowed target leaves m_own empty and must outlive this device. The null device put in for a
// null target lets every other method use m_target without a check.
RecordingDevice::RecordingDevice(CDC* target) : m_target(target)
{
    if (m_target == nullptr) {
        m_own = CreateNullDevice();
        m_target = m_own.get();
    }
}

// m_target reads m_own, not the parameter, which is empty after the move. This relies on m_own
// being declared before m_target in the class, since members are initialised in declaration order.
RecordingDevice::RecordingDevice(std::unique_ptr<CDC> target) : m_own(std::move(target)), m_target(m_own.get())
{
    if (m_target == nullptr) {
        m_own = CreateNullDevice();
        m_target = m_own.get();
    }
}

// Frees the target only when m_own holds it; a target given as a plain pointer stays with its
// owner.
RecordingDevice::~RecordingDevice() = default;

// Compares the whole name with case, so "Arc" does not count "ArcTo". An unknown name gives 0.
int RecordingDevice::count(std::string_view name) const
{
    int n = 0;
    for (const RecordedCall& c : m_calls)
        n += c.name == name ? 1 : 0;
    return n;
}

// The last record ends in a line break too, and an empty log gives an empty string, which matters
// when a test compares the whole text.
std::string RecordingDevice::text() const
{
    std::string s;
    for (const RecordedCall& c : m_calls) {
        s += c.toString();
        s += '\n';
    }
    return s;
}

// Returns result unchanged so that a caller can record and return in one expression. C++ evaluates
// the arguments before the body runs, so a target call written as the result argument is over by
// the time the record is added. Adding a record may move the list's storage: references into
// calls() do not survive the next recorded call.
std::int64_t RecordingDevice::log(const char* name, std::vector<std::int64_t> args, std::int64_t result,
                                  std::u16string text)
{
    m_calls.push_back(RecordedCall{name, std::move(args), std::move(text), result});
    return result;
}

// Flattens points into x, y pairs, or x, y, type triples when types is given. The points (1, 2)
// and (3, 4) with types 6 and 2 give 1, 2, 6, 3, 4, 2. The count is not stored; it follows from
// the number of values. Null points, or a zero or negative count, give an empty list.
std::vector<std::int64_t> RecordingDevice::pointArgs(const POINT* points, int count, const std::uint8_t* types)
{
    std::vector<std::int64_t> a;
    for (int i = 0; points != nullptr && i < count; ++i) {
        a.push_back(points[i].x);
        a.push_back(points[i].y);
        if (types != nullptr)
            a.push_back(types[i]);
    }
    return a;
}

namespace {

// A face name that fills the whole array has no terminating zero, so the index bound is needed as
// well as the test for zero.
std::u16string faceOf(const LOGFONTW& lf)
{
    std::u16string s;
    for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i] != 0; ++i)
        s.push_back(lf.lfFaceName[i]);
    return s;
}

}  // namespace

// The result is widened to 64 bits for the record and cast back here. No value is lost, since it
// began as an int; the other casts on log() in this class undo the same widening.
int RecordingDevice::GetDeviceCaps(int index)
{
    return static_cast<int>(log("GetDeviceCaps", {index}, m_target->GetDeviceCaps(index)));
}

bool RecordingDevice::SupportsRasterOps()
{
    // The bool is stored as 1 or 0, and the comparison turns it back into a bool. The other
    // methods that return bool do the same.
    return log("SupportsRasterOps", {}, m_target->SupportsRasterOps()) != 0;
}

HFONT RecordingDevice::CreateFontIndirect(const LOGFONTW* f)
{
    // The target is called before the null test, so it decides what a null description gives; the
    // test only guards the reads for the record. The pen and brush versions keep the same order.
    const HFONT h = m_target->CreateFontIndirect(f);
    if (f == nullptr)
        return static_cast<HFONT>(log("CreateFontIndirect", {}, h));
    return static_cast<HFONT>(log("CreateFontIndirect",
                                  {f->lfHeight, f->lfWidth, f->lfEscapement, f->lfOrientation, f->lfWeight,
                                   f->lfItalic, f->lfUnderline, f->lfStrikeOut, f->lfCharSet},
                                  h, faceOf(*f)));
}

HPEN RecordingDevice::CreatePenIndirect(const LOGPEN* p)
{
    const HPEN h = m_target->CreatePenIndirect(p);
    if (p == nullptr)
        return static_cast<HPEN>(log("CreatePenIndirect", {}, h));
    return static_cast<HPEN>(log("CreatePenIndirect", {p->lopnStyle, p->lopnWidth.x, p->lopnColor}, h));
}

HBRUSH RecordingDevice::CreateBrushIndirect(const LOGBRUSH* b)
{
    const HBRUSH h = m_target->CreateBrushIndirect(b);
    if (b == nullptr)
        return static_cast<HBRUSH>(log("CreateBrushIndirect", {}, h));
    return static_cast<HBRUSH>(log("CreateBrushIndirect",
                                   {b->lbStyle, b->lbColor, static_cast<std::int64_t>(b->lbHatch)}, h));
}

// The array parameter is really a pointer, so the compiler does not check its length: a non-null
// rows must have eight readable bytes.
HBRUSH RecordingDevice::CreatePatternBrush(const std::uint8_t rows[8])
{
    const HBRUSH h = m_target->CreatePatternBrush(rows);
    std::vector<std::int64_t> a;
    for (int i = 0; rows != nullptr && i < 8; ++i)
        a.push_back(rows[i]);
    return static_cast<HBRUSH>(log("CreatePatternBrush", std::move(a), h));
}

HBITMAP RecordingDevice::CreateBitmap(int width, int height, int bitsPerPixel)
{
    return static_cast<HBITMAP>(
        log("CreateBitmap", {width, height, bitsPerPixel}, m_target->CreateBitmap(width, height, bitsPerPixel)));
}

HBITMAP RecordingDevice::CreateDIBitmap(const BITMAPINFOHEADER* header, const RGBQUAD* colours,
                                        std::size_t colourCount, const void* bits, std::size_t bitsSize)
{
    const HBITMAP h = m_target->CreateDIBitmap(header, colours, colourCount, bits, bitsSize);
    std::vector<std::int64_t> a;
    // Without a header the record starts at the colour count, so the positions of the arguments
    // shift by three. A 16 x 8 bitmap of 24 bits with no colour table has rows of 48 bytes and is
    // logged as 16, 8, 24, 0, 384.
    if (header != nullptr)
        a = {header->biWidth, header->biHeight, header->biBitCount};
    a.push_back(static_cast<std::int64_t>(colourCount));
    a.push_back(static_cast<std::int64_t>(bitsSize));
    return static_cast<HBITMAP>(log("CreateDIBitmap", std::move(a), h));
}

// header and bits are filled by the target and are not logged; the record shows the bitmap, the
// buffer size and the result.
int RecordingDevice::GetDIBits(HBITMAP bitmap, BITMAPINFOHEADER* header, void* bits, std::size_t bitsSize)
{
    return static_cast<int>(log("GetDIBits", {bitmap, static_cast<std::int64_t>(bitsSize)},
                                m_target->GetDIBits(bitmap, header, bits, bitsSize)));
}

HGDIOBJ RecordingDevice::GetStockObject(int which)
{
    return static_cast<HGDIOBJ>(log("GetStockObject", {which}, m_target->GetStockObject(which)));
}

// The result is the target's answer, in GDI the object that was selected before. A test can thus
// see a caller put it back: SelectObject(7) = 3 is followed later by SelectObject(3) = 7.
HGDIOBJ RecordingDevice::SelectObject(HGDIOBJ object)
{
    return static_cast<HGDIOBJ>(log("SelectObject", {object}, m_target->SelectObject(object)));
}

HGDIOBJ RecordingDevice::GetCurrentObject(int kind)
{
    return static_cast<HGDIOBJ>(log("GetCurrentObject", {kind}, m_target->GetCurrentObject(kind)));
}

bool RecordingDevice::DeleteObject(HGDIOBJ object)
{
    return log("DeleteObject", {object}, m_target->DeleteObject(object)) != 0;
}

std::unique_ptr<CDC> RecordingDevice::CreateCompatibleDC()
{
    std::unique_ptr<CDC> dc = m_target->CreateCompatibleDC();
    // The record holds 1 or 0 instead of the pointer, whose value would differ from run to run and
    // make logs impossible to compare.
    log("CreateCompatibleDC", {}, dc ? 1 : 0);
    return dc;
}

// The saved state belongs to the target. RestoreDC does not roll back the log, which keeps the
// records made in between.
int RecordingDevice::SaveDC()
{
    return static_cast<int>(log("SaveDC", {}, m_target->SaveDC()));
}

bool RecordingDevice::RestoreDC(int saved)
{
    return log("RestoreDC", {saved}, m_target->RestoreDC(saved)) != 0;
}

// Colours are logged as plain decimal numbers. A COLORREF has red in its lowest byte, so pure red
// is logged as 255 and pure blue as 16711680.
COLORREF RecordingDevice::SetTextColor(COLORREF colour)
{
    return static_cast<COLORREF>(log("SetTextColor", {colour}, m_target->SetTextColor(colour)));
}

COLORREF RecordingDevice::GetTextColor()
{
    return static_cast<COLORREF>(log("GetTextColor", {}, m_target->GetTextColor()));
}

COLORREF RecordingDevice::SetBkColor(COLORREF colour)
{
    return static_cast<COLORREF>(log("SetBkColor", {colour}, m_target->SetBkColor(colour)));
}

COLORREF RecordingDevice::GetBkColor()
{
    return static_cast<COLORREF>(log("GetBkColor", {}, m_target->GetBkColor()));
}

int RecordingDevice::SetBkMode(int mode)
{
    return static_cast<int>(log("SetBkMode", {mode}, m_target->SetBkMode(mode)));
}

int RecordingDevice::GetBkMode()
{
    return static_cast<int>(log("GetBkMode", {}, m_target->GetBkMode()));
}

int RecordingDevice::SetROP2(int mode)
{
    return static_cast<int>(log("SetROP2", {mode}, m_target->SetROP2(mode)));
}

int RecordingDevice::GetROP2()
{
    return static_cast<int>(log("GetROP2", {}, m_target->GetROP2()));
}

std::uint32_t RecordingDevice::SetTextAlign(std::uint32_t flags)
{
    return static_cast<std::uint32_t>(log("SetTextAlign", {flags}, m_target->SetTextAlign(flags)));
}

std::uint32_t RecordingDevice::GetTextAlign()
{
    return static_cast<std::uint32_t>(log("GetTextAlign", {}, m_target->GetTextAlign()));
}

int RecordingDevice::SetTextCharacterExtra(int extra)
{
    return static_cast<int>(log("SetTextCharacterExtra", {extra}, m_target->SetTextCharacterExtra(extra)));
}

int RecordingDevice::GetTextCharacterExtra()
{
    return static_cast<int>(log("GetTextCharacterExtra", {}, m_target->GetTextCharacterExtra()));
}

// previous goes straight to the target, which may fill it; the old origin does not appear in the
// record. MoveToEx treats its previous position the same way.
bool RecordingDevice::SetBrushOrgEx(int x, int y, POINT* previous)
{
    return log("SetBrushOrgEx", {x, y}, m_target->SetBrushOrgEx(x, y, previous)) != 0;
}

int RecordingDevice::SetStretchBltMode(int mode)
{
    return static_cast<int>(log("SetStretchBltMode", {mode}, m_target->SetStretchBltMode(mode)));
}

int RecordingDevice::GetStretchBltMode()
{
    return static_cast<int>(log("GetStretchBltMode", {}, m_target->GetStretchBltMode()));
}

int RecordingDevice::SetPolyFillMode(int mode)
{
    return static_cast<int>(log("SetPolyFillMode", {mode}, m_target->SetPolyFillMode(mode)));
}

int RecordingDevice::SetArcDirection(int direction)
{
    return static_cast<int>(log("SetArcDirection", {direction}, m_target->SetArcDirection(direction)));
}

bool RecordingDevice::MoveToEx(int x, int y, POINT* previous)
{
    return log("MoveToEx", {x, y}, m_target->MoveToEx(x, y, previous)) != 0;
}

// Only success is logged. The position itself reaches the caller through the pointer and is not in
// the record.
bool RecordingDevice::GetCurrentPositionEx(POINT* position)
{
    return log("GetCurrentPositionEx", {}, m_target->GetCurrentPositionEx(position)) != 0;
}

bool RecordingDevice::IntersectClipRect(int left, int top, int right, int bottom)
{
    return log("IntersectClipRect", {left, top, right, bottom},
               m_target->IntersectClipRect(left, top, right, bottom)) != 0;
}

bool RecordingDevice::ExtSelectClipRect(const RECT* rect, int mode)
{
    std::vector<std::int64_t> a;
    // With no rectangle the record holds the mode alone, so a test should look at the number of
    // arguments, one or five, before it reads them by position.
    if (rect != nullptr)
        a = {rect->left, rect->top, rect->right, rect->bottom};
    a.push_back(mode);
    return log("ExtSelectClipRect", std::move(a), m_target->ExtSelectClipRect(rect, mode)) != 0;
}

int RecordingDevice::GetClipBox(RECT* rect)
{
    // The box is an output, so the call must come before the copy below; copying first would log
    // the rectangle as the caller passed it in.
    const int kind = m_target->GetClipBox(rect);
    std::vector<std::int64_t> a;
    if (rect != nullptr)
        a = {rect->left, rect->top, rect->right, rect->bottom};
    return static_cast<int>(log("GetClipBox", std::move(a), kind));
}

bool RecordingDevice::SelectClipPath(int mode)
{
    return log("SelectClipPath", {mode}, m_target->SelectClipPath(mode)) != 0;
}

bool RecordingDevice::LineTo(int x, int y)
{
    return log("LineTo", {x, y}, m_target->LineTo(x, y)) != 0;
}

// The target receives points and count as given, even when pointArgs() finds nothing to log, so an
// invalid call is still judged by the target.
bool RecordingDevice::Polyline(const POINT* points, int count)
{
    return log("Polyline", pointArgs(points, count), m_target->Polyline(points, count)) != 0;
}

bool RecordingDevice::Polygon(const POINT* points, int count)
{
    return log("Polygon", pointArgs(points, count), m_target->Polygon(points, count)) != 0;
}

bool RecordingDevice::PolyBezier(const POINT* points, int count)
{
    return log("PolyBezier", pointArgs(points, count), m_target->PolyBezier(points, count)) != 0;
}

bool RecordingDevice::PolyBezierTo(const POINT* points, int count)
{
    return log("PolyBezierTo", pointArgs(points, count), m_target->PolyBezierTo(points, count)) != 0;
}

bool RecordingDevice::PolyDraw(const POINT* points, const std::uint8_t* types, int count)
{
    return log("PolyDraw", pointArgs(points, count, types), m_target->PolyDraw(points, types, count)) != 0;
}

bool RecordingDevice::Rectangle(int left, int top, int right, int bottom)
{
    return log("Rectangle", {left, top, right, bottom}, m_target->Rectangle(left, top, right, bottom)) != 0;
}

bool RecordingDevice::RoundRect(int left, int top, int right, int bottom, int width, int height)
{
    return log("RoundRect", {left, top, right, bottom, width, height},
               m_target->RoundRect(left, top, right, bottom, width, height)) != 0;
}

bool RecordingDevice::Ellipse(int left, int top, int right, int bottom)
{
    return log("Ellipse", {left, top, right, bottom}, m_target->Ellipse(left, top, right, bottom)) != 0;
}

// The first four numbers are the bounding box; the last four are two points that set where the
// curve starts and ends, not sizes. ArcTo and Pie log the same layout.
bool RecordingDevice::Arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    return log("Arc", {left, top, right, bottom, x1, y1, x2, y2},
               m_target->Arc(left, top, right, bottom, x1, y1, x2, y2)) != 0;
}

bool RecordingDevice::ArcTo(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    return log("ArcTo", {left, top, right, bottom, x1, y1, x2, y2},
               m_target->ArcTo(left, top, right, bottom, x1, y1, x2, y2)) != 0;
}

bool RecordingDevice::Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    return log("Pie", {left, top, right, bottom, x1, y1, x2, y2},
               m_target->Pie(left, top, right, bottom, x1, y1, x2, y2)) != 0;
}

// The path calls are recorded without checking their order. A FillPath with no finished path still
// gets its record, with whatever result the target gives.
bool RecordingDevice::BeginPath()
{
    return log("BeginPath", {}, m_target->BeginPath()) != 0;
}

bool RecordingDevice::EndPath()
{
    return log("EndPath", {}, m_target->EndPath()) != 0;
}

bool RecordingDevice::AbortPath()
{
    return log("AbortPath", {}, m_target->AbortPath()) != 0;
}

bool RecordingDevice::CloseFigure()
{
    return log("CloseFigure", {}, m_target->CloseFigure()) != 0;
}

bool RecordingDevice::FillPath()
{
    return log("FillPath", {}, m_target->FillPath()) != 0;
}

bool RecordingDevice::StrokePath()
{
    return log("StrokePath", {}, m_target->StrokePath()) != 0;
}

bool RecordingDevice::StrokeAndFillPath()
{
    return log("StrokeAndFillPath", {}, m_target->StrokeAndFillPath()) != 0;
}

bool RecordingDevice::FillRect(const RECT* rect, HBRUSH brush)
{
    std::vector<std::int64_t> a;
    if (rect != nullptr)
        a = {rect->left, rect->top, rect->right, rect->bottom};
    // The brush comes last, after the rectangle if there is one: 0, 0, 10, 5 with brush 3 is
    // logged as 0, 0, 10, 5, 3, and a null rectangle leaves just 3.
    a.push_back(brush);
    return log("FillRect", std::move(a), m_target->FillRect(rect, brush)) != 0;
}

bool RecordingDevice::InvertRect(const RECT* rect)
{
    std::vector<std::int64_t> a;
    if (rect != nullptr)
        a = {rect->left, rect->top, rect->right, rect->bottom};
    return log("InvertRect", std::move(a), m_target->InvertRect(rect)) != 0;
}

// The rop is unsigned and is logged in decimal, so PATCOPY, 0x00F00021, appears as 15728673.
bool RecordingDevice::PatBlt(int x, int y, int width, int height, std::uint32_t rop)
{
    return log("PatBlt", {x, y, width, height, rop}, m_target->PatBlt(x, y, width, height, rop)) != 0;
}

COLORREF RecordingDevice::SetPixel(int x, int y, COLORREF colour)
{
    return static_cast<COLORREF>(log("SetPixel", {x, y, colour}, m_target->SetPixel(x, y, colour)));
}

COLORREF RecordingDevice::GetPixel(int x, int y)
{
    return static_cast<COLORREF>(log("GetPixel", {x, y}, m_target->GetPixel(x, y)));
}

bool RecordingDevice::TextOutW(int x, int y, const char16_t* text, int count)
{
    std::u16string t;
    // A negative count cast to size_t would become a huge length, so the copy is made for positive
    // counts only. The target still gets the original text and count.
    if (text != nullptr && count > 0)
        t.assign(text, static_cast<std::size_t>(count));
    return log("TextOutW", {x, y}, m_target->TextOutW(x, y, text, count), std::move(t)) != 0;
}

bool RecordingDevice::GetTextExtentPoint32W(const char16_t* text, int count, SIZE* size)
{
    const bool ok = m_target->GetTextExtentPoint32W(text, count, size);
    std::u16string t;
    if (text != nullptr && count > 0)
        t.assign(text, static_cast<std::size_t>(count));
    std::vector<std::int64_t> a;
    // The size is an output and is read only after the target reports success. On failure the
    // record has no numbers, so a test can tell a failed measurement from a measured size of 0, 0.
    if (ok && size != nullptr)
        a = {size->cx, size->cy};
    return log("GetTextExtentPoint32W", std::move(a), ok, std::move(t)) != 0;
}

// The metrics filled in by the target are not logged, and neither is the name that GetTextFaceW
// returns; both records show just the call and its result.
bool RecordingDevice::GetTextMetricsW(TEXTMETRICW* metrics)
{
    return log("GetTextMetricsW", {}, m_target->GetTextMetricsW(metrics)) != 0;
}

int RecordingDevice::GetTextFaceW(int count, char16_t* face)
{
    return static_cast<int>(log("GetTextFaceW", {count}, m_target->GetTextFaceW(count, face)));
}

int RecordingDevice::StretchDIBits(int xDest, int yDest, int widthDest, int heightDest, int xSrc, int ySrc,
                                   int widthSrc, int heightSrc, const BITMAPINFOHEADER* header,
                                   const RGBQUAD* colours, std::size_t colourCount, const void* bits,
                                   std::size_t bitsSize, std::uint32_t rop)
{
    const int rows = m_target->StretchDIBits(xDest, yDest, widthDest, heightDest, xSrc, ySrc, widthSrc, heightSrc,
                                             header, colours, colourCount, bits, bitsSize, rop);
    std::vector<std::int64_t> a;
    if (header != nullptr)
        a = {header->biWidth, header->biHeight, header->biBitCount};
    // With a header the record has twelve values, the destination rectangle starting at index 3;
    // without one it has nine and starts at index 0. Unlike in CreateDIBitmap, the colour count
    // and the buffer size are left out.
    a.insert(a.end(), {xDest, yDest, widthDest, heightDest, xSrc, ySrc, widthSrc, heightSrc, rop});
    return static_cast<int>(log("StretchDIBits", std::move(a), rows));
}

// source is passed on unchanged. A memory device from CreateCompatibleDC comes unwrapped from the
// target, so the target gets back a device of its own making.
bool RecordingDevice::StretchBlt(int xDest, int yDest, int widthDest, int heightDest, CDC* source, int xSrc,
                                 int ySrc, int widthSrc, int heightSrc, std::uint32_t rop)
{
    return log("StretchBlt", {xDest, yDest, widthDest, heightDest, xSrc, ySrc, widthSrc, heightSrc, rop},
               m_target->StretchBlt(xDest, yDest, widthDest, heightDest, source, xSrc, ySrc, widthSrc, heightSrc,
                                    rop)) != 0;
}

}  // namespace qvr::gdi
