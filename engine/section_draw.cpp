// CRQrcRPT: placing the sections of a report page and drawing one section
// record by record.
//
// A section is placed by flow, in arranged frames or on its own paper
// (DrawSections); each placement draws it through DrawSection, which looks
// one record ahead to decide where the page ends and lets a detail stretch
// to the text of its fields. Without a drawing context the same code only
// decides what fits and advances the page state.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/error_record.h"
#include "core/string_functions.h"
#include "engine/item_common.h"
#include "engine/report.h"
#include "engine/report_calc.h"
#include "engine/tree_access.h"
#include "platform/text/numbers.h"
#include "platform/text/u16string.h"
#include "render/dc.h"

namespace {

using RepeatUnit = CRQrcRPT::RepeatUnit;
using rqrc::coord;
using rqrc::coordOr;
using rqrc::intOr;

RepeatUnit* entryAt(CRQcVAR& list, int i)
{
    return static_cast<RepeatUnit*>(list.Get(i));
}

int totalSize(CRQcVAR& list)
{
    long long sum = 0;
    for (int i = 0; i < list.GetCount(); ++i)
        sum += entryAt(list, i)->size;
    return static_cast<int>(std::clamp<long long>(sum, INT_MIN / 2, INT_MAX / 2));
}

bool isDetail(const CRQcATTR* unit)
{
    const int kind = intOr(unit, RQRC_UNIT_KIND, 0);
    return kind == RQRC_UNIT_DETAIL || kind == RQRC_UNIT_DETAIL_CONDITIONAL;
}

// The extent of a rectangle along a direction.
long long extentOf(const RECT& r, int direction)
{
    return direction == 1 ? static_cast<long long>(r.bottom) - r.top : static_cast<long long>(r.right) - r.left;
}

// The extent of a unit (0x13004), held to the coordinate range; -1 without
// one.
int unitExtent(const CRQcATTR* unit, int* size)
{
    if (unit->GetI(RQRC_UNIT_EXTENT, size) != 0)
        return -1;
    *size = coord(static_cast<long long>(*size));
    return 0;
}

bool sameState(const _RQRCRPT_PAGECTRL_& a, const _RQRCRPT_PAGECTRL_& b)
{
    return a.end == b.end && a.state == b.state && a.record == b.record && a.unitRow == b.unitRow;
}

// The key break of a key-break unit on record: mode "before" or "after".
int keyBreaks(const CRQcATTR* part, _RQRCRPT_DBINFO_* data, const CRQcATTR* unit, int record, int mode)
{
    const char16_t* expression = CRQrcRPT::SearchKey(part, rqrc::textOf(unit, RQRC_KEY_NAME));
    if (expression == nullptr || expression[0] == 0) {
        // A key that is not there never breaks inside the data.
        const int count = CRQrcRPT::GetRecordCount(data);
        return mode == CRQrcCALC_DBKEY::kBefore ? record <= 0 : record + 1 >= count;
    }
    CRQrcCALC_DBKEY key;
    return key.IsKeyBreak(data, expression, record, mode);
}

}  // namespace

RECT CRQrcRPT::GetUnitRect(const CRQcATTR* unit, const RECT& area, int direction)
{
    int kind = 0, size = 0;
    if (unit == nullptr || intOr(unit, RQRC_NODE_KIND, 0) != RQRC_KIND_UNIT || unit->GetI(RQRC_UNIT_KIND, &kind) != 0 ||
        unitExtent(unit, &size) != 0)
        return direction >= 1 && direction <= 3 ? RECT{0, 0, 0, 0} : area;
    const bool anchored = (kind == RQRC_UNIT_FOOTER_CONTINUED || kind == RQRC_UNIT_FOOTER) &&
                          intOr(unit, RQRC_UNIT_FAR_EDGE, 1) == 1;
    switch (direction) {
    case 1:
        return anchored ? RECT{area.left, area.bottom - size, area.right, area.bottom}
                        : RECT{area.left, area.top, area.right, area.top + size};
    case 2:
        return anchored ? RECT{area.right - size, area.top, area.right, area.bottom}
                        : RECT{area.left, area.top, area.left + size, area.bottom};
    case 3:
        return anchored ? RECT{area.left, area.top, area.left + size, area.bottom}
                        : RECT{area.right - size, area.top, area.right, area.bottom};
    default:
        return area;
    }
}

