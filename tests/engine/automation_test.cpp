/*
 * Automation objects over a report tree are driven by name, the way a script would do it: a name
 * is looked up, the member is invoked, and the result or the refusal's message id comes back as
 * one outcome. The fixture reads a small tree from text, and its tests compare what the objects
 * show with what the tree nodes hold. Other tests check the clamping functions alone, objects that
 * outlive their tree or report, and the data object, whose CSV file is checked byte by byte and
 * read back by two readers. The last test runs the same objects through a command line tool.
 */
#include "engine/automation_objects.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/attr.h"
#include "core/error_list.h"
#include "core/text_stream.h"
#include "engine/command.h"
#include "engine/report.h"
#include "engine/tree_access.h"
#include "platform/fs/framework_file.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "tests/support/command_output.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using qvr::DispatchPtr;
using qvr::Variant;
using qvr::VarType;
using qvr::testsupport::TempDir;

namespace {

std::string utf8(const std::u16string& s) { return qvr::utf16ToUtf8(s); }

// The outcome of one call: the result, or the refusal's message id.
struct Outcome {
    qvr::HRESULT hr = qvr::S_OK;
    Variant value;
    // Filled only when the call raised an exception. Any other failure leaves 0 here and shows in
    // hr alone.
    int code = 0;
};

// The name is resolved on every call, so the lookup is tested along with the member. Arguments go
// in the order they are written, such as index before value.
Outcome invoke(const DispatchPtr& object, const char16_t* name, unsigned kinds, std::vector<Variant> args = {})
{
    Outcome o;
    qvr::DISPID id = qvr::DISPID_UNKNOWN;
    EXPECT_EQ(object->GetIDsOfNames(name, &id), qvr::S_OK) << utf8(name);
    qvr::ExcepInfo e;
    o.hr = object->Invoke(id, kinds, args, &o.value, &e);
    if (o.hr == qvr::DISP_E_EXCEPTION) {
        o.code = e.code;
        // These two checks run for every refusal that passes through here, so the tests themselves
        // need to compare only the code.
        EXPECT_EQ(e.helpContext, -1);
        EXPECT_FALSE(e.description.empty());
    }
    return o;
}

Outcome get(const DispatchPtr& o, const char16_t* name, std::vector<Variant> args = {})
{
    // Both kinds are offered, so the same helper reads plain properties and ones that take an
    // index, such as Items.
    return invoke(o, name, qvr::DISPATCH_PROPERTYGET | qvr::DISPATCH_METHOD, std::move(args));
}
Outcome put(const DispatchPtr& o, const char16_t* name, Variant v)
{
    return invoke(o, name, qvr::DISPATCH_PROPERTYPUT, {std::move(v)});
}
Outcome call(const DispatchPtr& o, const char16_t* name, std::vector<Variant> args = {})
{
    return invoke(o, name, qvr::DISPATCH_METHOD, std::move(args));
}
int getI4(const DispatchPtr& o, const char16_t* name)
{
    Outcome r = get(o, name);
    EXPECT_EQ(r.hr, qvr::S_OK) << utf8(name) << " " << r.code;
    return r.value.I4();
}
DispatchPtr object(const Outcome& r)
{
    EXPECT_EQ(r.hr, qvr::S_OK) << r.code;
    return r.value.Dispatch();
}
Variant I4(int v) { return Variant::FromI4(v); }
Variant Str(const char16_t* s) { return Variant::FromStr(s); }

// A failed ASSERT leaves only this helper, and the calling test goes on with whatever the tree
// then holds. The complete flag is checked as well as the return value, so text that breaks off
// early is not accepted.
void readTree(CRQcATTR& tree, const std::string& text)
{
    const std::u16string u = qvr::utf8ToUtf16(text);
    CRQcFP in;
    ASSERT_EQ(in.OpenStringReadOnly(u.c_str()), 0);
    bool complete = false;
    ASSERT_EQ(tree.Read(&in, 1, &complete), 0);
    ASSERT_TRUE(complete);
}

// One report on A4 with 500 side margins (usable 20000 x 29700): an item
// "a", a section with a unit, and a report unit of extent 1000.
const char* kTree = R"(AS
9,10101
LS
AS
1,10001,2
5,10002,売上
1,10207,21000
1,10208,29700
1,10209,500
1,1020b,500
9,10104
LS
AS
1,10001,6
5,10002,a
1,15001,19000
1,15002,-100
1,15003,5000
1,15004,1000
AE
AS
1,10001,6
5,10002,b
1,15001,0
1,15003,100
AE
LE
9,10103
LS
AS
1,10001,4
1,13004,1000
9,10104
LS
LE
AE
LE
9,10102
LS
AS
5,10002,明細
1,12010,2
1,1200b,3000
9,10104
LS
LE
AE
AS
5,10002,no repeat
AE
LE
AE
LE
AE
)";

// Each test gets its own report and tree, so changes made by one test cannot reach another.
class Automation : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_report.Init();
        readTree(m_report, kTree);
        // The object is tied to both the report and a node inside it, so it can be made only after
        // the tree has been read.
        reportObject = CRQrcPRO_R::CreateDispatch(&m_report, reportNode());
        ASSERT_TRUE(reportObject);
    }
    // The node is looked up afresh on each call and not kept, because reopening the report
    // replaces the nodes.
    CRQcATTR* reportNode() { return rqrc::listOf(&m_report, RQRC_LIST_REPORTS)->Get(0); }
    // Items 0 and 1 come from the tree text, so the first item a test creates has index 2.
    CRQcATTR* itemNode(int i) { return rqrc::listOf(reportNode(), RQRC_LIST_ITEMS)->Get(i); }
    int stored(CRQcATTR* node, int code)
    {
        // No test expects this start value, so a lookup that leaves v untouched fails the
        // comparison.
        int v = -12345;
        node->GetI(code, &v);
        return v;
    }
    // A new text item of the report (it has every text attribute).
    DispatchPtr newTextItem() { return object(call(reportObject, u"CreateItem", {I4(1)})); }

    // Declared before the object on purpose or not, this order matters: members are destroyed in
    // reverse, so the object is released while its report still exists.
    CRQrcRPT m_report;
    DispatchPtr reportObject;
};

