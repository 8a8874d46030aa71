// Fitted text layouts of the drawing context: fitted lines (modes 2, 3, 5,
// 6 and 7), which keep the text's own lines and shrink the font height or
// width until they fit, and shrink to fit (modes 8 and 10), which searches
// the largest font height at which the whole text fits the box.
//
// Both work in device pixels with trial fonts of their own; the context's
// font is selected again when they are done.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_record.h"
#include "core/string_functions.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "render/dc.h"

namespace {

// Fits text into a box by measuring it with temporary fonts, then draws it line by line. TextOutR
// splits the text at line feeds, lowers one font dimension until the lines fit and draws as many
// as the box holds; TextOutS bisects the height with a trial layout, lays the text out again at
// the height found and draws from the stored lines. Both put their lines and widths into m_lines
// and m_lineWidths, and both return -1 on an error and 0 otherwise, also when nothing is drawn.
// Measuring depends on the device's selected font and character extra, so these must be set before
// a width is taken.
constexpr int kMaxHeight = 32767;

// Space and ideographic space, the two characters at which TextOutS may break a line between
// words.
bool isBlank(char16_t c)
{
    return c == 0x0020 || c == 0x3000;
}

int clampInt(long long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Casting a double outside the range of int is undefined, so NaN becomes 0 and large values stop
// at the limits before the cast.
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

int roundHalfUp(double v)
{
    return truncDouble(v + 0.5);
}

// INT_MIN is the call's failure value. The failure is recorded and the caller carries on with the
// extra as it was.
void setExtra(CDC* device, int extra)
{
    if (device->SetTextCharacterExtra(extra) == INT_MIN)
        RQC_SET_ERROR(RQC_ERR_DEVICE, u"GetErrorCode() = %x", 0);
}

// A trial font made from the context's device font, selected for its
// lifetime; the previous font is selected again and the trial deleted.
class TrialFont {
public:
    // A width of 0 leaves the character width to the font's own proportions; another value
    // stretches or squeezes the glyphs at the same height.
    TrialFont(CDC* device, const LOGFONTA& base, int height, int width) : m_device(device)
    {
        LOGFONTW w{};
        w.lfHeight = height;
        w.lfWidth = width;
        w.lfEscapement = base.lfEscapement;
        w.lfOrientation = base.lfOrientation;
        w.lfWeight = base.lfWeight;
        w.lfItalic = base.lfItalic;
        w.lfUnderline = base.lfUnderline;
        w.lfStrikeOut = base.lfStrikeOut;
        w.lfCharSet = base.lfCharSet;
        w.lfOutPrecision = base.lfOutPrecision;
        w.lfClipPrecision = base.lfClipPrecision;
        w.lfQuality = base.lfQuality;
        w.lfPitchAndFamily = base.lfPitchAndFamily;
        // The name is bytes in the system code page and may fill its array without a closing zero,
        // so its length is bounded. The converted name is closed within the array whatever length
        // comes back.
        const std::size_t len = strnlen(base.lfFaceName, LF_FACESIZE);
        const std::size_t n = qvr::systemCodePage().toUtf16(base.lfFaceName, len, w.lfFaceName, LF_FACESIZE - 1);
        w.lfFaceName[n < LF_FACESIZE ? n : LF_FACESIZE - 1] = 0;
        m_font = device->CreateFontIndirect(&w);
        // If the font cannot be made, the old one stays selected, m_old stays 0 and the destructor
        // has nothing to undo.
        if (m_font != 0)
            m_old = device->SelectObject(m_font);
    }
    ~TrialFont()
    {
        // The old font goes back first, since a font should not be deleted while it is selected.
        if (m_old != 0)
            m_device->SelectObject(m_old);
        if (m_font != 0)
            m_device->DeleteObject(m_font);
    }
    // A copy would restore and delete the same font twice.
    TrialFont(const TrialFont&) = delete;
    TrialFont& operator=(const TrialFont&) = delete;

private:
    CDC* m_device;
    HFONT m_font = 0;
    HGDIOBJ m_old = 0;
};

// The box in device pixels, held in 64 bits so that sums of gaps and line heights do not overflow.
struct Inner {
    long long left, top, right, bottom;
};

// Spread of one line over `span` with the character extra: sets the extra
// on the device and returns the offset of the first character.
long long spread(CRQcDC& dc, CDC* device, const char16_t* line, long long span, long long* width)
{
    // The natural width must be measured without extra. On return the device keeps the new extra,
    // so the line has to be drawn before another one is measured; width receives the natural
    // width.
    setExtra(device, 0);
    SIZE size{};
    dc.GetTextExtentPoint32A(device, line, &size);
    *width = size.cx;
    const long long count = static_cast<long long>(qvr::u16len(line));
    const long long free = span - size.cx;
    // One character has no gap to widen, so it is centred.
    if (count <= 1)
        return free / 2;
    long long extra = free / (count - 1);
    if (extra < 1)
        extra = 0;
    setExtra(device, clampInt(extra));
    // The remainder that does not divide into the gaps is split between both ends. With a span of
    // 100, a width of 70 and 5 characters, 30 are free: 7 go into each of 4 gaps, 2 are left and
    // the offset is 1.
    return (free % (count - 1)) / 2;
}

}  // namespace

//----- fitted lines

int CRQcDC::TextOutR(RECT* rect, const char16_t* text, _RQcDC_TEXT_* /*record*/)
{
    if (rect == nullptr || m_dc == nullptr)
        return -1;
    if (text == nullptr || text[0] == 0)
        return 0;
    const RECT box = NormalizeRect(*rect);
    const int direction = m_attr.direction;
    const bool vertical = direction == 1 || direction == 900 || direction == 2700;
    const RECT inner = GetInnerBox(box);
    const Inner in{mmTOdtX(inner.left), mmTOdtY(inner.top), mmTOdtX(inner.right), mmTOdtY(inner.bottom)};
    // L is the room along a line and S the room across the lines, so the fitting below is the same
    // for horizontal and vertical text.
    const long long L = vertical ? in.bottom - in.top : in.right - in.left;
    const long long S = vertical ? in.right - in.left : in.bottom - in.top;
    const int hAlign = m_attr.hAlign, vAlign = m_attr.vAlign;
    // Logical lengths become pixels as (length x scale) x factor, in that
    // order: the product rounds differently from length x (scale x factor)
    // at some zoom and resolution pairs.
    const auto pixels = [this](double length, double scale) { return length * scale * m_dev.factor; };
    // x is the extra per character and m the gap between lines. A direction that is to be spread
    // over the box takes 0 here, since its spacing is worked out from the free room later.
    long long x, m;
    if (!vertical) {
        x = hAlign == 100 ? 0 : roundHalfUp(pixels(m_attr.charSpacing, m_dev.scaleX));
        m = vAlign == 200 ? 0 : roundHalfUp(pixels(m_attr.lineSpacing, m_dev.scaleY));
    } else {
        x = vAlign == 200 ? 0 : roundHalfUp(pixels(m_attr.charSpacing, m_dev.scaleX));
        m = hAlign == 100 ? 0 : roundHalfUp(pixels(m_attr.lineSpacing, m_dev.scaleY));
    }

    // Starts with one line, so n is at least 1 and can be divided by. Carriage returns vanish and
    // a line feed at the end leaves an empty last line.
    std::vector<std::u16string> lines(1);
    for (const char16_t* p = text; *p != 0; ++p) {
        if (*p == 0x000D)
            continue;
        if (*p == 0x000A)
            lines.emplace_back();
        else
            lines.back().push_back(*p);
    }
    const long long n = static_cast<long long>(lines.size());
    // The widths in the search are natural ones; the character spacing is taken off the room
    // instead.
    setExtra(m_dc, 0);
    // The line lists hold the lines of this call: none until they are drawn.
    m_lines.Init(0);
    m_lineWidths.Init(0);
    // Each drawn line goes into the line lists with its measured width.
    const auto keep = [this](const std::u16string& line, long long width) {
        if (sAddStringInfo(line.c_str(), clampInt(width)) == 0)
            return true;
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"TextOutR");
        return false;
    };

