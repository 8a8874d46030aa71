// CRQrcRPT: the run-time information of every report and the page flow.
//
// Pagination and drawing are one pass: DrawCtrlPage without a drawing
// context only advances the page states, which is how the page count and
// the start state of every page are found; with a context the same code
// draws. A page is always composed from its stored start state, so the
// pages counted and the pages drawn cannot drift apart.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/error_record.h"
#include "core/string_functions.h"
#include "engine/item_common.h"
#include "engine/report.h"
#include "engine/report_calc.h"
#include "engine/tree_access.h"
#include "platform/gdi/device.h"
#include "platform/gdi/gdi_constants.h"
#include "platform/text/u16format.h"
#include "render/dc.h"
#include "render/dc_out.h"

namespace {

constexpr const char* kSource = "rqrcrpt";

// Part 0 is the report's main part and parts from 1 on are its sections, so a result of 1 means a
// report without sections.
int partsOf(const RQRCRPT_CTRLINFO* ctrl)
{
    return ctrl != nullptr && ctrl->parts != nullptr ? ctrl->parts->GetCount() : 0;
}

// Counts stored start states. While a report is still being paginated this can be one more than
// the pages known to have content, since the last state belongs to a page not yet composed.
int storedPages(const RQRCRPT_CTRLINFO* ctrl)
{
    return ctrl != nullptr && ctrl->pages != nullptr ? ctrl->pages->GetCount() : 0;
}

// Compares the four fields that carry progress from page to page, for every part. If none of them
// differs, composing again would bring the report no further.
bool sameStates(const _RQRCRPT_PAGECTRL_* a, const _RQRCRPT_PAGECTRL_* b, int parts)
{
    for (int i = 0; i < parts; ++i)
        if (a[i].end != b[i].end || a[i].state != b[i].state || a[i].record != b[i].record ||
            a[i].unitRow != b[i].unitRow)
            return false;
    return true;
}

// One element of ctrl->pages holds the states of all parts side by side, so its element size must
// fit parts records. states must not point into ctrl->pages, because Add may move that storage.
int appendStates(RQRCRPT_CTRLINFO* ctrl, const _RQRCRPT_PAGECTRL_* states, int parts)
{
    void* slot = ctrl->pages->Add();
    if (slot == nullptr) {
        RQcSetError(kSource, __LINE__, RQC_ERR_GENERAL, u"pages: no memory for a page state");
        return -1;
    }
    std::memcpy(slot, states, sizeof(_RQRCRPT_PAGECTRL_) * static_cast<std::size_t>(parts));
    return 0;
}

// Items of kind 10 anywhere below node, into out.
int imageFileItems(CRQcATTR* node, std::vector<CRQcATTR*>& out)
{
    CRQcVAR items;
    // The array stores the item pointers themselves, so each element is an address that is copied
    // out below.
    items.SetElementSize(static_cast<int>(sizeof(CRQcATTR*)));
    if (CRQrcRPT::sGetItemAll(node, items, RQRC_ITEM_KIND_IMAGE_FILE) != 0)
        return -1;
    for (int i = 0; i < items.GetCount(); ++i) {
        CRQcATTR* item = nullptr;
        std::memcpy(&item, items.Get(i), sizeof item);
        out.push_back(item);
    }
    return 0;
}

}  // namespace

