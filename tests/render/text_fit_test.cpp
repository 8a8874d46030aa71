// Fitted text layouts: the heights and widths the fitting modes choose,
// the shrink-to-fit search, the single- and several-line alignments, and
// the fitting arithmetic with a negative line gap.
//
// The device has a font of fixed advances: a character below U+0080 is
// (height + 1) / 2 wide, or the font width when one is asked for; any other
// character twice that; plus the character extra. The context works in the
// pixel unit at zoom 100, so every expected number is worked out by hand
// from the box and the trial heights.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixed_font_device.h"
#include "platform/gdi/recording_device.h"
#include "render/dc.h"

namespace {

using qvr::testsupport::Drawn;
using qvr::testsupport::FixedFontContextTest;

class TextFit : public FixedFontContextTest {
protected:
    int run(int mode, RECT box, const char16_t* text)
    {
        dc.SetI(RQCDC_LAYOUT_MODE, mode);
        dev.clear();
        return dc.TextOutA(&box, text);
    }
    // Height and width of the last font made before the first drawing.
    std::pair<long long, long long> drawingFont() const
    {
        std::pair<long long, long long> font{-1, -1};
        for (const auto& c : dev.calls()) {
            if (c.name == "TextOutW")
                break;
            if (c.name == "CreateFontIndirect")
                font = {c.args[0], c.args[1]};
        }
        return font;
    }
    int count(const char* name) const { return dev.count(name); }
};

TEST_F(TextFit, FittedLinesChooseHeightAndWidth)
{
    struct Case {
        int mode;
        RECT box;
        const char16_t* text;
        std::pair<long long, long long> font;
        std::vector<Drawn> expected;
    };
    const Case cases[] = {
        // The box divided among three lines.
        {3, {0, 0, 300, 90}, u"A\nB\nC", {30, 0}, {{0, 0, u"A"}, {0, 30, u"B"}, {0, 60, u"C"}}},
        // 30 is too big for ten characters in 100: 150 wide gives 21, 21 gives 20.
        {3, {0, 0, 100, 90}, u"AAAAAAAAAA\nB\nC", {20, 0},
         {{0, 0, u"AAAAAAAAAA"}, {0, 20, u"B"}, {0, 40, u"C"}}},
        // The size attribute, reduced: ten characters at 20 need 100 > 60.
        {2, {0, 0, 60, 90}, u"AAAAAAAAAA", {12, 0}, {{0, 0, u"AAAAAAAAAA"}}},
        // Lines that fit keep the size and the normal width.
        {5, {0, 0, 300, 90}, u"AB\nCD", {20, 0}, {{0, 0, u"AB"}, {0, 20, u"CD"}}},
        // Mode 5 narrows only when a line overflows: 2 x 101 > 200, then 100.
        {5, {0, 0, 200, 90}, u"AAAAAAAAAAAAAAAAAAAAAAAAA", {20, 8}, {{0, 0, u"AAAAAAAAAAAAAAAAAAAAAAAAA"}}},
        // Width from the box length down until AB fills it.
        {6, {0, 0, 200, 50}, u"AB", {20, 100}, {{0, 0, u"AB"}}},
        {7, {0, 0, 200, 100}, u"AB\nCD", {50, 100}, {{0, 0, u"AB"}, {0, 50, u"CD"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
        ASSERT_EQ(run(c.mode, c.box, c.text), 0);
        EXPECT_EQ(drawingFont(), c.font);
        EXPECT_EQ(drawn(), c.expected);
        // Every trial font is deleted again.
        EXPECT_EQ(count("CreateFontIndirect"), count("DeleteObject"));
    }
}

TEST_F(TextFit, FittedLinesInVerticalDirections)
{
    struct Case {
        int direction;
        std::vector<Drawn> expected;
    };
    // Two columns of 30 across 60; advances 15.
    const Case cases[] = {
        {2700, {{60, 0, u"A"}, {30, 0, u"B"}}},
        {1, {{60, 0, u"A"}, {30, 0, u"B"}}},
        {900, {{0, 15, u"A"}, {30, 15, u"B"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        dc.SetI(RQCDC_DIRECTION, c.direction);
        ASSERT_EQ(run(3, {0, 0, 60, 100}, u"A\nB"), 0);
        EXPECT_EQ(drawingFont().first, 30);
        EXPECT_EQ(drawn(), c.expected);
    }
}

TEST_F(TextFit, NothingToFitDrawsNothing)
{
    dc.SetI(RQCDC_SIZE, 0);
    EXPECT_EQ(run(2, {0, 0, 100, 100}, u"A"), 0);
    EXPECT_TRUE(drawn().empty());
    dc.SetI(RQCDC_SIZE, 20);
    // No room left on the line for the character extra.
    dc.SetI(RQCDC_CHAR_SPACING, 60);
    EXPECT_EQ(run(6, {0, 0, 100, 100}, u"AB"), 0);
    EXPECT_TRUE(drawn().empty());

    RECT box{0, 0, 10, 10};
    EXPECT_EQ(dc.TextOutR(nullptr, u"A", nullptr), -1);
    EXPECT_EQ(dc.TextOutS(nullptr, u"A", nullptr), -1);
    CRQcDC bare;
    EXPECT_EQ(bare.TextOutR(&box, u"A", nullptr), -1);
    EXPECT_EQ(bare.TextOutS(&box, u"A", nullptr), -1);
    EXPECT_EQ(dc.TextOutS(&box, u"", nullptr), 0);
}

TEST_F(TextFit, HeightsAreLengthTimesScaleThenFactor)
{
    // 0.01 mm units at 120 x 72 dpi and zoom 381. Worked out with Python's
    // doubles as trunc(3750 * (72 / 25.4) * 0.0381) = 404 and
    // round(1875 * (72 / 25.4) * 0.0381) = round(202.49999999999997) = 202;
    // multiplying the length by (scale * factor) would give 405 and 203.
    dc.SetDeviceInfoMM(120, 72);
    dc.DevSetZoom(381);
    dc.SetI(RQCDC_SIZE, 3750);
    dc.SetI(RQCDC_LINE_SPACING, 1875);
    ASSERT_EQ(run(2, {0, 0, 100000, 100000}, u"A\nB"), 0);
    EXPECT_EQ(drawingFont().first, 404);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{0, 0, u"A"}, {0, 404 + 202, u"B"}}));
    // Vertical text takes the horizontal scale: trunc(2250 * (120 / 25.4) * 0.0381) = 404.
    dc.SetI(RQCDC_DIRECTION, 2700);
    dc.SetI(RQCDC_SIZE, 2250);
    ASSERT_EQ(run(2, {0, 0, 100000, 100000}, u"A"), 0);
    EXPECT_EQ(drawingFont().first, 404);
}

TEST_F(TextFit, FittedLinesAreKeptInTheLineLists)
{
    const auto lists = [this] {
        std::vector<std::pair<std::u16string, int>> out;
        for (int i = 0; i < dc.GetLineTexts().GetCount(); ++i)
            out.emplace_back(dc.GetLineTexts().Get(i), dc.GetLineWidth(i));
        return out;
    };
    using Lines = std::vector<std::pair<std::u16string, int>>;
    // Three lines of 30 pixels, the empty one included.
    ASSERT_EQ(run(3, {0, 0, 300, 90}, u"AB\n\nC"), 0);
    EXPECT_EQ(lists(), (Lines{{u"AB", 30}, {u"", 0}, {u"C", 15}}));
    // Only the lines that are drawn: two of 20 fit across 50.
    ASSERT_EQ(run(2, {0, 0, 300, 50}, u"A\nBB\nC"), 0);
    EXPECT_EQ(lists(), (Lines{{u"A", 10}, {u"BB", 20}}));
    // A distributed line is kept with its width before the spread.
    dc.SetI(RQCDC_HALIGN, 100);
    ASSERT_EQ(run(5, {0, 0, 101, 20}, u"ABC"), 0);
    EXPECT_EQ(lists(), (Lines{{u"ABC", 30}}));
    dc.SetI(RQCDC_HALIGN, 0);
    // A text that cannot be fitted leaves no lines of the call before.
    dc.SetI(RQCDC_SIZE, 0);
    ASSERT_EQ(run(2, {0, 0, 300, 90}, u"A"), 0);
    EXPECT_TRUE(lists().empty());
    dc.SetI(RQCDC_SIZE, 40);
    ASSERT_EQ(run(10, {0, 0, 300, 90}, u"AB"), 0);
    ASSERT_EQ(lists().size(), 1u);
    ASSERT_EQ(run(10, {0, 0, 1, 90}, u"AB"), 0);
    EXPECT_TRUE(lists().empty());
}

TEST_F(TextFit, NegativeLineGapKeepsTheStepPositive)
{
    // Gaps round by adding 0.5 and truncating: -21 maps to -20 and -30 to
    // -29. With height 20 the step would be 0 or negative; the lines are
    // drawn one pixel apart instead.
    for (int gap : {-21, -30}) {
        SCOPED_TRACE(gap);
        dc.SetI(RQCDC_LINE_SPACING, gap);
        ASSERT_EQ(run(2, {0, 0, 100, 90}, u"A\nB\nC"), 0);
        EXPECT_EQ(drawn(), (std::vector<Drawn>{{0, 0, u"A"}, {0, 1, u"B"}, {0, 2, u"C"}}));
    }
    // The box per line grows with a negative gap: (90 + 2 * 29) / 3.
    dc.SetI(RQCDC_LINE_SPACING, -30);
    ASSERT_EQ(run(3, {0, 0, 200, 90}, u"A\nB\nC"), 0);
    EXPECT_EQ(drawingFont().first, 49);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{0, 0, u"A"}, {0, 20, u"B"}, {0, 40, u"C"}}));
}

TEST_F(TextFit, ShrinkToFitSearchesTheHeight)
{
    const std::u16string thirty(30, u'A');
    dc.SetI(RQCDC_SIZE, 40);
    // Too long for 20 pixels at every height without wrapping.
    ASSERT_EQ(run(10, {0, 0, 20, 100}, thirty.c_str()), 0);
    EXPECT_TRUE(drawn().empty());
    // Wrapped: 20 fails, 9 fits (8 lines), 14 and 11 fail, 10 fits.
    ASSERT_EQ(run(8, {0, 0, 20, 100}, thirty.c_str()), 0);
    EXPECT_EQ(drawingFont().first, 10);
    std::vector<Drawn> expected;
    for (int i = 0; i < 7; ++i)
        expected.push_back({0, 10 * i, u"AAAA"});
    expected.push_back({0, 70, u"AA"});
    EXPECT_EQ(drawn(), expected);

    // A first trial that fills the box exactly ends the search.
    ASSERT_EQ(run(8, {0, 0, 100, 20}, u"A"), 0);
    EXPECT_EQ(count("CreateFontIndirect"), 2);
    EXPECT_EQ(drawingFont().first, 20);

    // Best 15 is raised to the minimum 30; the lines past the box are dropped.
    dc.SetI(RQCDC_MIN_SIZE, 30);
    const std::u16string forty(40, u'A');
    ASSERT_EQ(run(8, {0, 0, 100, 60}, forty.c_str()), 0);
    EXPECT_EQ(drawingFont().first, 30);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{0, 0, u"AAAAAA"}, {0, 30, u"AAAAAA"}}));
    EXPECT_EQ(count("CreateFontIndirect"), count("DeleteObject"));
}

