// Page fitting: before every page the printer gets the page's paper,
// orientation and tray (sPrepareDC), choosing a paper when the report's is
// not offered and working out the zoom that reduces or enlarges the page
// to the paper; then the page is drawn with the run settings' offsets and
// that zoom (sDrawPage). The print job derives from this class, so that
// they are called as CRQrcPRINT::sPrepareDC and CRQrcPRINT::sDrawPage.
//
// The device is reset only when paper or orientation changed since the
// last page of the same job; what was sent last is kept by the printer
// device itself (PrinterDevice::resetCache), which every StartDoc clears.
#pragma once

#include "core/attr.h"
#include "engine/report.h"
#include "platform/gdi/device.h"
#include "platform/print/devmode.h"
#include "print/devcaps.h"

class CRQcDC;
class CRQrcDOCL;

// What page fitting needs of the report set. Pages are 0-based here.
class RQrcPageSource {
public:
    virtual ~RQrcPageSource() = default;
    // The paper of a page; 0, or -1 on failure.
    virtual int GetPaperInformation(int page, _RQRCRPT_PAPERINFO_* paper) = 0;
    // For the special documents (pages 0 and below): the special page
    // whose paper best matches width x height (0.01 mm); 0 with *index and
    // *paper filled, -1 when there is none.
    virtual int SearchPaperPage(int width, int height, int* index, _RQRCRPT_PAPERINFO_* paper);
    // Draws a page (index: the special page for pages 0 and below); 0.
    virtual int DrawPage(CRQcDC* dc, int page, int flags, const char16_t* startTime, int index) = 0;
};

// The report set of one report.
class RQrcReportPages : public RQrcPageSource {
public:
    explicit RQrcReportPages(CRQrcRPT* report) : m_report(report) {}
    int GetPaperInformation(int page, _RQRCRPT_PAPERINFO_* paper) override;
    int DrawPage(CRQcDC* dc, int page, int flags, const char16_t* startTime, int index) override;

private:
    CRQrcRPT* m_report;
};

// A report set (pages of all its reports in a row).
class RQrcSetPages : public RQrcPageSource {
public:
    explicit RQrcSetPages(CRQrcDOCL* set) : m_set(set) {}
    int GetPaperInformation(int page, _RQRCRPT_PAPERINFO_* paper) override;
    int DrawPage(CRQcDC* dc, int page, int flags, const char16_t* startTime, int index) override;

private:
    CRQrcDOCL* m_set;
};

// The framework's print information: the print dialog's DEVMODE and the
// page being printed (1-based; 0 and below: special documents).
struct RQrcPrintInfo {
    DEVMODE* devMode = nullptr;
    int currentPage = 1;
};

class RQrcPageFitStatics {
public:
    // Adjusts the printer to the print information's current page. 0
    // (also when dc is not a printer device or info is NULL); -1 without a
    // DEVMODE, without paper information or for a paper of zero size.
    // The DEVMODE keeps everything but the tray as it was.
    static int sPrepareDC(CDC* dc, RQrcPrintInfo* info, RQrcPageSource* pages, CRQrcDEVCAPS* caps,
                          const CRQcATTR* settings);
    // Draws page (1-based) on the printer with the offsets of the settings
    // and the zoom of caps; 0.
    static int sDrawPage(CDC* dc, RQrcPageSource* pages, int page, CRQrcDEVCAPS* caps, int flags,
                         const CRQcATTR* settings, const char16_t* startTime);
};
