// CRQrcPRINT: prints the pages of a report set on a printer (a CUPS
// queue) or into a PDF file. Two ways of working:
//
//   - one whole run, OnFilePrint: printer and page range from the run
//     settings or from a print dialog, an optional progress dialog with a
//     cancel button, copies and collation (the printer's and the job's
//     own), print to file, one spooler job for the range or one job per run
//     of pages with the same page sort value, and the image auto-save
//     before the first page;
//   - a job driven page by page (an automation client): PrintStart, any
//     number of PrintPage, then PrintEnd.
//
// Before each page the printer gets the page's paper, orientation and tray
// and the zoom to the paper (sPrepareDC), then the page is drawn
// (sDrawPage); see print/page_fitting.h. Everything runs on the
// user-interface thread. Between pages the job dispatches waiting events
// so that the progress dialog stays alive; meanwhile it holds the report
// set (CRQrcDOCL::PrintHold), so that those events cannot reset it, and a
// report set destroyed all the same ends the run (-1).
//
// The printer state of a run is a PRINTDLG-like record. Every handle in it
// (DEVMODE, DEVNAMES, the printer device) is the run's own: copies are
// taken of the application printer's handles, so that what one run
// changes (copies, tray) never reaches the next, and the run frees what
// it holds when it ends.
//
// Results: 0 done, 1 cancelled by the user, negative failures (see the
// operations); messages go into the caller's error list.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "core/attr.h"
#include "core/owned_string.h"
#include "platform/memory/global_memory.h"
#include "platform/print/printer_device.h"
#include "platform/types/win_types.h"
#include "print/app_printer.h"
#include "print/devcaps.h"
#include "print/page_fitting.h"
#include "print/progress_dialog.h"
#include "engine/report_set.h"

class CRQcERR;
class CRQrcDOCL;
class RQrdPrinterDialog;

// Flags of the print record, as PRINTDLG has them.
enum : unsigned {
    RQRC_PD_SELECTION = 0x1,
    RQRC_PD_PAGENUMS = 0x2,
    RQRC_PD_NOSELECTION = 0x4,
    RQRC_PD_PRINTTOFILE = 0x20,
    RQRC_PD_USEDEVMODECOPIESANDCOLLATE = 0x40000,
};

// The print dialog record of a run: the printer and the page range.
// nMinPage .. nMaxPage (1-based, inclusive) is the range the page loops
// print; nFromPage / nToPage are what a dialog shows.
struct RQrcPrintRecord {
    qvr::HGlobal hDevMode = nullptr;
    qvr::HGlobal hDevNames = nullptr;
    std::unique_ptr<qvr::PrinterDevice> hDC;
    unsigned Flags = 0;
    int nFromPage = 0, nToPage = 0;
    int nMinPage = 1, nMaxPage = 0xFFFF;
};

class CRQrcPRINT;

// The open job of the page-by-page interface.
struct _RQRCPRINT_JOB_ {
    CRQrcDOCL* report = nullptr;
    CRQcATTR* settings = nullptr;
    qvr::PrinterDevice* dc = nullptr;  // the record's device
    CRQcS docName;
    CRQcS output;
    CRQrcDEVCAPS caps;
    std::unique_ptr<CRQrcDOCL::PrintHold> hold;
};

class CRQrcPRINT : public RQrcPageFitStatics, public RQrcPrinterStatics {
public:
    // The image auto-save of a report set, run before the first page of a
    // whole run: isOn answers whether the set saves its images (1), save
    // does it with the run's start time and the printer's name (0, or a
    // failure). Installed by the auto-save; without it nothing is saved.
    struct ImageAutoSaveHook {
        std::function<int(CRQrcDOCL& set)> isOn;
        std::function<int(CRQrcDOCL& set, const char16_t* startTime, const char* deviceName)> save;
    };
    static void sSetImageAutoSave(ImageAutoSaveHook hook);

