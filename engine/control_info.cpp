// CRQrcRPT: the run-time parts of a report (the report itself and its
// sections), their named keys and conditions, and the page and record
// counters that expressions ask for.
#include <cstring>
#include <new>

#include "core/error_record.h"
#include "engine/report.h"
#include "engine/report_calc.h"
#include "engine/tree_access.h"
#include "platform/text/u16string.h"

namespace {

int partCount(const RQRCRPT_CTRLINFO* ctrl)
{
    return ctrl != nullptr && ctrl->parts != nullptr ? ctrl->parts->GetCount() : 0;
}

}  // namespace

RQRCRPT_CTRLINFO* CRQrcRPT::GetCtrl(int report)
{
    auto* ctrl = static_cast<RQRCRPT_CTRLINFO*>(m_ctrlInfo.Get(report));
    return partCount(ctrl) > 0 ? ctrl : nullptr;
}

RQRCRPT_SUBATTR* CRQrcRPT::GetSub(int report, int part)
{
    if (report < 0 || part < 0)
        return nullptr;
    RQRCRPT_CTRLINFO* ctrl = GetCtrl(report);
    auto* sub = ctrl != nullptr ? static_cast<RQRCRPT_SUBATTR*>(ctrl->parts->Get(part)) : nullptr;
    return sub != nullptr && sub->node != nullptr && sub->totals != nullptr ? sub : nullptr;
}

_RQRCRPT_PAGECTRL_* CRQrcRPT::GetPage(int report, int page)
{
    RQRCRPT_CTRLINFO* ctrl = GetCtrl(report);
    if (ctrl == nullptr || ctrl->pages == nullptr)
        return nullptr;
    return static_cast<_RQRCRPT_PAGECTRL_*>(ctrl->pages->Get(page));
}

int CRQrcRPT::sFreeSubAttr(void* element)
{
    auto* sub = static_cast<RQRCRPT_SUBATTR*>(element);
    delete sub->collect;
    delete sub->totals;
    sub->collect = nullptr;
    sub->totals = nullptr;
    return 0;
}

int CRQrcRPT::GetCollectItems(const CRQcATTR* node, CRQcVAR& out)
{
    if (node == nullptr)
        return -1;
    CRQcATTRL* units = rqrc::listOf(node, RQRC_LIST_UNITS);
    for (int u = 0; units != nullptr && u < units->GetCount(); ++u) {
        const CRQcATTR* unit = units->Get(u);
        int kind = 0;
        if (unit == nullptr || unit->GetI(RQRC_UNIT_KIND, &kind) != 0)
            return -1;
        if (kind < RQRC_UNIT_DETAIL || kind > RQRC_UNIT_KEY_BREAK_BEFORE)
            continue;
        CRQcATTRL* items = rqrc::listOf(unit, RQRC_LIST_ITEMS);
        for (int i = 0; items != nullptr && i < items->GetCount(); ++i) {
            CRQcATTR* item = items->Get(i);
            int collect = 0;
            if (item == nullptr || item->GetI(RQRC_ITEM_COLLECT, &collect) != 0 || collect == 0)
                continue;
            void* slot = out.Add();
            if (slot == nullptr)
                return -1;
            std::memcpy(slot, &item, sizeof item);
        }
    }
    return 0;
}

int CRQrcRPT::AddCtrlInfo(int report)
{
    CRQcATTRL* reports = rqrc::listOf(this, RQRC_LIST_REPORTS);
    CRQcATTR* node = reports != nullptr ? reports->Get(report) : nullptr;
    if (node == nullptr || report != m_ctrlInfo.GetCount())
        return -1;
    CRQcATTRL* sections = rqrc::listOf(node, RQRC_LIST_SECTIONS);
    const int parts = 1 + (sections != nullptr ? sections->GetCount() : 0);
    auto* ctrl = static_cast<RQRCRPT_CTRLINFO*>(m_ctrlInfo.Add());
    if (ctrl == nullptr) {
        RQcSetError("rqrcrpt", __LINE__, RQC_ERR_GENERAL, u"parts: no memory for the control information");
        return -1;
    }
    ctrl->pageCount = -1;
    ctrl->pages = new (std::nothrow) CRQcVAR;
    ctrl->parts = new (std::nothrow) CRQcVAR;
    if (ctrl->pages == nullptr || ctrl->parts == nullptr) {
        RQcSetError("rqrcrpt", __LINE__, RQC_ERR_GENERAL, u"parts: no memory for the control information");
        return -1;
    }
    ctrl->pages->SetElementSize(static_cast<int>(sizeof(_RQRCRPT_PAGECTRL_)) * parts);
    ctrl->parts->SetElementSize(static_cast<int>(sizeof(RQRCRPT_SUBATTR)));
    ctrl->parts->SetFreeFunction(sFreeSubAttr);
    // Sized once, so that part records never move while calculators are
    // bound to them.
    if (ctrl->parts->SetCountMax(parts) != 0) {
        RQcSetError("rqrcrpt", __LINE__, RQC_ERR_GENERAL, u"parts: no memory for the part records");
        return -1;
    }
    if (AddSubAttr(report, ctrl, node) != 0)
        return -1;
    for (int i = 1; i < parts; ++i) {
        // ctrl may have moved if the list grew: look it up again.
        ctrl = static_cast<RQRCRPT_CTRLINFO*>(m_ctrlInfo.Get(report));
        if (AddSubAttr(report, ctrl, sections->Get(i - 1)) != 0)
            return -1;
    }
    return 0;
}

