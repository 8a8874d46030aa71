#include "print/page_fitting.h"

#include <algorithm>
#include <cmath>

#include "engine/command_codes.h"
#include "engine/report_set.h"
#include "platform/print/printer_device.h"
#include "print/run_settings.h"
#include "render/dc.h"

using namespace qvr::printing;

int RQrcPageSource::SearchPaperPage(int, int, int*, _RQRCRPT_PAPERINFO_*) { return -1; }

int RQrcReportPages::GetPaperInformation(int page, _RQRCRPT_PAPERINFO_* paper) {
    return m_report != nullptr ? m_report->GetPaperInformation(page, paper) : -1;
}

int RQrcReportPages::DrawPage(CRQcDC* dc, int page, int, const char16_t*, int) {
    return m_report != nullptr ? m_report->DrawPage(dc, page) : -1;
}

int RQrcSetPages::GetPaperInformation(int page, _RQRCRPT_PAPERINFO_* paper) {
    return m_set != nullptr ? m_set->GetPaperInformation(page, paper) : -1;
}

int RQrcSetPages::DrawPage(CRQcDC* dc, int page, int, const char16_t* startTime, int) {
    return m_set != nullptr ? m_set->DrawPage(dc, page, startTime) : -1;
}

int RQrcPageFitStatics::sPrepareDC(CDC* dc, RQrcPrintInfo* info, RQrcPageSource* pages, CRQrcDEVCAPS* caps,
                                   const CRQcATTR* settings) {
    qvr::PrinterDevice* printer = qvr::AsPrinterDevice(dc);
    if (printer == nullptr || info == nullptr) return 0;
    DEVMODE* dm = info->devMode;
    if (dm == nullptr || pages == nullptr) return -1;
    _RQRCRPT_PAPERINFO_ paper{};
    if (pages->GetPaperInformation(info->currentPage < 1 ? 0 : info->currentPage - 1, &paper) != 0) return -1;

    const std::int16_t savedOrientation = dm->dmOrientation, savedSize = dm->dmPaperSize;
    const std::int16_t savedWidth = dm->dmPaperWidth, savedLength = dm->dmPaperLength;
    const std::uint32_t savedFields = dm->dmFields;
    dm->dmFields &= ~(DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_DEFAULTSOURCE);

    // The report's paper upright, 0.01 mm.
    int wp = paper.paper.right, hp = paper.paper.bottom;
    if (paper.orientation == 2) std::swap(wp, hp);
    // Deliberate departure: a paper without width or height would divide
    // by zero below; it is refused.
    if (wp <= 0 || hp <= 0) {
        dm->dmFields = savedFields;
        return -1;
    }
    const int setOrientation = settingInt(settings, RQRC_CMD_ORIENTATION, 0);
    const int o = setOrientation != 0 ? setOrientation : paper.orientation;
    dm->dmOrientation = o == 2 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;

    if (caps != nullptr) {
        caps->Zoom() = 100;
        int w = 0, h = 0;  // the printer paper, 0.1 mm
        bool found = false;
        if (const char16_t* name = settingText(settings, RQRC_CMD_PAPER)) {
            dm->dmPaperSize = static_cast<std::int16_t>(caps->SearchPaper(name) & 0xFFFF);
            const POINT size = caps->GetPaperSize(dm->dmPaperSize);
            if (dm->dmPaperSize != 0 && size.x != 0 && size.y != 0) {
                w = size.x;
                h = size.y;
                found = true;
            }
        }
        if (!found) {
            w = wp / 10;
            h = hp / 10;
            dm->dmPaperSize = static_cast<std::int16_t>(paper.kind > 0 && caps->IsPaper(paper.kind)
                                                            ? paper.kind
                                                            : caps->SearchPaperSize(w, h));
        }
        // Deliberate departure: the extents hold upright papers, so they
        // are checked (and the A4 fallback taken) before the orientation
        // turns the paper; the user size goes to the DEVMODE upright too,
        // as its orientation field turns it.
        if (dm->dmPaperSize == 0) {
            if (w > caps->GetMaxWidth() || h > caps->GetMaxHeight() || w < caps->GetMinWidth() ||
                h < caps->GetMinHeight()) {
                dm->dmPaperSize = DMPAPER_A4;
                w = 2100;
                h = 2970;
            } else {
                dm->dmPaperSize = DMPAPER_USER;
                dm->dmPaperWidth = static_cast<std::int16_t>(w);
                dm->dmPaperLength = static_cast<std::int16_t>(h);
                dm->dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
            }
        }
        const int pw = w, ph = h;  // upright, for the special documents
        if ((o == 2 && paper.orientation == 1) || (o == 1 && paper.orientation == 2)) std::swap(w, h);
        double rx = 10.0 * w / wp, ry = 10.0 * h / hp;
        // An absent reduce or enlarge setting counts as on: a page is
        // fitted to the paper unless the settings say otherwise.
        int reduce = settingInt(settings, RQRC_CMD_REDUCE, 1);
        int enlarge = settingInt(settings, RQRC_CMD_ENLARGE, 1);
        if (info->currentPage <= 0) {
            int sw = pw * 10, sh = ph * 10;
            if (dm->dmOrientation == DMORIENT_LANDSCAPE) std::swap(sw, sh);
            int index = 0;
            _RQRCRPT_PAPERINFO_ special{};
            if (pages->SearchPaperPage(sw, sh, &index, &special) != 0 || special.width <= 0 ||
                special.height <= 0) {
                dm->dmOrientation = savedOrientation;
                dm->dmPaperSize = savedSize;
                dm->dmPaperWidth = savedWidth;
                dm->dmPaperLength = savedLength;
                dm->dmFields = savedFields;
                return -1;
            }
            caps->PageIndex() = index;
            rx = static_cast<double>(sw) / special.width;
            ry = static_cast<double>(sh) / special.height;
            reduce = enlarge = 1;
        }
        if (((rx < 1 || ry < 1) && reduce == 1) || (rx > 1 && ry > 1 && enlarge == 1))
            // Deliberate departure: never below 1 %, which would draw nothing.
            caps->Zoom() = std::max(1, static_cast<int>(std::trunc(100 * std::min(rx, ry))));
    }

    if (const char16_t* tray = settingText(settings, RQRC_CMD_TRAY); tray != nullptr && caps != nullptr) {
        const int bin = caps->SearchBin(tray) & 0xFFFF;
        if (bin != 0) {
            dm->dmDefaultSource = static_cast<std::int16_t>(bin);
            dm->dmFields |= DM_DEFAULTSOURCE;
        }
    }

    qvr::PrinterResetCache& cache = printer->resetCache();
    if (!cache.valid || cache.orientation != dm->dmOrientation || cache.paperSize != dm->dmPaperSize ||
        cache.paperWidth != dm->dmPaperWidth || cache.paperLength != dm->dmPaperLength) {
        dm->dmFields |= DM_ORIENTATION | DM_PAPERSIZE;
        printer->ResetDC(dm);
        cache.orientation = dm->dmOrientation;
        cache.paperSize = dm->dmPaperSize;
        cache.paperWidth = dm->dmPaperWidth;
        cache.paperLength = dm->dmPaperLength;
        cache.valid = true;
    }
    dm->dmOrientation = savedOrientation;
    dm->dmPaperSize = savedSize;
    dm->dmPaperWidth = savedWidth;
    dm->dmPaperLength = savedLength;
    dm->dmFields = savedFields;
    return 0;
}