// Rebuilds all run-time information from the report tree: it registers and paginates the reports
// one after another, then, for flag 0, turns image-file items into fixed images. m_createFlags
// becomes 1 only at the very end, so it stays 0 after a failure and also for an empty report list,
// which still returns 0.
int CRQrcRPT::CreateInfo(int flag)
{
    m_ctrlInfo.Init(0);
    m_imageCache.Init(0);
    m_createFlags = 0;
    m_sortTable.Clear();
    m_sortListFile.clear();
    CRQcATTRL* reports = rqrc::listOf(this, RQRC_LIST_REPORTS);
    if (reports == nullptr)
        return -1;
    if (reports->GetCount() == 0)
        return 0;
    for (int i = 0; i < reports->GetCount(); ++i) {
        if (AddCtrlInfo(i) != 0)
            return -1;
        // Reports counted in earlier rounds already have their pageCount, so this call paginates
        // just the report added above.
        if (GetPageCount(1) < 0)
            return -1;
    }
    if (flag == 0) {
        // The items are gathered before any is changed, so the search by kind does not run over a
        // tree whose kinds are being rewritten.
        std::vector<CRQcATTR*> items;
        if (imageFileItems(this, items) != 0)
            return -1;
        for (CRQcATTR* item : items) {
            char* path = imageFilePath(rqrc::textOf(item, RQRC_ITEM_IMAGE_FILE));
            const int id = path != nullptr ? m_images.AddFile(path) : -1;
            // The path buffer belongs to this loop and is released whether or not the image could
            // be added.
            std::free(path);
            // Deliberate departure: an item whose file is missing (or holds
            // no image) keeps its kind and its file name, so that the name
            // survives a save; it draws nothing, as a fixed image of id -1
            // would.
            if (id < 0)
                continue;
            // After this the item no longer has the image-file kind, so another CreateInfo does
            // not load its file again.
            item->SetI(RQRC_ITEM_KIND, RQRC_ITEM_KIND_FIXED_IMAGE);
            item->SetI(RQRC_ITEM_IMAGE_ID, id);
            item->DeleteCode(RQRC_ITEM_IMAGE_FILE);
        }
    }
    m_createFlags = 1;
    return 0;
}

// Returns the pages of all reports together. A report not yet counted gives -1 unless paginate is
// 1; then it is paginated here, and -2 reports that this failed. Callers can therefore test for a
// negative result.
int CRQrcRPT::GetPageCount(int paginate)
{
    int total = 0;
    for (int a = 0; a < m_ctrlInfo.GetCount(); ++a) {
        auto* ctrl = static_cast<RQRCRPT_CTRLINFO*>(m_ctrlInfo.Get(a));
        if (ctrl->pageCount < 0) {
            if (paginate != 1)
                return -1;
            // Every report page stores at least one state, and a page can
            // hold little more than one unit: a report that stores more
            // pages than its records and units could fill does not advance.
            long long limit = 64;
            // For a single part with 9 records and 3 units this adds (9 + 1) * 4 * (3 + 2) = 200,
            // so the limit is 264 stored pages. The one extra record keeps the share of a part
            // without records above zero.
            for (int p = 0; p < partsOf(ctrl); ++p) {
                const auto* sub = static_cast<const RQRCRPT_SUBATTR*>(ctrl->parts->Get(p));
                CRQcATTRL* units = rqrc::listOf(sub->node, RQRC_LIST_UNITS);
                const long long records = GetRecordCount(sub->data) + 1;
                limit += records * 4 * ((units != nullptr ? units->GetCount() : 0) + 2);
            }
            while (ctrl->pageCount < 0) {
                const int stored = storedPages(ctrl);
                if (stored > limit) {
                    RQcSetError(kSource, __LINE__, RQC_ERR_GENERAL,
                                u"pages: report %d does not advance after %d pages", a + 1, stored);
                    return -2;
                }
                // Composes the last page whose start state is known, which stores the start of the
                // page after it. With nothing stored, page 0 is composed and stores two states,
                // its own and that of page 1; the next round takes page 1, so no page is composed
                // twice.
                if (DrawCtrlPage(nullptr, a, std::max(stored - 1, 0)) != 0)
                    return -2;
                ctrl = static_cast<RQRCRPT_CTRLINFO*>(m_ctrlInfo.Get(a));
                // A successful call must either fix the page count or add a state. If it does
                // neither, the next round would compose the same page and the loop would not end.
                if (ctrl->pageCount < 0 && storedPages(ctrl) <= stored) {
                    RQcSetError(kSource, __LINE__, RQC_ERR_GENERAL, u"pages: report %d does not advance", a + 1);
                    return -2;
                }
            }
        }
        total += ctrl->pageCount;
    }
    // Set only when every report has been counted; a failed count leaves the earlier total in
    // place.
    m_pageCounters[kTotalPages] = total;
    return total;
}

