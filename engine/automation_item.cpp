// The item object: its 42 properties, their value maps and side effects.
#include <vector>

#include "core/attr.h"
#include "engine/automation_objects.h"
#include "engine/item_common.h"
#include "engine/report.h"
#include "engine/tree_access.h"

using qvr::DispatchMember;
using qvr::DispatchPtr;
using qvr::Variant;
using qvr::VarType;

namespace {

// How a property's shown value relates to the stored one.
enum class Map { None, ArrangeH, ArrangeV, TextDirection, LineType, FigureType };
// What a put does besides writing the attribute.
// Length: a text margin, held to the range of the report's lengths.
enum class Effect { None, TextFixed, AutoAdjust, Clamp, Right, Bottom, Length };

// One row of a value map, read in one direction only: from is the value looked up and to is the
// answer given for it.
struct ValuePair {
    int from;
    int to;
};

// A value map of one direction: listed values, and the value of any other.
struct ValueMap {
    std::vector<ValuePair> pairs;
    int other;

    // The rows are tried in order and the first match wins; an unlisted value gives other instead
    // of an error. In the put half of ArrangeH, 3 gives 100 and 7 gives 0.
    int operator()(int v) const
    {
        for (const ValuePair& p : pairs)
            if (p.from == v)
                return p.to;
        return other;
    }
};

// The two directions are written out separately because each has its own fallback. In ArrangeH an
// unlisted stored value reads as -1, while putting -1 back stores 0.
struct MapPair {
    ValueMap get;  // stored -> shown
    ValueMap put;  // shown -> stored
};

const MapPair& mapOf(Map m)
{
    // Shown 1 has no row in the put half because the fallback 0 is already its stored value: a put
    // of 1 stores 0, which reads back as 1.
    static const MapPair kArrangeH{{{{0, 1}, {1, 2}, {2, 3}, {100, 4}}, -1}, {{{2, 1}, {3, 2}, {4, 100}}, 0}};
    static const MapPair kArrangeV{{{{0, 0}, {4, 1}, {8, 2}, {200, 3}}, -1}, {{{1, 4}, {2, 8}, {3, 200}}, 0}};
    // Shown and stored values do not run in the same order here: shown 2 is stored as 900, shown 3
    // as 2700 and shown 4 as 2.
    static const MapPair kTextDirection{{{{0, 0}, {1, 1}, {2, 4}, {900, 2}, {2700, 3}}, -1},
                                        {{{1, 1}, {2, 900}, {3, 2700}, {4, 2}}, 0}};
    // Stored 5 is shown as 0 and stored 0 to 4 are shown one higher. An unlisted put stores 0,
    // which reads back as 1, the same value an unlisted stored number shows.
    static const MapPair kLineType{{{{5, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, 1},
                                   {{{0, 5}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}}, 0}};
    static const MapPair kFigureType{{{{2, 2}, {3, 3}}, 1}, {{{2, 2}, {3, 3}}, 1}};
    static const MapPair kNone{{{}, 0}, {{}, 0}};
    switch (m) {
    case Map::ArrangeH: return kArrangeH;
    case Map::ArrangeV: return kArrangeV;
    case Map::TextDirection: return kTextDirection;
    case Map::LineType: return kLineType;
    case Map::FigureType: return kFigureType;
    case Map::None: break;
    }
    // The empty map would turn every value into 0, so get and put both test for Map::None and use
    // the plain value instead of calling it.
    return kNone;
}

constexpr int kNoCode = 0;
constexpr unsigned kGetPut = DispatchMember::kGetPut;
constexpr unsigned kReadOnly = DispatchMember::kReadOnly;

// One row drives the member list, get and put together. The defaults describe a plain read and
// write attribute, so a row names a map, an effect or its kinds only where it differs.
struct ItemProperty {
    qvr::DISPID dispid;
    const char16_t* name;
    VarType type;
    int code;
    Map map = Map::None;
    Effect effect = Effect::None;
    unsigned kinds = kGetPut;
};

// Drawing codes (fonts, text layout, lines, fills) are the drawing
// context's; item codes are the report tree's.
const ItemProperty kProperties[] = {
    {CRQrcPRO_I::kArrangeH, u"ArrangeH", VarType::I4, 0x108, Map::ArrangeH},
    {CRQrcPRO_I::kArrangeV, u"ArrangeV", VarType::I4, 0x109, Map::ArrangeV},
    {CRQrcPRO_I::kValue, u"Value", VarType::Str, RQRC_ITEM_VALUE},
    {CRQrcPRO_I::kFormat, u"Format", VarType::Str, RQRC_ITEM_FORMAT},
    {CRQrcPRO_I::kTextDirection, u"TextDirection", VarType::I4, 6, Map::TextDirection},
    {CRQrcPRO_I::kTextFixed, u"TextFixed", VarType::Bool, 0x107, Map::None, Effect::TextFixed},
    {CRQrcPRO_I::kTextMarginL, u"TextMarginL", VarType::I4, 0x101, Map::None, Effect::Length},
    {CRQrcPRO_I::kTextMarginT, u"TextMarginT", VarType::I4, 0x102, Map::None, Effect::Length},
    {CRQrcPRO_I::kTextMarginR, u"TextMarginR", VarType::I4, 0x103, Map::None, Effect::Length},
    {CRQrcPRO_I::kTextMarginB, u"TextMarginB", VarType::I4, 0x104, Map::None, Effect::Length},
    {CRQrcPRO_I::kTextCharacterSpace, u"TextCharacterSpace", VarType::I4, 0x105},
    {CRQrcPRO_I::kTextLineSpace, u"TextLineSpace", VarType::I4, 0x106},
    {CRQrcPRO_I::kTextEmbellish, u"TextEmbellish", VarType::I4, 0x10B},
    {CRQrcPRO_I::kFontName, u"FontName", VarType::Str, 1},
    {CRQrcPRO_I::kFontSize, u"FontSize", VarType::I4, 2},
    {CRQrcPRO_I::kFontBold, u"FontBold", VarType::Bool, 3},
    {CRQrcPRO_I::kFontItalic, u"FontItalic", VarType::Bool, 4},
    {CRQrcPRO_I::kFontUnderLine, u"FontUnderLine", VarType::Bool, 5},
    {CRQrcPRO_I::kFontColor, u"FontColor", VarType::I4, 7},
    {CRQrcPRO_I::kLineType, u"LineType", VarType::I4, 0x202, Map::LineType},
    {CRQrcPRO_I::kLineWidth, u"LineWidth", VarType::I4, 0x201},
    {CRQrcPRO_I::kLineColor, u"LineColor", VarType::I4, 0x203},
    {CRQrcPRO_I::kFigureType, u"FigureType", VarType::I4, RQRC_ITEM_FIGURE_TYPE, Map::FigureType},
    {CRQrcPRO_I::kFigureCorner, u"FigureCorner", VarType::I4, RQRC_ITEM_FIGURE_CORNER},
    {CRQrcPRO_I::kFigurePattern, u"FigurePattern", VarType::Str, 0x503},
    {CRQrcPRO_I::kFigureBackColor, u"FigureBackColor", VarType::I4, 0x501},
    {CRQrcPRO_I::kFigureForeColor, u"FigureForeColor", VarType::I4, 0x502},
    {CRQrcPRO_I::kX, u"x", VarType::I4, RQRC_ITEM_X, Map::None, Effect::Clamp},
    {CRQrcPRO_I::kY, u"y", VarType::I4, RQRC_ITEM_Y, Map::None, Effect::Clamp},
    {CRQrcPRO_I::kX2, u"x2", VarType::I4, kNoCode, Map::None, Effect::Right},
    {CRQrcPRO_I::kY2, u"y2", VarType::I4, kNoCode, Map::None, Effect::Bottom},
    {CRQrcPRO_I::kWidth, u"Width", VarType::I4, RQRC_ITEM_WIDTH, Map::None, Effect::Clamp},
    {CRQrcPRO_I::kHeight, u"Height", VarType::I4, RQRC_ITEM_HEIGHT, Map::None, Effect::Clamp},
    {CRQrcPRO_I::kName, u"Name", VarType::Str, RQRC_NAME, Map::None, Effect::None, kReadOnly},
    {CRQrcPRO_I::kCondition, u"Condition", VarType::Str, RQRC_CONDITION},
    {CRQrcPRO_I::kCalculation, u"Calculation", VarType::Str, RQRC_ITEM_CALCULATION},
    {CRQrcPRO_I::kLinkField, u"LinkField", VarType::Str, RQRC_ITEM_LINK_FIELD},
    {CRQrcPRO_I::kCollect, u"Collect", VarType::Bool, RQRC_ITEM_COLLECT},
    {CRQrcPRO_I::kAutoAbjust, u"AutoAbjust", VarType::Bool, RQRC_ITEM_AUTO_ADJUST, Map::None, Effect::AutoAdjust},
    {CRQrcPRO_I::kCollectGroup, u"CollectGroup", VarType::Str, RQRC_ITEM_COLLECT_GROUP},
    {CRQrcPRO_I::kFigureRound, u"FigureRound", VarType::I4, RQRC_ITEM_FIGURE_ROUND},
    {CRQrcPRO_I::kArrangeMode, u"ArrangeMode", VarType::I4, 0x10A},
};

// The dispid is used directly as the row number plus one, so the rows of kProperties must stay in
// the order of the dispid enum. A row inserted in one place only would shift every property after
// it.
const ItemProperty& propertyOf(qvr::DISPID dispid) { return kProperties[dispid - 1]; }

const std::vector<DispatchMember>& itemMembers()
{
    // Built once, on the first call, from the same table that get and put read, so the names,
    // types and kinds offered to callers agree with the behaviour.
    static const std::vector<DispatchMember> members = [] {
        std::vector<DispatchMember> m;
        for (const ItemProperty& p : kProperties)
            m.push_back({p.dispid, p.name, p.kinds, p.type});
        return m;
    }();
    return members;
}

int intOf(const CRQcATTR* item, int code, int absent = 0)
{
    int v = 0;
    // GetI returns 0 on success; on any other result v is ignored and the caller's default is
    // used.
    return item->GetI(code, &v) == 0 ? v : absent;
}

// Writes code only when the item has it; 11001 when the write fails.
void writeIfPresent(CRQcATTR* item, int code, int value)
{
    // A value for a code the item does not have is dropped without an error, so a put never adds
    // an attribute to an item.
    if (item->Search(code) != nullptr && item->SetI(code, value) < 0)
        RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);
}

}  // namespace

