// Text layout of the drawing context: the dispatcher by layout mode, the
// plain layout (device pixels, measured advances), the fixed-pitch layout
// (logical units, advances from the size attribute) and the line lists.
//
// Lines are built in growable strings, so texts and lines of any length
// are laid out whole; nothing is cut at a buffer size.
#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <string_view>

#include "core/error_record.h"
#include "core/string_functions.h"
#include "platform/text/u16string.h"
#include "render/dc.h"
#include "render/dc_out.h"

namespace {

constexpr char16_t kLF = 0x000A;
constexpr char16_t kCR = 0x000D;

// Break candidates for word wrap: the ordinary space and the ideographic space U+3000. A tab is
// not one.
bool isBlank(char16_t c)
{
    return c == 0x0020 || c == 0x3000;
}

// Decides the cell size in the fixed-pitch layout: code units below 0x80 and those from 0xFF60 to
// 0xFFBF take half a cell, the rest a whole one.
bool isHalfWidth(char16_t c)
{
    return c < 0x0080 || (c >= 0xFF60 && c <= 0xFFBF);
}

// For these directions lines run along y and are stacked along x, so callers swap the roles of
// width and height.
bool isVerticalDirection(int d)
{
    return d == 1 || d == 900 || d == 2700;
}

// Positions are worked out in 64 bits and narrowed here at the end, so an extreme value stops at
// the int limit instead of wrapping to the other side.
int clampInt(long long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

int roundHalfUp(double v)
{
    // Only NaN differs from itself. It is caught first because it would pass both range tests
    // below and converting it to int is undefined.
    if (!(v == v))
        return 0;
    v += 0.5;
    // The range is tested before the cast, since converting a double that int cannot hold is
    // undefined.
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(v);
}

// Unlike roundHalfUp this drops the fraction, so 21.875 gives 21. NaN and values out of range are
// handled the same way as there.
int truncDouble(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(v);
}

// Breaks text into lines of at most `length` along the line and appends
// each to the context's line lists. `advance` gives a character's extent;
// `fits(k)` whether line k may still be begun (asked only when drawing).
// 0, or -1 when a line could not be appended.
template <class Advance, class Fits>
int breakLines(CRQcDC& dc, std::u16string_view text, long long length, bool wordWrap, bool measuring,
               Advance advance, Fits fits)
{
    // The line being built and its extent so far. Both grow together, one character and its
    // advance at a time.
    std::u16string line;
    long long pos = 0;
    // The last blank of the current line: blankLen characters with extent blankPos come before it,
    // and blankSource is its index in text. These hold meaning only while hasBlank is true.
    bool hasBlank = false;
    std::size_t blankLen = 0;
    long long blankPos = 0;
    std::size_t blankSource = 0;
    // True while the last thing consumed was a line feed, so that a text ending in one still gets
    // its empty last line.
    bool afterLineFeed = false;
    int k = 0;
    bool stopped = false;

    // 0 go on, 1 stop (the line does not fit), -1 failure.
    auto emit = [&](const char16_t* s, std::size_t n, long long width) -> int {
        // The fit is tested when a finished line is about to be stored, so lines already stored
        // stay and are drawn. A stop is no failure: breakLines then returns 0.
        if (!measuring && !fits(k))
            return 1;
        // sAddStringInfo takes a terminated string without a length, and after a word break only
        // the first n characters of the line belong to it.
        std::u16string copy(s, n);
        if (dc.sAddStringInfo(copy.c_str(), clampInt(width)) != 0)
            return -1;
        ++k;
        return 0;
    };
    auto reset = [&] {
        line.clear();
        pos = 0;
        hasBlank = false;
    };

    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        // Carriage returns are dropped wherever they stand, so CR LF counts as one line end and a
        // lone CR as none.
        if (c == kCR) {
            ++i;
            continue;
        }
        if (c == kLF) {
            // An empty line is stored as well, with extent 0, because it takes up a place in the
            // stack of lines.
            const int r = emit(line.data(), line.size(), pos);
            if (r != 0)
                return r < 0 ? -1 : 0;
            reset();
            afterLineFeed = true;
            ++i;
            continue;
        }
        const long long a = advance(c);
        if (pos + a > length) {
            // When drawing, a character wider than the whole line ends the layout. The unfinished
            // line before it is not stored either, as stopped also bars the final emit.
            if (a > length && !measuring) {
                stopped = true;
                break;
            }
            if (!line.empty()) {
                int r;
                // Breaks before the last blank and goes on after it, so the blank itself is in
                // neither line. With advances of 1 and length 4, "ab cd" overflows at d: "ab" is
                // stored with extent 2, and i goes back to 3, the c.
                if (wordWrap && hasBlank) {
                    r = emit(line.data(), blankLen, blankPos);
                    i = blankSource + 1;
                } else {
                    r = emit(line.data(), line.size(), pos);
                }
                if (r != 0)
                    return r < 0 ? -1 : 0;
                reset();
                afterLineFeed = false;
                // i is not moved past c, which is tried again on the empty line. There it fits, is
                // placed when measuring or stops the drawing, so the loop cannot hang.
                continue;
            }
            // Measuring a character wider than the line: it is placed.
        }
        // Noted before the character is added, so blankLen and blankPos leave the blank out.
        if (isBlank(c)) {
            hasBlank = true;
            blankLen = line.size();
            blankPos = pos;
            blankSource = i;
        }
        line.push_back(c);
        pos += a;
        afterLineFeed = false;
        ++i;
    }
    // Stores what is left over. "a" gives one line, "a" plus a line feed gives two, the second
    // empty, and a text of carriage returns alone gives none.
    if (!stopped && (!line.empty() || afterLineFeed)) {
        const int r = emit(line.data(), line.size(), pos);
        if (r < 0)
            return -1;
    }
    return 0;
}

void setExtra(CDC* device, int extra)
{
    // A refused spacing is only recorded as an error; the layout goes on with whatever the device
    // has set.
    if (device != nullptr && device->SetTextCharacterExtra(extra) == INT_MIN)
        RQC_SET_ERROR(RQC_ERR_DEVICE, u"GetErrorCode() = %x", 0);
}

}  // namespace