// ----- clamping

TEST(Clamp, RectangleIntoTheUsableArea)
{
    // Worked by hand from the clamp steps, in an area of 20000 x 10000.
    const struct {
        // A negative width or height extends left or up from the position. With x = 1000 and width
        // -3000 the item covers -2000 to 1000, so it moves right by 2000 and x becomes 3000. The
        // size is cut before the position is moved: a width of 30000 first becomes 20000, and only
        // x = 0 then fits.
        int x, y, w, h;
        int ex, ey, ew, eh;
    } cases[] = {
        {19000, 0, 5000, 100, 15000, 0, 5000, 100},     // moved in from the right
        {19000, 0, 30000, 100, 0, 0, 20000, 100},       // cut to the width, then moved
        {700, -100, 100, 1000, 700, 0, 100, 1000},      // moved down; x unchanged
        {0, 9500, 100, 12000, 0, 0, 100, 10000},        // cut to the height
        {5000, 0, -3000, 100, 5000, 0, -3000, 100},     // extends left, inside: unchanged
        {1000, 0, -3000, 100, 3000, 0, -3000, 100},     // left edge below 0: moved right
        {25000, 0, -3000, 100, 20000, 0, -3000, 100},   // right edge past the area: moved left
        {30000, 0, -30000, 100, 20000, 0, -20000, 100}, // too wide to the left: cut
        {-500, 0, 0, 0, 0, 0, 0, 0},                    // empty at -500: moved to 0
        {0, 500, 100, -800, 0, 800, 100, -800},         // extends up past 0: moved down
        {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, 0, 10000, 20000, -10000},  // no overflow
    };
    for (const auto& c : cases) {
        CRQcATTR item;
        item.SetI(RQRC_ITEM_X, c.x);
        item.SetI(RQRC_ITEM_Y, c.y);
        item.SetI(RQRC_ITEM_WIDTH, c.w);
        item.SetI(RQRC_ITEM_HEIGHT, c.h);
        ASSERT_EQ(RQrcClampItemRect(&item, {20000, 10000}), 0);
        int x, y, w, h;
        item.GetI(RQRC_ITEM_X, &x);
        item.GetI(RQRC_ITEM_Y, &y);
        item.GetI(RQRC_ITEM_WIDTH, &w);
        item.GetI(RQRC_ITEM_HEIGHT, &h);
        // Comparing the four numbers as one vector shows the whole rectangle in a failure message.
        EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({c.ex, c.ey, c.ew, c.eh}))
            << c.x << "," << c.y << "," << c.w << "," << c.h;
    }
    // Codes the item lacks are not added.
    CRQcATTR bare;
    bare.SetI(RQRC_ITEM_X, 25000);
    ASSERT_EQ(RQrcClampItemRect(&bare, {20000, 10000}), 0);
    // The position can still be clamped without a size, but the count shows that no width, height
    // or y was put in.
    EXPECT_EQ(bare.GetCount(), 1);
}

TEST(Clamp, UsableAreas)
{
    CRQcATTR report, frames, ownPaper, flow, across, negative, unit, holder;
    readTree(report, "AS\n1,10207,21000\n1,10208,29700\n1,10203,2\n1,10209,1000\n1,1020a,1500\n"
                     "1,1020b,1000\n1,1020c,1500\nAE\n");
    // Landscape exchanges the sides before the margins come off.
    const RQrcArea r = RQrcReportArea(&report);
    // The long side becomes the width: 29700 less 1000 and 1000 is 27700. The short side becomes
    // the height: 21000 less 1500 and 1500 is 18000. Taking the margins off in the wrong pairs
    // would change both numbers.
    EXPECT_EQ(r.width, 27700);
    EXPECT_EQ(r.height, 18000);

    // This section brings its own width and height, which replace those of the parent area.
    readTree(frames, "AS\n1,12001,2\n1,12004,5000\n1,12005,3000\nAE\n");
    // The area is the section's own paper less its margins: 10000 - 200 by 8000 - 200. The code
    // 10203 is 2 here as in the report above, yet the sides are not exchanged.
    readTree(ownPaper, "AS\n1,12001,3\n1,10207,10000\n1,10208,8000\n1,10203,2\n1,10209,100\n1,1020a,100\n"
                       "1,1020b,100\n1,1020c,100\nAE\n");
    // The same 4000 limits the height here and the width in the next tree, which differs only in
    // code 10009. The other side comes from the parent.
    readTree(flow, "AS\n1,1200b,4000\nAE\n");
    readTree(across, "AS\n1,1200b,4000\n1,10009,2\nAE\n");
    // A negative side gives an area of 0 and not a negative one.
    readTree(negative, "AS\n1,12001,2\n1,12004,-5\n1,12005,3000\nAE\n");
    const RQrcArea parent{20000, 29700};
    const struct {
        const CRQcATTR* section;
        int w, h;
    } sections[] = {
        {&frames, 5000, 3000}, {&ownPaper, 9800, 7800}, {&flow, 20000, 4000}, {&across, 4000, 29700},
        {&negative, 0, 3000},
    };
    for (const auto& s : sections) {
        const RQrcArea a = RQrcSectionArea(s.section, parent);
        EXPECT_EQ(a.width, s.w);
        EXPECT_EQ(a.height, s.h);
    }
    readTree(unit, "AS\n1,13004,1200\nAE\n");
    readTree(holder, "AS\n1,10009,3\nAE\n");
    // The holder decides which way the unit's extent of 1200 runs. With 10009 at 3 it is the
    // width; the other holder has no such code, and the extent becomes the height.
    EXPECT_EQ(RQrcUnitArea(&unit, &holder, parent).width, 1200);
    EXPECT_EQ(RQrcUnitArea(&unit, &holder, parent).height, 29700);
    EXPECT_EQ(RQrcUnitArea(&unit, &frames, parent).width, 20000);
    EXPECT_EQ(RQrcUnitArea(&unit, &frames, parent).height, 1200);
}