int CRQrcRPT::IsEffect(int first, int last, const CRQcATTR* node, int* zeroOnly)
{
    int ignored = 0;
    int& zero = zeroOnly != nullptr ? *zeroOnly : ignored;
    zero = 0;
    if (node == nullptr)
        return 0;
    const char16_t* condition = rqrc::textOf(node, RQRC_RECORD_CONDITION);
    if (condition == nullptr || qvr::u16len(condition) <= 2)
        return 1;
    std::int64_t n = 0;
    qvr::parseInt64(condition + 2, qvr::u16len(condition + 2), &n);
    const long long count = last < first ? 0 : static_cast<long long>(last) - first + 1;
    const char16_t a = condition[0], b = condition[1];
    if (a == u'!' && b == u'=')
        return count != n ? 1 : 0;
    if (a == u'<' && b == u'=')
        return count <= n ? 1 : 0;
    if (a == u'>' && b == u'=')
        return count >= n ? 1 : 0;
    if (a == u'=') {
        const bool holds = count == n;
        zero = holds && n == 0 ? 1 : 0;
        return holds ? 1 : 0;
    }
    if (a == u'<')
        return count < n ? 1 : 0;
    if (a == u'>')
        return count > n ? 1 : 0;
    return 0;
}

int CRQrcRPT::ReSizeRepeatUnit(CRQcVAR& list, int room)
{
    long long sum = 0;
    RepeatUnit* detail = nullptr;
    for (int i = 0; i < list.GetCount(); ++i) {
        RepeatUnit* entry = entryAt(list, i);
        if (isDetail(entry->unit))
            detail = entry;
        else
            sum += coordOr(entry->unit, RQRC_UNIT_EXTENT, 0);
    }
    const int others = static_cast<int>(std::clamp<long long>(sum, INT_MIN / 2, INT_MAX / 2));
    if (detail == nullptr)
        return others;
    const int base = coordOr(detail->unit, RQRC_UNIT_EXTENT, 0);
    if (detail->stretch <= 1.0 || base <= 0 || room - others >= detail->size)
        return others + detail->size;
    // Deliberate departure: the detail is never cut below its unstretched
    // size (its items would be squeezed into one another); when even that
    // does not fit the caller finds the total above the room.
    const int size = coord(std::max(static_cast<long long>(room) - others, static_cast<long long>(base)));
    detail->size = size;
    detail->stretch = static_cast<double>(size) / base;
    return others + size;
}