int CRQcDC::MeasureChar(char16_t c)
{
    // The extent call is taken to succeed when it returns 0. On failure the character counts as 0
    // wide, so it takes no room in the line.
    SIZE size{};
    return GetTextExtentPoint32A(m_dc, c, &size) == 0 ? size.cx : 0;
}

int CRQcDC::GetLineWidth(int i) const
{
    const void* e = m_lineWidths.Get(i);
    return e != nullptr ? *static_cast<const int*>(e) : 0;
}

// Keeps m_lines and m_lineWidths in step: entry i of one belongs to entry i of the other. Either
// both get an entry or neither does.
int CRQcDC::sAddStringInfo(const char16_t* text, int width)
{
    // The element size is set only while the list is empty, before the first width goes in.
    if (m_lineWidths.GetElementSize() != static_cast<int>(sizeof(int)) && m_lineWidths.GetCount() == 0)
        m_lineWidths.SetElementSize(static_cast<int>(sizeof(int)));
    if (m_lines.Add(text != nullptr ? text : u"") < 0)
        return -1;
    void* e = m_lineWidths.Add();
    if (e == nullptr) {
        // Takes the text out again, because a line without its width would shift the pairing of
        // the lines after it.
        m_lines.Delete(m_lines.GetCount() - 1);
        return -1;
    }
    *static_cast<int*>(e) = width;
    return 0;
}

int CRQcDC::TextOutA(int left, int top, int right, int bottom, const char16_t* text, _RQcDC_TEXT_* record)
{
    RECT r{left, top, right, bottom};
    return TextOutA(&r, text, record);
}