TEST_F(TextFit, ShrinkToFitWrapsAtBlanks)
{
    dc.SetI(RQCDC_TEXT_FLAGS, 1);
    // At 20: "AB " fits 40 (blank kept on the line), "CD" follows.
    ASSERT_EQ(run(8, {0, 0, 40, 40}, u"AB CD"), 0);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{0, 0, u"AB "}, {0, 20, u"CD"}}));
    EXPECT_EQ(dc.GetLineWidth(0), 30);
}

TEST_F(TextFit, ShrinkToFitAlignsOneLineAndSeveral)
{
    struct Case {
        int direction, hAlign, vAlign;
        RECT box;
        const char16_t* text;
        std::vector<Drawn> expected;
    };
    const Case cases[] = {
        {0, 101, 0, {0, 0, 100, 40}, u"AB", {{80, 0, u"AB"}}},
        {0, 101, 0, {0, 0, 100, 40}, u"A\nB", {{0, 0, u"A"}, {0, 20, u"B"}}},
        {0, 102, 201, {0, 0, 100, 40}, u"AB", {{40, 20, u"AB"}}},
        {0, 2, 8, {0, 0, 100, 40}, u"AB", {{80, 20, u"AB"}}},
        {900, 0, 203, {0, 0, 40, 100}, u"A\nB", {{0, 100, u"A"}, {20, 100, u"B"}}},
        {900, 0, 203, {0, 0, 40, 100}, u"A", {{0, 10, u"A"}}},
        {2700, 0, 201, {0, 0, 40, 100}, u"A", {{20, 90, u"A"}}},
        {2700, 2, 204, {0, 0, 40, 100}, u"A\nB", {{40, 0, u"A"}, {20, 0, u"B"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
        dc.SetI(RQCDC_DIRECTION, c.direction);
        dc.SetI(RQCDC_HALIGN, c.hAlign);
        dc.SetI(RQCDC_VALIGN, c.vAlign);
        ASSERT_EQ(run(8, c.box, c.text), 0);
        EXPECT_EQ(drawn(), c.expected);
    }
}

TEST_F(TextFit, DistributedLineSpreadsTheExtra)
{
    dc.SetI(RQCDC_HALIGN, 100);
    ASSERT_EQ(run(8, {0, 0, 101, 20}, u"ABC"), 0);
    // 101 - 30 = 71 over two gaps: extra 35, the odd pixel split before.
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{0, 0, u"ABC"}}));
    int lastExtra = -1;
    for (const auto& c : dev.calls()) {
        if (c.name == "TextOutW")
            break;
        if (c.name == "SetTextCharacterExtra")
            lastExtra = static_cast<int>(c.args[0]);
    }
    EXPECT_EQ(lastExtra, 35);
}

TEST_F(TextFit, RecordIsLeftAndTextDrawn)
{
    _RQcDC_TEXT_ rec{{1, 2, 3, 4}, {5, 6, 7, 8}};
    dc.SetI(RQCDC_LAYOUT_MODE, 8);
    RECT box{0, 0, 100, 40};
    ASSERT_EQ(dc.TextOutA(&box, u"AB", &rec), 0);
    EXPECT_EQ(drawn().size(), 1u);
    EXPECT_EQ(rec.text.left, 1);
    EXPECT_EQ(rec.need.bottom, 8);
}

}  // namespace
