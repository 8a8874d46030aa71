// The drawing context: set-up, attributes, device objects, unit mapping
// and the plain drawing operations.
#include "render/dc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/error_record.h"
#include "core/string_functions.h"
#include "platform/gdi/null_device.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "render/dc_out.h"
#include "render/wide_font.h"

// Turns drawing attributes into a device font, pen and brush, and draws lines, rectangles, bitmaps
// and text through a mapping from logical units to pixels. An attribute is decoded into m_attr by
// OnSetData; SelectObject then scales m_attr by m_dev into m_devObj and replaces on the device
// what differs from m_applied. Set-up ends on the same path: the device is fixed first, then the
// scales, then the zoom factor, after which size and pen width are decoded again. Until scales are
// set they are 0, so every coordinate maps to the origin. The scale mode below is shared by all
// contexts and is read when SetDeviceInfo works out the scales.
int RQcDC_ScaleMode = 1;

namespace {

constexpr double kInchPerMm = 0.03937007874015748;
constexpr int kMaxFontHeight = 32767;

// Saturating conversions of a double to int: NaN gives 0.
int truncToInt(double v)
{
    // NaN is the one value that differs from itself, and it would pass both range tests below.
    if (!(v == v))
        return 0;
    v = std::trunc(v);
    // The limits are tested before the cast because converting an out-of-range double to int is
    // undefined in C++.
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

// Halves go up and the cut is toward zero, so 2.5 gives 3 while -2.7 becomes -2.2 and gives -2.
// Coordinates left of or above the origin therefore round differently from positive ones.
int roundToInt(double v)
{
    return truncToInt(v + 0.5);
}

int addSaturated(int a, int b)
{
    // The sum is formed in 64 bits, where two ints cannot overflow, and is clamped afterwards.
    const long long s = static_cast<long long>(a) + b;
    return s > 2147483647LL ? 2147483647 : s < -2147483648LL ? -2147483647 - 1 : static_cast<int>(s);
}

// Direction 2 is not in this list: it gets the "@" face in SelectObject, but its height is scaled
// like that of horizontal text.
bool isVertical(int direction)
{
    return direction == 1 || direction == 900 || direction == 2700;
}

// Cuts code-page text to at most cap bytes without splitting a character.
std::size_t cutOnCharacter(const char* s, std::size_t len, std::size_t cap)
{
    const qvr::CodePage& cp = qvr::systemCodePage();
    std::size_t at = 0;
    while (at < len) {
        const std::size_t n = cp.charLength(s + at, len - at);
        // A length of 0 has to end the loop, or it would never advance. With cap 31 and two-byte
        // characters the cut falls at 30, because 30 + 2 would pass the cap.
        if (n == 0 || at + n > cap)
            break;
        at += n;
    }
    return at;
}

// Folds only the letters a to z, which is enough for the fill style names it is used on. Both
// texts must be non-null and end in 0.
bool equalsNoCase(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
        // Reached only when both characters are equal, so a 0 here means that both texts ended
        // together.
        if (x == 0)
            return true;
    }
}

void recordDevice(const char16_t* what)
{
    RQC_SET_ERROR(RQC_ERR_DEVICE, what);
}

// Puts a new object of one kind in place of the one the context keeps
// selected on the device: the kept one (own, which displaced old) is
// selected back out and deleted, then create makes the new one and it is
// selected in. False, with the refused device call recorded, when any step
// fails.
template <class Create>
bool replaceSelected(CDC& dc, HGDIOBJ& own, HGDIOBJ& old, Create create, const char16_t* createName)
{
    if (own != 0) {
        // GDI does not reliably delete an object that is still selected, so the displaced one goes
        // back in first. If that is refused, own and old stay as they are and still describe the
        // device.
        if (dc.SelectObject(old) == 0) {
            recordDevice(u"SelectObject");
            return false;
        }
        old = 0;
        const HGDIOBJ kept = own;
        // Cleared before the delete so that a refused delete is not tried again on the same
        // handle. If create fails later, own is still 0, which makes the next SelectObject call
        // try to make the object again.
        own = 0;
        if (!dc.DeleteObject(kept)) {
            recordDevice(u"DeleteObject");
            return false;
        }
    }
    const HGDIOBJ made = create();
    if (made == 0) {
        recordDevice(createName);
        return false;
    }
    const HGDIOBJ displaced = dc.SelectObject(made);
    if (displaced == 0) {
        // The new object was not selected and nobody else holds its handle, so it is deleted here
        // or it would leak.
        dc.DeleteObject(made);
        recordDevice(u"SelectObject");
        return false;
    }
    own = made;
    old = displaced;
    return true;
}

}  // namespace

//----- construction

CRQcDC::CRQcDC()
{
    // Set-up passes the stored zoom on to DevSetZoom, so a zoom of 0 here would give factor 0 and
    // shrink everything to nothing.
    m_dev.zoom = 100;
    SetS(RQCDC_FACE, u"ＭＳ ゴシック");
    SetI(RQCDC_SIZE, 12);
    SetI(RQCDC_BOLD, 0);
    SetI(RQCDC_ITALIC, 0);
    SetI(RQCDC_UNDERLINE, 0);
    SetI(RQCDC_DIRECTION, 0);
    SetI(RQCDC_TEXT_COLOR, 0);
    SetI(RQCDC_CHARSET, 128);
    SetI(RQCDC_MARGIN_LEFT, 0);
    SetI(RQCDC_MARGIN_TOP, 0);
    SetI(RQCDC_MARGIN_RIGHT, 0);
    SetI(RQCDC_MARGIN_BOTTOM, 0);
    SetI(RQCDC_CHAR_SPACING, 0);
    SetI(RQCDC_LINE_SPACING, 0);
    SetI(RQCDC_LAYOUT_MODE, 0);
    SetI(RQCDC_HALIGN, 0);
    SetI(RQCDC_VALIGN, 4);
    SetI(RQCDC_IMAGE_FIT, 0);
    SetI(RQCDC_TEXT_FLAGS, 0);
    SetI(RQCDC_PEN_WIDTH, 1);
    SetI(RQCDC_PEN_STYLE, 0);
    SetI(RQCDC_PEN_COLOR, 0);
    SetI(RQCDC_FILL_COLOR, 0xFFFFFF);
    SetI(RQCDC_FILL_COLOR2, 0);
    SetS(RQCDC_FILL_STYLE, u"SOLID");
    SetI(RQCDC_FADE, 0);
}