DispatchPtr CRQrcPRO_I::CreateDispatch(CRQrcRPT* report, CRQcATTR* node, RQrcArea area)
{
    // The null test must come before the construction, because the tree handle's constructor
    // already calls into the report.
    if (report == nullptr || node == nullptr)
        return DispatchPtr();
    return DispatchPtr::Adopt(new CRQrcPRO_I(report, node, area));
}

std::span<const DispatchMember> CRQrcPRO_I::Members() const { return itemMembers(); }

void CRQrcPRO_I::Call(const DispatchMember& member, unsigned kind, std::span<const Variant> args, Variant& result)
{
    // Any kind other than a get is handled as a put. There is no read-only test here; that Name
    // cannot be put is stated only by the kinds in its member entry.
    if (kind == qvr::DISPATCH_PROPERTYGET)
        result = get(member.dispid);
    else
        put(member.dispid, args[0]);
}

Variant CRQrcPRO_I::get(qvr::DISPID dispid) const
{
    const CRQcATTR* item = m_handle.Node();
    const ItemProperty& p = propertyOf(dispid);
    // x2 and y2 are not stored and have no code of their own, so they must be answered before the
    // type switch looks p.code up. With x 1000 and Width 3000, x2 reads 4000.
    switch (p.effect) {
    case Effect::Right:
        // Starting from 0LL makes the sum 64 bits wide, so two large lengths cannot overflow
        // before the result is cut to the int range.
        return Variant::FromI4(RQrcSaturate(0LL + intOf(item, RQRC_ITEM_X) + intOf(item, RQRC_ITEM_WIDTH)));
    case Effect::Bottom:
        return Variant::FromI4(RQrcSaturate(0LL + intOf(item, RQRC_ITEM_Y) + intOf(item, RQRC_ITEM_HEIGHT)));
    default:
        break;
    }
    switch (p.type) {
    case VarType::Str: {
        const char16_t* text = rqrc::textOf(item, p.code);
        return Variant::FromStr(text != nullptr ? text : u"");
    }
    case VarType::Bool:
        return Variant::FromBool(intOf(item, p.code) != 0);
    default:
        // A missing attribute counts as 0 and is then mapped like a stored one, so an item without
        // a line type reads LineType 1.
        return Variant::FromI4(p.map == Map::None ? intOf(item, p.code) : mapOf(p.map).get(intOf(item, p.code)));
    }
}