    // The height at which n lines and their gaps just fill the box: 100 pixels, 3 lines and gaps
    // of 5 give (100 - 10) / 3 = 30. No room for this ends the call in all modes, also those that
    // start from the font's height.
    long long H0 = (S - (n - 1) * m) / n;
    if (H0 <= 0)
        return 0;
    H0 = std::min<long long>(H0, kMaxHeight);
    long long Hs = truncDouble(pixels(m_attr.font.lfHeight, vertical ? m_dev.scaleX : m_dev.scaleY));
    if (Hs <= 0)
        return 0;
    Hs = std::min<long long>(Hs, kMaxHeight);

    const LOGFONTA base = m_devObj.font;
    // Builds and drops a font per call, so the context's own font is selected again between
    // measurements.
    auto measure = [&](long long height, long long width, const std::u16string& line) -> long long {
        TrialFont font(m_dc, base, clampInt(height), clampInt(width));
        SIZE size{};
        GetTextExtentPoint32A(m_dc, line.c_str(), &size);
        return size.cx;
    };
    // With L at 200, 10 characters and a spacing of 3, the glyphs themselves may take 170.
    auto room = [&](const std::u16string& line) { return L - static_cast<long long>(line.size()) * x; };
    // Lowers v until every line fits; false when v falls to 0.
    auto reduce = [&](long long& v, bool isHeight, long long other) -> bool {
        // The lowered value carries over to the next line, so the result suits the widest one.
        // Lines already passed are not measured again, as v only goes down.
        for (const std::u16string& line : lines) {
            if (line.empty())
                continue;
            for (;;) {
                const long long w = isHeight ? measure(v, 0, line) : measure(other, v, line);
                const long long r = room(line);
                if (w > 0 && w <= r)
                    break;
                long long nv;
                if (w > 0) {
                    // Scales v by the ratio of room to width and adds 1 so as not to undershoot: v
                    // = 40, width 300 and room 200 give 26 + 1 = 27. The cap at v - 1 makes the
                    // loop end, and a room below 0 takes v below 1.
                    nv = truncDouble(static_cast<double>(r) / static_cast<double>(w) * static_cast<double>(v)) + 1;
                    nv = std::min(nv, v - 1);
                } else {
                    // Without a usable width there is no ratio, so v drops by a fifth; truncation
                    // brings it down to 0 in the end.
                    nv = truncDouble(static_cast<double>(v) * 0.8);
                }
                v = nv;
                if (v <= 0)
                    return false;
            }
        }
        return true;
    };