TEST_F(Automation, PutsOfPositionAndSizeClamp)
{
    DispatchPtr a = object(get(reportObject, u"Items", {I4(0)}));
    // x = 19000 with width 5000 in 20000 moves to 15000; y -100 moves to 0.
    ASSERT_EQ(put(a, u"x", I4(19000)).hr, qvr::S_OK);
    EXPECT_EQ(getI4(a, u"x"), 15000);
    // Only x was put, but the whole rectangle is clamped, so the -100 from the tree text is
    // corrected at the same time.
    EXPECT_EQ(getI4(a, u"y"), 0);
    ASSERT_EQ(put(a, u"Width", I4(30000)).hr, qvr::S_OK);
    EXPECT_EQ(getI4(a, u"Width"), 20000);
    EXPECT_EQ(getI4(a, u"x"), 0);
    // x2 and y2 are the far edges.
    ASSERT_EQ(put(a, u"x2", I4(7000)).hr, qvr::S_OK);
    // A far edge is turned into a size: with x at 0, an x2 of 7000 makes the width 7000.
    EXPECT_EQ(getI4(a, u"Width"), 7000);
    EXPECT_EQ(getI4(a, u"x2"), 7000);
    ASSERT_EQ(put(a, u"y2", I4(300)).hr, qvr::S_OK);
    EXPECT_EQ(getI4(a, u"Height"), 300);
    // Far edges beyond the int range do not overflow.
    ASSERT_EQ(put(a, u"x", I4(20000)).hr, qvr::S_OK);
    ASSERT_EQ(put(a, u"x2", I4(INT32_MIN)).hr, qvr::S_OK);
    // The width is still 7000, so the put of 20000 settled at x = 13000. An x2 far to the left
    // makes the width hugely negative; it is cut to -20000, and x has to move to 20000 for the
    // left edge to reach 0.
    EXPECT_EQ(getI4(a, u"x"), 20000);
    EXPECT_EQ(getI4(a, u"x2"), 0);

    // A unit bounds its items by its extent (1000 along the flow).
    DispatchPtr unit = object(get(reportObject, u"Units", {I4(0)}));
    DispatchPtr made = object(call(unit, u"CreateItem", {I4(3)}));
    // A new item starts as 5000 by 5000, so creation clamps too: the height is cut to the unit's
    // extent and the width fits as it is.
    EXPECT_EQ(getI4(made, u"Height"), 1000);
    EXPECT_EQ(getI4(made, u"Width"), 5000);
}

// ----- value maps

TEST_F(Automation, EveryValueMapRoundTrips)
{
    DispatchPtr item = newTextItem();
    CRQcATTR* node = itemNode(2);
    // Properties show one set of numbers and the nodes store another. For ArrangeH a put of 4
    // stores 100, and a get turns 100 back into 4.
    const struct {
        const char16_t* name;
        int code;
        std::vector<std::pair<int, int>> shownToStored;
        int otherShown;        // a value outside the map ...
        int otherStored;       // ... is stored as this
        int strangeStored;     // a stored value outside the map ...
        int strangeShown;      // ... is shown as this
    } maps[] = {
        {u"ArrangeH", 0x108, {{1, 0}, {2, 1}, {3, 2}, {4, 100}}, 9, 0, 7, -1},
        {u"ArrangeV", 0x109, {{0, 0}, {1, 4}, {2, 8}, {3, 200}}, 9, 0, 7, -1},
        {u"TextDirection", 6, {{0, 0}, {1, 1}, {2, 900}, {3, 2700}, {4, 2}}, 9, 0, 7, -1},
        {u"LineType", 0x202, {{0, 5}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}}, 9, 0, 7, 1},
        {u"FigureType", RQRC_ITEM_FIGURE_TYPE, {{1, 1}, {2, 2}, {3, 3}}, 9, 1, 7, 1},
    };
    for (const auto& m : maps) {
        for (const auto& [shown, storedValue] : m.shownToStored) {
            ASSERT_EQ(put(item, m.name, I4(shown)).hr, qvr::S_OK);
            EXPECT_EQ(stored(node, m.code), storedValue) << utf8(m.name) << " " << shown;
            EXPECT_EQ(getI4(item, m.name), shown) << utf8(m.name);
        }
        // A shown value outside the map is accepted and stored as the fallback; it is not refused.
        ASSERT_EQ(put(item, m.name, I4(m.otherShown)).hr, qvr::S_OK);
        EXPECT_EQ(stored(node, m.code), m.otherStored) << utf8(m.name);
        // Writing to the node directly goes around the property, the only way here to get a stored
        // value that no put would produce.
        node->SetI(m.code, m.strangeStored);
        EXPECT_EQ(getI4(item, m.name), m.strangeShown) << utf8(m.name);
    }
    // Absent alignment reads as left (1); an item without a line reads as solid.
    DispatchPtr b = object(get(reportObject, u"Items", {I4(1)}));
    // Item "b" has neither code, so these reads show the defaults used for absent attributes.
    EXPECT_EQ(getI4(b, u"ArrangeH"), 1);
    EXPECT_EQ(getI4(b, u"LineType"), 1);
}