int CRQcDC::TextOutA(RECT* rect, const char16_t* text, _RQcDC_TEXT_* record)
{
    if (rect == nullptr)
        return -1;
    // Declared outside the branch because t may point into it until the chosen layout has
    // returned.
    std::u16string converted;
    const char16_t* t = text;
    if (text != nullptr && (m_attr.textFlags & 0xFF000) != 0) {
        try {
            converted.assign(qvr::u16len(text) + 1, u'\0');
        } catch (const std::bad_alloc&) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"TextOutA");
            return -1;
        }
        rqcsHtoA(text, converted.data(), static_cast<std::uint32_t>(m_attr.textFlags), nullptr);
        t = converted.c_str();
    }
    const int mode = m_attr.layoutMode;
    // Asked once and kept, so that each BeginText is matched by an EndText.
    const bool dump = ActiveDump();
    if (dump)
        m_out->BeginText(mode, mmTOdtX(rect->left), mmTOdtY(rect->top), mmTOdtX(rect->right),
                         mmTOdtY(rect->bottom));
    int result;
    // The layouts build strings that may throw on lack of memory. Catching it here turns it into
    // -1 and still lets EndText run.
    try {
        switch (mode) {
        case 2: case 3: case 5: case 6: case 7: result = TextOutR(rect, t, record); break;
        case 8: case 10: result = TextOutS(rect, t, record); break;
        case 1: result = TextOutF(rect, t, record); break;
        default: {
            const int d = m_attr.direction;
            // Justifying along the line needs each character placed on its own, which TextOutF
            // does; that is hAlign 100 for horizontal and vAlign 200 for vertical text. Justifying
            // across the lines only changes their step, and TextOutP can do that.
            if (d == 0 || d == 2)
                result = m_attr.hAlign == 100 ? TextOutF(rect, t, record) : TextOutP(rect, t, record);
            else if (isVerticalDirection(d))
                result = m_attr.vAlign == 200 ? TextOutF(rect, t, record) : TextOutP(rect, t, record);
            else
                result = TextOutP(rect, t, record);
        }
        }
    } catch (const std::bad_alloc&) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"TextOutA");
        result = -1;
    }
    if (dump)
        m_out->EndText();
    return result;
}

//----- the inner box

// The margins come from report files and automation clients and may hold
// any int: the edges are worked out in 64 bits and each is held inside the
// box, so that a margin larger than the box (or a negative one) leaves the
// inner box within it instead of overflowing or reaching past the item. (A
// deliberate departure from shrinking by the margins alone, under which a
// negative margin grew the text area beyond the item's box.)
RECT CRQcDC::GetInnerBox(const RECT& box) const
{
    // std::clamp requires low not above high, so the box must be normalized, as both callers here
    // do. Each edge is held on its own, so large margins can cross: a box from 0 to 100 with
    // margins 70 and 50 gives left 70 and right 50. The line length is then negative, which
    // breakLines copes with.
    const auto within = [](long long v, int low, int high) {
        return static_cast<int>(std::clamp<long long>(v, low, high));
    };
    return RECT{within(0LL + box.left + m_attr.marginLeft, box.left, box.right),
                within(0LL + box.top + m_attr.marginTop, box.top, box.bottom),
                within(0LL + box.right - m_attr.marginRight, box.left, box.right),
                within(0LL + box.bottom - m_attr.marginBottom, box.top, box.bottom)};
}

//----- plain layout