    const int mode = m_attr.layoutMode;
    long long H = 0, W = 0;
    bool ok = true;
    switch (mode) {
    // Modes 2 and 3 lower the height and leave the width natural; 2 starts from the font's height,
    // 3 from the height that fills the box.
    case 2: H = Hs; ok = reduce(H, true, 0); break;
    case 3: H = H0; ok = reduce(H, true, 0); break;
    case 5: {
        // The height stays fixed here. W stays 0, the natural width, unless some line is too wide.
        H = Hs;
        bool all = true;
        for (const std::u16string& line : lines)
            if (!line.empty() && measure(H, 0, line) > room(line)) {
                all = false;
                break;
            }
        if (!all) {
            W = std::min<long long>(L, kMaxHeight);
            ok = W > 0 && reduce(W, false, H);
        }
        break;
    }
    case 6:
    case 7:
        H = mode == 6 ? Hs : H0;
        // The width is searched downwards from the full line length even if the text would fit at
        // its natural width, so short text is stretched.
        W = std::min<long long>(L, kMaxHeight);
        ok = W > 0 && reduce(W, false, H);
        break;
    default: return 0;
    }
    if (!ok || H <= 0)
        return 0;

    // A negative line gap may not make the step zero or negative.
    if (H + m <= 0)
        m = 1 - H;
    // q lines take q * H + (q - 1) * m, which is within S when q * (H + m) is at most S + m. With
    // S = 100, H = 30 and m = 5 that is 105 / 35 = 3 lines; lines beyond that are left out.
    const long long k = (m + S) / (H + m);
    const long long q = std::max<long long>(0, std::min(k, n));
    if (q == 0)
        return 0;