CRQcDC::~CRQcDC()
{
    // Must run while m_dc is still valid, since the font, pen and brush are released through it.
    // The three buffers are released with free, so they have to be allocated with malloc or its
    // relatives.
    DeleteDC();
    std::free(m_lineBuffer);
    std::free(m_wideBuffer);
    std::free(m_ansiBuffer);
}

//----- attributes

int CRQcDC::OnCheckCode(int code)
{
    // A new attribute code needs an entry here and a case in OnSetData: without the first,
    // operator+= passes over it, and without the second, OnSetData returns -1 for it.
    switch (code) {
    case RQCDC_FACE:
    case RQCDC_SIZE:
    case RQCDC_BOLD:
    case RQCDC_ITALIC:
    case RQCDC_UNDERLINE:
    case RQCDC_DIRECTION:
    case RQCDC_TEXT_COLOR:
    case RQCDC_CHARSET:
    case RQCDC_MIN_SIZE:
    case RQCDC_MARGIN_LEFT:
    case RQCDC_MARGIN_TOP:
    case RQCDC_MARGIN_RIGHT:
    case RQCDC_MARGIN_BOTTOM:
    case RQCDC_CHAR_SPACING:
    case RQCDC_LINE_SPACING:
    case RQCDC_LAYOUT_MODE:
    case RQCDC_HALIGN:
    case RQCDC_VALIGN:
    case RQCDC_IMAGE_FIT:
    case RQCDC_TEXT_FLAGS:
    case RQCDC_PEN_WIDTH:
    case RQCDC_PEN_STYLE:
    case RQCDC_PEN_COLOR:
    case RQCDC_FILL_COLOR:
    case RQCDC_FILL_COLOR2:
    case RQCDC_FILL_STYLE:
    case RQCDC_IMAGE_TRANSPARENCY:
    case RQCDC_TRANSPARENT_COLOR:
    case RQCDC_FADE:
        return 1;
    default:
        return 0;
    }
}

int CRQcDC::OnSetData(_RQcATTR_INFO_* entry)
{
    // The base class goes first, and its refusal ends the call before anything in m_attr has
    // changed.
    const int base = CRQcATTR::OnSetData(entry);
    if (base < 0)
        return base;
    const int code = entry->code;
    // Set even though such a value is refused further down, and not cleared again in this file.
    // From then on operator+= takes the general Append path.
    if (entry->type == RQC_ATTR_CA || entry->type == RQC_ATTR_CAL)
        m_holdsSets = true;
    if (code == RQCDC_FACE || code == RQCDC_FILL_STYLE) {
        if (entry->type != RQC_ATTR_S)
            return -1;
        const char16_t* text = entry->value.s;
        if (code == RQCDC_FACE) {
            // A null face is refused, while a null fill style below is valid and means no fill.
            if (text == nullptr)
                return -1;
            // At most 31 bytes of code-page text, cut between characters.
            const std::string ansi = qvr::systemCodePage().encode(std::u16string_view(text, qvr::u16len(text)));
            const std::size_t n = cutOnCharacter(ansi.data(), ansi.size(), LF_FACESIZE - 1);
            // The whole field is cleared first because SelectObject compares fonts byte by byte:
            // the tail of a longer former name would make equal fonts look different. It also
            // supplies the terminating 0 after at most 31 bytes.
            std::memset(m_attr.font.lfFaceName, 0, sizeof m_attr.font.lfFaceName);
            std::memcpy(m_attr.font.lfFaceName, ansi.data(), n);
        } else if (text == nullptr || text[0] == 0 || equalsNoCase(text, u"NULL")) {
            m_attr.fillStyle = RQCDC_FILL_NONE;
        } else if (equalsNoCase(text, u"SOLID")) {
            m_attr.fillStyle = RQCDC_FILL_SOLID;
        } else if (equalsNoCase(text, u"G_LR")) {
            m_attr.fillStyle = RQCDC_FILL_G_LR;
        } else if (equalsNoCase(text, u"G_RL")) {
            m_attr.fillStyle = RQCDC_FILL_G_RL;
        } else if (equalsNoCase(text, u"G_TB")) {
            m_attr.fillStyle = RQCDC_FILL_G_TB;
        } else if (equalsNoCase(text, u"G_BT")) {
            m_attr.fillStyle = RQCDC_FILL_G_BT;
        } else {
            // Text that matches none of the names is not refused: it is taken as pattern rows, so
            // a misspelt style name ends up here too.
            m_attr.fillStyle = RQCDC_FILL_PATTERN;
            rqcsAtoX(text, m_attr.pattern, 8);
        }
        return selectOrDefer();
    }
    if (entry->type != RQC_ATTR_I)
        return -1;
    const int v = entry->value.i;
    switch (code) {
    // Kept in logical units. SelectObject scales a copy, so a later change of zoom starts again
    // from the exact size and errors do not add up.
    case RQCDC_SIZE: m_attr.font.lfHeight = v; break;
    case RQCDC_BOLD: m_attr.font.lfWeight = v != 0 ? 700 : 400; break;
    case RQCDC_ITALIC: m_attr.font.lfItalic = v != 0 ? 1 : 0; break;
    case RQCDC_UNDERLINE: m_attr.font.lfUnderline = v != 0 ? 1 : 0; break;
    case RQCDC_DIRECTION:
        m_attr.direction = v;
        // Escapement is in tenths of a degree, so 2700 runs down the page and 900 runs up.
        // Direction 1 shares the downward angle with 2700 but does not get the "@" face; direction
        // 2 gets the face but stays horizontal.
        m_attr.font.lfEscapement = (v == 1 || v == 2700) ? 2700 : v == 900 ? 900 : 0;
        break;
    case RQCDC_TEXT_COLOR: m_attr.textColor = static_cast<COLORREF>(v); break;
    case RQCDC_CHARSET: m_attr.font.lfCharSet = static_cast<std::uint8_t>(v & 0xFF); break;
    // A negative minimum counts as none, so minHeight in SelectObject cannot become negative
    // through it.
    case RQCDC_MIN_SIZE: m_attr.minSize = v > 0 ? v : 0; break;
    case RQCDC_MARGIN_LEFT: m_attr.marginLeft = v; break;
    case RQCDC_MARGIN_TOP: m_attr.marginTop = v; break;
    case RQCDC_MARGIN_RIGHT: m_attr.marginRight = v; break;
    case RQCDC_MARGIN_BOTTOM: m_attr.marginBottom = v; break;
    case RQCDC_CHAR_SPACING: m_attr.charSpacing = v; break;
    case RQCDC_LINE_SPACING: m_attr.lineSpacing = v; break;
    case RQCDC_LAYOUT_MODE: m_attr.layoutMode = v; break;
    case RQCDC_HALIGN: m_attr.hAlign = v; break;
    case RQCDC_VALIGN: m_attr.vAlign = v; break;
    case RQCDC_IMAGE_FIT: m_attr.imageFit = v; break;
    case RQCDC_TEXT_FLAGS: m_attr.textFlags = v; break;
    // One attribute feeds both widths; they can part in SelectObject, where each is scaled by its
    // own axis.
    case RQCDC_PEN_WIDTH: m_attr.penWidthX = m_attr.penWidthY = v; break;
    case RQCDC_PEN_STYLE: m_attr.penStyle = v; break;
    case RQCDC_PEN_COLOR: m_attr.penColor = static_cast<COLORREF>(v); break;
    case RQCDC_FILL_COLOR: m_attr.fillColor = static_cast<COLORREF>(v); break;
    case RQCDC_FILL_COLOR2: m_attr.fillColor2 = static_cast<COLORREF>(v); break;
    case RQCDC_IMAGE_TRANSPARENCY: m_attr.imageTransparency = v; break;
    case RQCDC_TRANSPARENT_COLOR: m_attr.transparentColor = static_cast<COLORREF>(v); break;
    case RQCDC_FADE: m_attr.fade = v; break;
    default: return -1;
    }
    return selectOrDefer();
}

