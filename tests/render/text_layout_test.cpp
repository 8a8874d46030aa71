// Text layout: line breaking, the plain layout's positions for every
// direction and alignment, measuring into the text record, the fixed-pitch
// layout's logical positions, the dispatcher and the dump.
//
// Most cases run on a recording device whose font has fixed advances (a
// character below U+0080 is half the font height wide, any other the whole
// height, plus the character extra), in the pixel unit at zoom 100, so one
// logical unit is one device pixel and every expected position is worked
// out by hand from the box and a font height of 20. The last case lays a
// text out with a real font (IPA Gothic through the aliases) and reads the
// character positions back through the text-position dump.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/null_device.h"
#include "fixed_font_device.h"
#include "platform/gdi/recording_device.h"
#include "render/dc.h"
#include "render/dc_out.h"

namespace {

using qvr::testsupport::Drawn;
using qvr::testsupport::FixedFontContextTest;

class TextLayout : public FixedFontContextTest {
protected:
    std::vector<std::u16string> lines() const
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < dc.GetLineTexts().GetCount(); ++i)
            out.emplace_back(dc.GetLineTexts().Get(i));
        return out;
    }
};

TEST_F(TextLayout, BreaksLines)
{
    struct Case {
        const char16_t* text;
        int wordWrap;
        std::vector<std::u16string> lines;
        std::vector<int> widths;
    };
    const Case cases[] = {
        {u"AB CD", 1, {u"AB", u"CD"}, {20, 20}},
        {u"AB CD", 0, {u"AB C", u"D"}, {40, 10}},
        {u"A\n\nB", 0, {u"A", u"", u"B"}, {10, 0, 10}},
        {u"AB\n", 0, {u"AB", u""}, {20, 0}},
        {u"A\r\nB\r", 0, {u"A", u"B"}, {10, 10}},
        {u"ABCDEF", 1, {u"ABCD", u"EF"}, {40, 20}},
        {u"日本語", 0, {u"日本", u"語"}, {40, 20}},
        {u"日\u3000本語", 1, {u"日", u"本語"}, {20, 40}},
        {u"A B C D E", 1, {u"A B", u"C D", u"E"}, {30, 30, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text #" << (&c - cases) << " wrap " << c.wordWrap);
        dc.SetI(RQCDC_TEXT_FLAGS, c.wordWrap);
        dev.clear();
        RECT box{0, 0, 40, 200};
        ASSERT_EQ(dc.TextOutA(&box, c.text), 0);
        EXPECT_EQ(lines(), c.lines);
        std::vector<int> widths;
        for (int i = 0; i < dc.GetLineTexts().GetCount(); ++i)
            widths.push_back(dc.GetLineWidth(i));
        EXPECT_EQ(widths, c.widths);
        // Lines step by one pitch; empty lines are not drawn but take one.
        std::vector<Drawn> expected;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            if (!c.lines[i].empty())
                expected.push_back({0, static_cast<int>(20 * i), c.lines[i]});
        EXPECT_EQ(drawn(), expected);
    }
}

TEST_F(TextLayout, StopsWhereTheBoxEnds)
{
    // Two lines fit a box 45 high; the third is not drawn.
    RECT box{0, 0, 40, 45};
    ASSERT_EQ(dc.TextOutA(&box, u"A\nB\nC"), 0);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{0, 0, u"A"}, {0, 20, u"B"}}));

    // A box lower than one pitch draws nothing, but measuring counts the line.
    dev.clear();
    RECT low{0, 0, 40, 19};
    ASSERT_EQ(dc.TextOutA(&low, u"A"), 0);
    EXPECT_TRUE(drawn().empty());
    _RQcDC_TEXT_ rec{};
    ASSERT_EQ(dc.TextOutA(&low, u"A\nB", &rec), 0);
    EXPECT_EQ(rec.need.bottom, 40);

    // A character wider than the line stops the layout; lines before it stay.
    dev.clear();
    RECT narrow{0, 0, 15, 200};
    ASSERT_EQ(dc.TextOutA(&narrow, u"A\nB日C"), 0);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{0, 0, u"A"}}));
}

