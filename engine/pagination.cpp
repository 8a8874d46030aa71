// Control information and pagination.
// Placeholder until the page flow is built: every report counts one page
// and drawing a page draws nothing; the paper of a node is read for real.
#include "engine/report.h"
#include "engine/tree_access.h"

int CRQrcRPT::CreateInfo(int)
{
    m_ctrlInfo.Init(0);
    m_createFlags = 0;
    CRQcATTRL* reports = rqrc::listOf(this, RQRC_LIST_REPORTS);
    if (reports == nullptr)
        return -1;
    for (int i = 0; i < reports->GetCount(); ++i) {
        if (AddCtrlInfo(i) != 0)
            return -1;
        static_cast<RQRCRPT_CTRLINFO*>(m_ctrlInfo.Get(i))->pageCount = 1;
    }
    if (reports->GetCount() > 0)
        m_createFlags = 1;
    return 0;
}

int CRQrcRPT::GetPageCount(int)
{
    int total = 0;
    for (int i = 0; i < m_ctrlInfo.GetCount(); ++i) {
        const auto* ctrl = static_cast<const RQRCRPT_CTRLINFO*>(m_ctrlInfo.Get(i));
        if (ctrl->pageCount < 0)
            return -1;
        total += ctrl->pageCount;
    }
    m_pageCounters[kTotalPages] = total;
    return total;
}

int CRQrcRPT::GetPaperInformation(const CRQcATTR* node, _RQRCRPT_PAPERINFO_* paper)
{
    if (node == nullptr || paper == nullptr)
        return -1;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (node->GetI(RQRC_PAPER_KIND, &paper->kind) != 0 || node->GetI(RQRC_PAPER_WIDTH, &paper->width) != 0 ||
        node->GetI(RQRC_PAPER_HEIGHT, &paper->height) != 0 ||
        node->GetI(RQRC_ORIENTATION, &paper->orientation) != 0 || node->GetI(RQRC_MARGIN_LEFT, &left) != 0 ||
        node->GetI(RQRC_MARGIN_TOP, &top) != 0 || node->GetI(RQRC_MARGIN_RIGHT, &right) != 0 ||
        node->GetI(RQRC_MARGIN_BOTTOM, &bottom) != 0)
        return -1;
    paper->paper = RECT{0, 0, paper->width, paper->height};
    if (paper->orientation == 2)
        paper->paper = RECT{0, 0, paper->height, paper->width};
    paper->printable = RECT{left, top, paper->paper.right - right, paper->paper.bottom - bottom};
    paper->owner = const_cast<CRQcATTR*>(node);
    return 0;
}

int CRQrcRPT::GetPaperSubNo(int report, int page)
{
    return (GetCtrl(report) == nullptr || page < 0) ? -1 : 0;
}

int CRQrcRPT::GetPaperInformation(int report, int page, _RQRCRPT_PAPERINFO_* paper)
{
    const int part = GetPaperSubNo(report, page);
    RQRCRPT_SUBATTR* sub = part >= 0 ? GetSub(report, part) : nullptr;
    return sub != nullptr ? GetPaperInformation(sub->node, paper) : -1;
}

int CRQrcRPT::GetPaperInformation(int page, _RQRCRPT_PAPERINFO_* paper)
{
    if (page < 0)
        return -1;
    for (int i = 0; i < m_ctrlInfo.GetCount(); ++i) {
        const auto* ctrl = static_cast<const RQRCRPT_CTRLINFO*>(m_ctrlInfo.Get(i));
        if (page < ctrl->pageCount)
            return GetPaperInformation(i, page, paper);
        page -= ctrl->pageCount > 0 ? ctrl->pageCount : 0;
    }
    return 0;
}

int CRQrcRPT::DrawPage(CRQcDC*, int page)
{
    if (page < 0)
        return -1;
    m_pageCounters[kPageNumber] = page + 1;
    return 0;
}