void CRQrcPRO_I::put(qvr::DISPID dispid, const Variant& value)
{
    // Fetching the node first makes a stale handle raise 11052 before anything is asked of the
    // report.
    CRQcATTR* item = m_handle.Node();
    if (m_handle.Report()->IsCreate() != 0)
        RQrcRaiseMessage(RQRC_MSG_ALREADY_CREATED);
    const ItemProperty& p = propertyOf(dispid);

    // Texts are finished here; the map and the effects below work on numbers only.
    if (p.type == VarType::Str) {
        if (item->Search(p.code) != nullptr && item->SetS(p.code, value.Str().c_str()) < 0)
            RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);
        return;
    }
    // A BOOL is stored as 1 or 0.
    int v = p.type == VarType::Bool ? (value.BoolValue() != 0 ? 1 : 0) : value.I4();
    // The value is turned into its stored form before any write, so the code below deals in stored
    // values only.
    if (p.map != Map::None)
        v = mapOf(p.map).put(v);
    if (p.effect == Effect::Length)
        v = rqrc::coord(v);

    switch (p.effect) {
    case Effect::Right:
        // A put of x2 keeps x and changes the width. With x 1000, a put of 6000 stores width 5000;
        // a put of 400 stores -600, a rectangle that extends to the left.
        writeIfPresent(item, RQRC_ITEM_WIDTH, RQrcSaturate(0LL + v - intOf(item, RQRC_ITEM_X)));
        break;
    case Effect::Bottom:
        writeIfPresent(item, RQRC_ITEM_HEIGHT, RQrcSaturate(0LL + v - intOf(item, RQRC_ITEM_Y)));
        break;
    default:
        writeIfPresent(item, p.code, v);
        break;
    }
    // The side effects run after the write because they read the item back: the clamp has to see
    // the new position or size.
    switch (p.effect) {
    case Effect::TextFixed:
        // Free text layout cannot go with automatic fitting.
        if (v != 1 && intOf(item, RQRC_ITEM_AUTO_ADJUST) == 1)
            writeIfPresent(item, RQRC_ITEM_AUTO_ADJUST, 0);
        break;
    case Effect::AutoAdjust:
        // The default -1 keeps an item without the text layout attribute apart from one that
        // stores 0; only a stored 0 is changed to 1.
        if (v != 0 && intOf(item, 0x107, -1) == 0)
            writeIfPresent(item, 0x107, 1);
        break;
    case Effect::Clamp:
    case Effect::Right:
    case Effect::Bottom:
        // The whole rectangle is clamped, so one put can change other values too. In an area 10000
        // wide, an item of width 3000 put at x 9000 ends at x 7000; a put of Width 12000 gives x 0
        // and width 10000.
        if (RQrcClampItemRect(item, m_area) != 0)
            RQrcRaiseMessage(RQRC_MSG_NO_MEMORY);
        break;
    case Effect::None:
    case Effect::Length:
        break;
    }
}