TEST_F(TextLayout, PlacesLinesByDirectionAndAlignment)
{
    struct Case {
        int direction, hAlign, vAlign;
        std::vector<Drawn> expected;
    };
    // "AB\nC" in 100 x 80: lengths 20 and 10, pitch 20.
    const Case cases[] = {
        {0, 0, 0, {{0, 0, u"AB"}, {0, 20, u"C"}}},
        {0, 1, 4, {{40, 20, u"AB"}, {45, 40, u"C"}}},
        {0, 2, 8, {{80, 40, u"AB"}, {90, 60, u"C"}}},
        {0, 0, 200, {{0, 0, u"AB"}, {0, 60, u"C"}}},
        {2, 2, 0, {{80, 0, u"AB"}, {90, 20, u"C"}}},
        {2700, 0, 0, {{40, 0, u"AB"}, {20, 0, u"C"}}},
        {2700, 1, 4, {{70, 30, u"AB"}, {50, 35, u"C"}}},
        {2700, 2, 8, {{100, 60, u"AB"}, {80, 70, u"C"}}},
        {2700, 100, 0, {{100, 0, u"AB"}, {20, 0, u"C"}}},
        {1, 2, 0, {{100, 0, u"AB"}, {80, 0, u"C"}}},
        {900, 0, 0, {{0, 20, u"AB"}, {20, 10, u"C"}}},
        {900, 1, 4, {{30, 50, u"AB"}, {50, 45, u"C"}}},
        {900, 2, 8, {{60, 80, u"AB"}, {80, 80, u"C"}}},
        {900, 100, 0, {{0, 20, u"AB"}, {80, 10, u"C"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << "/" << c.hAlign << "/" << c.vAlign);
        dc.SetI(RQCDC_DIRECTION, c.direction);
        dc.SetI(RQCDC_HALIGN, c.hAlign);
        dc.SetI(RQCDC_VALIGN, c.vAlign);
        dev.clear();
        RECT box{0, 0, 100, 80};
        ASSERT_EQ(dc.TextOutA(&box, u"AB\nC"), 0);
        EXPECT_EQ(drawn(), c.expected);
    }
}

TEST_F(TextLayout, SpacingAddsCharacterExtraAndLineGap)
{
    dc.SetI(RQCDC_CHAR_SPACING, 2);
    dc.SetI(RQCDC_LINE_SPACING, 5);
    RECT box{0, 0, 100, 100};
    ASSERT_EQ(dc.TextOutA(&box, u"ABC\nD"), 0);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{0, 0, u"ABC"}, {0, 25, u"D"}}));
    EXPECT_EQ(dc.GetLineWidth(0), 36);
}

