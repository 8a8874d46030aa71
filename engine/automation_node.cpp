// The report, section and unit objects, their usable areas, the tree
// handle and CreateItem.
#include <algorithm>
#include <new>

#include "core/attr.h"
#include "core/message_table.h"
#include "engine/automation_objects.h"
#include "engine/report.h"
#include "engine/tree_access.h"
#include "platform/text/u16string.h"

using qvr::DispatchMember;
using qvr::DispatchPtr;
using qvr::Variant;
using qvr::VarType;

const qvr::Guid IID_IRQrcPRO_R = {0x9992B2D6, 0x44DF, 0x11D4, {0xA7, 0xAC, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};
const qvr::Guid CLSID_QvrReport = {0x9992B2D8, 0x44DF, 0x11D4, {0xA7, 0xAC, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};
const qvr::Guid IID_IRQrcPRO_S = {0x9992B2D9, 0x44DF, 0x11D4, {0xA7, 0xAC, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};
const qvr::Guid CLSID_QvrSection = {0x9992B2DB, 0x44DF, 0x11D4, {0xA7, 0xAC, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};
const qvr::Guid IID_IRQrcPRO_U = {0x9992B2DC, 0x44DF, 0x11D4, {0xA7, 0xAC, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};
const qvr::Guid CLSID_QvrUnit = {0x9992B2DE, 0x44DF, 0x11D4, {0xA7, 0xAC, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};
const qvr::Guid IID_IRQrcPRO_I = {0x9992B2DF, 0x44DF, 0x11D4, {0xA7, 0xAC, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};
const qvr::Guid CLSID_QvrItem = {0x9992B2E1, 0x44DF, 0x11D4, {0xA7, 0xAC, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};
const qvr::Guid IID_IRQrcPRO_D = {0x9992B2E2, 0x44DF, 0x11D4, {0xA7, 0xAC, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};
const qvr::Guid CLSID_QvrData = {0x9992B2E4, 0x44DF, 0x11D4, {0xA7, 0xAC, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};

void RQrcRaiseMessage(int id)
{
    // An id without a text still raises its error, with an empty description, so callers can rely
    // on the code alone.
    const char16_t* text = qvr::messageText(static_cast<unsigned>(id));
    throw qvr::DispatchError(id, text != nullptr ? text : u"", qvr::DispatchError::kHelpMessageTable);
}

namespace {

int intOf(const CRQcATTR* node, int code, int absent)
{
    int v = 0;
    // A null node and a failed read both give absent, so the area functions below need no null
    // tests of their own.
    return node != nullptr && node->GetI(code, &v) == 0 ? v : absent;
}

// Paper width and height less the four margins.
RQrcArea paperLessMargins(const CRQcATTR* node, bool exchange)
{
    int w = intOf(node, RQRC_PAPER_WIDTH, 0);
    int h = intOf(node, RQRC_PAPER_HEIGHT, 0);
    // Only the paper sides are exchanged; the left and right margins still come off the width and
    // the top and bottom ones off the height. Paper of 21000 by 29700 with margins of 1000 gives
    // 27700 by 19000 when exchanged.
    if (exchange)
        std::swap(w, h);
    return {w - intOf(node, RQRC_MARGIN_LEFT, 0) - intOf(node, RQRC_MARGIN_RIGHT, 0),
            h - intOf(node, RQRC_MARGIN_TOP, 0) - intOf(node, RQRC_MARGIN_BOTTOM, 0)};
}

// An extent along a direction: across (2 left to right, 3 right to
// left) it is a width, else a height; the other side is the parent's.
RQrcArea alongDirection(int extent, int direction, RQrcArea parent)
{
    // With a parent of 19000 by 27700 and an extent of 5000, direction 2 gives 5000 by 27700 and
    // direction 1 gives 19000 by 5000.
    if (direction == 2 || direction == 3)
        return {extent, parent.height};
    return {parent.width, extent};
}

// One axis of the clamp: near edge n, far edge f, limit l.
void clampAxis(long long& n, long long& f, long long l)
{
    // The cut to the limit comes first. Once the side is no longer than l, moving one edge in
    // cannot push the other edge out, so the two moves below are enough.
    if (n < f) {
        if (f - n > l)
            f = n + l;
        // Both edges move by the same amount, which keeps the length: -200 to 300 becomes 0 to
        // 500.
        if (n < 0) {
            f -= n;
            n = 0;
        }
        // With a limit of 10000, 9000 to 12000 becomes 7000 to 10000.
        if (f > l) {
            n += l - f;
            f = l;
        }
    } else {
        // Here the far edge lies at or before the near one, so the roles are swapped: f is tested
        // against 0 and n against the limit, and n stays at or after f. From n 1000 and f -500 the
        // result is n 1500 and f 0. A zero length also comes this way and is only moved.
        if (n - f > l)
            n = f + l;
        if (f < 0) {
            n -= f;
            f = 0;
        }
        if (n > l) {
            f += l - n;
            n = l;
        }
    }
}

bool isCreated(const CRQrcRPT* report) { return report->IsCreate() != 0; }

// ----- CreateItem: the new item's entries in order

struct ItemBuilder {
    CRQcATTR* item;
    // Once one write fails, ok stays false and the remaining writes are skipped, so build can run
    // straight through and its caller tests ok once at the end.
    bool ok = true;
    void i(int code, int value) { ok = ok && item->SetI(code, value) >= 0; }
    void s(int code, const char16_t* value) { ok = ok && item->SetS(code, value) >= 0; }

    void figure()
    {
        i(RQRC_ITEM_FIGURE_TYPE, 1);
        i(RQRC_ITEM_FIGURE_CORNER, 0);
        i(RQRC_ITEM_FIGURE_ROUND, 0);
    }
    // Frame line: style, width, colour.
    void line(int style)
    {
        i(0x202, style);
        i(0x201, 20);
        i(0x203, 0);
    }
    // Fill: pattern, back and fore colours.
    void fill()
    {
        s(0x503, u"NULL");
        i(0x501, 0xFFFFFF);
        i(0x502, 0);
    }
    void textBlock(const char16_t* text)
    {
        s(RQRC_ITEM_COLLECT_GROUP, u"");
        s(RQRC_ITEM_VALUE, text);
        s(RQRC_ITEM_FORMAT, u"%@");
        i(6, 0);                        // direction
        i(0x107, 0);                    // layout
        i(0x108, 0);                    // alignment
        i(0x109, 0);
        // The four codes are those of the left, top, right and bottom text margins in the item's
        // property table.
        for (int code = 0x101; code <= 0x104; ++code)
            i(code, 50);                // inner margins
        i(0x105, 0);                    // spacing
        i(0x106, 0);
        i(0x10B, 0);                    // flags
        s(1, u"ＭＳ 明朝");             // face
        i(2, 400);                      // size
        i(3, 0);                        // bold, italic, underline
        i(4, 0);
        i(5, 0);
        i(7, 0);                        // colour
        i(8, 1);                        // character set
        // Style 5 is what the item object shows as LineType 0; lines and boxes are made with style
        // 0 instead, shown as LineType 1.
        line(5);                        // no frame line
        fill();
    }
    void build(int type)
    {
        // The set of entries made here also decides what a script can change later: the item
        // object writes only codes that already exist, so a Value put on a new line item, for
        // example, has no effect.
        i(RQRC_NODE_KIND, RQRC_KIND_ITEM);
        s(RQRC_NAME, u"QvrCreateItem");
        s(RQRC_CONDITION, u"");
        i(RQRC_ITEM_X, 0);
        i(RQRC_ITEM_Y, 0);
        // The starting size is 50 mm by 50 mm at the origin; CreateItem clamps it to the usable
        // area afterwards.
        i(RQRC_ITEM_WIDTH, 5000);
        i(RQRC_ITEM_HEIGHT, 5000);
        switch (type) {
        case 2:  // line
            i(RQRC_ITEM_TEXT_SOURCE, 1);
            i(RQRC_ITEM_KIND, 2);
            i(RQRC_ITEM_COLLECT, 0);
            s(RQRC_ITEM_COLLECT_GROUP, u"");
            line(0);
            break;
        case 3:  // box
            i(RQRC_ITEM_TEXT_SOURCE, 1);
            i(RQRC_ITEM_KIND, 1);
            figure();
            i(RQRC_ITEM_COLLECT, 0);
            s(RQRC_ITEM_COLLECT_GROUP, u"");
            line(0);
            fill();
            break;
        case 4:  // calculated text
            i(RQRC_ITEM_TEXT_SOURCE, 3);
            i(RQRC_ITEM_KIND, 1);
            figure();
            s(RQRC_ITEM_CALCULATION, u"");
            i(RQRC_ITEM_COLLECT, 0);
            textBlock(u"123456");
            break;
        // Any type other than 2, 3 or 4 makes a plain text item; an unknown number is not refused.
        default:  // text
            i(RQRC_ITEM_TEXT_SOURCE, 1);
            i(RQRC_ITEM_KIND, 1);
            figure();
            i(RQRC_ITEM_COLLECT, 0);
            textBlock(u"abcdefgあいうえお");
            break;
        }
    }
};

using Op = RQrcNodeObject::Op;
constexpr unsigned kList = qvr::DISPATCH_METHOD | DispatchMember::kReadOnly;  // Items(i) and the like

// A member of the report, section and unit tables.
constexpr DispatchMember member(qvr::DISPID id, const char16_t* name, unsigned kinds, VarType type, Op op,
                                VarType arg = VarType::Empty)
{
    // A member takes either one argument or none: leaving arg as Empty gives a count of 0. The op
    // goes into the tag, which is what Call switches on.
    return {id, name, kinds, type, static_cast<std::uint8_t>(arg == VarType::Empty ? 0 : 1), {arg}, op};
}

// The dispids are numbered separately for each object while the ops are shared: Name is 4 here, 3
// for a section and 2 for a unit, all with kOpName. A member offered by another object needs only
// a row in its table if its op exists.
const DispatchMember kReportMembers[] = {
    member(CRQrcPRO_R::kItemCount, u"ItemCount", DispatchMember::kReadOnly, VarType::I4, Op::kOpItemCount),
    member(CRQrcPRO_R::kSectionCount, u"SectionCount", DispatchMember::kReadOnly, VarType::I4, Op::kOpSectionCount),
    member(CRQrcPRO_R::kUnitCount, u"UnitCount", DispatchMember::kReadOnly, VarType::I4, Op::kOpUnitCount),
    member(CRQrcPRO_R::kName, u"Name", DispatchMember::kReadOnly, VarType::Str, Op::kOpName),
    member(CRQrcPRO_R::kGetItem, u"GetItem", qvr::DISPATCH_METHOD, VarType::Dispatch, Op::kOpGetItem, VarType::Str),
    member(CRQrcPRO_R::kCreateItem, u"CreateItem", qvr::DISPATCH_METHOD, VarType::Dispatch, Op::kOpCreateItem,
           VarType::I4),
    member(CRQrcPRO_R::kItems, u"Items", kList, VarType::Dispatch, Op::kOpItems, VarType::I4),
    member(CRQrcPRO_R::kSections, u"Sections", kList, VarType::Dispatch, Op::kOpSections, VarType::I4),
    member(CRQrcPRO_R::kUnits, u"Units", kList, VarType::Dispatch, Op::kOpUnits, VarType::I4),
};

const DispatchMember kSectionMembers[] = {
    member(CRQrcPRO_S::kItemCount, u"ItemCount", DispatchMember::kReadOnly, VarType::I4, Op::kOpItemCount),
    member(CRQrcPRO_S::kUnitCount, u"UnitCount", DispatchMember::kReadOnly, VarType::I4, Op::kOpUnitCount),
    member(CRQrcPRO_S::kName, u"Name", DispatchMember::kReadOnly, VarType::Str, Op::kOpName),
    member(CRQrcPRO_S::kGetItem, u"GetItem", qvr::DISPATCH_METHOD, VarType::Dispatch, Op::kOpGetItem, VarType::Str),
    member(CRQrcPRO_S::kCreateItem, u"CreateItem", qvr::DISPATCH_METHOD, VarType::Dispatch, Op::kOpCreateItem,
           VarType::I4),
    member(CRQrcPRO_S::kItems, u"Items", kList, VarType::Dispatch, Op::kOpItems, VarType::I4),
    member(CRQrcPRO_S::kUnits, u"Units", kList, VarType::Dispatch, Op::kOpUnits, VarType::I4),
    member(CRQrcPRO_S::kRepeatStart, u"RepeatStart", DispatchMember::kGetPut, VarType::I4, Op::kOpRepeatStart),
};

// A unit holds items only, so it has no member leading to sections or further units.
const DispatchMember kUnitMembers[] = {
    member(CRQrcPRO_U::kItemCount, u"ItemCount", DispatchMember::kReadOnly, VarType::I4, Op::kOpItemCount),
    member(CRQrcPRO_U::kName, u"Name", DispatchMember::kReadOnly, VarType::Str, Op::kOpName),
    member(CRQrcPRO_U::kGetItem, u"GetItem", qvr::DISPATCH_METHOD, VarType::Dispatch, Op::kOpGetItem, VarType::Str),
    member(CRQrcPRO_U::kCreateItem, u"CreateItem", qvr::DISPATCH_METHOD, VarType::Dispatch, Op::kOpCreateItem,
           VarType::I4),
    member(CRQrcPRO_U::kItems, u"Items", kList, VarType::Dispatch, Op::kOpItems, VarType::I4),
};

Variant object(DispatchPtr p) { return Variant::FromDispatch(std::move(p)); }

}  // namespace

// ----- areas and clamping

int RQrcSaturate(long long v)
{
    // The limits are those of a 32-bit int, so the cast cannot change the value: 3000000000
    // becomes 2147483647.
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

RQrcArea RQrcReportArea(const CRQcATTR* report)
{
    // A report without an orientation attribute is treated as not exchanged.
    return paperLessMargins(report, intOf(report, RQRC_ORIENTATION, 0) == 2);
}

RQrcArea RQrcSectionArea(const CRQcATTR* section, RQrcArea parent)
{
    RQrcArea a;
    // A section without a placement attribute counts as 1 and takes the default branch, where its
    // room is measured along its direction.
    switch (intOf(section, RQRC_SECTION_PLACEMENT, 1)) {
    case 2:
        a = {intOf(section, RQRC_FRAME_WIDTH, 0), intOf(section, RQRC_FRAME_HEIGHT, 0)};
        break;
    case 3:
        // The section's own paper is used as stored: its sides are never exchanged here, unlike
        // the report's.
        a = paperLessMargins(section, false);
        break;
    default:
        a = alongDirection(intOf(section, RQRC_MINIMUM_ROOM, 0), intOf(section, RQRC_DIRECTION, 1), parent);
        break;
    }
    // Margins wider than the paper would give a negative side, which the clamp could not use as a
    // limit, so each side is raised to at least 0.
    return {std::max(a.width, 0), std::max(a.height, 0)};
}

RQrcArea RQrcUnitArea(const CRQcATTR* unit, const CRQcATTR* holder, RQrcArea parent)
{
    // The direction is read from the holder, not from the unit. A missing direction counts as 1,
    // which makes the extent a height across the parent's full width.
    return alongDirection(intOf(unit, RQRC_UNIT_EXTENT, 0), intOf(holder, RQRC_DIRECTION, 1), parent);
}

int RQrcClampItemRect(CRQcATTR* item, RQrcArea area)
{
    // The edges are held in 64 bits so that position plus size cannot overflow, whatever two ints
    // the item stores.
    long long left = intOf(item, RQRC_ITEM_X, 0);
    long long top = intOf(item, RQRC_ITEM_Y, 0);
    long long right = left + intOf(item, RQRC_ITEM_WIDTH, 0);
    long long bottom = top + intOf(item, RQRC_ITEM_HEIGHT, 0);
    // The two axes are independent. In an area of 19000 by 3000, an item at 0, 0 of 5000 by 5000
    // keeps its width and is cut to a height of 3000.
    clampAxis(left, right, area.width);
    clampAxis(top, bottom, area.height);
    // The edges are turned back into position and size. For a rectangle that extends left or up
    // the difference is negative, which keeps its orientation.
    const int values[4][2] = {{RQRC_ITEM_X, RQrcSaturate(left)},
                              {RQRC_ITEM_Y, RQrcSaturate(top)},
                              {RQRC_ITEM_WIDTH, RQrcSaturate(right - left)},
                              {RQRC_ITEM_HEIGHT, RQrcSaturate(bottom - top)}};
    for (const auto& [code, value] : values) {
        // The values are written one by one and the first failure ends the loop, so values written
        // before it stay changed.
        if (item->Search(code) != nullptr && item->SetI(code, value) < 0)
            return -1;
    }
    return 0;
}

// ----- the tree handle

RQrcTreeHandle::RQrcTreeHandle(CRQrcRPT* report, CRQcATTR* node)
    : m_report(report), m_node(node), m_generation(report->GetTreeGeneration()), m_madeAt(0)
{
    // The generation number is copied at creation and compared later. If the counter is already
    // gone the 0 does not matter, since IsValid fails on the expired pointer first.
    if (auto g = m_generation.lock())
        m_madeAt = *g;
}

bool RQrcTreeHandle::IsValid() const
{
    // Two things make a handle stale: the counter has gone along with its owner, or its number has
    // moved on since the handle was made. The weak pointer allows the test without touching
    // m_report, which may already be destroyed.
    auto g = m_generation.lock();
    return g != nullptr && *g == m_madeAt;
}

CRQrcRPT* RQrcTreeHandle::Report() const
{
    // Every use of the report goes through this test, so callers should ask again for each call
    // instead of keeping the pointer.
    if (!IsValid())
        RQrcRaiseMessage(RQRC_MSG_NO_OBJECT);
    return m_report;
}

CRQcATTR* RQrcTreeHandle::Node() const
{
    if (!IsValid())
        RQrcRaiseMessage(RQRC_MSG_NO_OBJECT);
    return m_node;
}

// ----- the shared members

int RQrcNodeObject::countOf(int code) const
{
    const CRQcATTRL* list = rqrc::listOf(m_handle.Node(), code);
    return list != nullptr ? list->GetCount() : 0;
}

CRQcATTR* RQrcNodeObject::childAt(int code, int index) const
{
    const CRQcATTRL* list = rqrc::listOf(m_handle.Node(), code);
    CRQcATTR* child = list != nullptr ? list->Get(index) : nullptr;
    // A node without the list and an index without an entry end in the same error. Indexes start
    // at 0, as the loop in GetItem shows.
    if (child == nullptr)
        RQrcRaiseMessage(RQRC_MSG_NO_OBJECT);
    return child;
}

std::u16string RQrcNodeObject::Name() const
{
    const char16_t* name = rqrc::textOf(m_handle.Node(), RQRC_NAME);
    return name != nullptr ? name : u"";
}

DispatchPtr RQrcNodeObject::GetItem(const std::u16string& name) const
{
    const CRQcATTRL* list = rqrc::listOf(m_handle.Node(), RQRC_LIST_ITEMS);
    // An empty name is refused without a search, so it cannot match an item whose stored name is
    // empty.
    if (list != nullptr && !name.empty()) {
        for (int i = 0; i < list->GetCount(); ++i) {
            CRQcATTR* item = list->Get(i);
            const char16_t* itemName = rqrc::textOf(item, RQRC_NAME);
            // The comparison is exact, including case, and the first match in list order wins.
            // Items made by CreateItem all start with the same name, so a search for it finds the
            // earliest of them.
            if (itemName != nullptr && itemName == name)
                return CRQrcPRO_I::CreateDispatch(m_handle.Report(), item, m_area);
        }
    }
    RQrcRaiseMessage(RQRC_MSG_NO_OBJECT);
}

DispatchPtr RQrcNodeObject::CreateItem(int type) const
{
    CRQrcRPT* report = m_handle.Report();
    // Tested before the list is touched, so a refused call leaves the tree as it was.
    if (isCreated(report))
        RQrcRaiseMessage(RQRC_MSG_ALREADY_CREATED);
    CRQcATTRL* list = rqrc::listOf(m_handle.Node(), RQRC_LIST_ITEMS);
    if (list == nullptr)
        RQrcRaiseMessage(RQRC_MSG_CANNOT_CREATE);
    // The item is in the list from here on, before it has any entries; each failure below must
    // therefore take it out again.
    CRQcATTR* item = list->Add();
    if (item == nullptr)
        RQrcRaiseMessage(RQRC_MSG_CANNOT_CREATE);
    ItemBuilder builder{item};
    builder.build(type);
    // The clamp runs after the build because it reads the position and size just written; it is
    // skipped when the build has failed.
    if (!builder.ok || RQrcClampItemRect(item, m_area) != 0) {
        // A half-made item is not left in the list.
        list->Delete(list->Search(item));
        RQrcRaiseMessage(RQRC_MSG_CANNOT_CREATE);
    }
    // The new object gets the same area the item was clamped into, so later puts are held to the
    // same bounds.
    return CRQrcPRO_I::CreateDispatch(report, item, m_area);
}

DispatchPtr RQrcNodeObject::Items(int index) const
{
    return CRQrcPRO_I::CreateDispatch(m_handle.Report(), childAt(RQRC_LIST_ITEMS, index), m_area);
}

DispatchPtr RQrcNodeObject::Sections(int index) const
{
    // This object's area is passed as the parent, from which the section works out its own.
    return CRQrcPRO_S::CreateDispatch(m_handle.Report(), childAt(RQRC_LIST_SECTIONS, index), m_area);
}

DispatchPtr RQrcNodeObject::Units(int index) const
{
    CRQcATTR* unit = childAt(RQRC_LIST_UNITS, index);
    // This node is passed as the holder because the unit's area depends on the direction of the
    // report or section that lists it.
    return CRQrcPRO_U::CreateDispatch(m_handle.Report(), unit, m_handle.Node(), m_area);
}

void RQrcNodeObject::Call(const DispatchMember& member, unsigned kind, std::span<const Variant> args,
                          Variant& result)
{
    // The switch uses the tag and not the dispid, since the same dispid means different members in
    // the three tables.
    switch (member.tag) {
    case kOpItemCount: result = Variant::FromI4(countOf(RQRC_LIST_ITEMS)); break;
    case kOpSectionCount: result = Variant::FromI4(countOf(RQRC_LIST_SECTIONS)); break;
    case kOpUnitCount: result = Variant::FromI4(countOf(RQRC_LIST_UNITS)); break;
    case kOpName: result = Variant::FromStr(Name()); break;
    case kOpGetItem: result = object(GetItem(args[0].Str())); break;
    case kOpCreateItem: result = object(CreateItem(args[0].I4())); break;
    case kOpItems: result = object(Items(args[0].I4())); break;
    case kOpSections: result = object(Sections(args[0].I4())); break;
    case kOpUnits: result = object(Units(args[0].I4())); break;
    case kOpRepeatStart: {
        CRQcATTR* node = m_handle.Node();
        // Only the section table has this member. It is the one member here that can be both read
        // and put, so the kind decides; a missing attribute reads as 0.
        if (kind == qvr::DISPATCH_PROPERTYGET) {
            result = Variant::FromI4(intOf(node, RQRC_REPEAT_START, 0));
            break;
        }
        // Reading stays possible after pagination; only the put is refused.
        if (isCreated(m_handle.Report()))
            RQrcRaiseMessage(RQRC_MSG_ALREADY_CREATED);
        // As with item properties, a section without the attribute ignores the put and raises no
        // error.
        if (node->Search(RQRC_REPEAT_START) != nullptr && node->SetI(RQRC_REPEAT_START, args[0].I4()) < 0)
            RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);
        break;
    }
    }
}

// ----- report

DispatchPtr CRQrcPRO_R::CreateDispatch(CRQrcRPT* report, CRQcATTR* node)
{
    if (report == nullptr || node == nullptr)
        return DispatchPtr();
    // The area is worked out once, here, and copied into the object, so it does not follow later
    // changes to the node's paper or margins.
    return DispatchPtr::Adopt(new CRQrcPRO_R(report, node, RQrcReportArea(node)));
}

std::span<const DispatchMember> CRQrcPRO_R::Members() const { return kReportMembers; }

// ----- section

DispatchPtr CRQrcPRO_S::CreateDispatch(CRQrcRPT* report, CRQcATTR* node, RQrcArea parent)
{
    if (report == nullptr || node == nullptr)
        return DispatchPtr();
    // parent is the area of the object the section was reached from; it matters only for the
    // placement that measures along a direction.
    return DispatchPtr::Adopt(new CRQrcPRO_S(report, node, RQrcSectionArea(node, parent)));
}

std::span<const DispatchMember> CRQrcPRO_S::Members() const { return kSectionMembers; }

// ----- unit

DispatchPtr CRQrcPRO_U::CreateDispatch(CRQrcRPT* report, CRQcATTR* node, const CRQcATTR* holder, RQrcArea parent)
{
    // holder is not tested here: a null one only makes the direction fall back to its default.
    if (report == nullptr || node == nullptr)
        return DispatchPtr();
    return DispatchPtr::Adopt(new CRQrcPRO_U(report, node, RQrcUnitArea(node, holder, parent)));
}

std::span<const DispatchMember> CRQrcPRO_U::Members() const { return kUnitMembers; }