int CRQrcRPT::GetDrawRepeatUnits(CRQcVAR& list, int report, int part, _RQRCRPT_PAGECTRL_* next, int, int,
                                 int* row)
{
    if (row != nullptr)
        *row = 0;
    if (list.GetElementSize() != static_cast<int>(sizeof(RepeatUnit)) || next == nullptr)
        return -1;
    list.Init(0);
    RQRCRPT_SUBATTR* sub = GetSub(report, part);
    int direction = 0;
    if (sub == nullptr || sub->node->GetI(RQRC_DIRECTION, &direction) != 0)
        return -1;
    CRQcATTRL* units = rqrc::listOf(sub->node, RQRC_LIST_UNITS);
    if (units == nullptr)
        return 0;
    const int n = units->GetCount();
    const int record = next[part].record;
    int r0 = next[part].unitRow;
    if (r0 < 0 || r0 >= n)
        r0 = 0;
    for (int u = 0; u < n; ++u) {
        int kind = 0;
        if (units->Get(u) == nullptr || units->Get(u)->GetI(RQRC_UNIT_KIND, &kind) != 0)
            return -1;
    }
    auto kindOf = [&](int u) { return intOr(units->Get(u), RQRC_UNIT_KIND, 0); };
    auto holds = [&](int u) { return IsCondition(report, part, next, units->Get(u)) != 0; };

    // Offers the record's units to take in drawing order (bands before the
    // detail, the detail, bands after it) until take answers false.
    auto select = [&](auto&& take) {
        auto bands = [&](int plain, int keyed, int mode) {
            for (int u = 0; u < n; ++u) {
                const int kind = kindOf(u);
                if (((kind == plain && holds(u)) ||
                     (kind == keyed && holds(u) &&
                      keyBreaks(sub->node, sub->data, units->Get(u), record, mode) == 1)) &&
                    !take(u))
                    return false;
            }
            return true;
        };
        if (!bands(RQRC_UNIT_BEFORE_DETAIL, RQRC_UNIT_KEY_BREAK_BEFORE, CRQrcCALC_DBKEY::kBefore))
            return;
        int detail = -1, conditional = -1;
        for (int u = 0; u < n; ++u) {
            const int kind = kindOf(u);
            if (kind == RQRC_UNIT_DETAIL && detail < 0)
                detail = u;
            else if (kind == RQRC_UNIT_DETAIL_CONDITIONAL && holds(u))
                conditional = u;
        }
        if (conditional >= 0)
            detail = conditional;
        if (detail >= 0 && !take(detail))
            return;
        bands(RQRC_UNIT_AFTER_DETAIL, RQRC_UNIT_KEY_BREAK_AFTER, CRQrcCALC_DBKEY::kAfter);
    };

    // Deliberate departure: a record that goes on from a stored unit goes on
    // from that unit's place in the drawing order, not from each phase's
    // units at or after its index, so that a unit list whose units are not
    // in the order before-detail, detail, after-detail neither repeats nor
    // misses units. When the stored unit is no longer selected (a condition
    // changed with the page) the units at or after its index follow.
    bool found = false;
    if (r0 > 0)
        select([&](int u) {
            found = u == r0;
            return !found;
        });
    bool reached = r0 == 0, failed = false;
    select([&](int u) {
        if (!reached) {
            if (found ? u != r0 : u < r0)
                return true;
            reached = found;
        }
        CRQcATTR* unit = units->Get(u);
        // The record breaks to the next page before this unit. Deliberate
        // departure: not before the list's first unit, whose index 0 would
        // read as a complete record; that unit stays on this page.
        if (list.GetCount() > 0 && u > 0 && intOr(unit, RQRC_UNIT_NEW_PAGE, 0) == 1) {
            if (row != nullptr)
                *row = u;
            return false;
        }
        auto* entry = static_cast<RepeatUnit*>(list.Add());
        if (entry == nullptr) {
            failed = true;
            return false;
        }
        *entry = RepeatUnit{unit, 0, 1.0};
        return true;
    });
    if (failed)
        return -1;

    long long sum = 0;
    for (int k = 0; k < list.GetCount(); ++k) {
        RepeatUnit* entry = entryAt(list, k);
        int size = 0;
        if (unitExtent(entry->unit, &size) != 0)
            return -1;
        // A negative size would make the sum read as a failure; it is one,
        // said plainly.
        if (size < 0) {
            RQcSetError("rqrcrpt", __LINE__, RQC_ERR_GENERAL,
                        u"units: a unit of kind %d in part %d of report %d has the negative size %d",
                        intOr(entry->unit, RQRC_UNIT_KIND, 0), part, report + 1, size);
            return -1;
        }
        entry->size = size;
        if (isDetail(entry->unit)) {
            double stretch = 1.0;
            CRQcATTRL* items = rqrc::listOf(entry->unit, RQRC_LIST_ITEMS);
            for (int i = 0; items != nullptr && i < items->GetCount(); ++i) {
                CRQcATTR* item = items->Get(i);
                int x = 0, y = 0, w = 0, h = 0;
                if (item == nullptr || intOr(item, RQRC_ITEM_TEXT_SOURCE, 0) != 2 ||
                    intOr(item, RQRC_ITEM_AUTO_ADJUST, 0) == 0 || item->GetI(RQRC_ITEM_X, &x) != 0 ||
                    item->GetI(RQRC_ITEM_Y, &y) != 0 || item->GetI(RQRC_ITEM_WIDTH, &w) != 0 ||
                    item->GetI(RQRC_ITEM_HEIGHT, &h) != 0)
                    continue;
                // Deliberate departure: an item without extent along the
                // direction takes no part (its ratio has no meaning).
                const RECT box = rqrc::itemRect(item, 0, 0);
                const int own = direction == 1 ? box.bottom - box.top : box.right - box.left;
                if (own <= 0 || (direction == 1 ? box.right - box.left : box.bottom - box.top) <= 0 ||
                    IsCondition(report, part, next, item) == 0)
                    continue;
                const char16_t* text = GetDrawItemText(item, report, part, next);
                if (text == nullptr)
                    continue;
                CRQcDC scratch;
                scratch += *item;
                RECT laidBox = box;
                _RQcDC_TEXT_ measured{};
                if (scratch.TextOutF(&laidBox, text, &measured) != 0)
                    continue;
                const long long laid = direction == 1
                                           ? static_cast<long long>(measured.text.bottom) - measured.text.top
                                           : static_cast<long long>(measured.text.right) - measured.text.left;
                stretch = std::max(stretch, static_cast<double>(laid) / own);
            }
            // Deliberate departure: the stretch is capped, so that one long
            // text cannot make a unit of unbounded size.
            stretch = std::min(stretch, kMaxStretch);
            if (stretch > 1.0) {
                entry->stretch = stretch;
                entry->size = rqrc::stretchedCoord(static_cast<double>(size) * stretch);
            }
        }
        sum += entry->size;
    }
    return static_cast<int>(std::clamp<long long>(sum, INT_MIN / 2, INT_MAX / 2));
}