int CRQcDC::TextOutP(RECT* rect, const char16_t* text, _RQcDC_TEXT_* record)
{
    // This layout measures with the device, so unlike TextOutF it needs m_dc even when only
    // measuring.
    if (rect == nullptr || m_dc == nullptr)
        return -1;
    const RECT box = NormalizeRect(*rect);
    // Filled in before the test for empty text, so an empty text reports the box itself.
    if (record != nullptr)
        record->text = record->need = box;
    if (text == nullptr || text[0] == 0)
        return 0;

    const int direction = m_attr.direction;
    const bool vertical = isVerticalDirection(direction);
    // hAlign 100 drops the character spacing and vAlign 200 the line spacing, in both directions
    // of text.
    const int charSpacing = m_attr.hAlign == 100 ? 0 : m_attr.charSpacing;
    const int lineSpacing = m_attr.vAlign == 200 ? 0 : m_attr.lineSpacing;
    const int extra = roundHalfUp(charSpacing * m_dev.factor * m_dev.scaleX);
    // Must come before any character is measured, since the extents GDI reports include this
    // extra. The advances are selected with the same value below.
    setExtra(m_dc, extra);

    // Both lists are members that TextOutF fills too, so each layout starts by resetting the pair.
    m_lines.Init(0);
    m_lineWidths.Init(0);

    const RECT inner = GetInnerBox(box);
    const long long left = mmTOdtX(inner.left), top = mmTOdtY(inner.top);
    const long long right = mmTOdtX(inner.right), bottom = mmTOdtY(inner.bottom);
    const double size = static_cast<double>(lineSpacing) + m_attr.font.lfHeight;
    // Distance between lines in device pixels. Height 30 plus spacing 5, with factor 0.5 and scale
    // 1.25, is 21.875 and gives 21. Vertical text stacks its lines along x and so takes scaleX.
    const long long pitch = truncDouble(size * m_dev.factor * (vertical ? m_dev.scaleX : m_dev.scaleY));
    const bool measuring = record != nullptr;
    const bool wordWrap = (m_attr.textFlags & 1) != 0;

    m_advances.Use(m_dc, m_font, extra);
    auto advance = [this](char16_t c) { return m_advances.Get(c, [this](char16_t m) { return MeasureChar(m); }); };
    const std::u16string_view view(text, qvr::u16len(text));
    int r;
    if (!vertical)
        r = breakLines(*this, view, right - left, wordWrap, measuring, advance,
                       [&](int k) { return top + k * pitch <= bottom - pitch; });
    else
        r = breakLines(*this, view, bottom - top, wordWrap, measuring, advance,
                       [&](int k) { return right - k * pitch - pitch >= left; });
    if (r != 0)
        return -1;

    const int n = m_lines.GetCount();
    long long longest = 0;
    for (int i = 0; i < n; ++i)
        longest = std::max<long long>(longest, GetLineWidth(i));

    // The margins are added back to turn the inner extent into an outer box. text follows the
    // lines on both axes, while need moves only on the axis along which lines are stacked and
    // keeps the box's size on the other.
    if (measuring) {
        if (!vertical) {
            record->text.right = clampInt(0LL + dtTOmmX(clampInt(left + longest)) + m_attr.marginRight);
            record->text.bottom = clampInt(0LL + dtTOmmY(clampInt(top + n * pitch)) + m_attr.marginBottom);
            record->need.bottom = record->text.bottom;
        } else {
            record->text.left = clampInt(0LL + dtTOmmX(clampInt(right - n * pitch)) - m_attr.marginLeft);
            record->text.bottom = clampInt(0LL + dtTOmmY(clampInt(top + longest)) + m_attr.marginBottom);
            record->need.left = record->text.left;
        }
        return 0;
    }
    if (m_devObj.font.lfHeight == 0 || n == 0)
        return 0;

    const long long width = right - left, height = bottom - top;
    const int hAlign = m_attr.hAlign, vAlign = m_attr.vAlign;
    if (!vertical) {
        long long y = top, step = pitch;
        if (vAlign == 4)
            y = top + (height - n * pitch) / 2;
        else if (vAlign == 8)
            y = bottom - n * pitch;
        else if (vAlign == 200) {
            // Shares the spare room among the gaps between lines. Three lines of pitch 20 in a
            // height of 100 leave 40, so the step is 40 and the lines start at 0, 40 and 80. A
            // single line has no gap and is centred.
            const long long spare = bottom - n * pitch - top;
            if (n > 1)
                step = pitch + spare / (n - 1);
            else
                y = top + spare / 2;
        }
        for (int i = 0; i < n; ++i, y += step) {
            const char16_t* line = m_lines.Get(i);
            // Nothing to draw, but the loop header still moves y, so an empty line keeps its
            // space.
            if (line == nullptr || line[0] == 0)
                continue;
            const long long w = GetLineWidth(i);
            long long x = left;
            if (hAlign == 1)
                x = left + (width - w) / 2;
            else if (hAlign == 2)
                x = right - w;
            TextOutA(m_dc, clampInt(x), clampInt(y), line);
        }
        return 0;
    }

    // Start of a column along y. Direction 900 runs upwards and so starts at its lower end: with
    // height 100 and length 40, centring starts it at 70, while the other vertical directions
    // start at 30 and run down.
    auto columnY = [&](long long len) {
        if (direction == 900) {
            if (vAlign == 4)
                return top + (height + len) / 2;
            if (vAlign == 8)
                return bottom;
            return top + len;
        }
        if (vAlign == 4)
            return top + (height - len) / 2;
        if (vAlign == 8)
            return bottom - len;
        return top;
    };
    long long step = pitch;
    long long x;
    // Direction 900 stacks its lines from left to right, with x as the left edge of a column.
    if (direction == 900) {
        x = left;
        if (hAlign == 1)
            x = left + (width - n * pitch) / 2;
        else if (hAlign == 2)
            x = right - n * pitch;
        else if (hAlign == 100) {
            const long long spare = width - n * pitch;
            if (n > 1)
                step = pitch + spare / (n - 1);
            else
                x = left + spare / 2;
        }
    } else {
        // Here the lines go from right to left and x is a column's right edge. Two columns of
        // pitch 20 in a width of 100 from left 0 start at 40 for hAlign 0, at 70 when centred and
        // at 100 otherwise.
        x = right;
        if (hAlign == 0)
            x = left + n * pitch;
        else if (hAlign == 1)
            x = left + (n * pitch + width) / 2;
        else if (hAlign == 100) {
            const long long spare = width - n * pitch;
            if (n > 1)
                step = pitch + spare / (n - 1);
            else
                x = right - spare / 2;
        }
        // Negated last, because the spreading above works with a positive step.
        step = -step;
    }
    for (int i = 0; i < n; ++i, x += step) {
        const char16_t* line = m_lines.Get(i);
        if (line != nullptr && line[0] != 0)
            TextOutA(m_dc, clampInt(x), clampInt(columnY(GetLineWidth(i))), line);
    }
    return 0;
}