int CRQcDC::selectOrDefer()
{
    // While a merge runs, 0 only means that the value was decoded. A device failure shows up
    // later, in the single SelectObject call at the end of operator+=.
    if (m_selectDeferred) {
        m_selectPending = true;
        return 0;
    }
    return SelectObject();
}

int CRQcDC::operator+=(const CRQcATTR& src)
{
    // Merging a context into itself could change nothing, and it would walk the set while writing
    // to it.
    if (&src == this)
        return 0;
    if (m_holdsSets)
        return CRQcATTR::Append(src);
    // Without this each merged code would run SelectObject, and a set with a new face, size and
    // weight would create three fonts where one is enough.
    m_selectDeferred = true;
    m_selectPending = false;
    int result = 0;
    const int n = src.GetCount();
    for (int i = 0; i < n && result == 0; ++i) {
        const _RQcATTR_INFO_* e = src.GetEntry(i);
        if (CRQcDC::OnCheckCode(e->code) != 0 && SetEx(e) < 0)
            result = -1;
    }
    m_selectDeferred = false;
    // Runs even when a code failed and stopped the loop, so the codes taken before it still reach
    // the device.
    if (m_selectPending) {
        m_selectPending = false;
        if (SelectObject() < 0)
            result = -1;
    }
    return result;
}

COLORREF CRQcDC::GetGlayColor(COLORREF colour) const
{
    const long long level = m_attr.fade;
    // Level 0 switches fading off. Colours with a bit set in the top byte are not plain RGB values
    // and pass through unchanged.
    if ((colour & 0xFF000000u) != 0 || level == 0)
        return colour;
    auto channel = [level](unsigned c) {
        const long long scaled = static_cast<long long>(c) * level;
        // Division in C++ cuts toward zero, so negative products need their own form to round
        // down: with level -100 and channel 10, -1000 / 255 has to give -4, not -3.
        const long long floored = scaled >= 0 ? scaled / 255 : -((-scaled + 254) / 255);
        // Moves the channel toward white. At level 100, channel 0 gives 155, 128 gives 50 + 155 =
        // 205, and 255 stays 255. Level 255 leaves colours as they are, and lower levels are
        // paler.
        return static_cast<COLORREF>((floored + 255 - level) & 0xFF);
    };
    return channel(GetRValue(colour)) | (channel(GetGValue(colour)) << 8) | (channel(GetBValue(colour)) << 16);
}