TEST_F(TextLayout, MeasuresIntoTheRecord)
{
    struct Case {
        int direction, margin;
        RECT input;
        RECT text, need;
    };
    const Case cases[] = {
        {0, 0, {10, 10, 110, 90}, {10, 10, 30, 50}, {10, 10, 110, 50}},
        {0, 0, {110, 90, 10, 10}, {10, 10, 30, 50}, {10, 10, 110, 50}},
        {0, 5, {10, 10, 110, 90}, {10, 10, 40, 60}, {10, 10, 110, 60}},
        {2700, 0, {10, 10, 110, 90}, {70, 10, 110, 30}, {70, 10, 110, 90}},
        {900, 5, {10, 10, 110, 90}, {60, 10, 110, 40}, {60, 10, 110, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " margin " << c.margin);
        dc.SetI(RQCDC_DIRECTION, c.direction);
        for (int code = RQCDC_MARGIN_LEFT; code <= RQCDC_MARGIN_BOTTOM; ++code)
            dc.SetI(code, c.margin);
        dev.clear();
        RECT r = c.input;
        _RQcDC_TEXT_ rec{};
        ASSERT_EQ(dc.TextOutA(&r, u"AB\nC", &rec), 0);
        EXPECT_EQ(std::vector<long>({rec.text.left, rec.text.top, rec.text.right, rec.text.bottom}),
                  std::vector<long>({c.text.left, c.text.top, c.text.right, c.text.bottom}));
        EXPECT_EQ(std::vector<long>({rec.need.left, rec.need.top, rec.need.right, rec.need.bottom}),
                  std::vector<long>({c.need.left, c.need.top, c.need.right, c.need.bottom}));
        EXPECT_TRUE(drawn().empty());
    }
    // An empty text leaves the ordered input rectangle in both boxes.
    RECT r{50, 60, 0, 0};
    _RQcDC_TEXT_ rec{};
    EXPECT_EQ(dc.TextOutA(&r, u"", &rec), 0);
    EXPECT_EQ(rec.text.right, 50);
    EXPECT_EQ(rec.need.bottom, 60);
    EXPECT_EQ(dc.TextOutA(nullptr, u"A"), -1);
}

// Margins of any size, from a report file or a client: the inner box stays
// inside the item's box, so every layout draws inside it (a negative margin
// does not widen the text area) and measuring stays in int.
TEST_F(TextLayout, MarginsOfAnySizeKeepTheTextInsideTheBox)
{
    const struct {
        int left, top, right, bottom;
    } margins[] = {
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        {-100000, -100000, -100000, -100000},
        {0, INT_MAX, -100000, INT_MIN},
    };
    for (int mode : {0, 1, 2, 3, 8, 10}) {
        for (const auto& m : margins) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " margins " << m.left << " " << m.top << " "
                                            << m.right << " " << m.bottom);
            dc.SetI(RQCDC_LAYOUT_MODE, mode);
            dc.SetI(RQCDC_MARGIN_LEFT, m.left);
            dc.SetI(RQCDC_MARGIN_TOP, m.top);
            dc.SetI(RQCDC_MARGIN_RIGHT, m.right);
            dc.SetI(RQCDC_MARGIN_BOTTOM, m.bottom);
            dev.clear();
            RECT box{100, 100, 140, 300};
            ASSERT_EQ(dc.TextOutA(&box, u"ABCDEFGH\nIJ"), 0);
            for (const Drawn& d : drawn()) {
                EXPECT_GE(d.x, 100) << d;
                EXPECT_LT(d.x, 140) << d;
                EXPECT_GE(d.y, 100) << d;
                EXPECT_LT(d.y, 300) << d;
            }
            RECT again = box;
            _RQcDC_TEXT_ rec{};
            EXPECT_EQ(dc.TextOutA(&again, u"ABCDEFGH\nIJ", &rec), 0);
        }
    }
}

TEST(TextLayoutNoDevice, PlainFailsFixedPitchMeasures)
{
    CRQcDC dc;
    dc.SetI(RQCDC_SIZE, 400);
    RECT box{0, 0, 10000, 10000};
    _RQcDC_TEXT_ rec{};
    EXPECT_EQ(dc.TextOutP(&box, u"A", &rec), -1);
    // Half-width A (200) and full-width katakana (400); U+FF71 is half-width.
    ASSERT_EQ(dc.TextOutF(&box, u"A\u30A2\n\uFF71", &rec), 0);
    EXPECT_EQ(rec.text.right, 600);
    EXPECT_EQ(rec.text.bottom, 800);
    EXPECT_EQ(dc.GetLineWidth(0), 600);
    EXPECT_EQ(dc.GetLineWidth(1), 200);
    EXPECT_EQ(dc.TextOutF(&box, u"A", nullptr), -1);
    dc.SetI(RQCDC_LAYOUT_MODE, 1);
    EXPECT_EQ(dc.TextOutA(&box, u"A", &rec), 0);
    EXPECT_EQ(dc.TextOutA(&box, u"A"), -1);
}