// Reads paper size, orientation and margins from one node. Every value must be present; on failure
// the record may already be partly filled and must not be used.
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
    // The conversion has to come before the rectangles are built, since they are computed from
    // these values.
    for (int* v : {&paper->width, &paper->height, &left, &top, &right, &bottom})
        *v = rqrc::coord(static_cast<long long>(*v));
    paper->paper = RECT{0, 0, paper->width, paper->height};
    // Orientation 2 swaps the sides in the rectangle only; width and height keep the stored order.
    // Converted values of 2100 by 2970 give a paper of 2970 by 2100, and margins of 100 all round
    // then leave a printable area from (100, 100) to (2870, 2000). The margins are not turned with
    // the paper.
    if (paper->orientation == 2)
        paper->paper = RECT{0, 0, paper->height, paper->width};
    paper->printable = RECT{left, top, paper->paper.right - right, paper->paper.bottom - bottom};
    // Points at the node itself, so the record must not be used after the node is gone.
    paper->owner = const_cast<CRQcATTR*>(node);
    return 0;
}

// Finds the part whose paper a page uses: the first section with placement 3 that is in state 1 or
// 2 at the start of the page, otherwise 0 for the report's own paper. It depends on the stored
// start state, so a page without one gives -1.
int CRQrcRPT::GetPaperSubNo(int report, int page)
{
    RQRCRPT_CTRLINFO* ctrl = GetCtrl(report);
    const _RQRCRPT_PAGECTRL_* states = GetPage(report, page);
    if (ctrl == nullptr || states == nullptr)
        return -1;
    for (int i = 1; i < partsOf(ctrl); ++i) {
        RQRCRPT_SUBATTR* sub = GetSub(report, i);
        if (sub == nullptr)
            return -1;
        int placement = 0;
        if ((states[i].state == 1 || states[i].state == 2) &&
            sub->node->GetI(RQRC_SECTION_PLACEMENT, &placement) == 0 && placement == 3)
            return i;
    }
    return 0;
}

int CRQrcRPT::GetPaperInformation(int report, int page, _RQRCRPT_PAPERINFO_* paper)
{
    const int part = GetPaperSubNo(report, page);
    RQRCRPT_SUBATTR* sub = part >= 0 ? GetSub(report, part) : nullptr;
    return sub != nullptr ? GetPaperInformation(sub->node, paper) : -1;
}

// Takes a zero-based page number across all reports and reduces it report by report. With reports
// of 3 and 4 pages, page 5 becomes page 2 of the second report.
int CRQrcRPT::GetPaperInformation(int page, _RQRCRPT_PAPERINFO_* paper)
{
    if (page < 0)
        return -1;
    for (int i = 0; i < m_ctrlInfo.GetCount(); ++i) {
        const auto* ctrl = static_cast<const RQRCRPT_CTRLINFO*>(m_ctrlInfo.Get(i));
        // While a report is not fully counted, the states stored so far stand in for its page
        // count.
        const int count = ctrl->pageCount >= 0 ? ctrl->pageCount : storedPages(ctrl);
        if (page < count)
            return GetPaperInformation(i, page, paper);
        page -= count;
    }
    // Deliberate departure: a page past the last one is a failure, not a
    // success with the record left unfilled.
    return -1;
}

// Draws a zero-based page counted across all reports. A page past the last one draws nothing and
// still returns 0, unlike GetPaperInformation, which fails there.
int CRQrcRPT::DrawPage(CRQcDC* dc, int page)
{
    if (page < 0)
        return -1;
    int* c = m_pageCounters;
    c[kPageNumber] = page + 1;
    // Clears what the previous page left behind: record -1 means no record, and a group running
    // from 0 to -1 is empty.
    c[kMainCount] = c[kPartCount] = 0;
    c[kMainRecord] = c[kPartRecord] = -1;
    c[kMainGroupLast] = c[kPartGroupLast] = c[kPartSubLast] = -1;
    c[kMainGroupFirst] = c[kPartGroupFirst] = c[kPartSubFirst] = 0;
    for (int a = 0; a < m_ctrlInfo.GetCount(); ++a) {
        const auto* ctrl = static_cast<const RQRCRPT_CTRLINFO*>(m_ctrlInfo.Get(a));
        const int count = ctrl->pageCount >= 0 ? ctrl->pageCount : storedPages(ctrl);
        if (page < count)
            return DrawCtrlPage(dc, a, page) == 0 ? 0 : -1;
        page -= count;
    }
    return 0;
}