long long CRQrcRPT::continuedPageGain(int report, const _RQRCRPT_PAGECTRL_* next, int direction)
{
    RQRCRPT_SUBATTR* main = GetSub(report, 0);
    int reportDirection = 0;
    if (main == nullptr || next[0].state != 1 || main->node->GetI(RQRC_DIRECTION, &reportDirection) != 0 ||
        (reportDirection == 1) != (direction == 1))
        return 0;
    const CRQcATTR* first = GetUnit(main->node, RQRC_UNIT_HEADER);
    const CRQcATTR* continued = GetUnit(main->node, RQRC_UNIT_HEADER_CONTINUED);
    int a = 0, b = 0;
    if (first == nullptr || unitExtent(first, &a) != 0)
        a = 0;
    if (continued == nullptr || unitExtent(continued, &b) != 0)
        b = 0;
    return std::max(0LL, static_cast<long long>(a) - b);
}

int CRQrcRPT::DrawSection(CRQcDC* dc, int report, int part, _RQRCRPT_PAGECTRL_* next, RECT* area, int* drew)
{
    int ignored = 0;
    int& drewOut = drew != nullptr ? *drew : ignored;
    drewOut = 0;
    RQRCRPT_SUBATTR* sub = GetSub(report, part);
    if (sub == nullptr || next == nullptr || area == nullptr)
        return -1;
    CRQcATTR* node = sub->node;
    int placement = 0, direction = 0;
    if (node->GetI(RQRC_SECTION_PLACEMENT, &placement) != 0 || node->GetI(RQRC_DIRECTION, &direction) != 0)
        return -1;
    _RQRCRPT_PAGECTRL_& st = next[part];
    const int minimum = placement == 1 ? coordOr(node, RQRC_MINIMUM_ROOM, 0) : 0;
    const bool force = m_forceFit != 0;
    // The minimum room holds on an empty page too, as long as a page that
    // continues the report's group (with its smaller header) could give
    // it; only where no page could is the section drawn without it, so
    // that the pages still move on.
    if (placement == 1 && extentOf(*area, direction) < minimum &&
        (!force || extentOf(*area, direction) + continuedPageGain(report, next, direction) >= minimum))
        return 2;
    auto advanceByMinimum = [&] {
        if (direction == 1)
            area->top = coord(static_cast<long long>(area->top) + minimum);
        else if (direction == 2)
            area->left = coord(static_cast<long long>(area->left) + minimum);
        else if (direction == 3)
            area->right = coord(static_cast<long long>(area->right) - minimum);
    };
    int* counters = m_pageCounters;

    if (IsDbLink(sub) != 0) {
        if (dc != nullptr && DrawItems(dc, area->left, area->top, node, report, part, next, 1.0) != 0)
            return -1;
        st.state = 3;
        st.end = 1;
        advanceByMinimum();
        drewOut = 1;
        return 6;
    }

    const int count = GetRecordCount(sub->data);
    const int gF = counters[kPartGroupFirst], gL = counters[kPartGroupLast];
    int k2F = 0, k2L = -1;
    int result = 0;
    int zeroOnly = 0;
    const int effective = IsEffect(gF, gL, node, &zeroOnly);

    // The record loop; returns -1, 2 (no room, nothing drawn) or 0 to go on
    // with the final step.
    auto drawRecords = [&]() -> int {
        if (st.end == 1) {
            st.state = 3;
            return 1;
        }
        if (gL < gF) {
            st.state = 3;
            result = 4;
            return 0;
        }
        ResetCollect();
        counters[kPartRecord] = count > 0 ? st.record : -1;
        if (GetKeyRange(sub, 2, st.record, &k2F, &k2L) != 0)
            return -1;
        counters[kPartSubFirst] = k2F;
        counters[kPartSubLast] = k2L;
        int l = 0;
        if (k2L >= k2F) {
            const int F = intOr(node, RQRC_FIRST_RECORD, 0), L = intOr(node, RQRC_LAST_RECORD, 0);
            int f = k2F;
            if (F > 0) {
                f = k2F + F - 1;
                if (f > k2L) {
                    st.record = k2L + 1;
                    st.unitRow = 0;
                    return 0;
                }
            } else if (F < 0) {
                f = std::max(k2L + F + 1, k2F);
            }
            if (st.record < f) {
                st.record = f;
                st.unitRow = 0;
            }
            l = L > 0 ? k2F + L - 1 : L < 0 ? k2L + L : k2L;
            l = std::max(k2F, std::min(l, k2L));
            if (l < f) {
                st.record = k2L + 1;
                st.unitRow = 0;
                return 0;
            }
        }
        if (SetCash(sub->data, st.record) != 0)
            return -1;

        CRQcATTR* header = GetUnit(node, st.state == 0 || st.state == 1 ? RQRC_UNIT_HEADER : RQRC_UNIT_HEADER_CONTINUED);
        CRQcATTR* band = GetUnit(node, RQRC_UNIT_BAND);
        CRQcATTR* footer4 = GetUnit(node, RQRC_UNIT_FOOTER);
        CRQcATTR* footer3 = GetUnit(node, RQRC_UNIT_FOOTER_CONTINUED);
        int sh = 0, sb = 0, s4 = 0, s3 = 0;
        if ((header != nullptr && unitExtent(header, &sh) != 0) || (band != nullptr && unitExtent(band, &sb) != 0) ||
            (footer4 != nullptr && unitExtent(footer4, &s4) != 0) ||
            (footer3 != nullptr && unitExtent(footer3, &s3) != 0))
            return -1;
        CRQcVAR list;
        list.SetElementSize(static_cast<int>(sizeof(RepeatUnit)));
        int row = 0;
        int h = GetDrawRepeatUnits(list, report, part, next, k2F, k2L, &row);
        if (h < 0)
            return -1;
        const int reserve = std::max(s3, s4);

        const long long extent = extentOf(*area, direction);
        long long need = static_cast<long long>(h) + reserve + sb + sh;
        if (extent < need) {
            h = ReSizeRepeatUnit(list, static_cast<int>(std::clamp<long long>(extent + h - need, INT_MIN / 2, INT_MAX / 2)));
            need = static_cast<long long>(h) + reserve + sb + sh;
            // Deliberate departure: on an otherwise empty page the section
            // is drawn clipped instead, so that pagination always moves on.
            if (extent < need && !force)
                return 2;
        }

        // Positions add up unit sizes of a whole record: they are kept wide
        // and held to the coordinate range where they are used.
        long long y = area->top;
        long long x = direction == 3 ? area->right : area->left;
        if (dc != nullptr && DrawItems(dc, area->left, area->top, node, report, part, next, 1.0) != 0)
            return -1;
        if (direction == 3)
            x -= sh;
        if (dc != nullptr && header != nullptr &&
            DrawItems(dc, coord(x), coord(y), header, report, part, next, 1.0) != 0)
            return -1;
        if (direction == 1)
            y += sh;
        else if (direction == 2)
            x += sh;
        else
            x -= sb;
        if (dc != nullptr && band != nullptr && DrawItems(dc, coord(x), coord(y), band, report, part, next, 1.0) != 0)
            return -1;
        if (direction == 1)
            y += sb;
        else if (direction == 2)
            x += sb;

        int footerSize = reserve;
        const bool empty = list.GetCount() == 0;
        if (!empty && st.record <= l) {
            CRQcVAR cur;
            cur.SetElementSize(static_cast<int>(sizeof(RepeatUnit)));
            bool stop = false;
            while (st.record <= k2L && !stop) {
                if (cur.Assign(list) != 0)
                    return -1;
                const long long curSize = totalSize(cur);
                const int curRow = row;
                const _RQRCRPT_PAGECTRL_ saved = st;
                if (curRow == 0) {
                    st.record += 1;
                    st.unitRow = 0;
                    counters[kPartRecord] = count > 0 ? st.record : -1;
                    const int w = st.record;
                    if (w > l || w > k2L) {
                        stop = true;
                    } else {
                        if (SetCash(sub->data, w) != 0)
                            return -1;
                        const int c = GetDrawRepeatUnits(list, report, part, next, k2F, k2L, &row);
                        if (c < 0)
                            return -1;
                        const int footer = (row != 0 || (w != l && w != k2L)) ? s3 : s4;
                        const long long more = static_cast<long long>(c) + footer + curSize;
                        const bool over = direction == 1   ? y + more > area->bottom
                                          : direction == 2 ? x + more > area->right
                                                           : x - more < area->left;
                        if (over) {
                            stop = true;
                            result = 2;
                            footerSize = s3;
                        }
                    }
                } else {
                    // Deliberate departure: a record that breaks to the next
                    // page ends this page here; the next page goes on from
                    // the stored unit, so no unit is drawn twice.
                    stop = true;
                    result = 2;
                    footerSize = s3;
                }
                st = saved;
                counters[kPartRecord] = count > 0 ? st.record : -1;
                for (int k = 0; k < cur.GetCount(); ++k) {
                    const RepeatUnit* entry = entryAt(cur, k);
                    if (direction == 3)
                        x -= entry->size;
                    if (dc != nullptr) {
                        CRQcATTRL* items = rqrc::listOf(entry->unit, RQRC_LIST_ITEMS);
                        if (items != nullptr &&
                            DrawItems(dc, coord(x), coord(y), items, report, part, next, entry->stretch, 1) != 0)
                            return -1;
                        const int flush = stop && k == cur.GetCount() - 1 ? 1 : 0;
                        if (DrawCollect(dc, coord(x), coord(y), entry->unit, report, part, next, direction,
                                        entry->stretch, flush) != 0)
                            return -1;
                    }
                    if (direction == 1)
                        y += entry->size;
                    else if (direction == 2)
                        x += entry->size;
                }
                if (curRow == 0) {
                    st.record += 1;
                    st.unitRow = 0;
                    if (st.record > l)
                        break;
                } else {
                    st.unitRow = curRow;
                }
            }
        }
        if (empty) {
            result = 3;
            st.record += 1;
            st.unitRow = 0;
        }

        const bool finished = st.record > l || st.record > k2L;
        CRQcATTR* footer = finished ? footer4 : footer3;
        const int size = finished ? s4 : footerSize;
        bool anchored = false;
        if (footer != nullptr) {
            int edge = 0;
            if (footer->GetI(RQRC_UNIT_FAR_EDGE, &edge) != 0)
                return -1;
            anchored = edge == 1;
        }
        const int drawn = footer != nullptr ? size : 0;
        if (direction == 1 && anchored)
            y = area->bottom - drawn;
        else if (direction == 2 && anchored)
            x = area->right - drawn;
        else if (direction == 3)
            x = anchored ? area->left : x - drawn;
        if (dc != nullptr && footer != nullptr) {
            // The footer shows the last record drawn.
            st.record -= 1;
            const int rc = DrawItems(dc, coord(x), coord(y), footer, report, part, next, 1.0);
            st.record += 1;
            if (rc != 0)
                return -1;
        }
        if (direction == 1)
            y = anchored ? area->bottom : y + drawn;
        else if (direction == 2)
            x = anchored ? area->right : x + drawn;
        if (direction == 1)
            area->top = coord(std::max(static_cast<long long>(area->top) + minimum, y));
        else if (direction == 2)
            area->left = coord(std::max(static_cast<long long>(area->left) + minimum, x));
        else
            area->right = coord(std::min(x, static_cast<long long>(area->right) - minimum));
        drewOut = 1;
        // Deliberate departure: the record never moves back (without a
        // key-2 group the group's end lies before its start).
        if (st.record > l && k2L + 1 > st.record) {
            st.record = k2L + 1;
            st.unitRow = 0;
        }
        return 0;
    };

    if (effective == 0) {
        if (st.end == 1) {
            st.state = 3;
            return 1;
        }
        if (gL < gF) {
            st.state = 3;
            result = 4;
        } else if (st.record < count) {
            st.record = gL + 1;
            st.unitRow = 0;
        }
    } else if (zeroOnly != 0) {
        if (dc != nullptr && DrawItems(dc, area->left, area->top, node, report, part, next, 1.0) != 0)
            return -1;
        advanceByMinimum();
        drewOut = 1;
    } else {
        const int rc = drawRecords();
        if (rc != 0)
            return rc;
    }

    const int e = st.record;
    if (e < count) {
        if (gL >= e && k2L >= e) {
            st.state = 2;
            return result;
        }
        st.state = 3;
        return 1;
    }
    st.state = 3;
    st.end = 1;
    return 1;
}