int RQrcPageFitStatics::sDrawPage(CDC* dc, RQrcPageSource* pages, int page, CRQrcDEVCAPS* caps, int flags,
                                  const CRQcATTR* settings, const char16_t* startTime) {
    if (qvr::AsPrinterDevice(dc) == nullptr || pages == nullptr) return 0;
    const int x = settingInt(settings, RQRC_CMD_OFFSET_X, 0);
    const int y = settingInt(settings, RQRC_CMD_OFFSET_Y, 0);
    const int printX = dc->GetDeviceCaps(PHYSICALOFFSETX);
    const int printY = dc->GetDeviceCaps(PHYSICALOFFSETY);
    CRQcDC context;
    context.SpecifyDC(dc, 1, 1);
    const _RQcDC_DEV_* dev = context.GetDeviceInfo();
    context.DevSetBasePositionDT(static_cast<int>(std::trunc(x * dev->scaleX * 0.01)) - printX,
                                 static_cast<int>(std::trunc(y * dev->scaleY * 0.01)) - printY);
    if (caps != nullptr) context.DevSetZoom(caps->Zoom());
    if (page >= 1) pages->DrawPage(&context, page - 1, flags, startTime, 0);
    else pages->DrawPage(&context, page, flags, startTime, caps != nullptr ? caps->PageIndex() : 0);
    context.DeleteDC();
    return 0;
}
