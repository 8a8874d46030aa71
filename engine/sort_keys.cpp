// CRQrcRPT: page sort keys and the sort table.
#include <string>

#include "core/string_functions.h"
#include "engine/report.h"
#include "engine/report_calc.h"
#include "engine/sort_list.h"
#include "engine/tree_access.h"
#include "platform/text/u16format.h"
#include "platform/text/u16string.h"

namespace {

// The definition's sort-key expression when it is not empty, else NULL.
const char16_t* sortKeyOf(const CRQcATTR* definition)
{
    const char16_t* key = rqrc::textOf(definition, RQRC_DATA_SORT_KEY);
    return key != nullptr && key[0] != 0 ? key : nullptr;
}

// A sort value held apart from the report's buffer; NULL stays NULL.
struct SortValue {
    bool present = false;
    std::u16string text;

    explicit SortValue(const char16_t* v) : present(v != nullptr), text(v != nullptr ? v : u"") {}
    const char16_t* get() const { return present ? text.c_str() : nullptr; }
};

}  // namespace

int CRQrcRPT::IsSort()
{
    CRQcATTRL* list = rqrc::listOf(this, RQRC_LIST_DATA);
    if (list == nullptr)
        return 0;
    for (int i = 0; i < list->GetCount(); ++i)
        if (sortKeyOf(list->Get(i)) != nullptr)
            return 1;
    return 0;
}

const char16_t* CRQrcRPT::GetPageSortValue(int page)
{
    if (page < 0)
        return nullptr;
    int report = 0;
    int local = page;
    for (;; ++report) {
        if (report >= m_ctrlInfo.GetCount())
            return nullptr;
        const auto* ctrl = static_cast<const RQRCRPT_CTRLINFO*>(m_ctrlInfo.Get(report));
        if (ctrl == nullptr || ctrl->pageCount < 0)
            return nullptr;
        if (local < ctrl->pageCount)
            break;
        local -= ctrl->pageCount;
    }
    const _RQRCRPT_PAGECTRL_* states = GetPage(report, local);
    RQRCRPT_CTRLINFO* ctrl = GetCtrl(report);
    if (states == nullptr || ctrl == nullptr)
        return nullptr;
    CRQrcCALC_DBSTR calc;
    for (int p = 0; p < ctrl->parts->GetCount(); ++p) {
        if (states[p].state != 1 && states[p].state != 2)
            continue;
        RQRCRPT_SUBATTR* sub = GetSub(report, p);
        const char16_t* key = sub != nullptr && sub->data != nullptr ? sortKeyOf(sub->data->definition) : nullptr;
        if (key == nullptr || calc.SetRecord(sub->data, states[p].record) != 0)
            continue;
        const _RQCCALC_ r = calc.CalcExpression(key);
        if (r.error != 0 || r.type != RQCCALC_TYPE_STRING || r.text == nullptr || r.text[0] == 0)
            continue;
        qvr::u16lcpy(m_sortValue, r.text, kTextChars);
        return m_sortValue;
    }
    return nullptr;
}

int CRQrcRPT::CreateSortInfo(const char* path)
{
    m_sortTable.Create(kSortColumns);
    m_sortListFile = path != nullptr ? path : "";
    if (m_sortTable.AddRow() != 1)
        return 0;
    for (int c = 0; c < kSortColumns; ++c)
        m_sortTable.SetText(c, 0, kRqrcSortTitles[c]);

    RQrcSortList list;
    if (list.Load(m_sortListFile.c_str()) != 1)
        return 0;
    // Deliberate departure: pages that are not counted yet cannot be split
    // into runs; the table is refused instead of built empty.
    const int pages = GetPageCount(0);
    if (pages < 0)
        return 0;

    // Runs of pages 1 .. pages. Deliberate departure: the sort value of
    // document page i (from 1) is looked up as page i - 1, the lookup
    // counting from 0; the table stores i.
    for (int first = 1; first <= pages;) {
        const SortValue value(GetPageSortValue(first - 1));
        int last = first;
        while (last < pages && rqcscmp(GetPageSortValue(last), value.get()) == 0)
            ++last;
        if (m_sortTable.AddRow() != 1)
            return 0;
        const int row = m_sortTable.GetCount() - 1;
        const int record = list.Match(value.get());
        if (record > 0)
            for (int c = 0; c < kSortColumns; ++c)
                if (RQrcSortFromFile(c) && list.Cell(record, c) != nullptr)
                    m_sortTable.SetText(c, row, list.Cell(record, c));
        char16_t number[16];
        qvr::u16snprintf(number, 16, u"%d", first);
        m_sortTable.SetText(kSortFirstPage, row, number);
        qvr::u16snprintf(number, 16, u"%d", last);
        m_sortTable.SetText(kSortLastPage, row, number);
        m_sortTable.SetText(kSortValue, row, value.get());
        first = last + 1;
    }
    return 1;
}