    // How a run shows its dialogs; tests replace them. runDialog runs a
    // print dialog modally (kRqrdIdOk or kRqrdIdCancel); saveFile asks for
    // the print-to-file target (true with *path, code-page text).
    struct DialogHooks {
        std::function<int(RQrdPrinterDialog& dialog)> runDialog;
        std::function<bool(QWidget* owner, std::string* path)> saveFile;
    };
    static DialogHooks sSetDialogHooks(DialogHooks hooks);

    CRQrcPRINT(int currentPage, int dialogKind);
    virtual ~CRQrcPRINT();
    CRQrcPRINT(const CRQrcPRINT&) = delete;
    CRQrcPRINT& operator=(const CRQrcPRINT&) = delete;

    void SetOwner(QWidget* owner) { m_owner = owner; }
    void SetDrawFlags(int flags) { m_drawFlags = flags; }

    // One whole run (title: code-page text; showDialog 1 with a dialog;
    // progress is overridden by the setting 0xF0014). 0, 1, or -1, -2, -5,
    // -6, -7, -8, -9. GetCount() then holds the pages printed.
    int OnFilePrint(CRQrcDOCL* report, const char* title, int showDialog, int progress, CRQcATTR* settings,
                    CRQcERR* errors);
    // Opens a page-by-page job; texts code-page, each may be NULL or
    // empty. 0, -1, -3, -5, -6 or -7 (the job then stays open).
    int PrintStart(CRQrcDOCL* report, CRQcATTR* settings, const char* docName, const char* printerName,
                   const char* outputFile);
    // Prints page (1-based) of the open job: 0, -2, -4, -8 or -9.
    int PrintPage(int page);
    // Ends (finish) or abandons the open job; 0.
    int PrintEnd(int finish);
    // The named printer's handles and a new device into the record; 0 or -1.
    int OpenPrinter(const char* printerName);
    // The page loops of OnFilePrint.
    int PrintPages(int copies, int collate);
    int PrintSplit();

    int GetCount() const { return m_count; }
    RQrcPrintRecord& Record() { return m_record; }
    CRQrdPROGRESS& Progress() { return m_progress; }
    const CRQcS& GetStartTime() const { return m_startTime; }
    _RQRCPRINT_JOB_* GetJob() const { return m_job.get(); }
    const RECT& GetDrawRect() const { return m_rectDraw; }

private:
    int RunSetUp(CRQcERR* errors, int showDialog);
    int PrinterFromSettings(CRQcERR* errors);
    int PrinterFromList(const char16_t* list);
    int PrinterFromOwnDialog();
    int PrinterFromFrameworkDialog();
    bool AskOutputFile();
    // The application printer (copies) into the record with a new device.
    bool TakeApplicationPrinter();
    bool TakeHandles(qvr::HGlobal devMode, qvr::HGlobal devNames);
    void FreeRecord();
    // One page: prepare, StartPage, draw, EndPage. 0, -8 or -9.
    int PrintOnePage(int page, CRQrcDEVCAPS& caps, DEVMODE* dm);
    // Dispatches every waiting event, then shows the page in the progress
    // dialog; false (the report set forgotten) when the set went away.
    bool DispatchAndShow(const CRQrcDOCL::PrintHold& hold, int page);
    void ShowProgress(bool withName);
    // Every way out of a page loop: the owner is enabled again.
    int LeaveLoop(int result);
    std::u16string DeviceName() const;
    std::u16string PortName() const;

    // The print information.
    RQrcPrintRecord m_record;
    int m_curPage = 1;
    RECT m_rectDraw{};

    QPointer<QWidget> m_owner;
    CRQrcDOCL* m_report = nullptr;
    CRQrdPROGRESS m_progress;
    int m_currentPage;
    int m_dialogKind;
    std::string m_title;
    std::string m_outputFile;
    int m_drawFlags = 0;
    CRQcATTR* m_settings = nullptr;
    std::unique_ptr<_RQRCPRINT_JOB_> m_job;
    int m_count = 0;
    CRQcS m_startTime;
    int m_pageCount = 0;
    CRQcERR* m_errors = nullptr;
    bool m_replaceOutput = false;
};