int CRQcDC::SelectObject()
{
    // Starts zeroed so that members not assigned below hold a fixed value; the change tests
    // further down compare whole structures byte by byte.
    _RQcDC_DEVICE_ d{};
    d.font = m_attr.font;
    const int direction = m_attr.direction;
    if (direction == 2 || direction == 2700) {
        // "@" and the face, cut between characters so that both fit.
        const std::size_t len = strnlen(m_attr.font.lfFaceName, LF_FACESIZE);
        // The "@", at most 30 bytes of face and the terminating 0 fill the 32 bytes exactly.
        const std::size_t n = cutOnCharacter(m_attr.font.lfFaceName, len, LF_FACESIZE - 2);
        std::memset(d.font.lfFaceName, 0, sizeof d.font.lfFaceName);
        d.font.lfFaceName[0] = '@';
        std::memcpy(d.font.lfFaceName + 1, m_attr.font.lfFaceName, n);
    }
    const double size = m_attr.font.lfHeight;
    const double minSize = m_attr.minSize;
    double height, minHeight;
    if (isVertical(direction)) {
        // In turned text the height of a character lies across the page, so the horizontal scale
        // applies. The two scales differ on devices whose dots are not square.
        height = size * m_dev.scaleX * m_dev.factor;
        minHeight = minSize * m_dev.scaleX * m_dev.factor;
    } else {
        height = size * m_dev.factor * m_dev.scaleY;
        minHeight = minSize * m_dev.factor * m_dev.scaleY;
    }
    // Font heights are cut, not rounded. A size of 500 in unit 1 at 96 dots per inch and zoom 100
    // is 500 x 3.78 x 0.01 = 18.9 and gives 18 pixels.
    int h = truncToInt(height);
    // Height 0 would ask the device for its default font: a font too small
    // for one pixel gets one pixel.
    if (h == 0 && height > 0)
        h = 1;
    if (h > kMaxFontHeight)
        h = kMaxFontHeight;
    int mh = truncToInt(minHeight);
    if (mh > h)
        mh = h;
    d.font.lfHeight = h;
    // Width 0 lets GDI choose the character width that suits the height.
    d.font.lfWidth = 0;
    d.font.lfOutPrecision = 0;
    d.minHeight = mh;
    d.textColor = GetGlayColor(m_attr.textColor);

    d.pen.lopnStyle = static_cast<std::uint32_t>(m_attr.penStyle);
    int wx = m_attr.penWidthX, wy = m_attr.penWidthY;
    // With the no-zoom flag set, the pen width is taken as device pixels. Otherwise it is scaled
    // and rounded: width 1 in unit 1 at 96 dots per inch is 0.04 pixels and becomes 0, which GDI
    // draws as one pixel.
    if (m_noZoomLine == 0) {
        wx = roundToInt(wx * m_dev.scaleX * m_dev.factor);
        wy = roundToInt(wy * m_dev.scaleY * m_dev.factor);
    }
    // GDI draws dashed and dotted lines only with pens one pixel wide; a wider pen would come out
    // solid.
    if (m_attr.penStyle != 0 && m_attr.penStyle != 5)
        wx = wy = 1;
    d.pen.lopnWidth = {wx, wy};
    d.pen.lopnColor = GetGlayColor(m_attr.penColor);
    d.brush.lbStyle = static_cast<std::uint32_t>(m_attr.fillStyle);
    d.brush.lbColor = GetGlayColor(m_attr.fillColor);
    d.brush.lbHatch = 0;
    // Stored before the test for a device, so that GetDevObject gives scaled values even when
    // there is none.
    m_devObj = d;
    if (m_dc == nullptr)
        return 0;

    // m_applied is all zero at first and after DeleteObject, so the handle is tested too: a
    // missing font is made whatever the comparison says.
    if (m_font == 0 || std::memcmp(&d.font, &m_applied.font, sizeof(LOGFONTA)) != 0) {
        const LOGFONTW wide = qvr::wideFont(d.font);
        if (!replaceSelected(*m_dc, m_font, m_fontOld, [&] { return m_dc->CreateFontIndirect(&wide); },
                             u"CreateFont"))
            return -1;
    }
    // Colour and background mode are plain device state and cost no object, so they are set on
    // each call without a comparison. The transparent mode keeps text from painting a box behind
    // its characters.
    m_dc->SetTextColor(d.textColor);
    m_dc->SetBkMode(TRANSPARENT);

    if (m_pen == 0 || std::memcmp(&d.pen, &m_applied.pen, sizeof(LOGPEN)) != 0) {
        if (!replaceSelected(*m_dc, m_pen, m_penOld, [&] { return m_dc->CreatePenIndirect(&d.pen); },
                             u"CreatePen"))
            return -1;
    }

    // Styles 0 and 1 are GDI's own numbers for a solid and a null brush. Gradients and patterns
    // are no such brushes and leave the selected one alone. Their style numbers still go into
    // m_applied, so a return to solid always differs and makes the brush anew.
    if ((m_attr.fillStyle == RQCDC_FILL_SOLID || m_attr.fillStyle == RQCDC_FILL_NONE) &&
        (m_brush == 0 || std::memcmp(&d.brush, &m_applied.brush, sizeof(LOGBRUSH)) != 0)) {
        if (!replaceSelected(*m_dc, m_brush, m_brushOld, [&] { return m_dc->CreateBrushIndirect(&d.brush); },
                             u"CreateBrush"))
            return -1;
    }
    // Reached only when every step has succeeded; the early returns leave the earlier record in
    // place.
    m_applied = d;
    return 0;
}

int CRQcDC::DeleteObject()
{
    if (m_dc == nullptr)
        return -1;
    int result = 0;
    auto release = [&](HGDIOBJ& own, HGDIOBJ& old) {
        if (own == 0)
            return;
        // A refusal is recorded but does not stop the release: the delete is still tried, and the
        // other two objects still get their turn.
        if (old != 0 && m_dc->SelectObject(old) == 0) {
            recordDevice(u"SelectObject");
            result = -1;
        }
        if (!m_dc->DeleteObject(own)) {
            recordDevice(u"DeleteObject");
            result = -1;
        }
        // Cleared whether or not the calls worked, so a second DeleteObject does not touch the
        // same handle again.
        own = 0;
        old = 0;
    };
    release(m_font, m_fontOld);
    release(m_pen, m_penOld);
    release(m_brush, m_brushOld);
    std::memset(&m_applied, 0, sizeof m_applied);
    return result;
}