    // Stays selected until the method returns, so the widths and the drawing below use the same
    // glyphs.
    TrialFont font(m_dc, base, clampInt(H), clampInt(W));
    auto lineWidth = [&](const std::u16string& line) {
        SIZE size{};
        GetTextExtentPoint32A(m_dc, line.c_str(), &size);
        return static_cast<long long>(size.cx);
    };
    // The room left over by the drawn lines and their gaps, which the centred alignments halve.
    const long long block = S - m * (q - 1) - H * q;
    long long step = H + m;
    if (!vertical) {
        long long y = in.top;
        if (vAlign == 4)
            y = in.top + block / 2;
        else if (vAlign == 8)
            y = in.bottom - m * (q - 1) - H * q;
        else if (vAlign == 200) {
            // Spreads the lines by sharing the free room among the q - 1 gaps; a single line has
            // none and is centred.
            const long long spare = S - H * q;
            if (q > 1)
                step = H + spare / (q - 1);
            else
                y = in.top + spare / 2;
        }
        for (long long i = 0; i < q; ++i, y += step) {
            const std::u16string& line = lines[static_cast<std::size_t>(i)];
            // An empty line is stored with width 0 and still takes its step, so blank lines keep
            // their height.
            if (line.empty()) {
                if (!keep(line, 0))
                    return -1;
                continue;
            }
            long long px, w = 0;
            if (hAlign == 100) {
                px = in.left + spread(*this, m_dc, line.c_str(), L, &w);
            } else {
                // The extra is set before measuring, so w includes the spacing after the last
                // character too. Shifting by x / 2 splits that trailing piece between both ends.
                setExtra(m_dc, clampInt(x));
                w = lineWidth(line);
                px = hAlign == 1 ? in.left + (L - w) / 2 + x / 2 : hAlign == 2 ? in.right - w + x / 2 : in.left + x / 2;
            }
            // Stored before it is drawn, so a line that cannot be stored is not drawn either.
            if (!keep(line, w))
                return -1;
            TextOutA(m_dc, clampInt(px), clampInt(y), line.c_str());
        }
        return 0;
    }

    const long long spare = S - H * q;
    long long cx;
    if (direction == 900) {
        cx = in.left;
        if (hAlign == 1)
            cx = in.left + block / 2;
        else if (hAlign == 2)
            cx = in.right - m * (q - 1) - H * q;
        else if (hAlign == 100) {
            if (q > 1)
                step = H + spare / (q - 1);
            else
                cx = in.left + spare / 2;
        }
    } else {
        // Except for direction 900, the first line is the rightmost and the others follow to the
        // left, so this is the right edge of a block that touches the left side.
        cx = in.left + H * q + m * (q - 1);
        if (hAlign == 1)
            cx = in.right - block / 2;
        else if (hAlign == 2)
            cx = in.right;
        else if (hAlign == 100) {
            cx = in.right;
            if (q > 1)
                step = H + spare / (q - 1);
            else
                cx = in.right - spare / 2;
        }
        // Turned round after the spread alignment has set its own step.
        step = -step;
    }
    for (long long i = 0; i < q; ++i, cx += step) {
        const std::u16string& line = lines[static_cast<std::size_t>(i)];
        if (line.empty()) {
            if (!keep(line, 0))
                return -1;
            continue;
        }
        long long y, w = 0;
        if (vAlign == 200) {
            const long long off = spread(*this, m_dc, line.c_str(), L, &w);
            y = direction == 900 ? in.bottom - off : in.top + off;
        } else {
            setExtra(m_dc, clampInt(x));
            w = lineWidth(line);
            // At 900 the text runs upwards from y, so top alignment has to start a whole line
            // length below the top: top 10, w 80 and x 4 give 88.
            if (direction == 900)
                y = vAlign == 4 ? in.bottom - x / 2 - (L - w) / 2 : vAlign == 8 ? in.bottom - x / 2 : in.top + w - x / 2;
            else
                y = vAlign == 4 ? in.top + (L - w) / 2 + x / 2 : vAlign == 8 ? in.bottom - w + x / 2 : in.top + x / 2;
        }
        if (!keep(line, w))
            return -1;
        TextOutA(m_dc, clampInt(cx), clampInt(y), line.c_str());
    }
    return 0;
}