//----- fixed-pitch layout

int CRQcDC::TextOutF(RECT* rect, const char16_t* text, _RQcDC_TEXT_* record)
{
    if (rect == nullptr)
        return -1;
    const RECT box = NormalizeRect(*rect);
    if (record != nullptr)
        record->text = record->need = box;
    if (text == nullptr || text[0] == 0)
        return 0;
    // Each character gets its own position here, so spacing left in the device by an earlier plain
    // layout is cleared.
    if (m_dc != nullptr)
        setExtra(m_dc, 0);

    const int direction = m_attr.direction;
    const bool vertical = isVerticalDirection(direction);
    const long long s = m_attr.hAlign == 100 ? 0 : m_attr.charSpacing;
    const long long g = m_attr.vAlign == 200 ? 0 : m_attr.lineSpacing;
    const long long h = m_attr.font.lfHeight;
    // Half a cell, with the whole cell defined as exactly twice that. Height 20 and spacing 2 give
    // 12 and 24.
    const long long half = s + h / 2;
    const long long pitch = g + h;
    auto cell = [&](char16_t c) { return isHalfWidth(c) ? half : 2 * half; };

    m_lines.Init(0);
    m_lineWidths.Init(0);

    const RECT inner = GetInnerBox(box);
    const long long left = inner.left, top = inner.top, right = inner.right, bottom = inner.bottom;
    const bool measuring = record != nullptr;
    const bool wordWrap = (m_attr.textFlags & 1) != 0;
    const std::u16string_view view(text, qvr::u16len(text));
    int r;
    // Same test as in the plain layout, in logical units: line k must end within the inner box.
    if (!vertical)
        r = breakLines(*this, view, right - left, wordWrap, measuring, cell,
                       [&](int k) { return top + k * pitch <= bottom - g - h; });
    else
        r = breakLines(*this, view, bottom - top, wordWrap, measuring, cell,
                       [&](int k) { return right - k * pitch >= left + g + h; });
    if (r != 0)
        return -1;

    const int n = m_lines.GetCount();
    long long longest = 0;
    for (int i = 0; i < n; ++i)
        longest = std::max<long long>(longest, GetLineWidth(i));
    if (measuring) {
        if (!vertical) {
            // The coordinates are logical already, so no conversion is needed as in TextOutP.
            record->text.right = clampInt(left + longest + m_attr.marginRight);
            record->text.bottom = clampInt(top + n * pitch + m_attr.marginBottom);
            record->need.bottom = record->text.bottom;
        } else {
            record->text.left = clampInt(right - n * pitch - m_attr.marginLeft);
            record->text.bottom = clampInt(top + longest + m_attr.marginBottom);
            record->need.left = record->text.left;
        }
        return 0;
    }
    // Checked only now because measuring works from the attributes alone and succeeds without a
    // device.
    if (m_dc == nullptr)
        return -1;
    if (m_devObj.font.lfHeight == 0 || n == 0)
        return 0;

    const long long width = right - left, height = bottom - top;
    const int hAlign = m_attr.hAlign, vAlign = m_attr.vAlign;
    // Converts to device pixels at the very end, for each character separately, so rounding errors
    // do not add up along a line.
    auto put = [&](long long x, long long y, char16_t c) {
        TextOutA(m_dc, mmTOdtX(clampInt(x)), mmTOdtY(clampInt(y)), c);
    };
    // Positions of the cells of one line along its axis: calls at(offset, c)
    // with each character's drawing offset from `start`, moving by +1 or -1.
    auto walkLine = [&](const std::u16string_view line, long long extent, long long span, bool spread,
                        long long start, int sign, auto&& at) {
        const long long count = static_cast<long long>(line.size());
        if (spread) {
            // One character has no gap to widen, so it is moved by half the spare room to the
            // middle.
            if (count == 1) {
                at(start + sign * ((span - extent) / 2), line[0]);
                return;
            }
            // Spare room per gap. Three whole cells of height 20 without spacing, in a span of
            // 100, leave 40, so the gap is 20 and the characters start at 0, 40 and 80, the last
            // ending at 100.
            const long long gap = count > 1 ? (span - extent) / (count - 1) : 0;
            long long p = start;
            for (char16_t c : line) {
                at(p, c);
                p += sign * (gap + (isHalfWidth(c) ? h / 2 : h));
            }
            return;
        }
        long long p = start;
        for (char16_t c : line) {
            // Puts half of the cell's spacing before the character and the rest after it. With
            // height 20 and spacing 2, half-width characters are drawn at 1, 13, 25 from the
            // start.
            at(p + sign * (isHalfWidth(c) ? s / 2 : s), c);
            p += sign * cell(c);
        }
    };

    if (!vertical) {
        long long y = top, step = pitch;
        if (vAlign == 4)
            y = top + (height - n * pitch) / 2;
        else if (vAlign == 8)
            y = bottom - n * pitch;
        else if (vAlign == 200) {
            // vAlign 200 has set the line spacing to 0, so h is the whole pitch here.
            const long long spare = bottom - h * n - top;
            if (n > 1)
                step = h + spare / (n - 1);
            else
                y = top + spare / 2;
        }
        for (int i = 0; i < n; ++i, y += step) {
            const std::u16string_view line(m_lines.Get(i));
            if (line.empty())
                continue;
            const long long ext = GetLineWidth(i);
            long long x = left;
            if (hAlign == 1)
                x = left + (width - ext) / 2;
            else if (hAlign == 2)
                x = right - ext;
            // Half of the line spacing goes above the line, the other half stays below.
            const long long ly = y + g / 2;
            walkLine(line, ext, width, hAlign == 100, x, 1, [&](long long px, char16_t c) { put(px, ly, c); });
        }
        return 0;
    }

    long long step = pitch;
    long long x;
    if (direction == 900) {
        x = left;
        if (hAlign == 1)
            x = left + (width - n * pitch) / 2;
        else if (hAlign == 2)
            x = right - n * pitch;
        else if (hAlign == 100) {
            const long long spare = width - h * n;
            if (n > 1)
                step = h + spare / (n - 1);
            else
                x = left + spare / 2;
        }
    } else {
        // x is the right edge of the first column, and later columns lie to its left. For hAlign 0
        // it is set so that the last column ends at the left edge.
        x = left + n * pitch;
        if (hAlign == 1)
            x = right - (width - n * pitch) / 2;
        else if (hAlign == 2)
            x = right;
        else if (hAlign == 100) {
            x = right;
            const long long spare = width - h * n;
            if (n > 1)
                step = h + spare / (n - 1);
            else
                x = right - spare / 2;
        }
        step = -step;
    }
    for (int i = 0; i < n; ++i, x += step) {
        const std::u16string_view line(m_lines.Get(i));
        if (line.empty())
            continue;
        const long long ext = GetLineWidth(i);
        const bool spread = vAlign == 200;
        if (direction == 900) {
            // Direction 900 is walked with sign -1, so y is the lower end of the line, and spread
            // text starts at the bottom.
            long long y = top + ext;
            if (vAlign == 8 || spread)
                y = bottom;
            else if (vAlign == 4)
                y = top + (height + ext) / 2;
            const long long cx = x + g / 2;
            walkLine(line, ext, height, spread, y, -1, [&](long long py, char16_t c) { put(cx, py, c); });
        } else {
            // Also the start for spread text, which fills the column downwards from the top.
            long long y = top;
            if (vAlign == 4)
                y = top + (height - ext) / 2;
            else if (vAlign == 8)
                y = bottom - ext;
            // Subtracted, where direction 900 adds it, because x is the right edge of the column
            // here.
            const long long cx = x - g / 2;
            walkLine(line, ext, height, spread, y, 1, [&](long long py, char16_t c) { put(cx, py, c); });
        }
    }
    return 0;
}