//----- set-up

int CRQcDC::SetScaleMode(int mode)
{
    // Affects only scales worked out later; contexts that are already set up keep theirs until
    // SetDeviceInfo runs again.
    if (RQcDC_ScaleMode != 2)
        RQcDC_ScaleMode = mode;
    return 0;
}

int CRQcDC::GetScaleMode()
{
    return RQcDC_ScaleMode;
}

int CRQcDC::AttachDevice(int setDevice, int unit)
{
    // Any other value keeps the present scales, unit and zoom and only makes the objects for the
    // new device.
    if (setDevice == 1)
        return SetDeviceInfo(m_dc, unit);
    return SelectObject();
}

int CRQcDC::CreateDCA(int kind, CWnd* window, int setDevice, int unit)
{
    // The former device is released before the new one is tried, so after any failure below the
    // context has no device.
    DeleteDC();
    RECT rect{};
    std::unique_ptr<CDC> device;
    switch (kind) {
    case RQCDC_KIND_PAINT:
    case RQCDC_KIND_CLIENT:
    case RQCDC_KIND_WINDOW: {
        if (window == nullptr)
            return -1;
        const char16_t* name = u"CPaintDC";
        if (kind == RQCDC_KIND_PAINT) {
            // Read before painting begins, which validates the area.
            if (!window->GetUpdateRect(&rect))
                rect = RECT{};
            device = window->CreatePaintDC();
        } else if (kind == RQCDC_KIND_CLIENT) {
            name = u"CClientDC";
            window->GetClientRect(&rect);
            device = window->CreateClientDC();
        } else {
            name = u"CWindowDC";
            window->GetWindowRect(&rect);
            device = window->CreateWindowDC();
        }
        if (!device) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, name);
            return -1;
        }
        break;
    }
    case RQCDC_KIND_DISPLAY:
        device = qvr::gdi::CreateDisplayDevice();
        if (!device) {
            RQC_SET_ERROR(RQC_ERR_DEVICE, u"CDC");
            return -1;
        }
        rect = RECT{0, 0, device->GetDeviceCaps(HORZRES), device->GetDeviceCaps(VERTRES)};
        break;
    default:
        return -1;
    }
    // The members change only once a device exists. They must be set before AttachDevice, which
    // reads m_dc.
    m_ownDc = std::move(device);
    m_dc = m_ownDc.get();
    m_rect = rect;
    m_kind = kind;
    m_wnd = window;
    return AttachDevice(setDevice, unit);
}

int CRQcDC::SpecifyDC(CDC* device, int setDevice, int unit)
{
    // This also empties m_ownDc, which is what keeps a borrowed device from being destroyed later:
    // only m_dc will point to it.
    DeleteDC();
    if (device == nullptr)
        return -1;
    m_dc = device;
    m_kind = RQCDC_KIND_GIVEN;
    m_wnd = nullptr;
    m_rect = RECT{};
    return AttachDevice(setDevice, unit);
}

int CRQcDC::DeleteDC()
{
    int result = 0;
    // DeleteObject returns -1 without a device, which would turn a harmless repeated DeleteDC into
    // a failure.
    if (m_dc != nullptr)
        result = DeleteObject();
    // The order matters: the objects are already released through m_dc, and only then may an own
    // device be destroyed.
    m_dc = nullptr;
    m_ownDc.reset();
    m_wnd = nullptr;
    m_rect = RECT{};
    // Character advances measured on this device need not hold for the next one.
    m_advances.Forget();
    return result;
}

int CRQcDC::SetDeviceInfo(CDC* device, int unit)
{
    if (unit == 1) {
        // The scales may come from a device other than the attached one; null means the attached
        // one. With neither, nothing changes and the result is -1.
        CDC* d = device != nullptr ? device : m_dc;
        if (d == nullptr)
            return -1;
        // An axis of a device that tells no physical size is taken at its
        // logical resolution, as in the other modes.
        const int horzSize = d->GetDeviceCaps(HORZSIZE);
        const int vertSize = d->GetDeviceCaps(VERTSIZE);
        const bool physical = RQcDC_ScaleMode == 0;
        // Both ways give pixels per millimetre. In mode 0, 1920 pixels over 480 mm give 4.0; in
        // the other modes 96 dots per inch give 96 x 0.03937 = 3.78. The size is tested first to
        // avoid dividing by 0.
        m_dev.scaleX = physical && horzSize > 0 ? static_cast<double>(d->GetDeviceCaps(HORZRES)) / horzSize
                                                : d->GetDeviceCaps(LOGPIXELSX) * kInchPerMm;
        m_dev.scaleY = physical && vertSize > 0 ? static_cast<double>(d->GetDeviceCaps(VERTRES)) / vertSize
                                                : d->GetDeviceCaps(LOGPIXELSY) * kInchPerMm;
    } else {
        m_dev.scaleX = 1.0;
        m_dev.scaleY = 1.0;
    }
    // Has to be set before DevSetZoom, which chooses the factor by the unit.
    m_dev.unit = unit;
    return DevSetZoom(m_dev.zoom);
}

int CRQcDC::SetDeviceInfoMM(int dpiX, int dpiY)
{
    m_dev.unit = 1;
    // Needs no device, so a layout can be worked out for another resolution. At 600 dots per inch
    // the scale is 23.62, and 1000 units (10 mm) map to 236 pixels at zoom 100.
    m_dev.scaleX = dpiX * kInchPerMm;
    m_dev.scaleY = dpiY * kInchPerMm;
    return DevSetZoom(m_dev.zoom);
}

