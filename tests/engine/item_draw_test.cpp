// Item drawing on the recording device: item lists with their origin and
// stretch, the texts of fixed, field and expression items after formats,
// figures and lines, display conditions and collected cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/report.h"
#include "engine/report_codes.h"
#include "item_fixture.h"
#include "render/dc.h"

namespace {

using qvr::testsupport::ItemReport;
using qvr::testsupport::RecordedDc;
using qvr::testsupport::utf8;
using Strings = std::vector<std::string>;

// Record 0 holds 1234 and record 1 holds 12.5, so a number with and without decimals, and both
// sides of the limit of 1000 in the condition test, come from one file.
const char* kMain = "code,name,amount\nA1,Alpha,1234\nB2,Beta,12.5\n";
const char* kLines = "item,qty\npen,3\nink,5\n";

// A null result comes back as "(null)", so it can't pass for an empty text. Where null itself is
// expected, the tests call GetDrawItemText directly.
std::string text(CRQrcRPT& report, CRQcATTR* item, int part, _RQRCRPT_PAGECTRL_* states)
{
    return utf8(report.GetDrawItemText(item, 0, part, states));
}

// The items are set up once before build(). After that only the record numbers in r.states change,
// and the same items must give the text of whichever record is current.
TEST(ItemText, SourcesOwnersAndFormats)
{
    ItemReport r(kMain, kLines);
    CRQcATTR* fixed = ItemReport::addItem(r.part, 3, 0, 0, 100, 100);
    fixed->SetI(RQRC_ITEM_TEXT_SOURCE, 1);
    fixed->SetS(RQRC_ITEM_VALUE, u"見出し");
    CRQcATTR* field = ItemReport::addItem(r.part, 3, 0, 0, 100, 100);
    field->SetI(RQRC_ITEM_TEXT_SOURCE, 2);
    field->SetS(RQRC_ITEM_LINK_FIELD, u"name");
    // Shown only when the part can't be resolved, as with part 5 at the end. While the main record
    // is there, the field's own content wins.
    field->SetS(RQRC_ITEM_VALUE, u"fallback");
    // In the section: its own record, and with owner 2 the main record.
    CRQcATTR* own = ItemReport::addItem(r.section, 3, 0, 0, 100, 100);
    own->SetI(RQRC_ITEM_TEXT_SOURCE, 2);
    own->SetS(RQRC_ITEM_LINK_FIELD, u"item");
    CRQcATTR* mainField = ItemReport::addItem(r.section, 3, 0, 0, 100, 100);
    mainField->SetI(RQRC_ITEM_TEXT_SOURCE, 2);
    // Owner 2 makes the lookup follow states[0] although the item is drawn for part 1. The text
    // therefore goes from A1 to B2 when only the main record moves.
    mainField->SetI(RQRC_ITEM_FIELD_OWNER, 2);
    mainField->SetS(RQRC_ITEM_LINK_FIELD, u"code");
    // An unknown field name gives an empty text, not null and not an error.
    CRQcATTR* missing = ItemReport::addItem(r.part, 3, 0, 0, 100, 100);
    missing->SetI(RQRC_ITEM_TEXT_SOURCE, 2);
    missing->SetS(RQRC_ITEM_LINK_FIELD, u"nosuch");
    CRQcATTR* expr = ItemReport::addItem(r.part, 3, 0, 0, 100, 100);
    expr->SetI(RQRC_ITEM_TEXT_SOURCE, 3);
    expr->SetS(RQRC_ITEM_CALCULATION, u"[DN:amount]");
    CRQcATTR* formatted = ItemReport::addItem(r.part, 3, 0, 0, 100, 100);
    formatted->SetI(RQRC_ITEM_TEXT_SOURCE, 3);
    formatted->SetS(RQRC_ITEM_CALCULATION, u"[DN:amount]*1000");
    // 1234 * 1000 = 1234000, which this format groups as 1,234,000.
    formatted->SetS(RQRC_ITEM_FORMAT, u"%,#");
    CRQcATTR* emptyFormat = ItemReport::addItem(r.part, 3, 0, 0, 100, 100);
    emptyFormat->SetI(RQRC_ITEM_TEXT_SOURCE, 1);
    emptyFormat->SetS(RQRC_ITEM_VALUE, u"kept");
    // An empty format must leave the text as it is, not blank it.
    emptyFormat->SetS(RQRC_ITEM_FORMAT, u"");
    // With no text source set the result is null, unlike the empty text of an unknown field.
    CRQcATTR* noSource = ItemReport::addItem(r.part, 3, 0, 0, 100, 100);
    CRQcATTR* stringExpr = ItemReport::addItem(r.part, 3, 0, 0, 100, 100);
    stringExpr->SetI(RQRC_ITEM_TEXT_SOURCE, 3);
    stringExpr->SetS(RQRC_ITEM_CALCULATION, u"[DS:name]+\"!\"");
    r.build();

    // Before the data is built the part records are missing: the fixed text.
    r.states[0].record = 0;
    // The two parts stand on different records, so "ink" can only come from the section's second
    // row, and "A1" only from the main data's first.
    r.states[1].record = 1;
    EXPECT_EQ(text(r.report, fixed, 0, r.states), "見出し");
    EXPECT_EQ(text(r.report, field, 0, r.states), "Alpha");
    EXPECT_EQ(text(r.report, own, 1, r.states), "ink");
    EXPECT_EQ(text(r.report, mainField, 1, r.states), "A1");
    EXPECT_EQ(text(r.report, missing, 0, r.states), "");
    EXPECT_EQ(text(r.report, expr, 0, r.states), "1234");  // 1234.000000 trimmed
    EXPECT_EQ(text(r.report, formatted, 0, r.states), "1,234,000");
    EXPECT_EQ(text(r.report, emptyFormat, 0, r.states), "kept");
    EXPECT_EQ(r.report.GetDrawItemText(noSource, 0, 0, r.states), nullptr);
    EXPECT_EQ(text(r.report, stringExpr, 0, r.states), "Alpha!");
    // Only the main record moves on. The fraction of 12.5 survives, so the trimming seen with 1234
    // removes just the trailing zeros.
    r.states[0].record = 1;
    EXPECT_EQ(text(r.report, expr, 0, r.states), "12.5");
    EXPECT_EQ(text(r.report, mainField, 1, r.states), "B2");
    // An expression without page states has no value to show.
    EXPECT_EQ(r.report.GetDrawItemText(expr, 0, 0, nullptr), nullptr);
    // A part that does not exist: the fixed text.
    EXPECT_EQ(text(r.report, field, 5, r.states), "fallback");
}

TEST(ItemText, LongTextsAreCutToTheBuffer)
{
    ItemReport r(kMain, kLines);
    CRQcATTR* item = ItemReport::addItem(r.part, 3, 0, 0, 100, 100);
    item->SetI(RQRC_ITEM_TEXT_SOURCE, 1);
    const std::u16string longText(5000, u'x');
    item->SetS(RQRC_ITEM_VALUE, longText.c_str());
    r.build();
    // Each x is one byte in UTF-8, so the byte count equals the number of UTF-16 units kept out of
    // the 5000.
    EXPECT_EQ(text(r.report, item, 0, r.states).size(), 4095u);
}

TEST(ItemCondition, ConditionsOfThePart)
{
    ItemReport r(kMain, kLines);
    // The list is flat: a condition's name is followed by its expression. Items refer to a
    // condition by that name.
    CRQcSTR* conditions = new CRQcSTR;
    conditions->Add(u"big");
    conditions->Add(u"[DN:amount]>1000");
    conditions->Add(u"blank");
    conditions->Add(u"");
    r.part->SetCS(RQRC_DISPLAY_CONDITIONS, conditions);
    CRQcATTR* item = ItemReport::addItem(r.part, 3, 0, 0, 100, 100);
    r.build();
    r.states[0].record = 0;
    EXPECT_EQ(r.report.IsCondition(0, 0, r.states, item), 1);  // no condition
    // Without page states the answer is 2, distinct from shown (1) and hidden (0), even for an
    // item that has no condition.
    EXPECT_EQ(r.report.IsCondition(0, 0, nullptr, item), 2);
    EXPECT_EQ(r.report.IsCondition(0, 0, r.states, nullptr), 0);
    // The item's condition is looked up on each call, so it can be changed after build(). For
    // record 0, 1234 > 1000 holds; for record 1, 12.5 > 1000 doesn't.
    item->SetS(RQRC_CONDITION, u"big");
    EXPECT_EQ(r.report.IsCondition(0, 0, r.states, item), 1);
    r.states[0].record = 1;
    EXPECT_EQ(r.report.IsCondition(0, 0, r.states, item), 0);
    // A condition with an empty expression, like a name that isn't in the list, hides the item;
    // only an item with no condition at all is shown unconditionally.
    item->SetS(RQRC_CONDITION, u"blank");
    EXPECT_EQ(r.report.IsCondition(0, 0, r.states, item), 0);
    item->SetS(RQRC_CONDITION, u"unknown");
    EXPECT_EQ(r.report.IsCondition(0, 0, r.states, item), 0);
    EXPECT_EQ(r.report.IsCondition(0, 7, r.states, item), 0);  // no such part
}

TEST(ItemDraw, TextFiguresAndLinesOnTheDevice)
{
    ItemReport r(kMain, kLines);
    CRQcATTR* title = ItemReport::addItem(r.part, 3, 1000, 2000, 5000, 1000);
    title->SetI(RQRC_ITEM_TEXT_SOURCE, 2);
    title->SetS(RQRC_ITEM_LINK_FIELD, u"name");
    title->SetS(RQRC_ITEM_VALUE, u"");
    title->SetS(RQCDC_FACE, u"IPAGothic");
    // 500 logical units are 50 px at ten units per pixel, the height looked for among the created
    // fonts below.
    title->SetI(RQCDC_SIZE, 500);
    // A text item without 0x1500E draws nothing.
    CRQcATTR* silent = ItemReport::addItem(r.part, 3, 0, 0, 1000, 1000);
    silent->SetI(RQRC_ITEM_TEXT_SOURCE, 1);
    // A rectangle with its text inside; the figure comes first.
    CRQcATTR* box = ItemReport::addItem(r.part, 1, 3000, 5000, -2000, -1000);  // drawn normalized
    box->SetI(RQRC_ITEM_FIGURE_TYPE, 1);
    box->SetI(RQRC_ITEM_TEXT_SOURCE, 1);
    box->SetS(RQRC_ITEM_VALUE, u"枠");
    box->SetS(RQCDC_FILL_STYLE, u"NULL");
    CRQcATTR* ellipse = ItemReport::addItem(r.part, 1, 0, 0, 1000, 500);
    ellipse->SetI(RQRC_ITEM_FIGURE_TYPE, 3);
    // A line keeps the sign of its width, because it has a start and an end: it runs from right to
    // left, where the box above is put in order first.
    ItemReport::addItem(r.part, 2, 2000, 3000, -1000, 0);  // a line
    r.build();
    r.states[0].record = 0;

    RecordedDc d;
    ASSERT_EQ(r.report.DrawItems(&d.dc, 100, 200, r.part, 0, 0, r.states, 1.0), 0);
    // The title at (1100, 2200) logical = (110, 220) px, 50 px high.
    const Strings texts = d.texts();
    // Only the title and the box have a text to draw. The check must stop the test on a mismatch,
    // since both entries are indexed next.
    ASSERT_EQ(texts.size(), 2u) << d.rec.text();
    EXPECT_EQ(texts[0].substr(texts[0].find(' ')), " Alpha");
    EXPECT_EQ(texts[1].substr(texts[1].find(' ')), " 枠");
    // Each entry reads "x,y text", and stoi stops at the comma, leaving x. The item spans 1100 to
    // 6100 logical units, so x must lie from 110 up to 610.
    const int tx = std::stoi(texts[0]);
    EXPECT_GE(tx, 110);
    EXPECT_LT(tx, 610);
    // The box from (1100, 4200) to (3100, 5200): 110,420 .. 310,520 px.
    EXPECT_EQ(d.calls("Rectangle"), Strings{"Rectangle(110, 420, 310, 520)"});
    // 0 + 100 to 1000 + 100 across and 0 + 200 to 500 + 200 down, divided by ten.
    EXPECT_EQ(d.calls("Ellipse"), Strings{"Ellipse(10, 20, 110, 70)"});
    // The line as given, from (2100, 3200) to (1100, 3200).
    EXPECT_EQ(d.calls("MoveToEx"), Strings{"MoveToEx(210, 320)"});
    EXPECT_EQ(d.calls("LineTo"), Strings{"LineTo(110, 320)"});
    // Either sign of the height is accepted, as GDI uses the sign only to choose between character
    // height and cell height.
    bool face = false;
    for (const auto& c : d.rec.calls())
        if (c.name == "CreateFontIndirect" && c.text == u"IPAGothic")
            face = face || c.args[0] == -50 || c.args[0] == 50;
    EXPECT_TRUE(face) << d.rec.text();
}

TEST(ItemDraw, StretchAlongThePartsDirectionAndFailures)
{
    ItemReport r(kMain, kLines);
    CRQcATTR* box = ItemReport::addItem(r.section, 1, 100, 100, 1000, 1001);
    box->SetI(RQRC_ITEM_FIGURE_TYPE, 1);
    r.build();
    CRQcATTRL* items = nullptr;
    // This form of DrawItems takes the bare list, so the direction has to come from the part named
    // by the report and part numbers 0 and 1, which is r.section.
    r.section->GetCAL(RQRC_LIST_ITEMS, &items);

    // Direction 1 stretches the vertical edges' positions from top to bottom, 2 and 3 those from
    // left to right; the other axis keeps its size.
    struct Case {
        int direction;
        double stretch;
        const char* rect;
    };
    // Edges away from the origin grow by the stretch and round up:
    // 100 * 1.5 = 150, 1101 * 1.5 = 1651.5 -> 1652 (logical), tenths in px.
    const Case cases[] = {
            {1, 1.5, "Rectangle(10, 15, 110, 165)"},
            {2, 1.5, "Rectangle(15, 10, 165, 110)"},
            {3, 2.0, "Rectangle(20, 10, 220, 110)"},
            {1, 1.0, "Rectangle(10, 10, 110, 110)"},
    };
    for (const Case& c : cases) {
        r.section->SetI(RQRC_DIRECTION, c.direction);
        // A fresh device for each case keeps the rectangles of earlier cases out of the
        // comparison.
        RecordedDc d;
        ASSERT_EQ(r.report.DrawItems(&d.dc, 0, 0, items, 0, 1, r.states, c.stretch, 0), 0);
        EXPECT_EQ(d.calls("Rectangle"), Strings{c.rect}) << c.direction << " " << c.stretch;
    }
    // The part's direction is required; an item without a kind fails the list.
    r.section->DeleteCode(RQRC_DIRECTION);
    RecordedDc d;
    EXPECT_EQ(r.report.DrawItems(&d.dc, 0, 0, items, 0, 1, r.states, 1.0, 0), -1);
    // Each attribute is put back before the next is removed, so that a -1 points to a single
    // cause.
    r.section->SetI(RQRC_DIRECTION, 1);
    box->DeleteCode(RQRC_ITEM_KIND);
    EXPECT_EQ(r.report.DrawItems(&d.dc, 0, 0, items, 0, 1, r.states, 1.0, 0), -1);
    box->SetI(RQRC_ITEM_KIND, 1);
    box->DeleteCode(RQRC_ITEM_FIGURE_TYPE);
    EXPECT_EQ(r.report.DrawItems(&d.dc, 0, 0, items, 0, 1, r.states, 1.0, 0), -1);
    EXPECT_EQ(r.report.DrawItems(nullptr, 0, 0, r.section, 0, 1, r.states, 1.0), -1);
    RECT rect{0, 0, 10, 10};
    EXPECT_EQ(r.report.DrawItem(&d.dc, nullptr, box, 0, 1, r.states, nullptr, 0), -1);
    EXPECT_EQ(r.report.DrawItem(&d.dc, &rect, nullptr, 0, 1, r.states, nullptr, 0), -1);
}

TEST(ItemDraw, CollectedItemsAreLeftOutOfTheNodeForm)
{
    ItemReport r(kMain, kLines);
    // The three boxes differ in size, so the recorded rectangle tells which of them was drawn.
    CRQcATTR* kept = ItemReport::addItem(r.part, 1, 0, 0, 100, 100);
    kept->SetI(RQRC_ITEM_FIGURE_TYPE, 1);
    CRQcATTR* collected = ItemReport::addItem(r.part, 1, 0, 0, 200, 200);
    collected->SetI(RQRC_ITEM_FIGURE_TYPE, 1);
    collected->SetI(RQRC_ITEM_COLLECT, 1);
    CRQcATTR* hidden = ItemReport::addItem(r.part, 1, 0, 0, 300, 300);
    hidden->SetI(RQRC_ITEM_FIGURE_TYPE, 1);
    // The part defines no condition of this name, so the item counts as hidden.
    hidden->SetS(RQRC_CONDITION, u"never");
    r.build();
    RecordedDc d;
    // Leaving out items is not a failure: the list still returns 0.
    ASSERT_EQ(r.report.DrawItems(&d.dc, 0, 0, r.part, 0, 0, r.states, 1.0), 0);
    EXPECT_EQ(d.calls("Rectangle"), Strings{"Rectangle(0, 0, 10, 10)"});
}

}  // namespace