TEST_F(Automation, PlainPropertiesAndTheirSideEffects)
{
    DispatchPtr item = newTextItem();
    CRQcATTR* node = itemNode(2);
    ASSERT_EQ(put(item, u"TextMarginT", I4(120)).hr, qvr::S_OK);
    EXPECT_EQ(getI4(item, u"TextMarginT"), 120);
    // The neighbouring margin keeps its default, so the put reached one code only.
    EXPECT_EQ(getI4(item, u"TextMarginL"), 50);
    // Margins are held to the range of the report's lengths (2^28).
    const struct {
        const char16_t* name;
        int put, stored;
    } margins[] = {{u"TextMarginL", INT_MAX, 1 << 28}, {u"TextMarginR", INT_MIN, -(1 << 28)},
                   {u"TextMarginB", -(1 << 28), -(1 << 28)}, {u"TextMarginT", 120, 120}};
    // The limits hold in both directions, and a value exactly on the limit passes unchanged.
    for (const auto& m : margins) {
        ASSERT_EQ(put(item, m.name, I4(m.put)).hr, qvr::S_OK) << utf8(m.name);
        EXPECT_EQ(getI4(item, m.name), m.stored) << utf8(m.name);
    }

    // Text that the system code page cannot hold stays as it was given.
    ASSERT_EQ(put(item, u"Value", Str(u"é😀")).hr, qvr::S_OK);
    EXPECT_EQ(get(item, u"Value").value.Str(), u"é😀");
    // BOOL: TRUE (-1) is stored as 1, and read back as TRUE.
    ASSERT_EQ(put(item, u"FontBold", Variant::FromBool(true)).hr, qvr::S_OK);
    EXPECT_EQ(stored(node, 3), 1);
    EXPECT_EQ(get(item, u"FontBold").value.BoolValue(), qvr::VARIANT_TRUE);

    // TextFixed off turns AutoAbjust off; AutoAbjust on turns TextFixed on.
    node->SetI(RQRC_ITEM_AUTO_ADJUST, 1);
    node->SetI(0x107, 1);
    ASSERT_EQ(put(item, u"TextFixed", Variant::FromBool(false)).hr, qvr::S_OK);
    EXPECT_EQ(stored(node, RQRC_ITEM_AUTO_ADJUST), 0);
    EXPECT_EQ(stored(node, 0x107), 0);
    ASSERT_EQ(put(item, u"AutoAbjust", Variant::FromBool(true)).hr, qvr::S_OK);
    EXPECT_EQ(stored(node, 0x107), 1);
    EXPECT_EQ(stored(node, RQRC_ITEM_AUTO_ADJUST), 1);

    // An attribute the item lacks is not added, and nothing is raised.
    DispatchPtr b = object(get(reportObject, u"Items", {I4(1)}));
    ASSERT_EQ(put(b, u"FontBold", Variant::FromBool(true)).hr, qvr::S_OK);
    // The put was accepted, so only a look at the node can show that the attribute was not added.
    EXPECT_EQ(itemNode(1)->Search(3), nullptr);
    // Name is read-only: a put is accepted and changes nothing.
    ASSERT_EQ(put(b, u"Name", Str(u"other")).hr, qvr::S_OK);
    EXPECT_EQ(get(b, u"Name").value.Str(), u"b");
}

TEST_F(Automation, AfterTheReportWasCreatedPutsRaise11050)
{
    DispatchPtr item = newTextItem();
    DispatchPtr section = object(get(reportObject, u"Sections", {I4(0)}));
    // Setting the flags is enough to put the report in the state after creation; no output is
    // made.
    m_report.SetCreateFlags(1);
    auto* target = static_cast<qvr::CCmdTarget*>(item.get());
    // The ids run from 1 to 42 without a gap. A new property has to extend this range to be
    // covered.
    for (qvr::DISPID id = 1; id <= 42; ++id) {
        const qvr::DispatchMember* m = target->FindMember(id);
        ASSERT_NE(m, nullptr) << id;
        // The value gets the member's own type, so that a refusal comes from the state of the
        // report and not from a type that does not fit.
        const Variant v = m->type == VarType::Str ? Str(u"x") : m->type == VarType::Bool ? Variant::FromBool(true) : I4(1);
        qvr::ExcepInfo e;
        const qvr::HRESULT hr = item->Invoke(id, qvr::DISPATCH_PROPERTYPUT, std::span(&v, 1), nullptr, &e);
        // Name accepts a put and ignores it in any state, so it is the one member that does not
        // raise here.
        if (id == CRQrcPRO_I::kName) {
            EXPECT_EQ(hr, qvr::S_OK);
            continue;
        }
        EXPECT_EQ(hr, qvr::DISP_E_EXCEPTION) << utf8(m->name);
        EXPECT_EQ(e.code, 11050) << utf8(m->name);
        EXPECT_EQ(e.description, u"Createメソッドを実行する前に呼び出す必要があります。");
    }
    // Gets keep working.
    EXPECT_EQ(getI4(item, u"FontSize"), 400);
    EXPECT_EQ(call(reportObject, u"CreateItem", {I4(2)}).code, 11050);
    EXPECT_EQ(put(section, u"RepeatStart", I4(3)).code, 11050);
    // The refused put left the value from the tree text in place.
    EXPECT_EQ(getI4(section, u"RepeatStart"), 2);
}

// ----- the report, section and unit objects