int CRQrcRPT::AddSubAttr(int report, RQRCRPT_CTRLINFO* ctrl, CRQcATTR* node)
{
    if (ctrl == nullptr || ctrl->parts == nullptr || node == nullptr)
        return -1;
    const int index = ctrl->parts->GetCount();
    auto* sub = static_cast<RQRCRPT_SUBATTR*>(ctrl->parts->Add());
    if (sub == nullptr) {
        RQcSetError("rqrcrpt", __LINE__, RQC_ERR_GENERAL, u"parts: no memory for a part record");
        return -1;
    }
    sub->node = node;

    CRQcVAR collected;
    collected.SetElementSize(static_cast<int>(sizeof(CRQcATTR*)));
    if (GetCollectItems(node, collected) != 0)
        return -1;
    if (collected.GetCount() > 0) {
        sub->collect = new (std::nothrow) CRQcVAR;
        if (sub->collect == nullptr) {
            RQcSetError("rqrcrpt", __LINE__, RQC_ERR_GENERAL, u"parts: no memory for collected items");
            return -1;
        }
        sub->collect->SetElementSize(static_cast<int>(sizeof(CRQcATTR*)));
        if (sub->collect->Assign(collected) != 0)
            return -1;
    }

    sub->totals = new (std::nothrow) CRQrcCALC;
    if (sub->totals == nullptr) {
        RQcSetError("rqrcrpt", __LINE__, RQC_ERR_GENERAL, u"parts: no memory for a calculator");
        return -1;
    }
    sub->totals->SetScaleInfo(m_scaleText);
    // A calculator that cannot be bound leaves the part without data and
    // totals; the report still shows.
    if (sub->totals->SetInformation(this, report, index) != 0)
        return 0;
    sub->data = SearchDbInfo(node);
    if (sub->data == nullptr)
        return 0;
    return sub->totals->CreateTotalInformation(sub) == 0 ? 0 : -1;
}

int CRQrcRPT::GetKeyRange(RQRCRPT_SUBATTR* part, int level, int record, int* first, int* last)
{
    if (first == nullptr || last == nullptr)
        return -1;
    *first = 0;
    *last = -1;
    if (part == nullptr || part->totals == nullptr)
        return -1;
    // A section without that key, or whose record lies in no group of it,
    // has no group: 0 and -1, and the section draws no record of it.
    if (part->totals->GetPartIndex() != 0)
        return part->totals->GetKeyRecordRange(level, record, first, last, nullptr) == 0 ? 0 : -1;
    // Deliberate departure for the report part: a level whose key it does
    // not define (a new report has only the first key pair) is one group
    // within the level above, down to key 0, the whole data, so that the
    // main record always belongs to a group and the pages move on instead
    // of starting the same main record again for ever.
    const int count = GetRecordCount(part->data);
    for (int k = level; k >= 0; --k) {
        if (part->totals->GetKeyRecordRange(k, record, first, last, nullptr) != 0)
            return -1;
        if (*last >= *first || record < 0 || record >= count)
            return 0;
    }
    return 0;
}

const char16_t* CRQrcRPT::SearchKey(const CRQcATTR* node, const char16_t* name)
{
    CRQcSTR* keys = nullptr;
    if (node == nullptr || name == nullptr || name[0] == 0 || node->GetCS(RQRC_KEYS, &keys) != 0 || keys == nullptr)
        return nullptr;
    for (int i = 0; i + 1 < keys->GetCount(); i += 2)
        if (keys->Get(i) != nullptr && qvr::u16cmp(keys->Get(i), name) == 0)
            return keys->Get(i + 1);
    return nullptr;
}

