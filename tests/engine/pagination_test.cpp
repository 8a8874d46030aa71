// Pagination and page composition: generated list reports whose counted
// pages are the pages drawn, every record drawn once, pages drawn in any
// order alike; the record and unit selection of a section; frames; paper;
// the text-position dump read back as XML by Python's parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_list.h"
#include "core/error_record.h"
#include "core/text_stream.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "platform/gdi/recording_device.h"
#include "platform/text/codepage.h"
#include "render/dc.h"
#include "render/dc_out.h"
#include "support/command_output.h"
#include "support/list_report.h"
#include "support/temp_dir.h"

namespace {

using qvr::testsupport::addCsvData;
using qvr::testsupport::commandOutput;
using qvr::testsupport::listOf;
using qvr::testsupport::TempDir;

// A null pointer becomes "(null)", so a failed lookup or an absent error message still prints in a
// test's output instead of being dereferenced by the conversion.
std::string utf8(const char16_t* s) { return s ? qvr::utf16ToUtf8(s) : std::string("(null)"); }


// The list is flat: texts at even positions are names, those at odd positions their values, so the
// texts must come in twos. The callers hand the new list straight to SetCS, and nothing here
// deletes it.
CRQcSTR* pairs(std::initializer_list<const char16_t*> texts)
{
    auto* list = new CRQcSTR;
    for (const char16_t* t : texts)
        list->Add(t);
    return list;
}

// Appends to the owner's unit list, so the order of calls is the order in the list, which some
// tests vary on purpose. The node comes back for the settings that not every unit has, such as the
// new-page flag or the key name.
CRQcATTR* addUnit(CRQcATTR* owner, int kind, int size)
{
    CRQcATTR* unit = listOf(owner, RQRC_LIST_UNITS)->Add();
    unit->SetI(RQRC_NODE_KIND, RQRC_KIND_UNIT);
    unit->SetI(RQRC_UNIT_KIND, kind);
    unit->SetI(RQRC_UNIT_EXTENT, size);
    return unit;
}

// A text item; source 1 fixed text, 2 the field named text.
CRQcATTR* addText(CRQcATTR* owner, int source, const char16_t* text, int x = 0, int y = 0, int w = 4000,
                  int h = 300)
{
    CRQcATTR* item = listOf(owner, RQRC_LIST_ITEMS)->Add();
    item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
    item->SetI(RQRC_ITEM_KIND, 3);
    item->SetI(RQRC_ITEM_X, x);
    item->SetI(RQRC_ITEM_Y, y);
    item->SetI(RQRC_ITEM_WIDTH, w);
    item->SetI(RQRC_ITEM_HEIGHT, h);
    item->SetI(RQRC_ITEM_TEXT_SOURCE, source);
    // For source 2 the text is a field name and goes to the link field, and the next line leaves
    // the value empty. For source 1 both lines store the same fixed text as the value.
    item->SetS(source == 2 ? RQRC_ITEM_LINK_FIELD : RQRC_ITEM_VALUE, text);
    item->SetS(RQRC_ITEM_VALUE, source == 2 ? u"" : text);
    item->SetS(1, u"ＭＳ ゴシック");
    // A default that a test may overwrite: the stretching test sets 500 here and so gets lines of
    // 500.
    item->SetI(2, 200);
    return item;
}

// A report tree being built, with its data files in a folder of its own.
struct Tree {
    // Declared first and therefore destroyed last, after the report that was given the paths of
    // the files in this folder.
    TempDir dir{"pages"};
    CRQrcRPT report;
    // Points at a node inside report's own tree. The tests hang their sections, units and keys on
    // it.
    CRQcATTR* part = nullptr;