TEST_F(Automation, WalkingTheTree)
{
    EXPECT_EQ(getI4(reportObject, u"ItemCount"), 2);
    EXPECT_EQ(getI4(reportObject, u"SectionCount"), 2);
    EXPECT_EQ(getI4(reportObject, u"UnitCount"), 1);
    EXPECT_EQ(get(reportObject, u"Name").value.Str(), u"売上");
    // Names must match exactly: "b" is found, while "B" and the empty name are among the refusals
    // below.
    EXPECT_EQ(get(object(call(reportObject, u"GetItem", {Str(u"b")})), u"Name").value.Str(), u"b");
    // No such object: 11052.
    for (const Outcome& o : {get(reportObject, u"Items", {I4(2)}), get(reportObject, u"Items", {I4(-1)}),
                             get(reportObject, u"Sections", {I4(2)}), get(reportObject, u"Units", {I4(1)}),
                             call(reportObject, u"GetItem", {Str(u"")}), call(reportObject, u"GetItem", {Str(u"B")})})
        EXPECT_EQ(o.code, 11052);
    // A putref of a list is accepted and does nothing.
    EXPECT_EQ(invoke(reportObject, u"Items", qvr::DISPATCH_PROPERTYPUTREF, {Variant()}).hr, qvr::S_OK);

    DispatchPtr section = object(get(reportObject, u"Sections", {I4(0)}));
    EXPECT_EQ(get(section, u"Name").value.Str(), u"明細");
    ASSERT_EQ(put(section, u"RepeatStart", I4(5)).hr, qvr::S_OK);
    EXPECT_EQ(getI4(section, u"RepeatStart"), 5);
    // Only a section that has a repeat start takes one.
    DispatchPtr other = object(get(reportObject, u"Sections", {I4(1)}));
    ASSERT_EQ(put(other, u"RepeatStart", I4(5)).hr, qvr::S_OK);
    // The put reported success, yet the section without a repeat start still reads 0.
    EXPECT_EQ(getI4(other, u"RepeatStart"), 0);
    // A section without an item list cannot make items.
    EXPECT_EQ(call(other, u"CreateItem", {I4(1)}).code, 11051);
    EXPECT_EQ(getI4(other, u"ItemCount"), 0);

    // A section's items are bounded by its minimum room (3000 down the page).
    DispatchPtr made = object(call(section, u"CreateItem", {I4(2)}));
    ASSERT_EQ(put(made, u"y", I4(2000)).hr, qvr::S_OK);
    // The height of 5000 was cut to the room of 3000 on creation, so the item fills the section
    // and y = 2000 is moved back to 0.
    EXPECT_EQ(getI4(made, u"y"), 0);
    EXPECT_EQ(getI4(made, u"Height"), 3000);
}

TEST_F(Automation, InterfacesOfEachObject)
{
    DispatchPtr section = object(get(reportObject, u"Sections", {I4(0)}));
    DispatchPtr unit = object(get(reportObject, u"Units", {I4(0)}));
    DispatchPtr item = object(get(reportObject, u"Items", {I4(0)}));
    CRQrcCMD settings;
    DispatchPtr data = CRQrcPRO_D::CreateDispatch(&settings, u"d");
    // Rows hold a pointer to each object, and the loops below ask every object for every interface
    // id. Only the pair in which both rows are the same may succeed, which the comparison of
    // addresses tells.
    const struct {
        DispatchPtr* object;
        const char* iid;
    } cases[] = {
        {&reportObject, "{9992B2D6-44DF-11D4-A7AC-5A3C7D91E2B0}"}, {&section, "{9992B2D9-44DF-11D4-A7AC-5A3C7D91E2B0}"},
        {&unit, "{9992B2DC-44DF-11D4-A7AC-5A3C7D91E2B0}"},         {&item, "{9992B2DF-44DF-11D4-A7AC-5A3C7D91E2B0}"},
        {&data, "{9992B2E2-44DF-11D4-A7AC-5A3C7D91E2B0}"},
    };
    for (const auto& c : cases) {
        for (const auto& other : cases) {
            qvr::Guid iid;
            ASSERT_TRUE(qvr::Guid::Parse(other.iid, &iid));
            qvr::IDispatch* out = nullptr;
            const qvr::HRESULT hr = (*c.object)->QueryInterface(iid, &out);
            EXPECT_EQ(hr == qvr::S_OK, &c == &other) << c.iid << " asked for " << other.iid;
            // A successful query hands over a reference of its own, which has to be released or
            // the object would never go away.
            if (out != nullptr)
                out->Release();
        }
    }
    EXPECT_EQ(CLSID_QvrData.ToString(), "{9992B2E4-44DF-11D4-A7AC-5A3C7D91E2B0}");
    // Null arguments make no object.
    EXPECT_FALSE(CRQrcPRO_R::CreateDispatch(nullptr, reportNode()));
    EXPECT_FALSE(CRQrcPRO_R::CreateDispatch(&m_report, nullptr));
    EXPECT_FALSE(CRQrcPRO_D::CreateDispatch(nullptr, u"d"));
    EXPECT_FALSE(CRQrcPRO_D::CreateDispatch(&settings, u""));
}

TEST(AutomationData, AFileThatCannotBeMadeRaises11001)
{
    CRQrcCMD settings;
    // Stays 0 if nothing is thrown, so a call that succeeds by mistake fails the check at the end.
    int code = 0;
    {
        // The inner block limits the changed variable to the one call that has to find the folder
        // missing.
        const qvr::testsupport::ScopedEnv tmp("TMPDIR", "/nonexistent/qvr_no_folder");
        // CreateDispatch is called directly, with no Invoke in between to turn the refusal into
        // exception info, so the C++ exception itself arrives here.
        try {
            CRQrcPRO_D::CreateDispatch(&settings, u"d");
        } catch (const qvr::DispatchError& e) {
            code = e.Info().code;
        }
    }
    EXPECT_EQ(code, 11001);
}

// Every entry of a node in order, "code=value", values of text in quotes.
std::string entries(const CRQcATTR* node)
{
    std::string out;
    for (int i = 0; i < node->GetCount(); ++i) {
        const _RQcATTR_INFO_* e = node->GetEntry(i);
        // Eight hex digits, '=' and the terminating zero need ten characters at most.
        char code[16];
        std::snprintf(code, sizeof code, "%x=", static_cast<unsigned>(e->code));
        out += out.empty() ? "" : " ";
        out += code;
        if (e->type == RQC_ATTR_I)
            out += std::to_string(e->value.i);
        else if (e->type == RQC_ATTR_S)
            out += "\"" + utf8(e->value.s ? e->value.s : u"") + "\"";
        else
            out += "?";
    }
    return out;
}