int CRQcDC::DevSetZoom(int percent)
{
    m_dev.zoom = percent;
    // The unit 1 factor also turns hundredths of a millimetre into millimetres: zoom 50 gives
    // 0.005 there and 0.5 in other units.
    m_dev.factor = m_dev.unit == 1 ? percent * 0.0001 : percent * 0.01;
    return ReSetSize();
}

int CRQcDC::ReSetSize()
{
    int result = 0;
    // Decoding the stored entry again ends in SelectObject, which rescales everything, the minimum
    // size included. A code with no entry is skipped, and a failure of the first does not keep the
    // second from being tried.
    for (const int code : {RQCDC_SIZE, RQCDC_PEN_WIDTH}) {
        _RQcATTR_INFO_* e = Search(code);
        if (e != nullptr && OnSetData(e) < 0)
            result = -1;
    }
    return result;
}

int CRQcDC::DevSetBasePositionDT(int x, int y)
{
    // The origin is in device pixels and does not grow with the zoom. Font, pen and brush do not
    // depend on it, so nothing is rebuilt.
    m_dev.originX = x;
    m_dev.originY = y;
    return 0;
}

int CRQcDC::SetNoZoomLine(int flag)
{
    // Takes effect at the next SelectObject; pens already made keep their width.
    m_noZoomLine = flag;
    return 0;
}

int CRQcDC::SetDcOut(CRQcDC_OUT* out)
{
    // Only the pointer is kept and it is not deleted here, so the object must stay alive until it
    // is replaced or the context is gone.
    m_out = out;
    return 0;
}

bool CRQcDC::ActiveDump() const
{
    return m_out != nullptr && m_out->IsActive();
}

//----- unit mapping

int CRQcDC::mmTOdtX(int a) const
{
    // The origin is added after rounding, so moving the origin shifts a drawing by whole pixels
    // without changing the distances in it.
    return addSaturated(mmTOdtH(a), m_dev.originX);
}

int CRQcDC::mmTOdtY(int a) const
{
    return addSaturated(mmTOdtV(a), m_dev.originY);
}

int CRQcDC::mmTOdtH(int a) const
{
    return roundToInt(a * m_dev.scaleX * m_dev.factor);
}

int CRQcDC::mmTOdtV(int a) const
{
    return roundToInt(a * m_dev.scaleY * m_dev.factor);
}

int CRQcDC::mmTOdtHC(int a) const
{
    // Cuts where mmTOdtH rounds: 1000 units at 96 dots per inch and zoom 100 are 37.8 pixels,
    // which gives 37 here and 38 there.
    return truncToInt(a * m_dev.scaleX * m_dev.factor);
}

int CRQcDC::mmTOdtVC(int a) const
{
    return truncToInt(a * m_dev.scaleY * m_dev.factor);
}

int CRQcDC::mmTOdtHN(int a) const
{
    // The fixed 0.01 is the unit 1 factor at zoom 100, so the result ignores the current zoom.
    return truncToInt(a * m_dev.scaleX * 0.01);
}

int CRQcDC::mmTOdtVN(int a) const
{
    return truncToInt(a * m_dev.scaleY * 0.01);
}

POINT CRQcDC::PmmTOdt(POINT p) const
{
    return POINT{mmTOdtX(p.x), mmTOdtY(p.y)};
}

RECT CRQcDC::RmmTOdt(RECT r) const
{
    // Each edge is mapped on its own, so neighbouring boxes share their edge exactly while equal
    // widths may differ by a pixel. At 3.78 pixels per 100 units, the edges 0, 100, 200 and 300
    // fall on 0, 4, 8 and 11.
    return RECT{mmTOdtX(r.left), mmTOdtY(r.top), mmTOdtX(r.right), mmTOdtY(r.bottom)};
}

POINT CRQcDC::PmmTOdtN(POINT p) const
{
    // Leaves the origin out, which suits sizes and offsets rather than positions.
    return POINT{mmTOdtH(p.x), mmTOdtV(p.y)};
}

RECT CRQcDC::RmmTOdtN(RECT r) const
{
    return RECT{mmTOdtH(r.left), mmTOdtV(r.top), mmTOdtH(r.right), mmTOdtV(r.bottom)};
}

// The way back divides by the scale and the factor; a context without a
// scale (none set up, zoom 0) maps everything to 0 instead of dividing by
// zero.
int CRQcDC::dtTOmmX(int a) const
{
    if (m_dev.scaleX == 0 || m_dev.factor == 0)
        return 0;
    // The subtraction is done in double because the int difference could overflow. The way there
    // and back is not exact: at 96 dots per inch, 1000 units map to 38 pixels, and 38 pixels map
    // back to 1005.
    return truncToInt((static_cast<double>(a) - m_dev.originX) / m_dev.scaleX / m_dev.factor);
}

int CRQcDC::dtTOmmY(int a) const
{
    if (m_dev.scaleY == 0 || m_dev.factor == 0)
        return 0;
    return truncToInt((static_cast<double>(a) - m_dev.originY) / m_dev.scaleY / m_dev.factor);
}

int CRQcDC::dtTOmmH(int a) const
{
    if (m_dev.scaleX == 0 || m_dev.factor == 0)
        return 0;
    return truncToInt(a / m_dev.scaleX / m_dev.factor);
}

int CRQcDC::dtTOmmV(int a) const
{
    if (m_dev.scaleY == 0 || m_dev.factor == 0)
        return 0;
    return truncToInt(a / m_dev.scaleY / m_dev.factor);
}

POINT CRQcDC::PdtTOmm(POINT p) const
{
    return POINT{dtTOmmX(p.x), dtTOmmY(p.y)};
}

RECT CRQcDC::RdtTOmm(RECT r) const
{
    return RECT{dtTOmmX(r.left), dtTOmmY(r.top), dtTOmmX(r.right), dtTOmmY(r.bottom)};
}

POINT CRQcDC::PdtTOmmN(POINT p) const
{
    return POINT{dtTOmmH(p.x), dtTOmmV(p.y)};
}