int CRQrcRPT::DrawSections(CRQcDC* dc, int report, int part, _RQRCRPT_PAGECTRL_* start, _RQRCRPT_PAGECTRL_* next,
                           RECT* area, int* pageNotEmpty)
{
    RQRCRPT_SUBATTR* sub = GetSub(report, part);
    int placement = 0, newPage = 0;
    if (sub == nullptr || start == nullptr || next == nullptr || area == nullptr || pageNotEmpty == nullptr ||
        sub->node->GetI(RQRC_SECTION_PLACEMENT, &placement) != 0 ||
        sub->node->GetI(RQRC_SECTION_NEW_PAGE, &newPage) != 0)
        return -1;
    CRQcATTR* node = sub->node;
    _RQRCRPT_PAGECTRL_& st = next[part];
    if (newPage == 1 && *pageNotEmpty && (start[part].state == 0 || start[part].state == 1))
        return 1;

    int* counters = m_pageCounters;
    counters[kPartCount] = 0;
    counters[kPartGroupFirst] = 0;
    counters[kPartGroupLast] = -1;
    if (sub->data != nullptr) {
        counters[kPartCount] = GetRecordCount(sub->data);
        if (GetKeyRange(sub, 1, st.record, &counters[kPartGroupFirst], &counters[kPartGroupLast]) != 0)
            return -1;
        if (IsLink(report, part, next) == 0) {
            counters[kPartGroupFirst] = 0;
            counters[kPartGroupLast] = -1;
        }
    }
    const int gL = counters[kPartGroupLast];
    // The next key-2 group of the same key-1 group follows: only when the
    // section really moved on (a section without a key-2 group does not).
    auto nextGroup = [&](int before) { return gL >= st.record && st.state == 3 && st.record > before; };

    int result = 0;
    bool drewHere = false;
    // Guards against a section that cannot fit even on an empty page.
    struct ForceFit {
        int& flag;
        ~ForceFit() { flag = 0; }
    } forceGuard{m_forceFit};

    if (placement == 1 || placement == 3) {
        if (placement == 3) {
            _RQRCRPT_PAPERINFO_ paper{};
            if (GetPaperInformation(node, &paper) != 0)
                return -1;
            *area = paper.printable;
        }
        for (;;) {
            m_forceFit = (*pageNotEmpty == 0 && !drewHere) ? 1 : 0;
            const _RQRCRPT_PAGECTRL_ before = st;
            int drew = 0;
            const int rc = DrawSection(dc, report, part, next, area, &drew);
            if (rc < 0)
                return -1;
            if (drew)
                drewHere = true;
            if ((rc == 1 || rc == 3) && nextGroup(before.record)) {
                st.state = 1;
                if (newPage == 1) {
                    result = 1;
                    break;
                }
                continue;
            }
            if (rc == 2) {
                result = 1;
                break;
            }
            // Deliberate departure: a round that changes nothing ends the
            // loop instead of repeating for ever.
            if (rc == 0 && !sameState(before, st))
                continue;
            break;
        }
    } else if (placement == 2) {
        int fx = 0, fy = 0, fw = 0, fh = 0, order = 0, capX = 0, capY = 0, gx = 0, gy = 0;
        if (node->GetI(RQRC_FRAME_X, &fx) != 0 || node->GetI(RQRC_FRAME_Y, &fy) != 0 ||
            node->GetI(RQRC_FRAME_WIDTH, &fw) != 0 || node->GetI(RQRC_FRAME_HEIGHT, &fh) != 0 ||
            node->GetI(RQRC_FRAME_ORDER, &order) != 0 || node->GetI(RQRC_FRAME_COLUMNS, &capX) != 0 ||
            node->GetI(RQRC_FRAME_ROWS, &capY) != 0 || node->GetI(RQRC_FRAME_GAP_X, &gx) != 0 ||
            node->GetI(RQRC_FRAME_GAP_Y, &gy) != 0)
            return -1;
        for (int* v : {&fx, &fy, &fw, &fh, &gx, &gy})
            *v = coord(static_cast<long long>(*v));
        const long long frameLeft = static_cast<long long>(area->left) + fx;
        const long long frameTop = static_cast<long long>(area->top) + fy;
        const RECT frame{coord(frameLeft), coord(frameTop), coord(frameLeft + fw), coord(frameTop + fh)};
        const long long stepX = static_cast<long long>(fw) + gx, stepY = static_cast<long long>(fh) + gy;
        // Deliberate departure: a frame step of 0 or less gives one column
        // (or row) instead of a division by zero.
        auto fitting = [](long long room, long long step) -> long long { return step > 0 ? room / step + 1 : 1; };
        const long long right = fitting(static_cast<long long>(area->right) - frame.right, stepX);
        const long long left = fitting(static_cast<long long>(frame.left) - area->left, stepX);
        const long long down = fitting(static_cast<long long>(area->bottom) - frame.bottom, stepY);
        long long columns = 1, rows = 1;
        int columnStep = 1;
        switch (order) {
        case 1: columns = right; break;
        case 4: columns = left; columnStep = -1; break;
        case 5:
        case 6: columns = left; columnStep = -1; rows = down; break;
        case 2:
        case 3: columns = right; rows = down; break;
        case 7: rows = down; break;
        default: break;
        }
        if (capX > 0 && capX < columns)
            columns = capX;
        if (capY > 0 && capY < rows)
            rows = capY;
        // Deliberate departure: at least one frame (a frame larger than
        // the area gives counts of 0 or less).
        columns = std::clamp<long long>(columns, 1, 1 << 20);
        rows = std::clamp<long long>(rows, 1, 1 << 20);
        const long long cells = columns * rows;
        long long s = 0, column = 0, row = 0;
        if (cells >= 2 && (start[part].state == 0 || start[part].state == 1)) {
            const int first = intOr(node, RQRC_REPEAT_START, 0);
            s = first > 0 ? std::min<long long>(first, cells - 1) : 0;
            if (order == 2 || order == 5) {
                column = s % columns;
                row = s / columns;
            } else if (order == 3 || order == 6) {
                column = s / rows;
                row = s % rows;
            } else if (order == 7) {
                row = s;
            } else {
                column = s;
            }
            column = std::min(column, columns - 1);
            row = std::min(row, rows - 1);
        }
        for (long long cell = s; cell < cells; ++cell) {
            const long long dx = stepX * columnStep * column, dy = row * stepY;
            RECT box{coord(frame.left + dx), coord(frame.top + dy), coord(frame.right + dx), coord(frame.bottom + dy)};
            m_forceFit = (*pageNotEmpty == 0 && !drewHere) ? 1 : 0;
            const _RQRCRPT_PAGECTRL_ beforeCell = st;
            const int before = st.record;
            int drew = 0;
            const int rc = DrawSection(dc, report, part, next, &box, &drew);
            if (rc < 0)
                return -1;
            if (drew)
                drewHere = true;
            // Deliberate departure: the cells are all of one size, so a cell
            // that neither drew nor moved the section on tells that the
            // cells after it would not either; they are not tried (tiny
            // frames on a page would be hundreds of millions of them).
            else if (sameState(beforeCell, st))
                break;
            if (rc == 1) {
                if (!nextGroup(before))
                    break;
                st.state = 1;
            }
            if (order == 3 || order == 6 || order == 7) {
                if (++row >= rows) {
                    row = 0;
                    ++column;
                }
            } else if (++column >= columns) {
                column = 0;
                ++row;
            }
        }
    } else {
        return -1;
    }

    if (drewHere) {
        if (start[part].state == 0)
            start[part].state = 1;
        *pageNotEmpty = 1;
    }
    return result;
}