TEST_F(Automation, CreateItemDefaults)
{
    const std::string common = "10001=6 10002=\"QvrCreateItem\" 10003=\"\" 15001=0 15002=0 15003=5000 15004=5000 ";
    const std::string figure = "15007=1 15008=0 15014=0 ";
    // The three types that carry text share this block and differ only in their sample text. It
    // ends the expected list, because the order of the entries is compared as well as their
    // values.
    auto textBlock = [](const std::string& text) {
        return "15011=\"\" 1500e=\"" + text +
               "\" 1500d=\"%@\" 6=0 107=0 108=0 109=0 101=50 102=50 103=50 104=50 105=0 106=0 10b=0 "
               "1=\"ＭＳ 明朝\" 2=400 3=0 4=0 5=0 7=0 8=1 202=5 201=20 203=0 503=\"NULL\" 501=16777215 502=0";
    };
    // The entries as the item layout lists them, type by type.
    const struct {
        int type;
        std::string expected;
    } cases[] = {
        {2, common + "15005=1 15006=2 1500f=0 15011=\"\" 202=0 201=20 203=0"},
        {3, common + "15005=1 15006=1 " + figure +
                "1500f=0 15011=\"\" 202=0 201=20 203=0 503=\"NULL\" 501=16777215 502=0"},
        {4, common + "15005=3 15006=1 " + figure + "15009=\"\" 1500f=0 " + textBlock("123456")},
        {1, common + "15005=1 15006=1 " + figure + "1500f=0 " + textBlock("abcdefgあいうえお")},
        {0, common + "15005=1 15006=1 " + figure + "1500f=0 " + textBlock("abcdefgあいうえお")},
    };
    // The tree text already holds two items, and new ones are added at the end.
    int index = 2;
    for (const auto& c : cases) {
        DispatchPtr item = object(call(reportObject, u"CreateItem", {I4(c.type)}));
        ASSERT_TRUE(item);
        EXPECT_EQ(entries(itemNode(index)), c.expected) << "type " << c.type;
        EXPECT_EQ(get(item, u"Name").value.Str(), u"QvrCreateItem");
        ++index;
    }
    // Two items from the tree and five created ones.
    EXPECT_EQ(getI4(reportObject, u"ItemCount"), 7);
}

// ----- stale objects

TEST_F(Automation, ObjectsOfAReplacedTreeRaise11052)
{
    DispatchPtr item = object(get(reportObject, u"Items", {I4(0)}));
    DispatchPtr section = object(get(reportObject, u"Sections", {I4(0)}));
    // Shows that the object works before the reopening, so the later refusal can only come from
    // the replaced tree.
    ASSERT_EQ(getI4(item, u"Width"), 5000);

    // Reopen the report from its own stream while the objects are held.
    CMemFile file;
    CRQcFP out;
    ASSERT_EQ(out.AttachCFile(&file, CRQcFP::kWriteUtf16Le), 0);
    ASSERT_EQ(m_report.Save(&out, 0), 0);
    ASSERT_EQ(out.Close(), 0);
    CMemFile saved(file.GetData(), file.GetSize());
    CRQcFP in;
    ASSERT_EQ(in.AttachCFile(&saved, CRQcFP::kReadUtf16Le), 0);
    // The report reads back exactly what it saved. The content is the same and only the nodes are
    // new, so an object that searched for its item again by place or name would wrongly go on
    // working.
    ASSERT_EQ(m_report.Open(&in), 0);

    // Gets, puts and method calls are all refused, and the report object made in SetUp is as stale
    // as the item and the section.
    for (const Outcome& o : {get(item, u"Width"), put(item, u"x", I4(1)), get(section, u"ItemCount"),
                             call(section, u"CreateItem", {I4(1)}), get(reportObject, u"Name")})
        EXPECT_EQ(o.code, 11052);
    // A new report object works on the new tree.
    DispatchPtr fresh = CRQrcPRO_R::CreateDispatch(&m_report, reportNode());
    EXPECT_EQ(getI4(object(get(fresh, u"Items", {I4(0)})), u"Width"), 5000);
}

TEST(AutomationLifetime, ObjectsOutlivingTheirReportRaise11052)
{
    // Held through a pointer so that the report can be destroyed while the object is still in use.
    auto report = std::make_unique<CRQrcRPT>();
    DispatchPtr r = CRQrcPRO_R::CreateDispatch(report.get(), rqrc::listOf(report.get(), RQRC_LIST_REPORTS)->Get(0));
    ASSERT_TRUE(r);
    // Neither Init nor a read came first: a newly built report already has one report node with
    // this name.
    EXPECT_EQ(get(r, u"Name").value.Str(), u"レポート1");
    report.reset();
    EXPECT_EQ(get(r, u"Name").code, 11052);
}

