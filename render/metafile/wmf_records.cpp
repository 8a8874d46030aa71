// The records of a Windows metafile. Each record is a 32-bit size in
// 16-bit words (the 6 bytes of size and function included), a 16-bit
// function number and its parameters, 16-bit words stored in the reverse
// order of the call's arguments; coordinates are signed 16-bit.
#include <algorithm>

#include "platform/text/codepage.h"
#include "render/metafile/records.h"

namespace rqc::meta {

namespace {

// Turns the records of a Windows metafile into calls on a Player, with helpers that decode
// code-page text by the font's character set. playWindows walks the bytes with recordAt and hands
// the records to record, which picks parameters out of their words; text, fonts, points and
// bitmaps go through helpers of their own. The player holds the state between records, above all
// the object slots, so records must be played in file order and an object-making record must claim
// its slot even when its content is unusable. firstWindow walks the same bytes without a player
// and reads the window settings alone.
const qvr::CodePage& pageOf(std::uint8_t charset)
{
    const qvr::CodePage* page = nullptr;
    if (charset == SHIFTJIS_CHARSET)
        page = qvr::codePageByName("CP932");
    else if (charset == ANSI_CHARSET)
        page = qvr::codePageByName("CP1252");
    return page != nullptr ? *page : qvr::systemCodePage();
}

}  // namespace

// The count is in bytes, so the text needs no closing zero, and the result can have fewer units
// than that: two Shift-JIS bytes may make one character.
std::u16string decodeAnsi(const unsigned char* bytes, std::size_t count, std::uint8_t charset)
{
    return pageOf(charset).decode(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

// Walks the bytes character by character and adds up the advances of the bytes of each. In
// Shift-JIS a single-byte character followed by a double-byte one, with advances 7, 6, 6, gives 7,
// 12.
std::vector<double> advancesOfCharacters(const unsigned char* bytes, const std::vector<double>& perByte,
                                         std::uint8_t charset, std::size_t units)
{
    // A double-byte character takes the sum of its two.
    const qvr::CodePage& page = pageOf(charset);
    const std::size_t count = perByte.size();
    std::vector<double> dx;
    std::size_t b = 0;
    while (b < count) {
        // The lower bound of 1 keeps the loop moving whatever length the code page reports; the
        // inner loop stops at the last advance if a character is cut off at the end.
        const std::size_t n =
            std::max<std::size_t>(1, page.charLength(reinterpret_cast<const char*>(bytes) + b, count - b));
        double sum = 0;
        for (std::size_t k = 0; k < n && b < count; ++k, ++b)
            sum += perByte[b];
        dx.push_back(sum);
    }
    // One advance is made per character, so a character that decodes to two UTF-16 units breaks
    // the match. The whole list is dropped then, because the advances would belong to the wrong
    // units.
    if (dx.size() != units)
        dx.clear();
    return dx;
}

namespace {

// Function numbers that record acts on, apart from kEof, which ends the walks. A number not listed
// is skipped by its size, so a newly added record that makes an object must also go through
// create, or later slot numbers shift.
enum : std::uint16_t {
    kEof = 0x0000, kSaveDC = 0x001E, kSetBkMode = 0x0102, kSetMapMode = 0x0103, kSetRop2 = 0x0104,
    kSetPolyFillMode = 0x0106, kSetStretchBltMode = 0x0107, kSetTextCharExtra = 0x0108, kRestoreDC = 0x0127,
    kSelectClipRegion = 0x012C, kSelectObject = 0x012D, kSetTextAlign = 0x012E, kDibCreatePatternBrush = 0x0142,
    kDeleteObject = 0x01F0, kSetBkColor = 0x0201, kSetTextColor = 0x0209, kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C, kSetViewportOrg = 0x020D, kSetViewportExt = 0x020E, kOffsetWindowOrg = 0x020F,
    kOffsetViewportOrg = 0x0211, kLineTo = 0x0213, kMoveTo = 0x0214, kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB, kCreateBrushIndirect = 0x02FC, kPolygon = 0x0324, kPolyline = 0x0325,
    kScaleWindowExt = 0x0410, kScaleViewportExt = 0x0412, kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416, kEllipse = 0x0418, kRectangle = 0x041B, kSetPixel = 0x041F, kTextOut = 0x0521,
    kPolyPolygon = 0x0538, kRoundRect = 0x061C, kPatBlt = 0x061D, kCreateRegion = 0x06FF, kArc = 0x0817,
    kPie = 0x081A, kChord = 0x0830, kDibBitBlt = 0x0940, kExtTextOut = 0x0A32, kDibStretchBlt = 0x0B41,
    kSetDibToDev = 0x0D33, kStretchDib = 0x0F43, kCreatePalette = 0x00F7, kCreatePatternBrush = 0x01F9,
};

// The record at at (its size in words, 3 at the least, fits the bytes), or
// an empty view when there is none.
Bytes recordAt(Bytes records, std::size_t at)
{
    // A size under 3 words would not cover the record's own header, and a size of 0 would hold the
    // walking loops at the same place. The view includes those 6 bytes, so parameter word k starts
    // at byte 6 + 2k.
    const std::uint32_t words = records.u32(at);
    if (!records.has(at, 6) || words < 3)
        return Bytes();
    return records.part(at, std::size_t(words) * 2);
}

// The objects of a Windows metafile take the lowest free slot; one that
// finds none is not made (its later selection then selects nothing).
void create(Player& p, const Object& o)
{
    // Later records name an object by its slot number alone, so the order of creation and deletion
    // decides what a selection finds.
    const int slot = p.freeSlot();
    if (slot >= 0)
        p.putObject(slot, o);
}

// Reads count pairs stored x first, unlike the reversed call parameters. Returns an empty list
// when they do not fit, so callers compare the size with the count they asked for.
std::vector<Point> points(Bytes r, std::size_t at, std::size_t count)
{
    std::vector<Point> out;
    // Comparing with size / 4 first keeps count * 4 from overflowing before the range check.
    if (count > r.size() / 4 || !r.has(at, count * 4))
        return out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        out.push_back({double(r.i16(at + 4 * k)), double(r.i16(at + 4 * k + 2))});
    return out;
}

// META_TEXTOUT: count, the string (padded to a word), y, x.
// META_EXTTEXTOUT: y, x, count, options, [rectangle], the string (padded),
// [advances, one word per byte].
void textOut(Player& p, Bytes r)
{
    const std::size_t count = r.u16(6);
    // Rounds up to an even length: 5 bytes of text take 6, which puts y at byte 14 and x at byte
    // 16. The check below covers the padded text and both coordinates.
    const std::size_t padded = (count + 1) & ~std::size_t(1);
    if (!r.has(8, padded + 4))
        return;
    const std::u16string text = decodeAnsi(r.data() + 8, count, p.fontCharset());
    p.text(r.i16(8 + padded + 2), r.i16(8 + padded), 0, nullptr, text, {});
}

void extTextOut(Player& p, Bytes r)
{
    const double y = r.i16(6), x = r.i16(8);
    const std::size_t count = r.u16(10);
    const std::uint16_t options = r.u16(12);
    std::size_t at = 14;
    double rect[4] = {};
    // Either of the option bits 2 and 4 means that 8 bytes of rectangle stand before the string.
    // With a rectangle and a count of 3 the string starts at byte 22 and the advances at byte 26.
    const bool hasRect = (options & 6) != 0;
    if (hasRect) {
        if (!r.has(at, 8))
            return;
        rect[0] = r.i16(at);
        rect[1] = r.i16(at + 2);
        rect[2] = r.i16(at + 4);
        rect[3] = r.i16(at + 6);
        at += 8;
    }
    if (!r.has(at, count))
        return;
    const unsigned char* bytes = r.data() + at;
    const std::u16string text = decodeAnsi(bytes, count, p.fontCharset());
    at += (count + 1) & ~std::size_t(1);
    std::vector<double> dx;
    // Advances are optional: when the record ends before a full set of them, dx stays empty and
    // the text is still passed on.
    if (count != 0 && r.has(at, count * 2)) {
        std::vector<double> perByte(count);
        for (std::size_t k = 0; k < count; ++k)
            perByte[k] = r.i16(at + 2 * k);
        dx = advancesOfCharacters(bytes, perByte, p.fontCharset(), text.size());
    }
    p.text(x, y, options, hasRect ? rect : nullptr, text, dx);
}

// Fills the font from the 16-bit layout, five signed words and then single bytes. The raw byte
// reads are guarded one by one, so a short record gives 0 for the fields it lacks.
Object fontOf(Bytes r)
{
    Object o;
    o.kind = Object::kFont;
    LOGFONTW& f = o.font;
    f.lfHeight = r.i16(6);
    f.lfWidth = r.i16(8);
    f.lfEscapement = r.i16(10);
    f.lfOrientation = r.i16(12);
    f.lfWeight = r.i16(14);
    f.lfItalic = r.has(16, 1) ? r.data()[16] : 0;
    f.lfUnderline = r.has(17, 1) ? r.data()[17] : 0;
    f.lfStrikeOut = r.has(18, 1) ? r.data()[18] : 0;
    f.lfCharSet = r.has(19, 1) ? r.data()[19] : 0;
    f.lfQuality = r.has(22, 1) ? r.data()[22] : 0;
    f.lfPitchAndFamily = r.has(23, 1) ? r.data()[23] : 0;
    std::size_t n = 0;
    // The face name ends at a zero, at the end of the record or at 31 bytes. It is decoded in the
    // font's own character set, so lfCharSet must be filled in first.
    while (n < LF_FACESIZE - 1 && r.has(24 + n, 1) && r.data()[24 + n] != 0)
        ++n;
    const std::u16string face = n != 0 ? decodeAnsi(r.data() + 24, n, f.lfCharSet) : std::u16string();
    for (std::size_t k = 0; k < face.size() && k < LF_FACESIZE - 1; ++k)
        f.lfFaceName[k] = face[k];
    return o;
}

// A packed DIB at the end of a record: its header and colour table, and
// the bits after them.
bool dibParts(Bytes r, std::size_t at, Bytes* info, Bytes* bits)
{
    // The fixed header fields below are read at offsets up to 35, so 40 bytes must be there first.
    // On failure info and bits are left untouched.
    if (!r.has(at, 40))
        return false;
    const std::uint32_t headerSize = r.u32(at);
    if (headerSize < 40 || !r.has(at, headerSize))
        return false;
    const std::uint16_t bpp = r.u16(at + 14);
    const std::uint32_t compression = r.u32(at + 16), used = r.u32(at + 32);
    // A used count of 0 means a full table for up to 8 bits per pixel: 8 bits give 256 entries, or
    // 1024 bytes. Deeper bitmaps have a table only when they state one, taken as 256 entries at
    // most.
    std::size_t colours = used != 0 ? used : (bpp <= 8 ? std::size_t(1) << bpp : 0);
    if (bpp > 8)
        colours = std::min<std::size_t>(colours, 256);
    std::size_t table = colours * 4;
    // With a plain 40-byte header, bit-field bitmaps carry three 4-byte colour masks in the place
    // of the table.
    if (compression == BI_BITFIELDS && headerSize == 40)
        table = 12;
    if (!r.has(at + headerSize, table))
        return false;
    *info = r.part(at, headerSize + table);
    *bits = r.part(at + headerSize + table, r.size() - at - headerSize - table);
    return true;
}

// Because parameters are stored in reverse, the last argument of the call is word 0 and the first
// has the highest index.
void record(Player& p, std::uint16_t function, Bytes r)
{
    // w reads a signed coordinate, u an unsigned count, mode or slot, and colour two words as one
    // 32-bit value. The raster operations are read through colour too.
    auto w = [&](std::size_t k) { return double(r.i16(6 + 2 * k)); };
    auto u = [&](std::size_t k) { return r.u16(6 + 2 * k); };
    auto colour = [&](std::size_t k) { return r.u32(6 + 2 * k); };
    switch (function) {
    case kSaveDC: p.saveDC(); break;
    case kRestoreDC: p.restoreDC(r.i16(6)); break;
    case kSetBkMode: p.setBkMode(u(0)); break;
    case kSetMapMode: p.setMapMode(u(0)); break;
    case kSetRop2: p.setRop2(u(0)); break;
    case kSetPolyFillMode: p.setPolyFillMode(u(0)); break;
    case kSetStretchBltMode: p.setStretchMode(u(0)); break;
    case kSetTextCharExtra: p.setCharExtra(w(0)); break;
    case kSetTextAlign: p.setTextAlign(u(0)); break;
    case kSetBkColor: p.setBkColour(colour(0)); break;
    case kSetTextColor: p.setTextColour(colour(0)); break;
    // For the words 20, 10 this sets x to 10 and y to 20, as y is stored first.
    case kSetWindowOrg: p.setWindowOrg(w(1), w(0)); break;
    case kSetWindowExt: p.setWindowExt(w(1), w(0)); break;
    case kOffsetWindowOrg: p.offsetWindowOrg(w(1), w(0)); break;
    case kScaleWindowExt: p.scaleWindowExt(w(3), w(2), w(1), w(0)); break;
    // The viewport is the destination itself.
    case kSetViewportOrg: case kSetViewportExt: case kOffsetViewportOrg: case kScaleViewportExt: break;
    case kLineTo: p.lineTo(w(1), w(0)); break;
    case kMoveTo: p.moveTo(w(1), w(0)); break;
    case kSetPixel: p.setPixel(w(3), w(2), colour(0)); break;
    case kExcludeClipRect: p.excludeClip(w(3), w(2), w(1), w(0)); break;
    case kIntersectClipRect: p.intersectClip(w(3), w(2), w(1), w(0)); break;
    case kEllipse: p.ellipse(w(3), w(2), w(1), w(0)); break;
    case kRectangle: p.rectangle(w(3), w(2), w(1), w(0)); break;
    case kRoundRect: p.roundRect(w(5), w(4), w(3), w(2), w(1), w(0)); break;
    case kArc: case kPie: case kChord: {
        const Player::ArcKind kind = function == kArc ? Player::kArc : function == kPie ? Player::kPie : Player::kChord;
        p.arc(kind, w(7), w(6), w(5), w(4), w(3), w(2), w(1), w(0));
        break;
    }
    case kPolygon: case kPolyline: {
        const std::size_t count = u(0);
        // The list is shorter than count when the points do not fit, and then nothing is drawn. A
        // count of 0 passes the test with an empty list.
        const std::vector<Point> pts = points(r, 8, count);
        if (pts.size() != count)
            break;
        if (function == kPolygon)
            p.polygon(pts);
        else
            p.polyline(pts);
        break;
    }
    case kPolyPolygon: {
        const std::size_t figures = u(0);
        if (!r.has(8, figures * 2))
            break;
        std::vector<std::uint32_t> counts(figures);
        std::size_t total = 0;
        for (std::size_t k = 0; k < figures; ++k)
            total += counts[k] = r.u16(8 + 2 * k);
        // The points of the figures follow the table of counts without a gap. Two figures of 3 and
        // 4 points have their counts at bytes 8 and 10 and 7 points from byte 12.
        const std::vector<Point> pts = points(r, 8 + 2 * figures, total);
        if (pts.size() == total)
            p.polyPolygon(pts, counts);
        break;
    }
    case kTextOut: textOut(p, r); break;
    case kExtTextOut: extTextOut(p, r); break;
    case kSelectObject: p.selectObject(u(0)); break;
    case kSelectClipRegion: {
        // The slot is looked up first because slot 0 can hold a region. Null is passed only for an
        // empty slot 0 that the record really names, which the size test makes sure of.
        const Object* o = p.objectAt(u(0));
        if (o != nullptr && o->kind == Object::kRegion)
            p.selectClipLogical(&o->region);
        else if (o == nullptr && r.size() >= 8 && u(0) == 0)
            p.selectClipLogical(nullptr);
        break;
    }
    case kDeleteObject: p.deleteObject(u(0)); break;
    case kCreatePenIndirect: {
        Object o;
        o.kind = Object::kPen;
        o.pen.style = u(0);
        // The width is a point of two words whose second is not used, so the colour starts at word
        // 3.
        o.pen.width = w(1);
        o.pen.colour = colour(3);
        create(p, o);
        break;
    }
    case kCreateBrushIndirect: {
        Object o;
        o.kind = Object::kBrush;
        o.brush.style = u(0);
        o.brush.colour = colour(1);
        o.brush.hatch = u(3);
        // Styles other than solid, null and hatched need data that this record does not carry, so
        // they are painted in the plain colour.
        if (o.brush.style != BS_SOLID && o.brush.style != BS_NULL && o.brush.style != BS_HATCHED)
            o.brush.style = BS_SOLID;
        create(p, o);
        break;
    }
    case kDibCreatePatternBrush: {
        Object o;
        o.kind = Object::kBrush;
        Bytes info, bits;
        // The bitmap starts after two parameter words. When it does not fit, the default brush is
        // still created, so that the slots of later objects stay the same.
        if (dibParts(r, 10, &info, &bits))
            o.brush = Player::brushOfDib(info, bits);
        create(p, o);
        break;
    }
    case kCreateFontIndirect: create(p, fontOf(r)); break;
    case kCreateRegion: {
        // The region's bounding box: left, top, right, bottom after its
        // 7-word header.
        Object o;
        o.kind = Object::kRegion;
        // Only the bounding box is kept, so the region acts as one rectangle however many bands it
        // was made of.
        o.region = RECT{r.i16(6 + 14), r.i16(6 + 16), r.i16(6 + 18), r.i16(6 + 20)};
        create(p, o);
        break;
    }
    case kCreatePalette: case kCreatePatternBrush: {
        // Objects the player does not draw with still take their slot.
        Object o;
        o.kind = function == kCreatePatternBrush ? Object::kBrush : Object::kOther;
        create(p, o);
        break;
    }
    case kPatBlt: p.patBlt(w(5), w(4), w(3), w(2), colour(0)); break;
    case kDibBitBlt:
    case kDibStretchBlt: {
        // A stretch has two words more, the source's height and width; a
        // plain blit takes the destination's. Without a bitmap the record
        // has one word more (the source device) and paints with the brush.
        const std::size_t s = function == kDibStretchBlt ? 2 : 0, sourceExtent = s != 0 ? 2 : 4;
        // The exact size tells the two forms apart: 24 bytes for a plain blit and 28 for a
        // stretch. A record with a bitmap needs at least 40 bytes more for its header, so the
        // sizes cannot clash.
        if (r.size() == 6 + 2 * (9 + s)) {
            p.patBlt(w(8 + s), w(7 + s), w(6 + s), w(5 + s), colour(0));
            break;
        }
        Bytes info, bits;
        if (!dibParts(r, 6 + 2 * (8 + s), &info, &bits))
            break;
        // For a plain blit s is 0 and the destination's width and height, words 5 and 4, serve as
        // the source's as well. For a stretch the source has its own in words 3 and 2.
        p.dibFromTop(w(7 + s), w(6 + s), w(5 + s), w(4 + s), int(w(3 + s)), int(w(2 + s)), int(w(sourceExtent + 1)),
                     int(w(sourceExtent)), info, bits, colour(0));
        break;
    }
    case kStretchDib: {
        Bytes info, bits;
        if (!dibParts(r, 6 + 2 * 11, &info, &bits))
            break;
        // Word 2 is passed over; the source's height and width start at word 3 and the bitmap at
        // word 11.
        p.dib(w(10), w(9), w(8), w(7), int(w(6)), int(w(5)), int(w(4)), int(w(3)), info, bits, colour(0));
        break;
    }
    case kSetDibToDev: {
        Bytes info, bits;
        // The record may hold just a band of the image: word 2 is its first scan line and word 1
        // the number of lines.
        if (dibParts(r, 6 + 2 * 9, &info, &bits))
            p.dibLines(w(8), w(7), int(w(6)), int(w(5)), int(w(4)), int(w(3)), u(2), u(1), info, bits);
        break;
    }
    default: break;
    }
}

}  // namespace

void playWindows(Player& p, Bytes records)
{
    std::size_t at = 0;
    for (Bytes r = recordAt(records, at); r.size() != 0; r = recordAt(records, at)) {
        const std::uint16_t function = r.u16(4);
        // The end record is counted too, as this comes before the test for it.
        ++p.records;
        if (function == kEof)
            return;
        record(p, function, r);
        // Checked after each record played, so that a picture that exceeds the player's limit
        // stops at once.
        if (p.overflowed())
            return;
        at += r.size();
    }
}

bool firstWindow(Bytes records, Point* origin, Point* extent)
{
    bool haveOrigin = false, haveExtent = false;
    std::size_t at = 0;
    // Stops as soon as both settings are found, so later changes of the window do not count.
    for (Bytes r = recordAt(records, at); r.size() != 0 && !(haveOrigin && haveExtent); r = recordAt(records, at)) {
        const std::uint16_t function = r.u16(4);
        if (function == kEof)
            break;
        // Both words must lie inside the record, which takes 10 bytes. An extent with a zero side
        // is passed over and the search goes on to the next one.
        if (r.size() >= 10 && function == kSetWindowOrg && !haveOrigin) {
            *origin = {double(r.i16(8)), double(r.i16(6))};
            haveOrigin = true;
        } else if (r.size() >= 10 && function == kSetWindowExt && !haveExtent && r.i16(6) != 0 && r.i16(8) != 0) {
            *extent = {double(r.i16(8)), double(r.i16(6))};
            haveExtent = true;
        }
        at += r.size();
    }
    // The origin may have been written even when this is false.
    return haveExtent;
}

}  // namespace rqc::meta