// Composes one page of a report and keeps the list of start states up to date. The same call
// serves counting (dc null) and drawing; drawing a page again adds no states.
int CRQrcRPT::DrawCtrlPage(CRQcDC* dc, int report, int page)
{
    RQRCRPT_CTRLINFO* ctrl = GetCtrl(report);
    if (ctrl == nullptr || ctrl->pages == nullptr || page < 0)
        return -1;
    if (ctrl->pageCount >= 0 && page >= ctrl->pageCount)
        return -1;
    // This is still -1 while the report is being counted, so only drawing after pagination sees
    // the real number.
    m_pageCounters[kReportPages] = ctrl->pageCount;
    m_pageCounters[kPageInReport] = page + 1;
    const int parts = partsOf(ctrl);

    // The page works on its stored start state itself; only the first page
    // of a report starts from a fresh state before it is stored.
    std::vector<_RQRCRPT_PAGECTRL_> fresh;
    auto* start = static_cast<_RQRCRPT_PAGECTRL_*>(ctrl->pages->Get(page));
    if (start == nullptr) {
        if (page != 0)
            return -1;
        // The main part begins in state 1, which makes DrawCtrl choose the first header and not
        // the continued one. The report needs at least its main part here.
        fresh.assign(static_cast<std::size_t>(parts), _RQRCRPT_PAGECTRL_{});
        fresh[0].state = 1;
        start = fresh.data();
    }
    // DrawCtrl advances this copy and reads the start of the page from start, so the two can be
    // compared afterwards.
    std::vector<_RQRCRPT_PAGECTRL_> next(start, start + parts);

    int rc = 0;
    // A composition without content (rc 0) does not become a page. Its end state replaces the
    // start state and the same page number is composed again, until there is content or the report
    // ends.
    while (start[0].end == 0) {
        rc = DrawCtrl(dc, report, page, start, next.data());
        if (rc < 0)
            return -1;
        if (rc == 1)
            break;
        // Deliberate departure: an empty page that leaves the state as it
        // found it would be composed the same way for ever.
        if (sameStates(start, next.data(), parts)) {
            RQcSetError(kSource, __LINE__, RQC_ERR_GENERAL, u"pages: page %d of report %d does not advance",
                        page + 1, report + 1);
            return -1;
        }
        // When start lies in ctrl->pages this overwrites the stored state, so a later drawing
        // begins directly at the content and does not repeat the empty compositions.
        std::memcpy(start, next.data(), sizeof(_RQRCRPT_PAGECTRL_) * static_cast<std::size_t>(parts));
    }
    if (rc == 1) {
        // With nothing stored, start points to fresh or its equivalent outside the list, so
        // growing the list cannot move the source of the copy.
        if (storedPages(ctrl) == 0 && appendStates(ctrl, start, parts) != 0)
            return -1;
        // Only the last stored page may add its successor. With 4 states stored, page 3 adds a
        // fifth, while drawing page 1 again finds 2 < 4 and adds none.
        if (page + 1 >= storedPages(ctrl) && next[0].end == 0 && appendStates(ctrl, next.data(), parts) != 0)
            return -1;
        if (next[0].end == 1)
            ctrl->pageCount = storedPages(ctrl);
        return 0;
    }
    // The report ended without content on this page, so the last stored state has no page of its
    // own: 3 stored states make 2 pages. The maximum covers a report that ends before anything was
    // stored.
    if (next[0].end == 1)
        ctrl->pageCount = std::max(storedPages(ctrl) - 1, 0);
    return 0;
}