TEST_F(TextLayout, FixedPitchPositions)
{
    struct Case {
        int mode, direction, hAlign, vAlign, charSpacing, lineSpacing;
        const char16_t* text;
        std::vector<Drawn> expected;
    };
    // Size 20: half-width cell 10 + s, full-width twice that.
    const Case cases[] = {
        {1, 0, 0, 0, 4, 6, u"A日", {{2, 3, u"A"}, {18, 3, u"日"}}},
        {1, 0, 0, 0, 4, 6, u"A\nB", {{2, 3, u"A"}, {2, 29, u"B"}}},
        {1, 0, 2, 8, 0, 0, u"AB", {{180, 80, u"A"}, {190, 80, u"B"}}},
        {0, 0, 100, 0, 7, 0, u"AB日", {{0, 0, u"A"}, {90, 0, u"B"}, {180, 0, u"日"}}},
        {0, 0, 100, 0, 0, 0, u"A", {{95, 0, u"A"}}},
        {1, 2700, 0, 0, 0, 0, u"AB", {{20, 0, u"A"}, {20, 10, u"B"}}},
        {1, 2700, 2, 0, 0, 0, u"A\nB", {{200, 0, u"A"}, {180, 0, u"B"}}},
        {0, 2700, 0, 200, 0, 0, u"AB", {{20, 0, u"A"}, {20, 90, u"B"}}},
        {1, 900, 0, 0, 0, 0, u"AB", {{0, 20, u"A"}, {0, 10, u"B"}}},
        {1, 900, 0, 8, 0, 0, u"AB", {{0, 100, u"A"}, {0, 90, u"B"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
        dc.SetI(RQCDC_LAYOUT_MODE, c.mode);
        dc.SetI(RQCDC_DIRECTION, c.direction);
        dc.SetI(RQCDC_HALIGN, c.hAlign);
        dc.SetI(RQCDC_VALIGN, c.vAlign);
        dc.SetI(RQCDC_CHAR_SPACING, c.charSpacing);
        dc.SetI(RQCDC_LINE_SPACING, c.lineSpacing);
        dev.clear();
        RECT box{0, 0, 200, 100};
        ASSERT_EQ(dc.TextOutA(&box, c.text), 0);
        EXPECT_EQ(drawn(), c.expected);
    }
}

TEST_F(TextLayout, ConvertsHalfWidthWhenAsked)
{
    const std::pair<int, const char16_t*> cases[] = {
        {0x6000, u"アＢ"}, {0x2000, u"ｱＢ"}, {0, u"ｱB"}};
    for (const auto& [flags, expected] : cases) {
        dc.SetI(RQCDC_TEXT_FLAGS, flags);
        dev.clear();
        RECT box{0, 0, 200, 100};
        ASSERT_EQ(dc.TextOutA(&box, u"ｱB"), 0);
        ASSERT_EQ(drawn().size(), 1u);
        EXPECT_EQ(drawn()[0].text, expected) << flags;
    }
}

TEST_F(TextLayout, LongLinesAreLaidOutWhole)
{
    std::u16string text(10000, u'A');
    text += u"\nB";
    RECT box{0, 0, 100000, 100};
    ASSERT_EQ(dc.TextOutA(&box, text.c_str()), 0);
    const auto d = drawn();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].text.size(), 10000u);
    EXPECT_EQ(dc.GetLineWidth(0), 100000);
}

// Characters of a dump: (character, x, y) from lines "C=x,y".
struct DumpChar {
    char16_t c;
    int x, y;
};

std::vector<DumpChar> readDump(std::FILE* f, std::u16string* all)
{
    std::fflush(f);
    std::rewind(f);
    std::u16string s;
    int lo;
    while ((lo = std::fgetc(f)) != EOF) {
        const int hi = std::fgetc(f);
        s.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    *all = s;
    std::vector<DumpChar> out;
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t end = s.find(u"\r\n", at);
        if (end == std::u16string::npos)
            end = s.size();
        const std::u16string line = s.substr(at, end - at);
        at = end + 2;
        if (line.size() >= 4 && line[1] == u'=' && line[0] != u'<') {
            std::string rest(line.begin() + 2, line.end());
            DumpChar d{line[0], 0, 0};
            if (std::sscanf(rest.c_str(), "%d,%d", &d.x, &d.y) == 2)
                out.push_back(d);
        }
    }
    return out;
}

TEST(TextLayoutRealFont, CharactersLandInsideTheirBox)
{
    auto device = qvr::gdi::CreateNullDevice(qvr::gdi::DeviceMetrics{4961, 7016, 210, 297, 600, 600, 32, DT_RASPRINTER});
    CRQcDC dc;
    ASSERT_EQ(dc.SpecifyDC(device.get(), 1, 1), 0);
    dc.SetS(RQCDC_FACE, u"ＭＳ ゴシック");
    dc.SetI(RQCDC_SIZE, 400);
    dc.SetI(RQCDC_TEXT_FLAGS, 1);
    CRQcDC_OUT out;
    out.SetFilter(0xFF);
    dc.SetDcOut(&out);

    const char16_t* text = u"帳票のプレビューと印刷 report preview and print 縦書きの確認";
    struct Case {
        int mode, direction, hAlign, vAlign;
    };
    const Case cases[] = {{0, 0, 1, 4}, {1, 0, 0, 0}, {0, 2700, 2, 0}, {0, 900, 0, 8}, {8, 0, 2, 8}, {8, 2700, 0, 0}};
    const RECT box{1000, 1000, 5000, 4000};
    const int left = dc.mmTOdtX(box.left), top = dc.mmTOdtY(box.top);
    const int right = dc.mmTOdtX(box.right), bottom = dc.mmTOdtY(box.bottom);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.direction << "/" << c.hAlign << "/" << c.vAlign);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        out.SetFile(file);
        dc.SetI(RQCDC_LAYOUT_MODE, c.mode);
        dc.SetI(RQCDC_DIRECTION, c.direction);
        dc.SetI(RQCDC_HALIGN, c.hAlign);
        dc.SetI(RQCDC_VALIGN, c.vAlign);
        RECT r = box;
        ASSERT_EQ(dc.TextOutA(&r, text), 0);
        std::u16string all;
        const auto chars = readDump(file, &all);
        out.SetFile(nullptr);
        std::fclose(file);
        EXPECT_EQ(all.rfind(u"<TEXT style=", 0), 0u);
        std::size_t visible = 0;
        for (const char16_t* p = text; *p; ++p)
            visible += *p != u' ';
        EXPECT_GE(chars.size(), visible);
        // Characters run along their line and lines stack the right way.
        for (std::size_t i = 1; i < chars.size(); ++i) {
            const DumpChar &a = chars[i - 1], &b = chars[i];
            if (c.direction == 0)
                EXPECT_TRUE((b.y == a.y && b.x > a.x) || b.y > a.y) << i;
            else if (c.direction == 2700)
                EXPECT_TRUE((b.x == a.x && b.y > a.y) || b.x < a.x) << i;
            else
                EXPECT_TRUE((b.x == a.x && b.y < a.y) || b.x > a.x) << i;
        }
        for (const DumpChar& d : chars) {
            EXPECT_GE(d.x, left) << static_cast<int>(d.c);
            EXPECT_LE(d.x, right) << static_cast<int>(d.c);
            EXPECT_GE(d.y, top) << static_cast<int>(d.c);
            EXPECT_LE(d.y, bottom) << static_cast<int>(d.c);
        }
    }
    dc.SetDcOut(nullptr);
}

}  // namespace