RECT CRQcDC::RdtTOmmN(RECT r) const
{
    return RECT{dtTOmmH(r.left), dtTOmmV(r.top), dtTOmmH(r.right), dtTOmmV(r.bottom)};
}

//----- plain drawing

int CRQcDC::Pixel(int x, int y, COLORREF colour)
{
    if (m_dc == nullptr)
        return -1;
    // The colour is used as given; fading applies only to the text, pen and brush colours that
    // SelectObject prepares.
    if (m_dc->SetPixel(mmTOdtX(x), mmTOdtY(y), colour) == CLR_INVALID) {
        recordDevice(u"Pixel");
        return -1;
    }
    return 0;
}

int CRQcDC::Pixel(const POINT* p, COLORREF colour)
{
    return p == nullptr ? -1 : Pixel(p->x, p->y, colour);
}

int CRQcDC::Line(int x1, int y1, int x2, int y2)
{
    if (m_dc == nullptr)
        return -1;
    // Draws with the pen selected last. GDI leaves out the last point of a line, so the pixel at
    // x2, y2 itself is not drawn.
    if (!m_dc->MoveToEx(mmTOdtX(x1), mmTOdtY(y1), nullptr) || !m_dc->LineTo(mmTOdtX(x2), mmTOdtY(y2))) {
        recordDevice(u"Line");
        return -1;
    }
    return 0;
}

int CRQcDC::LineRect(int left, int top, int right, int bottom)
{
    if (m_dc == nullptr)
        return -1;
    // The corners are mapped once and reused, so the four sides meet exactly. The last side
    // returns to the start and closes the outline.
    const int l = mmTOdtX(left), t = mmTOdtY(top), r = mmTOdtX(right), b = mmTOdtY(bottom);
    if (!m_dc->MoveToEx(l, t, nullptr) || !m_dc->LineTo(r, t) || !m_dc->LineTo(r, b) || !m_dc->LineTo(l, b) ||
        !m_dc->LineTo(l, t)) {
        recordDevice(u"LineRect");
        return -1;
    }
    return 0;
}

int CRQcDC::LineRect(const RECT* rect)
{
    return rect == nullptr ? -1 : LineRect(rect->left, rect->top, rect->right, rect->bottom);
}

int CRQcDC::MoveTo(int x, int y)
{
    if (m_dc == nullptr)
        return -1;
    // Only moves the device's current position, from which the next LineTo starts.
    if (!m_dc->MoveToEx(mmTOdtX(x), mmTOdtY(y), nullptr)) {
        recordDevice(u"Line");
        return -1;
    }
    return 0;
}

int CRQcDC::MoveTo(const POINT* p)
{
    return p == nullptr ? -1 : MoveTo(p->x, p->y);
}

int CRQcDC::LineTo(int x, int y)
{
    if (m_dc == nullptr)
        return -1;
    if (!m_dc->LineTo(mmTOdtX(x), mmTOdtY(y))) {
        recordDevice(u"Line");
        return -1;
    }
    return 0;
}

int CRQcDC::LineTo(const POINT* p)
{
    return p == nullptr ? -1 : LineTo(p->x, p->y);
}

int CRQcDC::FillSolidRect(int left, int top, int right, int bottom, COLORREF colour)
{
    if (m_dc == nullptr)
        return -1;
    // A brush of its own is used, so the selected brush and the record in m_applied stay valid.
    const HBRUSH brush = m_dc->CreateSolidBrush(colour);
    if (brush == 0) {
        recordDevice(u"FillSolidRect");
        return -1;
    }
    const RECT r{mmTOdtX(left), mmTOdtY(top), mmTOdtX(right), mmTOdtY(bottom)};
    const bool ok = m_dc->FillRect(&r, brush);
    // Deleted before the result is looked at, so that success and failure both release it.
    m_dc->DeleteObject(brush);
    if (!ok) {
        recordDevice(u"FillSolidRect");
        return -1;
    }
    return 0;
}

int CRQcDC::FillSolidRect(const RECT* rect, COLORREF colour)
{
    return rect == nullptr ? -1 : FillSolidRect(rect->left, rect->top, rect->right, rect->bottom, colour);
}

namespace {

// Runs draw with a one-pixel pen of the style that inverts what it covers,
// then puts the device's pen and mix mode back.
template <class Draw>
int withInvertingPen(CDC* dc, int penStyle, Draw draw)
{
    // R2_NOT inverts the pixels under the line whatever the pen colour, so drawing the same line
    // again restores them.
    const int oldRop = dc->SetROP2(R2_NOT);
    const HPEN pen = dc->CreatePen(static_cast<std::uint32_t>(penStyle), 1, 0);
    // If no pen could be made, the drawing still goes ahead with the pen that is already selected.
    const HGDIOBJ oldPen = pen != 0 ? dc->SelectObject(pen) : 0;
    const int result = draw();
    // The context's own pen goes back in before the temporary one is deleted, so m_pen is again
    // what the device has selected.
    if (oldPen != 0)
        dc->SelectObject(oldPen);
    if (oldRop != 0)
        dc->SetROP2(oldRop);
    if (pen != 0)
        dc->DeleteObject(pen);
    return result;
}

}  // namespace

int CRQcDC::InvertLine(int left, int top, int right, int bottom, int penStyle)
{
    // Tested here because the helper uses the device before Line gets to make its own test.
    if (m_dc == nullptr)
        return -1;
    return withInvertingPen(m_dc, penStyle, [&] { return Line(left, top, right, bottom); });
}

int CRQcDC::InvertLine(const RECT* rect, int penStyle)
{
    return rect == nullptr ? -1 : InvertLine(rect->left, rect->top, rect->right, rect->bottom, penStyle);
}