// Composes one page from start and leaves the state after it in next. Returns 1 if the page has
// content, 0 if it is empty and -1 on failure. Sizes are worked out with or without dc and only
// the drawing depends on it, which keeps counting and drawing in step.
int CRQrcRPT::DrawCtrl(CRQcDC* dc, int report, int page, _RQRCRPT_PAGECTRL_* start, _RQRCRPT_PAGECTRL_* next)
{
    RQRCRPT_CTRLINFO* ctrl = GetCtrl(report);
    if (ctrl == nullptr || start == nullptr || next == nullptr)
        return -1;
    // The first page is composed before its state is stored, so there is nothing to look up yet
    // and it uses the report's own paper.
    const int own = page < storedPages(ctrl) ? GetPaperSubNo(report, page) : 0;
    RQRCRPT_SUBATTR* main = GetSub(report, 0);
    if (own < 0 || main == nullptr)
        return -1;
    CRQcATTR* node = main->node;
    int* counters = m_pageCounters;

    // The main record's key-1 group, clipped by the report's first and last
    // record.
    const int mainCount = GetRecordCount(main->data);
    counters[kMainCount] = mainCount;
    int kF = 0, kL = -1;
    if (GetKeyRange(main, 1, next[0].record, &kF, &kL) != 0)
        return -1;
    int firstRecord = 0, lastRecord = 0;
    node->GetI(RQRC_FIRST_RECORD, &firstRecord);
    node->GetI(RQRC_LAST_RECORD, &lastRecord);
    // Positive limits count from the start of the group, negative ones from its end. In a group of
    // records 10 to 19, a first record of 3 gives 12 and -3 gives 17; a last record of 5 gives 14,
    // and -2 gives 17, leaving off the final two. Zero means no limit, and the results are held
    // inside the group.
    int f = firstRecord > 0 ? kF + firstRecord - 1 : firstRecord < 0 ? kL + firstRecord + 1 : kF;
    f = std::max(kF, std::min(f, kL));
    int l = lastRecord > 0 ? kF + lastRecord - 1 : lastRecord < 0 ? kL + lastRecord : kL;
    l = std::max(kF, std::min(l, kL));
    // Limits that cross still leave one record, the first.
    if (l < f)
        l = f;
    // Skips the records before the first one wanted, but never moves back when the report is
    // already further on.
    next[0].record = std::max(next[0].record, f);
    counters[kMainRecord] = mainCount == 0 ? -1 : next[0].record;
    // Items see the bounds of the whole key group here, not the clipped range f to l.
    counters[kMainGroupFirst] = kF;
    counters[kMainGroupLast] = kL;

    _RQRCRPT_PAPERINFO_ paper{};
    if (GetPaperInformation(node, &paper) != 0)
        return -1;
    const RECT printable = paper.printable;
    RECT area = printable;

    CRQcDC_OUT* dump = dc != nullptr && dc->DCOUT() != nullptr && dc->DCOUT()->IsActive() ? dc->DCOUT() : nullptr;
    if (dc != nullptr) {
        if (dump != nullptr) {
            // The dump gives the page the size of the paper it is printed
            // on: a page of a section with its own paper has that paper.
            _RQRCRPT_PAPERINFO_ pagePaper = paper;
            if (own != 0) {
                RQRCRPT_SUBATTR* ownSub = GetSub(report, own);
                if (ownSub == nullptr || GetPaperInformation(ownSub->node, &pagePaper) != 0)
                    return -1;
            }
            dump->BeginPage(page + 1, dc->mmTOdtH(pagePaper.paper.right), dc->mmTOdtV(pagePaper.paper.bottom));
        }
        const _RQcDC_DEV_* dev = dc->GetDeviceInfo();
        CDC* device = dc->GetDc();
        if (device != nullptr) {
            qvr::u16snprintf(m_scaleText, kTextChars,
                             u"ScaleMode=%d\nZoom=%d(%lf)\nxRatio=%lf\nyRatio=%lf\n\nxDpi=%d\nyDpi=%d\nxRes=%d/%d\nyRes=%d/%d",
                             CRQcDC::GetScaleMode(), dev->zoom, dev->factor, dev->scaleX, dev->scaleY,
                             device->GetDeviceCaps(LOGPIXELSX), device->GetDeviceCaps(LOGPIXELSY),
                             device->GetDeviceCaps(HORZRES), device->GetDeviceCaps(HORZSIZE),
                             device->GetDeviceCaps(VERTRES), device->GetDeviceCaps(VERTSIZE));
        } else {
            qvr::u16snprintf(m_scaleText, kTextChars, u"ScaleMode=%d\nZoom=%d(%lf)\nxRatio=%lf\nyRatio=%lf",
                             CRQcDC::GetScaleMode(), dev->zoom, dev->factor, dev->scaleX, dev->scaleY);
        }
    }

    // On a page that belongs to a section with its own paper, the main part contributes no items,
    // header or footer, and the area is not reduced for them.
    int direction = -1;
    if (own == 0) {
        if (node->GetI(RQRC_DIRECTION, &direction) != 0)
            direction = -1;
        if (dc != nullptr && DrawItems(dc, printable.left, printable.top, node, report, 0, next, 1.0) != 0)
            return -1;
        int headerSize = 0;
        // State 1 is the first page for the current main record, state 2 a continuation of it.
        CRQcATTR* header = next[0].state == 1   ? GetUnit(node, RQRC_UNIT_HEADER)
                           : next[0].state == 2 ? GetUnit(node, RQRC_UNIT_HEADER_CONTINUED)
                                                : nullptr;
        if (header != nullptr) {
            // The header's extent is needed even without dc; otherwise counting would give the
            // sections more room than drawing does.
            if (header->GetI(RQRC_UNIT_EXTENT, &headerSize) != 0)
                return -1;
            headerSize = rqrc::coord(static_cast<long long>(headerSize));
            if (dc != nullptr) {
                const RECT r = GetUnitRect(header, printable, direction);
                if (DrawItems(dc, r.left, r.top, header, report, 0, next, 1.0) != 0)
                    return -1;
            }
        }
        // Which footer applies is known only after the sections have been placed, so room is kept
        // for the larger one: extents of 300 and 500 reserve 500.
        int reserve = 0;
        for (int kind : {RQRC_UNIT_FOOTER_CONTINUED, RQRC_UNIT_FOOTER}) {
            int size = 0;
            CRQcATTR* unit = GetUnit(node, kind);
            if (unit != nullptr && unit->GetI(RQRC_UNIT_EXTENT, &size) != 0)
                return -1;
            reserve = std::max(reserve, rqrc::coord(static_cast<long long>(size)));
        }
        if (direction == 1) {
            area.top += headerSize;
            area.bottom -= reserve;
        } else if (direction == 2) {
            area.left += headerSize;
            area.right -= reserve;
        } else {
            return -1;
        }
    }

    // The sections, while they share the page: one placement, and for flow
    // one direction.
    const int parts = partsOf(ctrl);
    int pageNotEmpty = 0;
    int lastPlacement = -1, lastDirection = -1;
    for (int i = 1; i < parts; ++i) {
        RQRCRPT_SUBATTR* sub = GetSub(report, i);
        int placement = 0, sectionDirection = 0;
        // A section in state 3 has finished for the current main record and is passed over, as is
        // one without a placement or direction.
        if (start[i].state == 3 || sub == nullptr || sub->node->GetI(RQRC_SECTION_PLACEMENT, &placement) != 0 ||
            sub->node->GetI(RQRC_DIRECTION, &sectionDirection) != 0)
            continue;
        // The last placement is recorded only once the page has content, so sections that put
        // nothing on it do not keep a differently placed one off. A mismatch leaves the remaining
        // sections to a later page.
        if (lastPlacement != -1 && placement != lastPlacement)
            break;
        if (lastPlacement == 1 && lastDirection != -1 && sectionDirection != lastDirection)
            break;
        const int rc = DrawSections(dc, report, i, start, next, &area, &pageNotEmpty);
        if (rc < 0)
            return -1;
        if (rc == 1)
            break;
        if (pageNotEmpty) {
            lastDirection = sectionDirection;
            lastPlacement = placement;
        }
    }
    // Both stay true for a report without sections, which therefore counts as finished after each
    // page.
    bool allEnded = true, allDone = true;
    for (int i = 1; i < parts; ++i) {
        allEnded = allEnded && next[i].end == 1;
        allDone = allDone && next[i].state == 3;
    }

    if (own == 0 && dc != nullptr) {
        // Deliberate departure: the group ends at its last record used (l),
        // which the report's last record 0x10008 can put before the key
        // group's last one; the group-end footer follows it there too.
        CRQcATTR* footer = GetUnit(node, next[0].record >= l && (allEnded || allDone) ? RQRC_UNIT_FOOTER
                                                                                        : RQRC_UNIT_FOOTER_CONTINUED);
        if (footer != nullptr) {
            // Runs from the end of the section area to the edge of the printable area, so it
            // includes the space reserved for the footer.
            const RECT rest = direction == 1 ? RECT{printable.left, area.top, printable.right, printable.bottom}
                                             : RECT{area.left, printable.top, printable.right, printable.bottom};
            const RECT r = GetUnitRect(footer, rest, direction);
            if (DrawItems(dc, r.left, r.top, footer, report, 0, next, 1.0) != 0)
                return -1;
        }
    }
    if (dump != nullptr)
        dump->EndPage();

    int content = pageNotEmpty;
    // With a database link the main record is not advanced here, and the end of the report depends
    // on the sections. Without one, the main record moves on by one each time all sections are
    // done.
    if (IsDbLink(main) != 0) {
        // Deliberate departure: when every section is done without any of
        // them having moved on (a section with no key group to draw), every
        // later page would be this one again; the report ends here.
        bool moved = false;
        for (int i = 1; i < parts; ++i)
            moved = moved || next[i].record != start[i].record || next[i].end != start[i].end ||
                    next[i].unitRow != start[i].unitRow;
        if (allEnded || (allDone && !moved)) {
            next[0].end = 1;
            // A linked report without sections ends at once; its only page must count as content
            // or the report would have no pages.
            if (page == 0 && parts == 1)
                content = 1;
        } else {
            next[0].state = allDone ? 1 : 2;
        }
    } else {
        // The first page for a main record is kept even if its sections are empty, while an empty
        // continuation page is dropped.
        if (next[0].state == 1)
            content = 1;
        if (allDone) {
            next[0].record += 1;
            // Past the last wanted record the rest of the key group is skipped. With a group of 10
            // to 19 and l = 14, finishing record 14 leads to record 20, the start of the next
            // group, or to the end of the report if there are only 20 records.
            if (next[0].record > l)
                next[0].record = kL + 1;
            next[0].state = 1;
        } else {
            next[0].state = 2;
        }
        // With no main records this holds from the start, so the report ends after a single
        // composition.
        if (next[0].record >= mainCount)
            next[0].end = 1;
    }
    // Finished sections are made ready for the next round; left in state 3, they would be passed
    // over by the section loop on every later page. This must follow the decisions above, which
    // use allDone.
    if (allDone)
        for (int i = 1; i < parts; ++i)
            if (next[i].state == 3)
                next[i].state = 0;
    return content ? 1 : 0;
}

