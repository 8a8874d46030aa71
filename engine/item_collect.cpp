// Item drawing: collected items, whose equal values on consecutive records
// are merged into one cell spanning the units they stand in.
#include <cstdlib>
#include <string>

#include "core/owned_string.h"
#include "engine/item_common.h"
#include "engine/report.h"
#include "engine/report_calc.h"
#include "engine/tree_access.h"
#include "platform/text/u16string.h"
#include "render/dc.h"

namespace {

constexpr std::size_t kCollectChars = 4096;

int addItem(CRQcVAR& list, CRQcATTR* item)
{
    auto* slot = static_cast<CRQcATTR**>(list.Add());
    if (slot == nullptr)
        return -1;
    *slot = item;
    return 0;
}

bool sameName(const char16_t* a, const char16_t* b)
{
    return qvr::u16cmp(a != nullptr ? a : u"", b != nullptr ? b : u"") == 0;
}

// The compare value of a cell: the item text and the group key's text.
// The text's length goes first, so that a text and a key can never run
// into each other ("AB" with key "C" differs from "A" with key "BC").
void compareValue(const char16_t* text, const char16_t* key, char16_t* out)
{
    std::u16string value;
    const std::size_t n = qvr::u16len(text);
    for (char c : std::to_string(n))
        value += static_cast<char16_t>(c);
    value += u':';
    value.append(text, n);
    if (key != nullptr)
        value += key;
    qvr::u16lcpy(out, value.c_str(), kCollectChars);
}

}  // namespace

int CRQrcRPT::GetLinkItems(RQRCRPT_SUBATTR* part, CRQcATTR* unit, CRQcVAR& out)
{
    if (part == nullptr || unit == nullptr)
        return -1;
    out.Init(0);
    if (out.GetElementSize() != static_cast<int>(sizeof(CRQcATTR*)))
        out.SetElementSize(static_cast<int>(sizeof(CRQcATTR*)));
    CRQcSTR* names = rqrc::stringsOf(unit, RQRC_UNIT_COLLECT_ITEMS);
    if (names == nullptr || part->collect == nullptr)
        return 0;
    for (int n = 0; n < names->GetCount(); ++n) {
        for (int i = 0; i < part->collect->GetCount(); ++i) {
            CRQcATTR* item = rqrc::itemAt(part->collect, i);
            if (item != nullptr && sameName(names->Get(n), rqrc::textOf(item, RQRC_NAME)) && addItem(out, item) != 0)
                return -1;
        }
    }
    return 0;
}

int CRQrcRPT::DrawCollect(CRQcDC* dc, int x, int y, CRQcATTR* unit, int report, int part,
                          _RQRCRPT_PAGECTRL_* states, int direction, double stretch, int flush)
{
    if (dc == nullptr || unit == nullptr)
        return -1;
    if (m_collectBuffer == nullptr) {
        m_collectBuffer = static_cast<char16_t*>(std::malloc(kCollectChars * sizeof(char16_t)));
        if (m_collectBuffer == nullptr)
            return -1;
    }
    for (int i = 0; i < m_collectCells.GetCount(); ++i)
        static_cast<_RQRCRPT_COLLECT_*>(m_collectCells.Get(i))->stale = 1;

    RQRCRPT_SUBATTR* sub = GetSub(report, part);
    CRQcVAR candidates;
    candidates.SetElementSize(static_cast<int>(sizeof(CRQcATTR*)));
    if (sub != nullptr && GetLinkItems(sub, unit, candidates) != 0)
        return -1;
    if (CRQcATTRL* own = rqrc::listOf(unit, RQRC_LIST_ITEMS)) {
        for (int i = 0; i < own->GetCount(); ++i) {
            CRQcATTR* item = own->Get(i);
            if (rqrc::intOr(item, RQRC_ITEM_COLLECT, 0) != 0 && IsCondition(report, part, states, item) != 0 &&
                addItem(candidates, item) != 0)
                return -1;
        }
    }
    int size = 0;
    if (unit->GetI(RQRC_UNIT_EXTENT, &size) != 0)
        return -1;
    const int extent = rqrc::stretchedCoord(stretch * rqrc::coord(static_cast<long long>(size)));
    const int record = states != nullptr && sub != nullptr ? states[part].record : 0;  // one state per part

    CRQrcCALC_DBKEY keys;
    CRQcS keyText;
    for (int c = 0; c < candidates.GetCount(); ++c) {
        CRQcATTR* item = rqrc::itemAt(&candidates, c);
        if (rqrc::intOr(item, RQRC_ITEM_COLLECT, 0) == 0)
            continue;
        const char16_t* text = GetDrawItemText(item, report, part, states);
        if (text == nullptr)
            text = u"";
        const char16_t* key = nullptr;
        const char16_t* group = rqrc::textOf(item, RQRC_ITEM_COLLECT_GROUP);
        if (sub != nullptr && sub->data != nullptr && group != nullptr && group[0] != 0) {
            const char16_t* expression = SearchKey(sub->node, group);
            if (expression != nullptr && keys.KeyText(sub->data, expression, record, keyText) == 1)
                key = keyText.GetS();
        }
        compareValue(text, key, m_collectBuffer);

        RECT rect = rqrc::itemRect(item, x, y);
        if (direction == 1) {
            rect.top = y;
            rect.bottom = rqrc::coord(static_cast<long long>(y) + extent);
        } else if (direction == 2 || direction == 3) {
            rect.left = x;
            rect.right = rqrc::coord(static_cast<long long>(x) + extent);
        }

        int pending = -1;
        for (int i = 0; i < m_collectCells.GetCount() && pending < 0; ++i)
            if (static_cast<_RQRCRPT_COLLECT_*>(m_collectCells.Get(i))->item == item)
                pending = i;
        if (pending >= 0 && qvr::u16cmp(m_collectValues.Get(pending), m_collectBuffer) == 0) {
            auto* cell = static_cast<_RQRCRPT_COLLECT_*>(m_collectCells.Get(pending));
            if (direction == 1)
                cell->rect.bottom = rect.bottom;
            else if (direction == 2)
                cell->rect.right = rect.right;
            else if (direction == 3)
                cell->rect.left = rect.left;
            cell->stale = 0;
            continue;
        }
        auto* cell = static_cast<_RQRCRPT_COLLECT_*>(m_collectCells.Add());
        if (cell == nullptr)
            return -1;
        *cell = _RQRCRPT_COLLECT_{item, rect, 0};
        if (m_collectTexts.Add(text) != 0 || m_collectValues.Add(m_collectBuffer) != 0) {
            // Keep the three lists parallel.
            m_collectCells.Delete(m_collectCells.GetCount() - 1);
            if (m_collectTexts.GetCount() > m_collectCells.GetCount())
                m_collectTexts.Delete(m_collectTexts.GetCount() - 1);
            return -1;
        }
    }

    for (int i = 0; i < m_collectCells.GetCount();) {
        auto* cell = static_cast<_RQRCRPT_COLLECT_*>(m_collectCells.Get(i));
        if (cell->stale == 0 && flush != 1) {
            ++i;
            continue;
        }
        RECT rect = cell->rect;
        const int drawn = DrawItem(dc, &rect, cell->item, report, part, states, m_collectTexts.Get(i), 0);
        m_collectCells.Delete(i);
        m_collectTexts.Delete(i);
        m_collectValues.Delete(i);
        if (drawn < 0)
            return -1;
    }
    return 0;
}

void CRQrcRPT::ResetCollect()
{
    m_collectCells.Init(0);
    m_collectTexts.Init(0);
    m_collectValues.Init(0);
}