const char16_t* CRQrcRPT::SearchCondition(const CRQcATTR* node, const char16_t* name)
{
    CRQcSTR* conditions = nullptr;
    if (node == nullptr || name == nullptr || name[0] == 0 || node->GetCS(RQRC_DISPLAY_CONDITIONS, &conditions) != 0 ||
        conditions == nullptr)
        return nullptr;
    // Deliberate departure: only the names (entries 0, 2, 4, ...) are
    // compared; an expression that happened to equal a name would answer
    // with the next condition's name.
    for (int i = 0; i + 1 < conditions->GetCount(); i += 2)
        if (conditions->Get(i) != nullptr && qvr::u16cmp(conditions->Get(i), name) == 0)
            return conditions->Get(i + 1);
    return nullptr;
}

// The page range of the current group or run of part (codes 0x3005, 0x3007,
// 0x3009); the count, with the range's first page index in *first; -1 when
// a stored state is missing.
int CRQrcRPT::pageGroupScan(int code, RQRCRPT_CTRLINFO* ctrl, int part, int current, int reportPages, int* first)
{
    if (ctrl == nullptr || ctrl->pages == nullptr || part < 0 || part >= partCount(ctrl))
        return -1;
    const bool stopAtGroup = code != 0x3007;
    auto state = [&](int page) -> const _RQRCRPT_PAGECTRL_* {
        return static_cast<const _RQRCRPT_PAGECTRL_*>(ctrl->pages->Get(page));
    };
    int begin = current - 1;
    while (begin >= 1) {
        const _RQRCRPT_PAGECTRL_* s = state(begin);
        if (s == nullptr)
            return -1;
        if (s[0].state == 1 || (stopAtGroup && s[part].state == 1))
            break;
        if (s[part].state == 3 || s[part].state == 0 || s[part].end == 1) {
            ++begin;
            break;
        }
        --begin;
    }
    int end = current;
    while (end < reportPages) {
        const _RQRCRPT_PAGECTRL_* s = state(end);
        if (s == nullptr)
            return -1;
        if (s[0].state == 1 || s[part].state == 3 || s[part].state == 0 || s[part].end == 1 ||
            (stopAtGroup && s[part].state == 1))
            break;
        ++end;
    }
    m_pageCounters[kGroupFirstPage] = begin;
    m_pageCounters[kGroupEndPage] = end;
    *first = begin;
    return end - begin;
}

int CRQrcRPT::GetPageInfo(int code, RQRCRPT_CTRLINFO* ctrl, int part)
{
    // Deliberate departure: the counters are raised in a copy, so that the
    // report pages counter keeps its "pages unknown" value (-1) while the
    // report is being paginated.
    int c[kPageCounters];
    std::memcpy(c, m_pageCounters, sizeof c);
    for (int i : {kTotalPages, kPageNumber, kReportPages, kPageInReport})
        if (c[i] <= 0)
            c[i] = 1;
    const bool own = part != 0;
    const int mainGroup = c[kMainGroupLast] - c[kMainGroupFirst] + 1;
    int first = 0;
    switch (code) {
    case 0x3001:
        return c[kTotalPages];
    case 0x3002:
        return c[kPageNumber];
    case 0x3003:
        return c[kReportPages];
    case 0x3004:
        return c[kPageInReport];
    case 0x3005:
        return pageGroupScan(code, ctrl, 0, c[kPageInReport], c[kReportPages], &first);
    case 0x3007:
    case 0x3009:
        return pageGroupScan(code, ctrl, part, c[kPageInReport], c[kReportPages], &first);
    case 0x3006:
    case 0x3008:
    case 0x300A:
        if (pageGroupScan(code - 1, ctrl, code == 0x3006 ? 0 : part, c[kPageInReport], c[kReportPages], &first) < 0)
            return -1;
        return c[kPageInReport] - first;
    case 0x4001:
        return own ? c[kPartCount] : c[kMainCount];
    case 0x4002:
        return own ? c[kPartRecord] + 1 : c[kMainRecord] + 1;
    case 0x4003:
        return own ? c[kPartGroupLast] - c[kPartGroupFirst] + 1 : mainGroup;
    case 0x4004:
        return own ? c[kPartRecord] - c[kPartGroupFirst] + 1 : c[kMainRecord] - c[kMainGroupFirst] + 1;
    case 0x4005:
        return own ? c[kPartSubLast] - c[kPartSubFirst] + 1 : mainGroup;
    case 0x4006:
        return own ? c[kPartRecord] - c[kPartSubFirst] + 1 : c[kMainRecord] - c[kMainGroupFirst] + 1;
    default:
        return -1;
    }
}