// Tells whether the section's current record belongs to the main part's current record. Missing
// data, or a part without a key, sets no condition and counts as linked (1).
int CRQrcRPT::IsLink(int report, int part, _RQRCRPT_PAGECTRL_* next)
{
    if (next == nullptr)
        return 1;
    RQRCRPT_SUBATTR* main = GetSub(report, 0);
    RQRCRPT_SUBATTR* sub = GetSub(report, part);
    if (main == nullptr || sub == nullptr || main->data == nullptr || sub->data == nullptr)
        return 1;
    const char16_t* mainKey = SearchKey(main->node, u"レポート");
    const char16_t* partKey = SearchKey(sub->node, u"レポート");
    if (mainKey == nullptr || mainKey[0] == 0 || partKey == nullptr || partKey[0] == 0)
        return 1;
    // Tested after the keys, so a section without a key counts as linked even when its records are
    // used up; with a key, running out of records ends the link.
    if (next[part].record >= GetRecordCount(sub->data))
        return 0;
    CRQrcCALC_DBKEY mainCalc, partCalc;
    CRQcS mainText, partText;
    if (mainCalc.KeyText(main->data, mainKey, next[0].record, mainText) != 1 ||
        partCalc.KeyText(sub->data, partKey, next[part].record, partText) != 1)
        return 1;
    // The keys are compared as texts, so two values match only if their written forms are the
    // same.
    return rqcscmp(mainText.GetS(), partText.GetS()) != 0 ? 0 : 1;
}