//----- shrink to fit

int CRQcDC::TextOutS(RECT* rect, const char16_t* text, _RQcDC_TEXT_* /*record*/)
{
    if (rect == nullptr || m_dc == nullptr)
        return -1;
    if (text == nullptr || text[0] == 0)
        return 0;
    const RECT box = NormalizeRect(*rect);
    const int direction = m_attr.direction;
    const bool vertical = direction != 0 && direction != 2;
    const RECT inner = GetInnerBox(box);
    const Inner in{mmTOdtX(inner.left), mmTOdtY(inner.top), mmTOdtX(inner.right), mmTOdtY(inner.bottom)};
    const long long L = vertical ? in.bottom - in.top : in.right - in.left;
    const long long S = vertical ? in.right - in.left : in.bottom - in.top;
    const LOGFONTA base = m_devObj.font;
    // Only mode 8 may break a line that is too long; otherwise such a line makes the height fail.
    const bool wrap = m_attr.layoutMode == 8;
    const bool wordWrap = (m_attr.textFlags & 1) != 0;
    const std::u16string_view t(text, qvr::u16len(text));
    setExtra(m_dc, 0);
    // No lines are left from an earlier call when this text does not fit.
    m_lines.Init(0);
    m_lineWidths.Init(0);

    // The extent used across at height mid, or -1 when the text does not fit.
    auto trial = [&](long long mid) -> long long {
        TrialFont font(m_dc, base, clampInt(mid), 0);
        // Advances belong to one font, so a cache kept from another height would give wrong
        // widths.
        RQcCharAdvances advances;  // the trial font is new each time
        auto advance = [&](char16_t c) -> long long {
            return std::max(advances.Get(c, [this](char16_t m) { return MeasureChar(m); }), 0);
        };
        long long used = mid, pos = 0;
        bool hasBlank = false;
        std::size_t lastBlank = 0;
        std::size_t i = 0;
        while (i < t.size()) {
            const char16_t c = t[i];
            if (c == 0x000D) {
                ++i;
                continue;
            }
            if (c == 0x000A) {
                // A line feed adds a line even at the end of the text, as the layout below does.
                used += mid;
                if (used > S)
                    return -1;
                pos = 0;
                hasBlank = false;
                ++i;
                continue;
            }
            const long long a = advance(c);
            // A character wider than the box can fit on no line. Without this test the wrapping
            // below would retry it on new lines until S ran out.
            if (a > L)
                return -1;
            if (pos + a > L) {
                if (!wrap)
                    return -1;
                used += mid;
                if (used > S)
                    return -1;
                pos = 0;
                if (wordWrap && hasBlank) {
                    // Goes back behind the last blank and skips one more if two stand together.
                    // With advances of 10 and L = 40, \"ab cd\" overflows at d, so the next line
                    // starts at c.
                    i = lastBlank + 1;
                    if (i < t.size() && isBlank(t[i]))
                        ++i;
                }
                hasBlank = false;
                // The character is not consumed, so it is tried again at the start of the new
                // line.
                continue;
            }
            if (isBlank(c)) {
                hasBlank = true;
                lastBlank = i;
            }
            pos += a;
            ++i;
        }
        return used;
    };

    // Bisects between 0 and the device font's height, taking it that a height above one that fails
    // fails as well. For three one-line paragraphs, S = 60 and hi = 40, the first mid of 20 uses
    // exactly 60 and ends the search.
    long long lo = 0, hi = m_devObj.font.lfHeight, best = 0, used = 0;
    if (hi >= 0) {
        while (hi >= lo) {
            const long long mid = lo + (hi - lo) / 2;
            const long long u = trial(mid);
            if (u < 0) {
                hi = mid - 1;
                continue;
            }
            best = mid;
            used = u;
            if (u == S)
                break;
            lo = mid + 1;
        }
    }
    if (best <= 0)
        return 0;
    // The minimum may lie above the height that fits; the layout below then stores as many lines
    // as there is room for.
    const long long height = std::max<long long>(best, m_devObj.minHeight);

    TrialFont font(m_dc, base, clampInt(height), 0);
    {
        RQcCharAdvances advances;  // the trial font is new each time
        auto advance = [&](char16_t c) -> long long {
            return std::max(advances.Get(c, [this](char16_t m) { return MeasureChar(m); }), 0);
        };
        std::u16string line;
        long long pos = 0;
        bool hasBlank = false;
        std::size_t blankLen = 0;
        long long blankPos = 0;
        std::size_t blankSource = 0;
        long long count = 0;
        bool afterLineFeed = false;
        // false when the line does not fit across any more.
        auto emit = [&](const char16_t* s, std::size_t len, long long width) -> int {
            // Returns 0 when the line is stored, 1 when there is no room and -1 on an error. At
            // height 20 and S = 50 the third line would need 60 and is refused.
            if ((count + 1) * height > S)
                return 1;
            if (sAddStringInfo(std::u16string(s, len).c_str(), clampInt(width)) != 0)
                return -1;
            ++count;
            return 0;
        };
        std::size_t i = 0;
        int r = 0;
        // Repeats the layout of trial at the final height, this time storing lines. The break
        // rules of the two loops must stay the same, or the text may not fill the extent that was
        // found.
        while (i < t.size() && r == 0) {
            const char16_t c = t[i];
            if (c == 0x000D) {
                ++i;
                continue;
            }
            if (c == 0x000A) {
                r = emit(line.data(), line.size(), pos);
                line.clear();
                pos = 0;
                hasBlank = false;
                afterLineFeed = true;
                ++i;
                continue;
            }
            const long long a = advance(c);
            // On an empty line a character is accepted even if it is wider than L, which the
            // minimum height can bring about; otherwise the loop would not move on.
            if (pos + a > L && !line.empty()) {
                if (!wrap) {
                    r = emit(line.data(), line.size(), pos);
                    // Without wrapping the rest of the paragraph is dropped, together with its
                    // line feed. If that line feed was the last character, an empty line is still
                    // due.
                    while (i < t.size() && t[i] != 0x000A)
                        ++i;
                    if (i < t.size())
                        ++i;
                    afterLineFeed = i >= t.size() && t.back() == 0x000A;
                } else if (wordWrap && hasBlank) {
                    // The blank stays at the end of the line and its advance is part of blankPos.
                    // blankLen counts in the line and blankSource in the text, which differ after
                    // the first break or a carriage return.
                    r = emit(line.data(), blankLen + 1, blankPos);
                    i = blankSource + 1;
                    if (i < t.size() && isBlank(t[i]))
                        ++i;
                    afterLineFeed = false;
                } else {
                    r = emit(line.data(), line.size(), pos);
                    afterLineFeed = false;
                }
                line.clear();
                pos = 0;
                hasBlank = false;
                continue;
            }
            if (isBlank(c)) {
                hasBlank = true;
                blankLen = line.size();
                blankPos = pos + a;
                blankSource = i;
            }
            line.push_back(c);
            pos += a;
            afterLineFeed = false;
            ++i;
        }
        // Stores the unfinished last line, or the empty one after a closing line feed. An r of 1
        // passes on to the drawing with the lines that found room.
        if (r == 0 && (!line.empty() || afterLineFeed))
            r = emit(line.data(), line.size(), pos);
        if (r < 0)
            return -1;
    }

    const int n = m_lines.GetCount();
    if (n == 0)
        return 0;
    // The alignments from 101 and 201 up depend on the number of lines: a single line takes one
    // place, several take the side given below.
    const bool one = n == 1;
    int hAlign = m_attr.hAlign, vAlign = m_attr.vAlign;
    switch (hAlign) {
    case 101: hAlign = one ? 2 : 0; break;
    case 102: hAlign = one ? 1 : 0; break;
    default: break;
    }
    switch (vAlign) {
    case 201: vAlign = one ? 8 : 0; break;
    case 202: vAlign = one ? 4 : 0; break;
    case 203: vAlign = one ? 0 : (direction == 900 ? 8 : 0); break;
    case 204: vAlign = one ? 4 : (direction == 900 ? 8 : 0); break;
    default: break;
    }
    const long long d = S;
    long long g = 0;
    // The extent is a whole number of line heights, so this gives the line count of the trial when
    // its height is the one drawn.
    const long long j = used / height;

    if (!vertical) {
        long long y = in.top;
        if (vAlign == 4)
            y = in.top + (d - used) / 2;
        else if (vAlign == 8)
            y = in.bottom - used;
        else if (vAlign == 200) {
            // With d = 100, used = 60 and j = 3, the free 40 is shared by 2 gaps, so g is 20.
            if (j >= 2)
                g = (d - used) / (j - 1);
            else
                y = in.top + (d - used) / 2;
        }
        for (int i = 0; i < n; ++i, y += height + g) {
            const char16_t* line = m_lines.Get(i);
            // An empty line is not drawn, but the loop still moves on by a line.
            if (line == nullptr || line[0] == 0)
                continue;
            const long long w = GetLineWidth(i);
            long long x = in.left;
            if (hAlign == 1)
                x = in.left + (L - w) / 2;
            else if (hAlign == 2)
                x = in.right - w;
            else if (hAlign == 100) {
                long long mw = 0;
                x = in.left + spread(*this, m_dc, line, L, &mw);
            }
            TextOutA(m_dc, clampInt(x), clampInt(y), line);
        }
        return 0;
    }

    long long cx, step;
    if (direction == 900) {
        cx = in.left;
        if (hAlign == 1)
            cx = in.left + (d - used) / 2;
        else if (hAlign == 2)
            cx = in.right - used;
        else if (hAlign == 100) {
            if (j >= 2)
                g = (d - used) / (j - 1);
            else
                cx = in.left + (d - used) / 2;
        }
        step = height + g;
    } else {
        // The first line is the rightmost here as well, so a left-aligned block starts at its
        // right edge and moves left by the negative step.
        cx = in.left + used;
        if (hAlign == 1)
            cx = in.right - (d - used) / 2;
        else if (hAlign == 2)
            cx = in.right;
        else if (hAlign == 100) {
            if (j >= 2) {
                cx = in.right;
                g = (d - used) / (j - 1);
            } else {
                cx = in.right - (d - used) / 2;
            }
        }
        step = -(height + g);
    }
    for (int i = 0; i < n; ++i, cx += step) {
        const char16_t* line = m_lines.Get(i);
        if (line == nullptr || line[0] == 0)
            continue;
        const long long w = GetLineWidth(i);
        long long y;
        if (vAlign == 200) {
            long long mw = 0;
            // This both sets the extra for the line and gives its offset, so it has to come right
            // before the drawing.
            const long long off = spread(*this, m_dc, line, L, &mw);
            y = direction == 900 ? in.bottom - off : in.top + off;
        } else if (direction == 900) {
            // Text at 900 grows upwards from y: bottom alignment starts at the bottom edge, and
            // top alignment starts w below the top so that the line ends there.
            y = vAlign == 4 ? in.bottom - (L - w) / 2 : vAlign == 8 ? in.bottom : in.top + w;
        } else {
            y = vAlign == 4 ? in.top + (L - w) / 2 : vAlign == 8 ? in.bottom - w : in.top;
        }
        TextOutA(m_dc, clampInt(cx), clampInt(y), line);
    }
    return 0;
}