    Tree()
    {
        report.Init();
        CRQcATTR* root = &report;
        root->SetI(RQRC_NODE_KIND, RQRC_KIND_ROOT);
        part = listOf(root, RQRC_LIST_REPORTS)->Add();
        part->SetI(RQRC_NODE_KIND, RQRC_KIND_REPORT);
        part->SetS(RQRC_NAME, u"R");
        // Stands for a report without main data. A test that wants main data overwrites the name
        // after adding the data.
        part->SetS(RQRC_DATA_NAME, u"");
        part->SetI(RQRC_DIRECTION, 1);
        // Lengths are in hundredths of a millimetre, so this is upright A4. With the default
        // margin of 1000 on each side, the area left for content is 19000 by 27700, the figure
        // behind the record counts expected further down.
        setPaper(part, 21000, 29700, 1);
    }
    // Static and given the node, because a section can carry paper of its own as well as the
    // report. Width and height are given before turning: 14800 by 21000 with orientation 2 is
    // reported as 21000 by 14800.
    static void setPaper(CRQcATTR* node, int w, int h, int orientation, int margin = 1000)
    {
        node->SetI(RQRC_PAPER_KIND, 9);
        node->SetI(RQRC_PAPER_WIDTH, w);
        node->SetI(RQRC_PAPER_HEIGHT, h);
        node->SetI(RQRC_ORIENTATION, orientation);
        for (int code : {RQRC_MARGIN_LEFT, RQRC_MARGIN_TOP, RQRC_MARGIN_RIGHT, RQRC_MARGIN_BOTTOM})
            node->SetI(code, margin);
    }
    // Placement 1 lets the section flow down the page after the one before it, 2 repeats it in
    // arranged frames, and 3 puts it on paper of its own. The new-page flag starts at 0, so a test
    // must ask for the break.
    CRQcATTR* addSection(const char16_t* data, int placement = 1)
    {
        CRQcATTR* s = listOf(part, RQRC_LIST_SECTIONS)->Add();
        s->SetS(RQRC_DATA_NAME, data);
        s->SetI(RQRC_DIRECTION, 1);
        s->SetI(RQRC_SECTION_PLACEMENT, placement);
        s->SetI(RQRC_SECTION_NEW_PAGE, 0);
        return s;
    }
    void addData(const char16_t* name, const std::string& csv)
    {
        const std::string path = dir.path() + "/" + qvr::utf16ToUtf8(name) + ".csv";
        // The stream is a temporary that is closed at the end of this statement, so the whole file
        // is on disk before its path is handed on. Binary mode keeps the line ends as written.
        std::ofstream(path, std::ios::binary) << csv;
        addCsvData(&report, name, path);
    }
    // Binds the data first and then counts the pages. A data error is recorded without stopping,
    // and the result of the second step is returned for the caller to assert, because a fatal
    // assertion cannot be used in a function that returns a value.
    int create()
    {
        CRQcERR errors;
        EXPECT_EQ(report.CreateDB(&errors), 0) << utf8(errors.GetErrorMessage(0));
        return report.CreateInfo(1);
    }
};

// One page drawn on a fresh recording device at 254 dpi (a device pixel is
// ten logical units).
struct DrawnPage {
    std::vector<std::string> log;    // every call
    std::vector<std::string> texts;  // the texts drawn
};

// Device and context are new for each call, so nothing selected or moved while drawing one page
// can reach the next. That is what lets the tests compare pages drawn in different orders. A page
// number equal to the page count is accepted too: the call gives 0 and the log stays empty.
DrawnPage drawPage(CRQrcRPT& report, int page, CRQcDC_OUT* dump = nullptr)
{
    qvr::gdi::RecordingDevice rec;
    CRQcDC dc;
    dc.SpecifyDC(&rec, 1, 1);
    dc.SetDeviceInfoMM(254, 254);
    if (dump != nullptr)
        dc.SetDcOut(dump);
    // Drops whatever calls the set-up above has made, so the log holds the page alone and a page
    // that draws nothing has an empty log.
    rec.clear();
    EXPECT_EQ(report.DrawPage(&dc, page), 0) << "page " << page;
    DrawnPage out;
    for (const auto& c : rec.calls()) {
        // Object handles come from a process-wide counter: the drawing
        // calls and their arguments are what a page is.
        if (c.name.rfind("Create", 0) == 0 || c.name == "SelectObject" || c.name == "DeleteObject")
            continue;
        out.log.push_back(c.toString());
        if (c.name == "TextOutW")
            out.texts.push_back(qvr::utf16ToUtf8(c.text));
    }
    return out;
}

// Each entry is the page counted from 0, a colon and the text, in drawing order: "r7" on the
// second page becomes "1:r7". One comparison of the list therefore checks the page breaks, the
// order and the contents together.
std::vector<std::string> allTexts(CRQrcRPT& report, int pages)
{
    std::vector<std::string> out;
    for (int p = 0; p < pages; ++p)
        for (const std::string& t : drawPage(report, p).texts)
            out.push_back(std::to_string(p) + ":" + t);
    return out;
}

// ---------------------------------------------------------------------------
// Generated reports.

struct Generated {
    // Goes into the failure trace, so a failing seed says what kind of report it made.
    std::string description;
    std::vector<std::string> recordIds;  // every record that must be drawn once
    std::vector<std::string> undrawn;    // records of sections without a second key: never drawn
};

// A list report: optionally main data whose records each own a run of the
// section records; one or two sections with a link key and a group key,
// headers, bands, footers, stretching details, bands that break to the next
// page, the new-page flag and arranged frames. With shapes, also main data
// without the link key, sections with one key pair or none, and a section
// without data of its own.
Generated generate(Tree& t, unsigned seed, bool shapes = false)
{
    // The standard fixes the numbers this generator gives for a seed, so a failing seed can be run
    // again. Each pick takes the next number: adding, removing or moving a pick changes the later
    // choices of that seed and so the report it stands for.
    std::mt19937 rng(seed);
    // Gives 0 to n - 1. The count must be above 0, since it is the divisor of the remainder.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Generated g;
    std::ostringstream what;
    const bool mainData = pick(2) == 0;
    // Drawn even when there is no main data; the number of picks up to here is the same either
    // way.
    const int mains = 1 + pick(4);
    if (mainData) {
        std::string csv = "k\n";
        for (int m = 0; m < mains; ++m)
            csv += "k" + std::to_string(m) + "\n";
        t.addData(u"m", csv);
        t.part->SetS(RQRC_DATA_NAME, u"m");
        // Without shapes the left side is already true, so no number is drawn and the sequence of
        // the plain seeds is not disturbed by the option.
        const bool linked = !shapes || pick(3) != 0;
        if (linked)
            t.part->SetCS(RQRC_KEYS, pairs({u"レポート", u"k"}));
        what << "main " << mains << (linked ? "" : " unlinked") << "; ";
    }
    if (pick(2) == 0)
        addText(addUnit(t.part, RQRC_UNIT_HEADER, 1500), 1, u"RH");
    if (pick(2) == 0)
        addText(addUnit(t.part, RQRC_UNIT_HEADER_CONTINUED, 700), 1, u"RH2");
    if (pick(2) == 0)
        addText(addUnit(t.part, RQRC_UNIT_FOOTER, 1200), 1, u"RF");
    if (pick(2) == 0)
        addText(addUnit(t.part, RQRC_UNIT_FOOTER_CONTINUED, 600), 1, u"RF2");

    const int sections = 1 + pick(2);
    for (int s = 0; s < sections; ++s) {
        const std::u16string name = u"d" + qvr::utf8ToUtf16(std::to_string(s));
        // From 0 to 44 records, so a section whose data has a header line and nothing else is
        // among the cases.
        const int records = pick(45);
        std::string csv = "k,g,id,t\n";
        int group = 0;
        // Without main data a section may group by its second key alone;
        // with main data that would leave groups no main record takes. A
        // section without a second key pair draws no record.
        const int keys = shapes ? pick(mainData ? 4 : 5) : 0;
        for (int r = 0; r < records; ++r) {
            // The number only rises, so the records of one group stand next to each other. About
            // one record in four opens a new group.
            if (pick(4) == 0)
                ++group;
            // Integer division deals the records out in rising, nearly equal runs. With 3 main
            // records and 7 section records, r = 0 to 2 give owner 0, 3 and 4 give 1, and 5 and 6
            // give 2. With fewer section records than main records some main records own none: 2
            // records for 4 owners go to 0 and 2.
            const int owner = mainData ? std::min(mains - 1, r * mains / std::max(records, 1)) : 0;
            // Unique over the whole report, as in "s0r12". The small s at the start and the r
            // inside are what the test looks for when it picks the details out of all drawn texts,
            // so no other text may have that shape.
            const std::string id = "s" + std::to_string(s) + "r" + std::to_string(r);
            // Between 0 and 29 letters, with a space put at positions 5, 11, 17 and so on. The
            // words of five letters give the wrapping item places to break, and an empty text is
            // possible too.
            std::string text(static_cast<std::size_t>(pick(30)), 'x');
            for (std::size_t i = 5; i < text.size(); i += 6)
                text[i] = ' ';
            csv += "k" + std::to_string(owner) + ",g" + std::to_string(group) + "," + id + "," + text + "\n";
            (keys == 0 ? g.recordIds : g.undrawn).push_back(id);
        }
        t.addData(name.c_str(), csv);
        const int placement = pick(4) == 0 ? 2 : 1;
        CRQcATTR* sec = t.addSection(name.c_str(), placement);
        // Only variant 0 has a second key pair, so only its records are expected on the pages.
        // Variant 3 matches no branch and leaves the section without a key attribute. Variant 4
        // can come up only without main data, because of the range picked above.
        if (keys == 0)
            sec->SetCS(RQRC_KEYS, pairs({u"レポート", u"k", u"grp", u"g"}));
        else if (keys == 1)
            sec->SetCS(RQRC_KEYS, pairs({u"レポート", u"k"}));
        else if (keys == 2)
            sec->SetCS(RQRC_KEYS, pairs({u"レポート", u""}));  // a new section's keys
        else if (keys == 4)
            sec->SetCS(RQRC_KEYS, pairs({u"grp", u"g"}));
        const int newPage = pick(3) == 0 ? 1 : 0;
        sec->SetI(RQRC_SECTION_NEW_PAGE, newPage);
        what << "section " << s << ": " << records << " records, keys " << keys << ", placement " << placement
             << ", new page " << newPage;
        if (placement == 2) {
            const int order = 1 + pick(7);
            sec->SetI(RQRC_FRAME_X, 0);
            sec->SetI(RQRC_FRAME_Y, 0);
            // Widths run from 6000 to 9000 and heights from 5000 to 11000, all within the page's
            // area of 19000 by 27700. A column or row count of 0 sets no limit, leaving the number
            // to what fits.
            sec->SetI(RQRC_FRAME_WIDTH, 6000 + 1000 * pick(4));
            sec->SetI(RQRC_FRAME_HEIGHT, 5000 + 2000 * pick(4));
            sec->SetI(RQRC_FRAME_ORDER, order);
            sec->SetI(RQRC_FRAME_COLUMNS, pick(3));
            sec->SetI(RQRC_FRAME_ROWS, pick(3));
            sec->SetI(RQRC_FRAME_GAP_X, 300);
            sec->SetI(RQRC_FRAME_GAP_Y, 300);
            sec->SetI(RQRC_REPEAT_START, pick(3));
            what << ", order " << order;
        }
        if (pick(2) == 0)
            addText(addUnit(sec, RQRC_UNIT_HEADER, 600), 1, u"SH");
        if (pick(2) == 0)
            addText(addUnit(sec, RQRC_UNIT_HEADER_CONTINUED, 400), 1, u"SH2");
        if (pick(2) == 0)
            addText(addUnit(sec, RQRC_UNIT_BAND, 300), 1, u"SB");
        // The units of a record; with shapes also a second band before the
        // detail, bands that break before them, and the list in any order.
        std::vector<std::function<void()>> recordUnits = {
            [&] {
                if (pick(3) == 0) {
                    CRQcATTR* before = addUnit(sec, RQRC_UNIT_BEFORE_DETAIL, 400);
                    if (shapes)
                        before->SetI(RQRC_UNIT_NEW_PAGE, pick(2));
                    addText(before, 1, u"B10");
                }
            },
            [&] {
                // The one unit that is always added, 500 to 3000 high. Its id item is how the test
                // recognises the record.
                CRQcATTR* detail = addUnit(sec, RQRC_UNIT_DETAIL, 500 + 500 * pick(6));
                addText(detail, 2, u"id");
                if (pick(2) == 0) {
                    // Stands to the right of the id, which is 4000 wide, and is narrow so that
                    // longer texts wrap. With the adjust flag the detail then grows by an amount
                    // that depends on the record, so pages hold differing numbers of records.
                    CRQcATTR* stretch = addText(detail, 2, u"t", 4000, 0, 1200, 300);
                    stretch->SetI(RQRC_ITEM_AUTO_ADJUST, 1);
                    stretch->SetI(RQCDC_TEXT_FLAGS, 1);  // word wrap
                    what << ", stretching";
                }
            },
            [&] {
                if (pick(3) == 0) {
                    CRQcATTR* after = addUnit(sec, RQRC_UNIT_KEY_BREAK_AFTER, 800);
                    // Tied to the key named grp, whose value changes end the runs this band
                    // follows.
                    after->SetS(RQRC_KEY_NAME, u"grp");
                    after->SetI(RQRC_UNIT_NEW_PAGE, pick(2));
                    addText(after, 1, u"B9");
                }
            },
            [&] {
                if (pick(3) == 0) {
                    CRQcATTR* after = addUnit(sec, RQRC_UNIT_AFTER_DETAIL, 300 + 300 * pick(3));
                    after->SetI(RQRC_UNIT_NEW_PAGE, pick(2));
                    addText(after, 1, u"B8");
                }
            },
        };
        if (shapes) {
            // Added as one more entry before the shuffle, so the second band can land on either
            // side of the first and of the detail.
            recordUnits.push_back([&] {
                if (pick(2) == 0) {
                    CRQcATTR* before = addUnit(sec, RQRC_UNIT_BEFORE_DETAIL, 300);
                    before->SetI(RQRC_UNIT_NEW_PAGE, pick(2));
                    addText(before, 1, u"B10b");
                }
            });
            if (pick(2) == 0) {
                std::shuffle(recordUnits.begin(), recordUnits.end(), rng);
                what << ", units in any order";
            }
        }
        // The picks inside the entries are made now, not when the list was built. A shuffled list
        // therefore also changes which random number each unit receives. The entries hold
        // references to locals of this loop and must run before it goes round.
        for (const auto& add : recordUnits)
            add();
        if (pick(2) == 0) {
            CRQcATTR* f = addUnit(sec, RQRC_UNIT_FOOTER, 500);
            // With 1 the footer stands at the far end of the area, with 0 straight after the last
            // record.
            f->SetI(RQRC_UNIT_FAR_EDGE, pick(2));
            addText(f, 1, u"SF");
        }
        if (pick(2) == 0) {
            CRQcATTR* f = addUnit(sec, RQRC_UNIT_FOOTER_CONTINUED, 300);
            f->SetI(RQRC_UNIT_FAR_EDGE, pick(2));
            addText(f, 1, u"SF2");
        }
        what << "; ";
    }
    if (shapes && pick(3) == 0) {
        CRQcATTR* own = t.addSection(u"");
        // The text hangs on the section node itself and not on a unit, as this section has no
        // records to repeat units for.
        addText(own, 1, u"OWN");
        if (pick(2) == 0)
            addText(addUnit(own, RQRC_UNIT_HEADER, 500), 1, u"OH");
        what << "a section without data; ";
    }
    g.description = what.str();
    return g;
}

// Takes a copy to compare with after drawing; comparing the live states with themselves would
// prove nothing. Values are copied field by field, lowest byte first, which keeps any padding
// between the fields out of the comparison.
std::vector<std::vector<std::uint8_t>> storedStates(CRQrcRPT& report)
{
    std::vector<std::vector<std::uint8_t>> out;
    auto* ctrl = report.GetCtrl(0);
    const int parts = ctrl->parts->GetCount();
    for (int p = 0; p < ctrl->pages->GetCount(); ++p) {
        const auto* s = report.GetPage(0, p);
        std::vector<std::uint8_t> bytes;
        // A page holds one state per part: index 0 is the report itself and the sections follow
        // from 1.
        for (int i = 0; i < parts; ++i)
            for (int v : {int(s[i].end), int(s[i].state), s[i].record, s[i].unitRow})
                for (int b = 0; b < 4; ++b)
                    bytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        out.push_back(bytes);
    }
    return out;
}

TEST(PaginationProperty, CountedPagesAreTheDrawnPagesAndEveryRecordIsDrawnOnce)
{
    // Seeds 1 to 120 make plain list reports, and those from 121 on add the unusual shapes.
    for (unsigned seed = 1; seed <= 240; ++seed) {
        Tree t;
        const Generated g = generate(t, seed, seed > 120);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + g.description);
        // A fatal check: a report that cannot be created ends the whole test at this seed, while
        // the expectations below let the remaining seeds run.
        ASSERT_EQ(t.create(), 0) << utf8(RQcGetErrorMessage());
        const int pages = t.report.GetPageCount(0);
        ASSERT_GE(pages, 0);
        // Must be taken before the first page is drawn, as it is the reference for the check that
        // drawing leaves the states alone.
        const auto states = storedStates(t.report);

        // Drawn in order with a dump attached: one dump page per counted
        // page, and nothing past the last.
        const std::string dumpPath = t.dir.path() + "/dump.txt";
        std::FILE* file = std::fopen(dumpPath.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        CRQcDC_OUT dump;
        dump.SetFile(file);
    dump.SetFilter(0xFF);
        // Goes one page beyond the count on purpose. If the counting stopped too early, that extra
        // page would add a page element to the dump.
        for (int p = 0; p <= pages; ++p)
            drawPage(t.report, p, &dump);
        // Closing writes out what is still buffered; the file is read back right after.
        std::fclose(file);
        std::ifstream in(dumpPath, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int dumped = 0;
        // The dump holds two bytes per character, so each letter of the opening tag is followed by
        // a zero byte. The length of 10 has to be given because a plain C string would end at the
        // first zero. A closing tag does not match, since its second character is a slash.
        for (std::size_t at = 0; (at = bytes.find(std::string("<\0P\0A\0G\0E\0", 10), at)) != std::string::npos; ++at)
            ++dumped;
        EXPECT_EQ(dumped, pages);
        // A second round, now without a dump, gives the reference logs, again with one page past
        // the end as the last entry.
        std::vector<DrawnPage> inOrder;
        for (int p = 0; p <= pages; ++p)
            inOrder.push_back(drawPage(t.report, p));
        EXPECT_TRUE(inOrder.back().log.empty());
        EXPECT_EQ(t.report.GetPageCount(0), pages);
        EXPECT_EQ(storedStates(t.report), states) << "drawing changed the page states";

        // Every record's detail exactly once across the pages.
        std::map<std::string, int> seen;
        for (int p = 0; p < pages; ++p)
            for (const std::string& text : inOrder[static_cast<std::size_t>(p)].texts)
                if (!text.empty() && text[0] == 's' && text.find('r') != std::string::npos)
                    ++seen[text];
        // Looking up an id that was not drawn adds it with the count 0, which fails here. The
        // undrawn ids are therefore tested with count, which adds nothing, and the size compared
        // last shows that no other record was drawn.
        for (const std::string& id : g.recordIds)
            EXPECT_EQ(seen[id], 1) << id;
        for (const std::string& id : g.undrawn)
            EXPECT_EQ(seen.count(id), 0u) << id;
        EXPECT_EQ(seen.size(), g.recordIds.size());

        // Any page drawn again, in reverse order, gives the same calls.
        for (int p = pages - 1; p >= 0; --p)
            EXPECT_EQ(drawPage(t.report, p).log, inOrder[static_cast<std::size_t>(p)].log) << "page " << p;
    }
}

// ---------------------------------------------------------------------------
// Edge cases.

std::string rows(const std::string& header, int n, const std::function<std::string(int)>& row)
{
    std::string csv = header + "\n";
    for (int i = 0; i < n; ++i)
        csv += row(i) + "\n";
    return csv;
}

TEST(Pagination, ReportWithoutDataOrSectionsHasOnePage)
{
    Tree t;
    addText(addUnit(t.part, RQRC_UNIT_HEADER, 1000), 1, u"head");
    addText(t.part, 1, u"own");
    addText(addUnit(t.part, RQRC_UNIT_FOOTER, 1000), 1, u"foot");
    ASSERT_EQ(t.create(), 0);
    ASSERT_EQ(t.report.GetPageCount(0), 1);
    // The report's own item is drawn before its header although it was added after it.
    EXPECT_EQ(allTexts(t.report, 1), (std::vector<std::string>{"0:own", "0:head", "0:foot"}));
    // Without sections the one part is the report itself.
    EXPECT_EQ(t.report.GetCtrl(0)->parts->GetCount(), 1);
}

TEST(Pagination, ReportHeadersAndFootersFollowTheMainGroup)
{
    // Two groups of 40 records, two pages each: the group-start header on a
    // group's first page, the continued header on the next; the continuing
    // footer where the group goes on, the group-end footer where it ends.
    // Without main data the section's first key makes the groups.
    for (bool mainData : {false, true}) {
        Tree t;
        if (mainData) {
            t.addData(u"m", "k\nk0\nk1\n");
            t.part->SetS(RQRC_DATA_NAME, u"m");
            t.part->SetCS(RQRC_KEYS, pairs({u"レポート", u"k"}));
        }
        addText(addUnit(t.part, RQRC_UNIT_HEADER, 1000), 1, u"HEAD");
        addText(addUnit(t.part, RQRC_UNIT_HEADER_CONTINUED, 1000), 1, u"MORE");
        addText(addUnit(t.part, RQRC_UNIT_FOOTER, 1000), 1, u"END");
        addText(addUnit(t.part, RQRC_UNIT_FOOTER_CONTINUED, 1000), 1, u"CONT");
        // Header and footer take 2000 of the 27700, so at most 25 details of 1000 fit on a page,
        // and a group of 40 needs two.
        t.addData(u"a", rows("k,id", 80, [](int i) { return std::string(i < 40 ? "k0" : "k1") + ",r" + std::to_string(i); }));
        CRQcATTR* s = t.addSection(u"a");
        // The second pair uses the same field, so within each main group there is one record group
        // holding all its records.
        s->SetCS(RQRC_KEYS, pairs({u"レポート", u"k", u"grp", u"k"}));
        addText(addUnit(s, RQRC_UNIT_DETAIL, 1000), 2, u"id");
        ASSERT_EQ(t.create(), 0);
        std::vector<std::string> units;
        // Details look like "0:r12". Leaving out what contains ":r" keeps the report's headers and
        // footers in drawing order.
        for (const std::string& text : allTexts(t.report, t.report.GetPageCount(0)))
            if (text.find(":r") == std::string::npos)
                units.push_back(text);
        EXPECT_EQ(units, (std::vector<std::string>{"0:HEAD", "0:CONT", "1:MORE", "1:END", "2:HEAD", "2:CONT", "3:MORE",
                                                   "3:END"}))
            << "main data " << mainData;
    }
}

TEST(Pagination, FirstAndLastRecordClipTheKeyGroup)
{
    // F = 2 and L = -1 over a group of 5: records 1, 2 and 3 of the group.
    struct Case {
        // The same limits act on different levels. Set on the report, each main record that is
        // left gives a page, so v1, v2 and v3 are on three pages. Set on the section, they are
        // three details of a single page.
        bool inSection;
        std::vector<std::string> texts;
    };
    for (const Case& c : {Case{false, {"0:v1", "1:v2", "2:v3"}}, Case{true, {"0:v1", "0:v2", "0:v3"}}}) {
        Tree t;
        const std::string csv = rows("k,v", 5, [](int i) { return "a,v" + std::to_string(i); });
        t.addData(u"m", csv);
        // Points at the node the limits are put on: the report, or the section once it has been
        // added.
        CRQcATTR* clipped = t.part;
        if (c.inSection) {
            clipped = t.addSection(u"m");
            clipped->SetCS(RQRC_KEYS, pairs({u"all", u"k", u"grp", u"k"}));
            addText(addUnit(clipped, RQRC_UNIT_DETAIL, 500), 2, u"v");
        } else {
            t.part->SetS(RQRC_DATA_NAME, u"m");
            t.part->SetCS(RQRC_KEYS, pairs({u"grp", u"k"}));
            addText(addUnit(t.part, RQRC_UNIT_HEADER, 500), 2, u"v");
        }
        clipped->SetI(RQRC_FIRST_RECORD, 2);
        clipped->SetI(RQRC_LAST_RECORD, -1);
        ASSERT_EQ(t.create(), 0);
        const int pages = t.report.GetPageCount(0);
        EXPECT_EQ(allTexts(t.report, pages), c.texts) << "section " << c.inSection;
    }
}

TEST(Pagination, NewPageSectionNeverStartsOnAPageWithContent)
{
    for (int flag : {0, 1}) {
        Tree t;
        t.addData(u"a", rows("k,id", 2, [](int i) { return "x,a" + std::to_string(i); }));
        t.addData(u"b", rows("k,id", 2, [](int i) { return "x,b" + std::to_string(i); }));
        for (const char16_t* name : {u"a", u"b"}) {
            CRQcATTR* s = t.addSection(name);
            s->SetCS(RQRC_KEYS, pairs({u"all", u"k", u"grp", u"k"}));
            addText(addUnit(s, RQRC_UNIT_DETAIL, 500), 2, u"id");
        }
        CRQcATTRL* sections = listOf(t.part, RQRC_LIST_SECTIONS);
        // Changes the second section alone. With 0 its records follow those of the first on page
        // 0; with 1 they begin page 1.
        sections->Get(1)->SetI(RQRC_SECTION_NEW_PAGE, flag);
        ASSERT_EQ(t.create(), 0);
        const int pages = t.report.GetPageCount(0);
        const std::vector<std::string> want = flag == 0 ? std::vector<std::string>{"0:a0", "0:a1", "0:b0", "0:b1"}
                                                        : std::vector<std::string>{"0:a0", "0:a1", "1:b0", "1:b1"};
        EXPECT_EQ(allTexts(t.report, pages), want) << "flag " << flag;
    }
}

TEST(Pagination, FramesStartAtTheirStartCell)
{
    // An area that fits 3 columns and 2 rows of 3000 x 2000 frames with gaps
    // of 1000: start cell 4 is column 1, row 1 for order 2 and column 2,
    // row 0 for order 3. One device pixel is ten logical units.
    struct Case {
        int order;
        int column, row;
    };
    // Cells count from 0. Order 2 fills row by row: cell 4 of 3 columns is row 4 / 3 = 1, column 4
    // % 3 = 1. Order 3 fills column by column: with 2 rows it is column 4 / 2 = 2, row 4 % 2 = 0.
    for (const Case& c : {Case{2, 1, 1}, Case{3, 2, 0}}) {
        Tree t;
        t.addData(u"a", "k,id\nx,first\n");
        CRQcATTR* s = t.addSection(u"a", 2);
        s->SetCS(RQRC_KEYS, pairs({u"all", u"k", u"grp", u"k"}));
        const std::pair<int, int> codes[] = {{RQRC_FRAME_X, 0},       {RQRC_FRAME_Y, 0},       {RQRC_FRAME_WIDTH, 3000},
                                             {RQRC_FRAME_HEIGHT, 2000}, {RQRC_FRAME_ORDER, c.order}, {RQRC_FRAME_COLUMNS, 3},
                                             {RQRC_FRAME_ROWS, 2},      {RQRC_FRAME_GAP_X, 1000}, {RQRC_FRAME_GAP_Y, 1000},
                                             {RQRC_REPEAT_START, 4}};
        for (const auto& [code, value] : codes)
            s->SetI(code, value);
        addText(addUnit(s, RQRC_UNIT_DETAIL, 500), 2, u"id");
        ASSERT_EQ(t.create(), 0);
        ASSERT_EQ(t.report.GetPageCount(0), 1);
        qvr::gdi::RecordingDevice rec;
        CRQcDC dc;
        dc.SpecifyDC(&rec, 1, 1);
        dc.SetDeviceInfoMM(254, 254);
        ASSERT_EQ(t.report.DrawPage(&dc, 0), 0);
        // Without this flag the loop would pass when the text is not drawn at all, since then none
        // of its checks would run.
        bool found = false;
        for (const auto& call : rec.calls())
            if (call.name == "TextOutW" && call.text == u"first") {
                found = true;
                // A column step is width plus gap, 4000, a row step 3000, and both start at the
                // margin of 1000. Order 2 gives x = (1000 + 4000) / 10 = 500 and y from 400 up to
                // 600; order 3 gives x = 900 and y from 100 up to 300. The height is checked as a
                // range because only the cell matters, not where the text sits in it.
                EXPECT_EQ(call.args[0], (1000 + 4000 * c.column) / 10) << "order " << c.order;
                EXPECT_GE(call.args[1], (1000 + 3000 * c.row) / 10) << "order " << c.order;
                EXPECT_LT(call.args[1], (1000 + 3000 * c.row + 2000) / 10) << "order " << c.order;
            }
        EXPECT_TRUE(found);
    }
}

TEST(Pagination, EmptyPagesAreSkipped)
{
    // Groups of 3, 3 and 2 records; only a group of exactly 2 is drawn.
    Tree t;
    t.addData(u"a", rows("k,id", 8, [](int i) { return std::string(i < 3 ? "a" : i < 6 ? "b" : "c") + ",r" + std::to_string(i); }));
    CRQcATTR* s = t.addSection(u"a");
    s->SetCS(RQRC_KEYS, pairs({u"grp", u"k", u"sub", u"k"}));
    // The condition is held against the number of records in a group, not against a field. The
    // groups of 3 fail it, so their pages would be empty and are not counted, which leaves r6 and
    // r7 on page 0.
    s->SetS(RQRC_RECORD_CONDITION, u"= 2");
    addText(addUnit(s, RQRC_UNIT_DETAIL, 500), 2, u"id");
    ASSERT_EQ(t.create(), 0);
    ASSERT_EQ(t.report.GetPageCount(0), 1);
    EXPECT_EQ(allTexts(t.report, 1), (std::vector<std::string>{"0:r6", "0:r7"}));
}

TEST(Pagination, RecordBreakingBeforeAUnitGoesOnFromThatUnit)
{
    Tree t;
    t.addData(u"a", "k,id\nx,one\nx,two\n");
    CRQcATTR* s = t.addSection(u"a");
    s->SetCS(RQRC_KEYS, pairs({u"all", u"k", u"grp", u"k"}));
    addText(addUnit(s, RQRC_UNIT_BEFORE_DETAIL, 500), 1, u"before");
    addText(addUnit(s, RQRC_UNIT_DETAIL, 500), 2, u"id");
    CRQcATTR* after = addUnit(s, RQRC_UNIT_AFTER_DETAIL, 500);
    // The break falls inside the first record: its band and detail stay on page 0 and this unit
    // opens page 1. The second record then starts below it on the same page and breaks again,
    // which gives three pages for two records. Starting the record afresh after a break would draw
    // its detail twice.
    after->SetI(RQRC_UNIT_NEW_PAGE, 1);
    addText(after, 1, u"after");
    ASSERT_EQ(t.create(), 0);
    const int pages = t.report.GetPageCount(0);
    EXPECT_EQ(allTexts(t.report, pages), (std::vector<std::string>{"0:before", "0:one", "1:after", "1:before",
                                                                   "1:two", "2:after"}));
}

TEST(Pagination, RecordsBreakingInUnitListsOutOfDrawingOrder)
{
    // The units of a record are drawn before-detail bands, detail,
    // after-detail bands whatever their order in the list; a record that
    // breaks goes on from the unit it broke at.
    struct Unit {
        int kind;
        int newPage;
        // Null marks the detail, which shows the id field instead of a fixed text.
        const char16_t* text;
    };
    struct Case {
        const char* what;
        std::vector<Unit> units;
        std::vector<std::string> texts;
    };
    // In the second case b1 stays on page 0, b2 breaks to page 1 and the detail follows it there,
    // although the detail is first in the list. In the last case the breaking band is the first
    // unit listed and no break takes place, so all four texts are on page 0.
    const Case cases[] = {
        {"after-detail band between a band and the detail",
         {{RQRC_UNIT_BEFORE_DETAIL, 0, u"before"}, {RQRC_UNIT_AFTER_DETAIL, 1, u"after"}, {RQRC_UNIT_DETAIL, 0, nullptr}},
         {"0:before", "0:one", "1:after", "1:before", "1:two", "2:after"}},
        {"detail before the bands",
         {{RQRC_UNIT_DETAIL, 0, nullptr}, {RQRC_UNIT_BEFORE_DETAIL, 0, u"b1"}, {RQRC_UNIT_BEFORE_DETAIL, 1, u"b2"}},
         {"0:b1", "1:b2", "1:one", "1:b1", "2:b2", "2:two"}},
        {"breaking band first in the list",
         {{RQRC_UNIT_AFTER_DETAIL, 1, u"after"}, {RQRC_UNIT_DETAIL, 0, nullptr}},
         {"0:one", "0:after", "0:two", "0:after"}},
    };
    for (const Case& c : cases) {
        Tree t;
        t.addData(u"a", "k,id\nx,one\nx,two\n");
        CRQcATTR* s = t.addSection(u"a");
        s->SetCS(RQRC_KEYS, pairs({u"all", u"k", u"grp", u"k"}));
        for (const Unit& u : c.units) {
            CRQcATTR* unit = addUnit(s, u.kind, 500);
            unit->SetI(RQRC_UNIT_NEW_PAGE, u.newPage);
            addText(unit, u.text != nullptr ? 1 : 2, u.text != nullptr ? u.text : u"id");
        }
        // Records the failure and goes on with the next case, where a fatal assertion would leave
        // the test.
        if (t.create() != 0) {
            ADD_FAILURE() << c.what << ": " << utf8(RQcGetErrorMessage());
            continue;
        }
        const int pages = t.report.GetPageCount(0);
        EXPECT_EQ(allTexts(t.report, pages), c.texts) << c.what;
    }
}

TEST(Pagination, OversizedUnitsAndDegenerateFramesStillEnd)
{
    struct Case {
        const char* what;
        int placement;
        int detail;
        int frameWidth, gap, columns;
        // Has a default so that the cases where the height does not matter can leave it out.
        int frameHeight = 0;
    };
    // Each case denies a record the room it asks for, so a layout that kept waiting for a better
    // page would never end. In the last one the area of 19000 by 27700 holds 526300000 cells of 1
    // by 1, so trying them one after another on each page would take far too long.
    const Case cases[] = {
        {"detail taller than the page", 1, 40000, 0, 0, 0},
        {"minimum room larger than the page", 1, 500, 0, 0, 0},
        {"frames of width and gap 0", 2, 500, 0, 0, 0},
        {"frames larger than the area", 2, 500, 90000, 10, 0},
        // Over half a billion cells on a page, none of which fits a record.
        {"frames of 0.01 mm", 2, 500, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        Tree t;
        t.addData(u"a", rows("k,id", 3, [](int i) { return "x,r" + std::to_string(i); }));
        CRQcATTR* s = t.addSection(u"a", c.placement);
        s->SetCS(RQRC_KEYS, pairs({u"all", u"k", u"grp", u"k"}));
        // Chosen by a word in the description, so rewording that case's text would silently drop
        // its setting. The 50000 is more than the 27700 a page can offer.
        if (std::string(c.what).find("minimum") != std::string::npos)
            s->SetI(RQRC_MINIMUM_ROOM, 50000);
        for (const auto& [code, value] : std::initializer_list<std::pair<int, int>>{
                 {RQRC_FRAME_X, 0}, {RQRC_FRAME_Y, 0}, {RQRC_FRAME_WIDTH, c.frameWidth},
                 {RQRC_FRAME_HEIGHT, c.frameHeight},
                 {RQRC_FRAME_ORDER, 2}, {RQRC_FRAME_COLUMNS, c.columns}, {RQRC_FRAME_ROWS, 0},
                 {RQRC_FRAME_GAP_X, c.gap}, {RQRC_FRAME_GAP_Y, 0}})
            s->SetI(code, value);
        addText(addUnit(s, RQRC_UNIT_DETAIL, c.detail), 2, u"id");
        ASSERT_EQ(t.create(), 0) << c.what << utf8(RQcGetErrorMessage());
        const int pages = t.report.GetPageCount(0);
        ASSERT_GE(pages, 1) << c.what;
        std::map<std::string, int> seen;
        for (int p = 0; p < pages; ++p)
            for (const std::string& text : drawPage(t.report, p).texts)
                ++seen[text];
        // Comparing the whole map checks three things at once: no record is lost, none is
        // repeated, and no other text is drawn.
        EXPECT_EQ(seen, (std::map<std::string, int>{{"r0", 1}, {"r1", 1}, {"r2", 1}})) << c.what;
    }
}

TEST(Pagination, ExtremePositionsAndSizesStayInRange)
{
    // Sizes, positions, paper and frames at the ends of the int range: the
    // pages are still counted and drawn (under the sanitizers: without an
    // overflow), every record once.
    const int big = 2147483647;
    for (int placement : {1, 2}) {
        Tree t;
        t.part->SetI(RQRC_PAPER_WIDTH, big);
        // A negative margin widens the area. Width less margins comes to about 4.29 billion, twice
        // what an int can hold, so the sum has to be made in a wider type or limited. The value is
        // the negated maximum, which still fits an int.
        t.part->SetI(RQRC_MARGIN_RIGHT, -big);
        addText(addUnit(t.part, RQRC_UNIT_HEADER, big), 1, u"RH", big, big, big, big);
        addText(addUnit(t.part, RQRC_UNIT_FOOTER, big), 1, u"RF", big, big, big, big);
        t.addData(u"a", rows("k,id", 3, [](int i) { return "x,r" + std::to_string(i); }));
        CRQcATTR* s = t.addSection(u"a", placement);
        s->SetCS(RQRC_KEYS, pairs({u"all", u"k", u"grp", u"k"}));
        for (int code : {RQRC_FRAME_X, RQRC_FRAME_Y, RQRC_FRAME_WIDTH, RQRC_FRAME_HEIGHT, RQRC_FRAME_GAP_X,
                         RQRC_FRAME_GAP_Y, RQRC_REPEAT_START})
            s->SetI(code, big);
        for (int code : {RQRC_FRAME_ORDER, RQRC_FRAME_COLUMNS, RQRC_FRAME_ROWS})
            s->SetI(code, 2);
        addText(addUnit(s, RQRC_UNIT_HEADER, big), 1, u"H", big, big, big, big);
        addText(addUnit(s, RQRC_UNIT_BAND, big), 1, u"B", big, big, big, big);
        // The item starts as far to the left and above as it can while being as large as it can.
        // With the adjust flag set next, these numbers also enter the calculation of the stretched
        // height.
        CRQcATTR* field = addText(addUnit(s, RQRC_UNIT_DETAIL, big), 2, u"id", -big, -big, big, big);
        field->SetI(RQRC_ITEM_AUTO_ADJUST, 1);
        ASSERT_EQ(t.create(), 0) << placement << ": " << utf8(RQcGetErrorMessage());
        const int pages = t.report.GetPageCount(0);
        ASSERT_GE(pages, 1) << placement;
        std::map<std::string, int> seen;
        // Only texts with a small r are counted, which leaves out the headers, footers and bands,
        // as these begin with capitals.
        for (int p = 0; p < pages; ++p)
            for (const std::string& text : drawPage(t.report, p).texts)
                if (text[0] == 'r')
                    ++seen[text];
        EXPECT_EQ(seen, (std::map<std::string, int>{{"r0", 1}, {"r1", 1}, {"r2", 1}})) << placement;
    }
}

TEST(Pagination, SectionsWithoutASecondKeyDrawNoRecord)
{
    // A section draws the records of its key-2 groups: with one key pair (a
    // new section's keys) it draws its header, band and footer but no
    // record, without keys nothing at all; with or without main data the
    // pages end.
    struct Case {
        const char* what;
        bool mainData;
        std::vector<const char16_t*> keys;
        std::vector<std::string> texts;
        int pages;
    };
    // What a section without a second key pair still draws: header, band and footer, with no
    // record between them.
    const std::vector<std::string> frame = {"0:SH", "0:SB", "0:SF"};
    const Case cases[] = {
        {"a new section's keys", false, {u"レポート", u""}, frame, 1},
        {"no keys", false, {}, {}, 0},
        // The second main record finds the section's record in the first's
        // group: not linked, nothing drawn.
        {"linked by its only key", true, {u"レポート", u"k"}, frame, 2},
        {"grouped by its only key", false, {u"grp", u"k"}, frame, 1},
        {"two key pairs", false, {u"レポート", u"", u"grp", u"k"},
         {"0:SH", "0:SB", "0:r0", "0:r1", "0:SF", "0:SH", "0:SB", "0:r2", "0:SF"}, 1},
    };
    for (const Case& c : cases) {
        Tree t;
        if (c.mainData) {
            t.addData(u"m", "k\nk0\nk1\n");
            t.part->SetS(RQRC_DATA_NAME, u"m");
            t.part->SetCS(RQRC_KEYS, pairs({u"レポート", u"k"}));
        }
        t.addData(u"a", "k,id\nk0,r0\nk0,r1\nk1,r2\n");
        CRQcATTR* s = t.addSection(u"a");
        // For the case without keys the attribute is not set at all, which is not the same as
        // setting an empty list.
        if (!c.keys.empty()) {
            auto* keys = new CRQcSTR;
            for (const char16_t* k : c.keys)
                keys->Add(k);
            s->SetCS(RQRC_KEYS, keys);
        }
        addText(addUnit(s, RQRC_UNIT_HEADER, 500), 1, u"SH");
        addText(addUnit(s, RQRC_UNIT_BAND, 500), 1, u"SB");
        addText(addUnit(s, RQRC_UNIT_DETAIL, 500), 2, u"id");
        CRQcATTR* footer = addUnit(s, RQRC_UNIT_FOOTER, 500);
        // Keeps the footer straight after the records. In the last case the second group's header
        // can then follow it on the same page, as the expected texts show.
        footer->SetI(RQRC_UNIT_FAR_EDGE, 0);
        addText(footer, 1, u"SF");
        ASSERT_EQ(t.create(), 0) << c.what << ": " << utf8(RQcGetErrorMessage());
        const int pages = t.report.GetPageCount(0);
        EXPECT_EQ(pages, c.pages) << c.what;
        EXPECT_EQ(allTexts(t.report, pages), c.texts) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Units of a record, record conditions, unit rectangles.

TEST(SectionUnits, RecordConditions)
{
    struct Case {
        const char16_t* condition;
        int first, last;
        int effective, zeroOnly;
    };
    // The number compared is last - first + 1: 0 to 1 is two records and fails ">=3", 0 to 2 is
    // three and passes. The range 0 to -1 is empty and passes even with "=5"; the second result is
    // 1 just where such a range meets "= 0". An unknown operator, as in "?=1", lets nothing pass.
    const Case cases[] = {
        {nullptr, 0, 4, 1, 0}, {u"=5", 0, -1, 1, 0},  {u"= 0", 0, -1, 1, 1}, {u"= 0", 0, 0, 0, 0},
        {u">=3", 0, 1, 0, 0},  {u">=3", 0, 2, 1, 0},  {u"<=5", 0, 4, 1, 0},  {u"!=2", 3, 4, 0, 0},
        {u"< 2", 0, 0, 1, 0},  {u"> 2", 0, 1, 0, 0},  {u"?=1", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CRQcATTR node;
        if (c.condition != nullptr)
            node.SetS(RQRC_RECORD_CONDITION, c.condition);
        // Starts at a value none of the cases expects, so the call has to write the result even
        // when it answers 0.
        int zero = -1;
        EXPECT_EQ(CRQrcRPT::IsEffect(c.first, c.last, &node, &zero), c.effective) << utf8(c.condition);
        EXPECT_EQ(zero, c.zeroOnly) << utf8(c.condition);
    }
    // No node gives 0, unlike a node without a condition, which gives 1. The pointer for the
    // second result may be null.
    EXPECT_EQ(CRQrcRPT::IsEffect(0, 1, nullptr, nullptr), 0);
}

TEST(SectionUnits, UnitRectangles)
{
    const RECT area{100, 200, 1100, 2200};
    struct Case {
        int kind, edge, direction;
        RECT want;
    };
    // The unit takes its 300 from one end of the area along the direction. A footer at the far end
    // of direction 1 has its top at 2200 - 300 = 1900. Direction 3 runs from right to left, so its
    // header lies at 800 to 1100 and its far footer at 100 to 400. A direction outside 1 to 3
    // gives the whole area.
    const Case cases[] = {
        {RQRC_UNIT_HEADER, 1, 1, {100, 200, 1100, 500}},   {RQRC_UNIT_FOOTER, 1, 1, {100, 1900, 1100, 2200}},
        {RQRC_UNIT_FOOTER, 0, 1, {100, 200, 1100, 500}},   {RQRC_UNIT_FOOTER_CONTINUED, -1, 2, {800, 200, 1100, 2200}},
        {RQRC_UNIT_HEADER, 1, 2, {100, 200, 400, 2200}},   {RQRC_UNIT_FOOTER, 1, 3, {100, 200, 400, 2200}},
        {RQRC_UNIT_HEADER, 0, 3, {800, 200, 1100, 2200}},  {RQRC_UNIT_HEADER, 0, 9, area},
    };
    for (const Case& c : cases) {
        CRQcATTR unit;
        unit.SetI(RQRC_NODE_KIND, RQRC_KIND_UNIT);
        unit.SetI(RQRC_UNIT_KIND, c.kind);
        unit.SetI(RQRC_UNIT_EXTENT, 300);
        // An edge of -1 leaves the attribute unset. The continued footer with no setting lands at
        // 800 to 1100, the far end.
        if (c.edge >= 0)
            unit.SetI(RQRC_UNIT_FAR_EDGE, c.edge);
        const RECT r = CRQrcRPT::GetUnitRect(&unit, area, c.direction);
        EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int>({c.want.left, c.want.top, c.want.right, c.want.bottom}))
            << "kind " << c.kind << " direction " << c.direction;
    }
    // Without an extent the unit takes up no room; it does not fall back to the area.
    CRQcATTR noSize;
    noSize.SetI(RQRC_NODE_KIND, RQRC_KIND_UNIT);
    const RECT r = CRQrcRPT::GetUnitRect(&noSize, area, 1);
    EXPECT_EQ(r.right - r.left + r.bottom - r.top, 0);
}

TEST(SectionUnits, DetailStretchesToItsTextAndShrinksNoLowerThanItsSize)
{
    Tree t;
    t.addData(u"a", "k,t,u\nx,abcde,z\n");
    CRQcATTR* s = t.addSection(u"a");
    s->SetCS(RQRC_KEYS, pairs({u"all", u"k", u"grp", u"k"}));
    // One letter of 500 fits the width of 300 per line, so "abcde" is 2500 high in an item of
    // 1000. That is a stretch of 2.5, and the detail's 800 times 2.5 is the 2000 expected below.
    CRQcATTR* plain = addUnit(s, RQRC_UNIT_DETAIL, 800);
    CRQcATTR* item = addText(plain, 2, u"t", 0, 0, 300, 1000);
    item->SetI(RQRC_ITEM_AUTO_ADJUST, 1);
    item->SetI(2, 500);
    item->SetI(RQCDC_TEXT_FLAGS, 1);  // word wrap: five lines of 500
    // With a height of 0 there is nothing to divide the text's height by, so the item must not
    // influence the stretch.
    CRQcATTR* flat = addText(plain, 2, u"u", 0, 0, 300, 0);  // no height: takes no part
    flat->SetI(RQRC_ITEM_AUTO_ADJUST, 1);
    CRQcATTR* conditional = addUnit(s, RQRC_UNIT_DETAIL_CONDITIONAL, 700);
    conditional->SetS(RQRC_CONDITION, u"never");
    // The unit names its condition and the section keeps the expression under that name. As "1=2"
    // is false, the plain detail is the one listed.
    s->SetCS(RQRC_DISPLAY_CONDITIONS, pairs({u"never", u"1=2"}));
    ASSERT_EQ(t.create(), 0);

    // One zeroed state for the report and one for the section, which stands for the start of the
    // first record.
    _RQRCRPT_PAGECTRL_ states[2] = {};
    CRQcVAR list;
    // The list stores raw elements, so their size must be set before it is filled; the entries are
    // read back by a cast to the same type.
    list.SetElementSize(static_cast<int>(sizeof(CRQrcRPT::RepeatUnit)));
    int row = -1;
    ASSERT_EQ(t.report.GetDrawRepeatUnits(list, 0, 1, states, 0, 0, &row), 2000);
    EXPECT_EQ(row, 0);
    ASSERT_EQ(list.GetCount(), 1);
    // Points into the list's own storage, so the changes made by the resizing calls below can be
    // read through it. After the list is filled again the entry is fetched anew.
    auto* entry = static_cast<CRQrcRPT::RepeatUnit*>(list.Get(0));
    EXPECT_EQ(entry->unit, plain);
    EXPECT_DOUBLE_EQ(entry->stretch, 2.5);

    // Shrinking: to the room, never below the unstretched 800.
    EXPECT_EQ(CRQrcRPT::ReSizeRepeatUnit(list, 1500), 1500);
    EXPECT_DOUBLE_EQ(entry->stretch, 1500.0 / 800);
    EXPECT_EQ(CRQrcRPT::ReSizeRepeatUnit(list, 300), 800);
    EXPECT_DOUBLE_EQ(entry->stretch, 1.0);

    // The condition holding: the conditional detail is listed instead.
    s->SetCS(RQRC_DISPLAY_CONDITIONS, pairs({u"never", u"1=1"}));
    ASSERT_EQ(t.report.GetDrawRepeatUnits(list, 0, 1, states, 0, 0, &row), 700);
    EXPECT_EQ(static_cast<CRQrcRPT::RepeatUnit*>(list.Get(0))->unit, conditional);
}

// ---------------------------------------------------------------------------
// Paper, conditions, counters, image files.

TEST(PageInformation, PaperOfPagesAndOwnPaperSections)
{
    Tree t;
    t.addData(u"a", "k,id\nx,a0\n");
    t.addData(u"b", "k,id\nx,b0\n");
    CRQcATTR* flow = t.addSection(u"a");
    flow->SetCS(RQRC_KEYS, pairs({u"all", u"k", u"grp", u"k"}));
    addText(addUnit(flow, RQRC_UNIT_DETAIL, 500), 2, u"id");
    CRQcATTR* own = t.addSection(u"b", 3);
    own->SetCS(RQRC_KEYS, pairs({u"all", u"k", u"grp", u"k"}));
    // Given upright and turned by orientation 2, so the page is expected as 21000 wide and 14800
    // high.
    Tree::setPaper(own, 14800, 21000, 2);
    addText(addUnit(own, RQRC_UNIT_DETAIL, 500), 2, u"id");
    ASSERT_EQ(t.create(), 0);
    // The two records would fit on one page, but the second section has its own paper and cannot
    // share.
    ASSERT_EQ(t.report.GetPageCount(0), 2);
    _RQRCRPT_PAPERINFO_ paper{};
    ASSERT_EQ(t.report.GetPaperInformation(0, &paper), 0);
    EXPECT_EQ(paper.paper.right, 21000);
    // Part 0 is the report and part 1 the flowing section, which makes the section on its own
    // paper part 2.
    EXPECT_EQ(t.report.GetPaperSubNo(0, 1), 2);
    ASSERT_EQ(t.report.GetPaperInformation(1, &paper), 0);
    EXPECT_EQ(std::vector<int>({paper.paper.right, paper.paper.bottom}), std::vector<int>({21000, 14800}));
    EXPECT_EQ(paper.owner, own);
    // Both ends of the page range are refused with -1, the page equal to the count included.
    EXPECT_EQ(t.report.GetPaperInformation(2, &paper), -1) << "past the last page";
    EXPECT_EQ(t.report.GetPaperInformation(-1, &paper), -1);

    // The pages through the probe, as a tree file.
    const std::string tree = t.dir.path() + "/tree.txt";
    {
        CRQcFP out;
        ASSERT_EQ(out.OpenWriteBuffer(), 0);
        // The qualified name calls the base class's writer, which puts the node tree as text into
        // the memory buffer opened above. The buffer is UTF-16 and is saved as UTF-8.
        ASSERT_EQ(t.report.CRQcATTR::Write(&out), 0);
        std::ofstream(tree, std::ios::binary) << qvr::utf16ToUtf8(out.GetBuffer());
    }
    int status = 0;
    const std::string printed =
        commandOutput(std::string(QVR_TOOLS_DIR) + "/qvrprobe pages '" + tree + "' --data 'a=" + t.dir.path() +
                          "/a.csv' --data 'b=" + t.dir.path() + "/b.csv'",
                      &status);
    EXPECT_EQ(status, 0);
    const char* const expected = "pages: 2\npage 0: report 0, part 0, paper 21000 x 29700\n"
                                 "page 1: report 0, part 2, paper 21000 x 14800\n";
    EXPECT_EQ(printed, expected);

    // The same report as a report file, its data named by a command file.
    const std::string file = t.dir.path() + "/report.qvd";
    commandOutput(std::string(QVR_TOOLS_DIR) + "/qvrprobe report new '" + file + "' '" + tree + "'", &status);
    ASSERT_EQ(status, 0);
    const std::string commands = t.dir.path() + "/run.txt";
    // One command per data name, with the path in quotes and each line ended by a carriage return
    // and line feed. The expected output is the same as with the --data options, so both ways of
    // binding must lead to the same pages.
    std::ofstream(commands, std::ios::binary) << "SetDataText,a,\"" << t.dir.path() << "/a.csv\",\",\",\"\"\"\",1\r\n"
                                              << "SetDataText,b,\"" << t.dir.path() << "/b.csv\",\",\",\"\"\"\",1\r\n";
    EXPECT_EQ(commandOutput(std::string(QVR_TOOLS_DIR) + "/qvrprobe pages '" + file + "' --cmd '" + commands + "'",
                            &status),
              expected);
    EXPECT_EQ(status, 0);
    // The settings are what binds the data: one naming a missing file fails.
    std::ofstream(commands, std::ios::binary) << "SetDataText,a,\"" << t.dir.path() << "/none.csv\",\",\",\"\"\"\",1\r\n";
    // The command file has been overwritten and now names just the missing file. The error is
    // expected, so its message is kept out of the test's output.
    commandOutput(std::string(QVR_TOOLS_DIR) + "/qvrprobe pages '" + file + "' --cmd '" + commands + "' 2>/dev/null",
                  &status);
    EXPECT_NE(status, 0);
}

TEST(PageInformation, ConditionsAreFoundByNameOnly)
{
    CRQcATTR node;
    // Read in twos: "big" has the value "small", and "small" has the value "x<2". The repeated
    // word catches a search that also looks at values: it would stop at position 1 and answer with
    // the wrong text.
    node.SetCS(RQRC_DISPLAY_CONDITIONS, pairs({u"big", u"small", u"small", u"x<2"}));
    EXPECT_EQ(utf8(CRQrcRPT::SearchCondition(&node, u"small")), "x<2");
    EXPECT_EQ(CRQrcRPT::SearchCondition(&node, u"x<2"), nullptr);
    EXPECT_EQ(utf8(CRQrcRPT::SearchCondition(&node, u"big")), "small");
}

TEST(PageInformation, RaisingTheCountersKeepsThePagesUnknown)
{
    Tree t;
    ASSERT_EQ(t.create(), 0);
    // The value -1 means the number of pages is not known. Adding one to it would give 0, which
    // reads as a real count, so the call below must leave it as it is.
    t.report.GetPageCounters()[CRQrcRPT::kReportPages] = -1;
    EXPECT_EQ(t.report.GetPageInfo(0x3003, t.report.GetCtrl(0), 0), 1);
    EXPECT_EQ(t.report.GetPageCounters()[CRQrcRPT::kReportPages], -1);
}

TEST(PageInformation, ImageFileItemsBecomeFixedImagesOnlyWhenTheFileIsThere)
{
    Tree t;
    const std::string bmp = t.dir.path() + "/logo.bmp";
    {
        // A 1 x 1 24-bit BMP.
        const unsigned char bytes[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1,
                                         0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 255, 0};
        // The size is passed because the bytes contain zeros, at which a text output would stop.
        std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    CRQcATTR* found = addText(t.part, 1, u"");
    found->SetI(RQRC_ITEM_KIND, RQRC_ITEM_KIND_IMAGE_FILE);
    // The path is held in bytes and the attribute takes UTF-16, so it is decoded with the system's
    // code page.
    found->SetS(RQRC_ITEM_IMAGE_FILE, qvr::systemCodePage().decode(bmp).c_str());
    CRQcATTR* missing = addText(t.part, 1, u"");
    missing->SetI(RQRC_ITEM_KIND, RQRC_ITEM_KIND_IMAGE_FILE);
    missing->SetS(RQRC_ITEM_IMAGE_FILE, u"nowhere/missing.bmp");
    CRQcERR errors;
    t.report.CreateDB(&errors);
    ASSERT_EQ(t.report.CreateInfo(0), 0);
    // The id starts at -1, so the check for 0 or more fails if the attribute was never set.
    int kind = 0, id = -1;
    found->GetI(RQRC_ITEM_KIND, &kind);
    found->GetI(RQRC_ITEM_IMAGE_ID, &id);
    EXPECT_EQ(kind, RQRC_ITEM_KIND_FIXED_IMAGE);
    EXPECT_GE(id, 0);
    const char16_t* gone = nullptr;
    // A result other than 0 says the attribute is gone: the file name is removed once the item has
    // become a fixed image. The missing file below keeps both its kind and its name.
    EXPECT_NE(found->GetS(RQRC_ITEM_IMAGE_FILE, &gone), 0);
    missing->GetI(RQRC_ITEM_KIND, &kind);
    EXPECT_EQ(kind, RQRC_ITEM_KIND_IMAGE_FILE);
    const char16_t* name = nullptr;
    ASSERT_EQ(missing->GetS(RQRC_ITEM_IMAGE_FILE, &name), 0);
    EXPECT_EQ(utf8(name), "nowhere/missing.bmp");
    // A missing image does not keep the report from being created.
    EXPECT_EQ(t.report.IsCreate(), 1);
}

// ---------------------------------------------------------------------------
// Page contents through the text-position dump.

TEST(PageDump, PagesReadBackAsXml)
{
    Tree t;
    t.addData(u"a", rows("k,id", 60, [](int i) { return "x,r" + std::to_string(i); }));
    addText(addUnit(t.part, RQRC_UNIT_HEADER, 1000), 1, u"HEAD");
    addText(addUnit(t.part, RQRC_UNIT_HEADER_CONTINUED, 1000), 1, u"MORE");
    CRQcATTR* s = t.addSection(u"a");
    s->SetCS(RQRC_KEYS, pairs({u"all", u"k", u"grp", u"k"}));
    addText(addUnit(s, RQRC_UNIT_DETAIL, 1000), 2, u"id");
    ASSERT_EQ(t.create(), 0);
    const int pages = t.report.GetPageCount(0);
    ASSERT_EQ(pages, 3);  // 26 records fit below the header on 27700

    const std::string path = t.dir.path() + "/dump.txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    CRQcDC_OUT dump;
    dump.SetFile(file);
    dump.SetFilter(0xFF);
    for (int p = 0; p < pages; ++p)
        drawPage(t.report, p, &dump);
    // The parser is a separate process, so everything must have reached the file before it starts.
    std::fclose(file);
    int status = 0;
    const std::string parsed =
        commandOutput(std::string(QVR_PYTHON) + " " + QVR_TEST_FIXTURES + "/../page_dump.py '" + path + "'", &status);
    ASSERT_EQ(status, 0) << parsed;
    std::string want;
    int record = 0;
    for (int p = 0; p < pages; ++p) {
        // The dump counts pages from 1 and gives their size in device pixels of ten units: 21000
        // by 29700 becomes 2100 by 2970. The continued header takes over from the second page.
        want += "PAGE " + std::to_string(p + 1) + " 2100 2970\n  TEXT " + (p == 0 ? "HEAD" : "MORE") + "\n";
        // The record number runs on over the pages, 26 and 26, and the second condition ends the
        // third page after the remaining 8.
        for (int i = 0; i < 26 && record < 60; ++i)
            want += "  TEXT r" + std::to_string(record++) + "\n";
    }
    EXPECT_EQ(parsed, want);
    const std::u16string scale = t.report.GetScaleText();
    EXPECT_EQ(scale.rfind(u"ScaleMode=", 0), 0u);
    EXPECT_NE(scale.find(u"\nxDpi="), std::u16string::npos);
}

}  // namespace

// ---------------------------------------------------------------------------
// Page shapes through the probe: small trees laid out and drawn by
// "qvrprobe dump" at 96 dpi on square paper of 25400 (960 pixels, so 2540
// is 96 pixels) without margins, read back by Python's XML parser with the
// corner of every text.

namespace {

// When the probe fails, pages stays empty and error holds its message; the parser is not run then.
struct ProbeDump {
    int status = 0;
    std::string pages;  // page_dump.py's lines
    std::string error;  // the probe's standard error
};

// Writes the tree as it was built, without a call of create(), so loading, counting and drawing
// are all done by the probe.
ProbeDump probeDump(Tree& t)
{
    const std::string tree = t.dir.path() + "/tree.txt", dump = t.dir.path() + "/dump.xml",
                      error = t.dir.path() + "/error.txt";
    {
        CRQcFP out;
        EXPECT_EQ(out.OpenWriteBuffer(), 0);
        EXPECT_EQ(t.report.CRQcATTR::Write(&out), 0);
        std::ofstream(tree, std::ios::binary) << qvr::utf16ToUtf8(out.GetBuffer());
    }
    ProbeDump r;
    // Only standard output is returned by the helper, so the error output goes to a file that is
    // read afterwards.
    commandOutput(std::string(QVR_TOOLS_DIR) + "/qvrprobe dump '" + tree + "' '" + dump + "' 2>'" + error + "'",
                  &r.status);
    std::ifstream in(error, std::ios::binary);
    r.error.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (r.status == 0) {
        int status = 0;
        // The parser's status is kept in a variable of its own, so the result still tells how the
        // probe ended.
        r.pages = commandOutput(
            std::string(QVR_PYTHON) + " " + QVR_TEST_FIXTURES + "/../page_dump.py '" + dump + "' --at", &status);
        EXPECT_EQ(status, 0) << r.pages;
    }
    return r;
}

// Square paper of 25400 without margins.
void squarePaper(CRQcATTR* node)
{
    Tree::setPaper(node, 25400, 25400, 1, 0);
}

// A section of the records id0 .. id(n-1) of data name, whose second key
// holds the whole data, with details of size detail.
CRQcATTR* listSection(Tree& t, const char16_t* name, const std::string& prefix, int n, int detail, int placement = 1,
                      int direction = 1)
{
    std::string csv = "k,id\n";
    for (int i = 0; i < n; ++i)
        csv += "x," + prefix + std::to_string(i) + "\n";
    t.addData(name, csv);
    CRQcATTR* s = t.addSection(name, placement);
    s->SetI(RQRC_DIRECTION, direction);
    // The fields are left empty, so the records are not divided and a test has just their number
    // and size to choose.
    s->SetCS(RQRC_KEYS, pairs({u"all", u"", u"whole", u""}));
    addText(addUnit(s, RQRC_UNIT_DETAIL, detail), 2, u"id", 0, 0, 1000, 300);
    return s;
}

// An edge of -1 leaves the attribute unset, which puts the footer at the far end: a footer of 1270
// on the square page then starts at 960 - 48 = 912.
CRQcATTR* footer(CRQcATTR* owner, int kind, int size, const char16_t* text, int farEdge)
{
    CRQcATTR* f = addUnit(owner, kind, size);
    if (farEdge >= 0)
        f->SetI(RQRC_UNIT_FAR_EDGE, farEdge);
    addText(f, 1, text, 0, 0, 1000, 300);
    return f;
}

// A section of three records of 2540 with a header of 2540 and a footer
// of 1270 that flows along direction.
void sideways(Tree& t, int direction)
{
    // From left to right the header starts at 0 and the records at 96, 192 and 288, with the
    // footer at 384. From right to left the left corners count back from 960: 864 for the header,
    // then 768, 672 and 576, and 576 - 48 = 528 for the footer.
    CRQcATTR* s = listSection(t, u"d", "r", 3, 2540, 1, direction);
    addText(addUnit(s, RQRC_UNIT_HEADER, 2540), 1, u"SH", 0, 0, 1000, 300);
    footer(s, RQRC_UNIT_FOOTER, 1270, u"SF", 0);
}

// One main record whose page begins with a report header that leaves 5080
// of the page, the continued header 22860, and a section of two records
// of 2540 that wants the minimum room.
void minimumRoom(Tree& t, int minimum)
{
    t.addData(u"m", "k\nm0\n");
    t.part->SetS(RQRC_DATA_NAME, u"m");
    t.part->SetCS(RQRC_KEYS, pairs({u"all", u""}));
    addText(addUnit(t.part, RQRC_UNIT_HEADER, 20320), 1, u"RH", 0, 0, 1000, 300);
    addText(addUnit(t.part, RQRC_UNIT_HEADER_CONTINUED, 2540), 1, u"RH2", 0, 0, 1000, 300);
    // The two records fill the first page's 5080 exactly. A minimum of 10160 is too much there but
    // fits the 22860 of a continued page, so the section waits. A minimum of 30000 fits neither,
    // so waiting is pointless and the records start on the first page at 768.
    listSection(t, u"d", "r", 2, 2540)->SetI(RQRC_MINIMUM_ROOM, minimum);
}

}  // namespace

TEST(PageShapes, ProbeDumpsSmallTrees)
{
    // Each case changes a tree that already has the square paper and gives the full parser output
    // to expect, so a wrong position, page size or page break shows in one comparison.
    const struct Case {
        const char* what;
        std::function<void(Tree&)> build;
        std::string pages;
    } cases[] = {
        {"section from left to right", [](Tree& t) { sideways(t, 2); },
         "PAGE 1 960 960\n  TEXT 0,0 SH\n  TEXT 96,0 r0\n  TEXT 192,0 r1\n  TEXT 288,0 r2\n  TEXT 384,0 SF\n"},
        {"section from right to left", [](Tree& t) { sideways(t, 3); },
         "PAGE 1 960 960\n  TEXT 864,0 SH\n  TEXT 768,0 r0\n  TEXT 672,0 r1\n  TEXT 576,0 r2\n  TEXT 528,0 SF\n"},
        {"report from left to right",
         [](Tree& t) {
             t.part->SetI(RQRC_DIRECTION, 2);
             addText(addUnit(t.part, RQRC_UNIT_HEADER, 2540), 1, u"RH", 0, 0, 1000, 300);
             footer(t.part, RQRC_UNIT_FOOTER, 2540, u"RF", -1);
             listSection(t, u"d", "r", 2, 2540, 1, 2);
         },
         "PAGE 1 960 960\n  TEXT 0,0 RH\n  TEXT 96,0 r0\n  TEXT 192,0 r1\n  TEXT 864,0 RF\n"},
        {"placements and directions of flow keep to pages of their own",
         [](Tree& t) {
             // The first two sections flow the same way and share page 1. The third runs from left
             // to right and the fourth uses frames, so each opens a new page although the one
             // before it is almost empty.
             listSection(t, u"a", "a", 1, 2540);
             listSection(t, u"b", "b", 1, 2540);
             listSection(t, u"c", "c", 1, 2540, 1, 2);
             CRQcATTR* frames = listSection(t, u"e", "e", 1, 2540, 2);
             for (int code : {RQRC_FRAME_X, RQRC_FRAME_Y, RQRC_FRAME_COLUMNS, RQRC_FRAME_ROWS, RQRC_FRAME_GAP_X,
                              RQRC_FRAME_GAP_Y})
                 frames->SetI(code, 0);
             frames->SetI(RQRC_FRAME_WIDTH, 5080);
             frames->SetI(RQRC_FRAME_HEIGHT, 5080);
             frames->SetI(RQRC_FRAME_ORDER, 1);
         },
         "PAGE 1 960 960\n  TEXT 0,0 a0\n  TEXT 0,96 b0\nPAGE 2 960 960\n  TEXT 0,0 c0\n"
         "PAGE 3 960 960\n  TEXT 0,0 e0\n"},
        {"key-break bands before the first and after the last record of a group",
         [](Tree& t) {
             // Groups x and y have two records and one. The bands are listed in the reverse of
             // their drawing order, and each is 48 pixels high: B11, r0, r1 and B9 start at 0, 48,
             // 96 and 144, then the second group goes on at 192.
             t.addData(u"d", "g,id\nx,r0\nx,r1\ny,r2\n");
             CRQcATTR* s = t.addSection(u"d");
             s->SetCS(RQRC_KEYS, pairs({u"all", u"", u"whole", u"", u"grp", u"g"}));
             CRQcATTR* after = addUnit(s, RQRC_UNIT_KEY_BREAK_AFTER, 1270);
             after->SetS(RQRC_KEY_NAME, u"grp");
             addText(after, 1, u"B9", 0, 0, 1000, 300);
             addText(addUnit(s, RQRC_UNIT_DETAIL, 1270), 2, u"id", 0, 0, 1000, 300);
             CRQcATTR* before = addUnit(s, RQRC_UNIT_KEY_BREAK_BEFORE, 1270);
             before->SetS(RQRC_KEY_NAME, u"grp");
             addText(before, 1, u"B11", 0, 0, 1000, 300);
         },
         "PAGE 1 960 960\n  TEXT 0,0 B11\n  TEXT 0,48 r0\n  TEXT 0,96 r1\n  TEXT 0,144 B9\n  TEXT 0,192 B11\n"
         "  TEXT 0,240 r2\n  TEXT 0,288 B9\n"},
        {"section footers on a continuing and on the last page",
         [](Tree& t) {
             // Ten records would fit on an empty page, but the continued footer keeps 1270 for
             // itself and leaves 24130, enough for nine. It stands at the page's end at 912, while
             // the final footer follows the last record at 288.
             CRQcATTR* s = listSection(t, u"d", "r", 12, 2540);
             footer(s, RQRC_UNIT_FOOTER_CONTINUED, 1270, u"SF3", 1);
             footer(s, RQRC_UNIT_FOOTER, 1270, u"SF4", 0);
         },
         "PAGE 1 960 960\n  TEXT 0,0 r0\n  TEXT 0,96 r1\n  TEXT 0,192 r2\n  TEXT 0,288 r3\n  TEXT 0,384 r4\n"
         "  TEXT 0,480 r5\n  TEXT 0,576 r6\n  TEXT 0,672 r7\n  TEXT 0,768 r8\n  TEXT 0,912 SF3\n"
         "PAGE 2 960 960\n  TEXT 0,0 r9\n  TEXT 0,96 r10\n  TEXT 0,192 r11\n  TEXT 0,288 SF4\n"},
        {"the group-end report footer after a last record counted from the group's end",
         [](Tree& t) {
             t.addData(u"m", "k,id\na,m0\na,m1\na,m2\nb,m3\n");
             t.part->SetS(RQRC_DATA_NAME, u"m");
             t.part->SetCS(RQRC_KEYS, pairs({u"grp", u"k"}));
             // In group a this drops m2, so the group-end footer must come with m1, the last
             // record drawn, and not wait for m2. Group b has one record, and that is still drawn.
             t.part->SetI(RQRC_LAST_RECORD, -1);
             addText(t.part, 2, u"id", 0, 0, 1000, 300);
             footer(t.part, RQRC_UNIT_FOOTER_CONTINUED, 1270, u"RF3", -1);
             footer(t.part, RQRC_UNIT_FOOTER, 1270, u"RF4", -1);
         },
         "PAGE 1 960 960\n  TEXT 0,0 m0\n  TEXT 0,912 RF3\nPAGE 2 960 960\n  TEXT 0,0 m1\n  TEXT 0,912 RF4\n"
         "PAGE 3 960 960\n  TEXT 0,0 m3\n  TEXT 0,912 RF4\n"},
        {"a page on a section's own paper has that paper's size",
         [](Tree& t) {
             // At 96 dpi 21000 is 793.7 pixels and 14800 is 559.4, rounded to 794 and 559. The
             // report's own square page has nothing to show and is not counted.
             Tree::setPaper(listSection(t, u"d", "o", 1, 2540, 3), 14800, 21000, 2, 0);
         },
         "PAGE 1 794 559\n  TEXT 0,0 o0\n"},
        {"the minimum room waits for the continued page's larger room", [](Tree& t) { minimumRoom(t, 10160); },
         "PAGE 1 960 960\n  TEXT 0,0 RH\nPAGE 2 960 960\n  TEXT 0,0 RH2\n  TEXT 0,96 r0\n  TEXT 0,192 r1\n"},
        {"a minimum room no page gives is passed over", [](Tree& t) { minimumRoom(t, 30000); },
         "PAGE 1 960 960\n  TEXT 0,0 RH\n  TEXT 0,768 r0\n  TEXT 0,864 r1\n"},
    };
    for (const Case& c : cases) {
        Tree t;
        // Comes before the case's own steps, so these can still replace the paper.
        squarePaper(t.part);
        c.build(t);
        const ProbeDump got = probeDump(t);
        EXPECT_EQ(got.status, 0) << c.what << ": " << got.error;
        EXPECT_EQ(got.pages, c.pages) << c.what;
    }

    // A unit of a record with a negative size: no pages, and the probe
    // says why.
    Tree t;
    squarePaper(t.part);
    listSection(t, u"d", "r", 2, -500);
    const ProbeDump got = probeDump(t);
    EXPECT_NE(got.status, 0);
    // The message has to name the kind, the part and the size, so that a user can find the unit in
    // the tree. Part 1 is the section, as part 0 is the report.
    EXPECT_NE(got.error.find("a unit of kind 6 in part 1 of report 1 has the negative size -500"), std::string::npos)
        << got.error;
}