// ----- the data object

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps the byte-order mark and the line ends as they are. A file that cannot be
    // opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string utf16le(const std::u16string& s)
{
    std::string out;
    // The low byte goes first whatever the byte order of the machine: 'a', 0x0061, becomes 61 00.
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// Valid only for pointers that CRQrcPRO_D::CreateDispatch made, since the cast checks nothing. The
// tests need it to reach FileName.
CRQrcPRO_D* dataOf(const DispatchPtr& p) { return static_cast<CRQrcPRO_D*>(p.get()); }

TEST(DataObject, FieldCountsAndRawRecords)
{
    CRQrcCMD settings;
    DispatchPtr d = CRQrcPRO_D::CreateDispatch(&settings, u"d");
    ASSERT_TRUE(d);
    // The path is noted while the object is alive, as nothing could tell it afterwards.
    const std::string path = dataOf(d)->FileName();
    EXPECT_EQ(getI4(d, u"MaxFieldCount"), 20);
    // Indexes start at 0, so with 20 fields 19 is the last one accepted. The count itself may go
    // up to 4096.
    EXPECT_EQ(call(d, u"SetValue", {I4(20), Str(u"x")}).code, 11057);
    EXPECT_EQ(call(d, u"SetValue", {I4(-1), Str(u"x")}).code, 11057);
    EXPECT_EQ(call(d, u"SetValue", {I4(19), Str(u"x")}).value.I4(), 0);
    EXPECT_EQ(put(d, u"MaxFieldCount", I4(4097)).code, 11057);
    EXPECT_EQ(put(d, u"MaxFieldCount", I4(-1)).code, 11057);
    ASSERT_EQ(put(d, u"MaxFieldCount", I4(4096)).hr, qvr::S_OK);
    ASSERT_EQ(put(d, u"MaxFieldCount", I4(2)).hr, qvr::S_OK);

    // One quote between two letters, then an empty value.
    ASSERT_EQ(call(d, u"SetValue", {I4(0), Str(u"a\"b")}).hr, qvr::S_OK);
    ASSERT_EQ(call(d, u"AddRecord").value.I4(), 0);
    // Values are empty again afterwards; the count stays.
    ASSERT_EQ(call(d, u"AddRecord").hr, qvr::S_OK);
    EXPECT_EQ(getI4(d, u"MaxFieldCount"), 2);
    // A raw record, and an empty one.
    ASSERT_EQ(put(d, u"Values", Str(u"x,y")).hr, qvr::S_OK);
    ASSERT_EQ(put(d, u"Values", Str(u"")).hr, qvr::S_OK);
    // A put to Values writes a record at once and keeps nothing, so reading it back gives empty
    // text.
    EXPECT_EQ(get(d, u"Values").value.Str(), u"");
    std::fflush(nullptr);
    // Dropping the last reference deletes the file, because Close never handed it to the run
    // settings.
    d = DispatchPtr();  // not closed: the file goes with the object
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DataObject, WritesTheExactBytesAndHandsTheFileOver)
{
    CRQrcCMD settings;
    DispatchPtr d = CRQrcPRO_D::CreateDispatch(&settings, u"d");
    const std::string path = dataOf(d)->FileName();
    ASSERT_EQ(put(d, u"MaxFieldCount", I4(2)).hr, qvr::S_OK);
    call(d, u"SetValue", {I4(0), Str(u"a\"b")});
    call(d, u"AddRecord");
    put(d, u"Values", Str(u"x,y"));
    put(d, u"Values", Str(u""));
    ASSERT_EQ(call(d, u"Close").value.I4(), 0);
    // After the byte-order mark, the first record has each value in quotes with a comma after it,
    // the inner quote doubled and the unset second value as "". The raw records are written as
    // given, with only the line end added, so the empty one is a bare line end.
    EXPECT_EQ(fileBytes(path), "\xFF\xFE" + utf16le(u"\"a\"\"b\",\"\",\r\nx,y\r\n\r\n"));
    // An empty name shows that the object has given up the file and will not delete it later.
    EXPECT_TRUE(dataOf(d)->FileName().empty());

    // The definition is the file, direct, with names in the first record.
    CRQcATTR* def = settings.SearchData(u"d", 0);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(utf8(rqrc::textOf(def, RQRC_DATA_FILE)), path);
    EXPECT_EQ(utf8(rqrc::textOf(def, RQRC_DATA_DELIMITER)), ",");
    EXPECT_EQ(utf8(rqrc::textOf(def, RQRC_DATA_QUOTE)), "\"");
    int flag = 0, direct = 0, kind = 0;
    def->GetI(RQRC_DATA_FIELD_FLAG, &flag);
    def->GetI(RQRC_DATA_DIRECT, &direct);
    def->GetI(RQRC_DATA_KIND, &kind);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(direct, 1);
    EXPECT_EQ(kind, RQRC_DATA_KIND_CSV);

    // After Close nothing more can be written.
    EXPECT_EQ(call(d, u"AddRecord").code, 11001);
    EXPECT_EQ(put(d, u"Values", Str(u"z")).code, 11001);
    EXPECT_EQ(call(d, u"Close").code, 11001);
    d = DispatchPtr();
    EXPECT_TRUE(std::filesystem::exists(path));  // the run settings own it now
    // Resetting the run settings removes the files they have taken over, so this is where the
    // file's life ends.
    settings.Init(0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DataObject, OutlivingItsRunSettingsRefusesClose)
{
    auto settings = std::make_unique<CRQrcCMD>();
    DispatchPtr d = CRQrcPRO_D::CreateDispatch(settings.get(), u"d");
    ASSERT_TRUE(d);
    const std::string path = dataOf(d)->FileName();
    // A record is written first to show that the object was in working order while its settings
    // existed.
    ASSERT_EQ(call(d, u"AddRecord").hr, qvr::S_OK);
    settings.reset();
    // No settings to hand the file to: the object is gone for Close, and
    // its file goes with it.
    EXPECT_EQ(call(d, u"Close").code, 11052);
    d = DispatchPtr();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Rows as Python's json.dumps writes them (ASCII, \uXXXX for the rest).
std::string jsonRows(const std::vector<std::vector<std::optional<std::u16string>>>& rows)
{
    // The text has to match json.dumps exactly, separators included, because the rows are compared
    // as strings and not parsed.
    std::string out = "[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += r ? ", [" : "[";
        for (std::size_t f = 0; f < rows[r].size(); ++f) {
            out += f ? ", " : "";
            // A missing value is written as null, so it cannot pass for an empty field when the
            // two readers are compared.
            if (!rows[r][f]) {
                out += "null";
                continue;
            }
            out += '"';
            for (char16_t c : *rows[r][f]) {
                switch (c) {
                case u'"': out += "\\\""; break;
                case u'\\': out += "\\\\"; break;
                case u'\n': out += "\\n"; break;
                case u'\r': out += "\\r"; break;
                case u'\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c > 0x7E) {
                        char hex[8];
                        std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
                        out += hex;
                    } else {
                        out += static_cast<char>(c);
                    }
                }
            }
            out += '"';
        }
        out += "]";
    }
    return out + "]";
}

TEST(DataObject, FileReadsTheSameWithPythonAndTheReportsCsvSource)
{
    TempDir dir("qvr_auto_");
    CRQrcCMD settings;
    DispatchPtr d = CRQrcPRO_D::CreateDispatch(&settings, u"明細");
    ASSERT_TRUE(d);
    const std::string path = dataOf(d)->FileName();
    ASSERT_EQ(put(d, u"MaxFieldCount", I4(3)).hr, qvr::S_OK);
    // The values cover what quoting must protect: quotes, a comma, a line break within a field,
    // empty fields, and characters that need more than one byte or unit.
    const std::vector<std::vector<std::u16string>> records = {
        {u"code", u"名前", u"memo"},
        {u"1", u"say \"hi\"", u""},
        {u"2", u"é😀", u"line1\r\nline2"},
        {u"", u"\"", u"a,b"},
    };
    for (const auto& record : records) {
        for (std::size_t i = 0; i < record.size(); ++i)
            ASSERT_EQ(call(d, u"SetValue", {I4(static_cast<int>(i)), Variant::FromStr(record[i])}).hr, qvr::S_OK);
        ASSERT_EQ(call(d, u"AddRecord").hr, qvr::S_OK);
    }
    ASSERT_EQ(call(d, u"Close").hr, qvr::S_OK);

    // Python's csv reader, with the encoding the byte-order mark tells.
    const std::string script = dir.path() + "/read.py";
    // The stream is a temporary, closed at the end of the statement, so the script is complete on
    // disk before Python starts. The newline='' in it keeps the line break inside a field as it
    // was written.
    std::ofstream(script) << "import csv, json, sys\n"
                             "with open(sys.argv[1], encoding='utf-16', newline='') as f:\n"
                             "    print(json.dumps(list(csv.reader(f))))\n";
    int status = -1;
    std::string python = qvr::testsupport::commandOutput(std::string(QVR_PYTHON) + " " + script + " " + path, &status);
    ASSERT_EQ(status, 0);
    // print adds a line end that is not part of the JSON text.
    while (!python.empty() && (python.back() == '\n' || python.back() == '\r'))
        python.pop_back();

    // The report's own CSV source, through the run settings.
    CRQrcRPT report;
    report.Init();
    // The report's own definition names another file, none.csv. The run settings hold one of the
    // same name, and SetAttr must put it in place before CreateDB reads any data.
    readTree(report, "AS\n9,10105\nLS\nAS\n1,10001,5\n5,10002,明細\n1,14001,1\n5,14005,none.csv\n"
                     "5,14006,\",\"\n5,14007,\"\"\"\"\nAE\nLE\nAE\n");
    CRQcERR errors;
    ASSERT_EQ(settings.SetAttr(&report, &errors), 0);
    ASSERT_EQ(report.CreateDB(&errors), 0) << utf8(errors.GetErrorMessage(0) ? errors.GetErrorMessage(0) : u"");
    _RQRCRPT_DBINFO_* info = report.SearchDbInfo(u"明細");
    ASSERT_NE(info, nullptr);
    const int fields = CRQrcRPT::GetFieldCount(info);
    // The first row is for the field names, since the source takes them from the first record
    // while Python's reader returns that record like the others.
    std::vector<std::vector<std::optional<std::u16string>>> rows(1);
    for (int f = 0; f < fields; ++f)
        rows[0].push_back(std::u16string(CRQrcRPT::GetFieldName(info, f)));
    for (int r = 0; r < CRQrcRPT::GetRecordCount(info); ++r) {
        rows.emplace_back();
        for (int f = 0; f < fields; ++f) {
            const char16_t* v = CRQrcRPT::Get(info, f, r);
            rows.back().push_back(v ? std::optional<std::u16string>(v) : std::nullopt);
        }
    }
    EXPECT_EQ(jsonRows(rows), python);
    // Each record ends with a comma: a trailing empty field.
    std::vector<std::vector<std::optional<std::u16string>>> expected;
    for (const auto& record : records) {
        // With three values and the field after the last comma, a row has four fields.
        expected.emplace_back(record.begin(), record.end());
        expected.back().push_back(std::u16string());
    }
    // Comparing with the values put in as well catches the case where both readers agree on a
    // wrong file.
    EXPECT_EQ(python, jsonRows(expected));
}

}  // namespace

namespace {

// The probe drives the same objects from a line script.
TEST(AutomateProbe, RunsAScriptAgainstTheReport)
{
    const std::string fixtures = QVR_TEST_FIXTURES;
    int status = -1;
    const std::string out = qvr::testsupport::commandOutput(std::string(QVR_TOOLS_DIR) + "/qvrprobe automate " +
                                                                fixtures + "/automate_tree.txt " + fixtures +
                                                                "/automate_script.txt",
                                                            &status);
    ASSERT_EQ(status, 0);
    // The tool prints a message on one line, so the line break inside it is expected as a
    // backslash and an n.
    const std::string gone = "! 11052 \"オブジェクトを取得することができません。\\n指定されたオブジェクトは存在しません。\"";
    // In the output '=' marks a value read, ':=' a put and '!' a refusal. The first t.x reads
    // 19000 although it lies too far right, because reading does not clamp; the put of the same
    // number does, and 15000 follows. After "reopened" the objects held from before are refused.
    EXPECT_EQ(out, "report.Name = \"売上\"\n"
                   "report.ItemCount = 1\n"
                   "report.Items = object\n"
                   "t.x = 19000\n"
                   "t.x := 19000\n"
                   "t.x = 15000\n"
                   "t.y = 0\n"
                   "t.LineType = 4\n"
                   "t.LineType := 0\n"
                   "t.LineType = 0\n"
                   "report.Items " + gone + "\n"
                   "report.Sections = object\n"
                   "s.RepeatStart = 2\n"
                   "s.RepeatStart := 5\n"
                   "s.RepeatStart = 5\n"
                   "s.CreateItem = object\n"
                   "n.Value = \"abcdefgあいうえお\"\n"
                   "n.x2 = 5000\n"
                   "d = object\n"
                   "d.SetValue = 0\n"
                   "d.AddRecord = 0\n"
                   "d.Close = 0\n"
                   "reopened\n"
                   "t.x " + gone + "\n"
                   "report.Units " + gone + "\n"
                   "report.ItemCount = 1\n"
                   "report.ItemCount := 5\n"
                   "report.CreateItem ! 11050 \"Createメソッドを実行する前に呼び出す必要があります。\"\n"
                   "report.Nonexistent ! unknown name\n"
                   "report.Items ! 0x80020005\n");
}

}  // namespace