int CRQcDC::InvertLineRect(int left, int top, int right, int bottom, int penStyle)
{
    if (m_dc == nullptr)
        return -1;
    return withInvertingPen(m_dc, penStyle, [&] { return LineRect(left, top, right, bottom); });
}

int CRQcDC::InvertLineRect(const RECT* rect, int penStyle)
{
    return rect == nullptr ? -1 : InvertLineRect(rect->left, rect->top, rect->right, rect->bottom, penStyle);
}

int CRQcDC::InvertRect(int left, int top, int right, int bottom)
{
    if (m_dc == nullptr)
        return -1;
    const RECT r{mmTOdtX(left), mmTOdtY(top), mmTOdtX(right), mmTOdtY(bottom)};
    if (!m_dc->InvertRect(&r)) {
        recordDevice(u"InvertRect");
        return -1;
    }
    return 0;
}

int CRQcDC::InvertRect(const RECT* rect)
{
    return rect == nullptr ? -1 : InvertRect(rect->left, rect->top, rect->right, rect->bottom);
}

int CRQcDC::DrawBitmap(RECT* rect, HBITMAP* bitmap, int sourceWidth, int sourceHeight)
{
    if (rect == nullptr || bitmap == nullptr || m_dc == nullptr)
        return -1;
    // The caller's rectangle is overwritten before any drawing, so it holds device pixels
    // afterwards even when the drawing fails.
    const RECT d = RmmTOdt(*rect);
    *rect = d;
    std::unique_ptr<CDC> memory = m_dc->CreateCompatibleDC();
    if (!memory)
        return -1;
    const HGDIOBJ old = memory->SelectObject(*bitmap);
    int result = 0;
    // A refused selection skips the stretch. Unlike the other drawing operations, neither failure
    // is entered in the error record.
    if (old == 0 || !m_dc->StretchBlt(d.left, d.top, d.right - d.left, d.bottom - d.top, memory.get(), 0, 0,
                                      sourceWidth, sourceHeight, SRCCOPY))
        result = -1;
    // The bitmap must be out of the memory device before it is deleted below, and the memory
    // device gets its original bitmap back before it is destroyed.
    if (old != 0)
        memory->SelectObject(old);
    memory.reset();
    m_dc->DeleteObject(*bitmap);
    *bitmap = 0;
    return result;
}

int CRQcDC::DrawBitmap(int left, int top, int right, int bottom, HBITMAP* bitmap, int sourceWidth,
                       int sourceHeight)
{
    // The mapped rectangle is written to this local copy, so this form does not give it back to
    // the caller.
    RECT r{left, top, right, bottom};
    return DrawBitmap(&r, bitmap, sourceWidth, sourceHeight);
}

//----- low-level text

int CRQcDC::TextOutA(HDC device, int x, int y, const char16_t* text)
{
    if (device == nullptr || text == nullptr)
        return -1;
    const int n = static_cast<int>(qvr::u16len(text));
    if (!device->TextOutW(x, y, text, n)) {
        recordDevice(u"TextOut");
        return -1;
    }
    // The string went out in one call, so the position of each character is worked out again here
    // from single widths. Each UTF-16 unit is reported on its own, which makes a surrogate pair
    // two reports.
    if (ActiveDump()) {
        const int direction = m_attr.direction;
        int px = x, py = y;
        for (int i = 0; i < n; ++i) {
            m_out->OutChar(px, py, text[i]);
            SIZE size{};
            // A character that cannot be measured advances by 0, so the next one is reported at
            // the same place.
            if (!device->GetTextExtentPoint32W(text + i, 1, &size))
                size = SIZE{};
            // The step follows the escapement set in OnSetData: down for 1 and 2700, up for 900,
            // to the right for the rest.
            if (direction == 1 || direction == 2700)
                py += size.cx;
            else if (direction == 900)
                py -= size.cx;
            else
                px += size.cx;
        }
    }
    return 0;
}

int CRQcDC::TextOutA(HDC device, int x, int y, char16_t character)
{
    if (device == nullptr)
        return -1;
    if (!device->TextOutW(x, y, &character, 1)) {
        recordDevice(u"TextOut");
        return -1;
    }
    if (ActiveDump())
        m_out->OutChar(x, y, character);
    return 0;
}

int CRQcDC::GetTextExtentPoint32A(HDC device, const char16_t* text, SIZE* size)
{
    if (device == nullptr || size == nullptr)
        return -1;
    *size = SIZE{0, 0};
    // Null or empty text counts as success with size 0 x 0, which keeps it apart from a failed
    // measurement.
    if (text == nullptr || text[0] == 0)
        return 0;
    const int n = static_cast<int>(qvr::u16len(text));
    // A width of 0 for text that is not empty is taken as no answer, and the characters are then
    // measured one by one: widths add up and the tallest gives the height, so 8 x 16 and 16 x 18
    // make 24 x 18.
    if (device->GetTextExtentPoint32W(text, n, size) && size->cx != 0)
        return 0;
    SIZE sum{0, 0};
    for (int i = 0; i < n; ++i) {
        SIZE one{};
        if (GetTextExtentPoint32A(device, text[i], &one) != 0) {
            *size = SIZE{0, 0};
            return -1;
        }
        sum.cx += one.cx;
        if (one.cy > sum.cy)
            sum.cy = one.cy;
    }
    *size = sum;
    return 0;
}

int CRQcDC::GetTextExtentPoint32A(HDC device, char16_t character, SIZE* size)
{
    if (device == nullptr || size == nullptr)
        return -1;
    // On failure the size is cleared, so a caller that ignores the result does not work with
    // leftover values.
    if (!device->GetTextExtentPoint32W(&character, 1, size)) {
        *size = SIZE{0, 0};
        RQC_SET_ERROR(RQC_ERR_DEVICE, u"GetErrorCode() = %x", 0);
        return -1;
    }
    return 0;
}