// Advances are kept from text to text: a later text in another size, with
// another character extra or in a font of another weight is measured with
// what it is drawn in, the same as in a fresh context.
TEST(TextLayoutRealFont, KeptAdvancesFollowTheFontAndTheExtra)
{
    auto device = qvr::gdi::CreateNullDevice(qvr::gdi::DeviceMetrics{4961, 7016, 210, 297, 600, 600, 32, DT_RASPRINTER});
    struct Setting {
        int size, spacing, bold;
    };
    const Setting settings[] = {{400, 0, 0}, {200, 0, 0}, {200, 30, 0}, {200, 30, 1}, {400, 0, 0}, {400, 0, 0}};
    auto apply = [](CRQcDC& dc, const Setting& s) {
        dc.SetS(RQCDC_FACE, u"ＭＳ ゴシック");
        dc.SetI(RQCDC_SIZE, s.size);
        dc.SetI(RQCDC_CHAR_SPACING, s.spacing);
        dc.SetI(RQCDC_BOLD, s.bold);
    };
    CRQcDC kept;
    ASSERT_EQ(kept.SpecifyDC(device.get(), 1, 1), 0);
    for (const Setting& s : settings) {
        SCOPED_TRACE(testing::Message() << s.size << "/" << s.spacing << "/" << s.bold);
        CRQcDC fresh;
        ASSERT_EQ(fresh.SpecifyDC(device.get(), 1, 1), 0);
        apply(kept, s);
        apply(fresh, s);
        RECT a{0, 0, 20000, 2000}, b = a;
        ASSERT_EQ(kept.TextOutA(&a, u"帳票 Report WWW iii"), 0);
        ASSERT_EQ(fresh.TextOutA(&b, u"帳票 Report WWW iii"), 0);
        ASSERT_EQ(kept.GetLineTexts().GetCount(), 1);
        EXPECT_EQ(kept.GetLineWidth(0), fresh.GetLineWidth(0));
        EXPECT_GT(kept.GetLineWidth(0), 0);
    }
}
