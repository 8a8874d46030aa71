/*
 * Prints a report either as one whole run (OnFilePrint) or page by page (PrintStart, PrintPage,
 * PrintEnd). Both ways fill m_record with a DEVMODE, a DEVNAMES and a device made from them, open
 * a document on that device and draw through PrintOnePage. A whole run settles printer, range and
 * output file in RunSetUp, then prints in PrintPages or, divided by sort value, in PrintSplit. It
 * dispatches events between pages, so the report can vanish under it; a PrintHold tells. Results
 * are 0 for success, 1 when the user backed out and negative for failures.
 */
#include "print/print_job.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "core/convert.h"
#include "core/date.h"
#include "core/error_list.h"
#include "core/string_functions.h"
#include "engine/command.h"
#include "engine/command_codes.h"
#include "engine/report.h"
#include "platform/fs/file_open.h"
#include "platform/print/framework_printer.h"
#include "platform/text/codepage.h"
#include "platform/ui/command_router.h"
#include "platform/ui/msgbox.h"
#include "print/print_dialogs.h"
#include "print/run_settings.h"
#include "print/sort_rows.h"

using namespace qvr::printing;

namespace {

constexpr unsigned kMsgBadRange = 11101;
constexpr unsigned kMsgNoPrinter = 11102;
constexpr unsigned kMsgAutoSave = 11103;
constexpr unsigned kMsgCannotOpenFile = 11012;
// Put in the place of a printer name in the kMsgNoPrinter error when the settings name no printer.
constexpr const char* kDefaultPrinterName = "## Default Printer ##";
// Bit of GetAutoSaveOption: when it is set, a failed auto-save refuses the print run.
constexpr int kAutoSaveStopsPrinting = 0x10;

// The report set's own image auto-save.
CRQrcPRINT::ImageAutoSaveHook setAutoSave() {
    return {[](CRQrcDOCL& set) { return set.IsImageAutoSave(); },
            [](CRQrcDOCL& set, const char16_t* startTime, const char* deviceName) {
                const std::u16string printer = qvr::systemCodePage().decode(deviceName != nullptr ? deviceName : "");
                // ImageAutoSave reports success as 1, the hook as 0; other answers become -1,
                // which AutoSaveAllows takes as a failed save.
                return set.ImageAutoSave(startTime, printer.c_str()) == 1 ? 0 : -1;
            }};
}

// One hook for the whole process, built on first use as the report set's own auto-save. Replacing
// it affects later runs of other CRQrcPRINT objects too.
CRQrcPRINT::ImageAutoSaveHook& autoSaveHook() {
    static CRQrcPRINT::ImageAutoSaveHook hook = setAutoSave();
    return hook;
}

// Starts out with empty hooks, for which runDialog and AskOutputFile use the real dialogs.
CRQrcPRINT::DialogHooks& dialogHooks() {
    static CRQrcPRINT::DialogHooks hooks;
    return hooks;
}

std::u16string fromAnsi(const std::string& text) { return qvr::systemCodePage().decode(text); }

// A null text becomes an empty string, so callers need no check of their own.
std::string toAnsi(const char16_t* text) { return text != nullptr ? std::string(RQcT_WtoA(text)) : std::string(); }

// True for whatever stat finds under the name, directories included; an empty path counts as not
// existing.
bool fileExists(const std::string& ansiPath) {
    struct stat st {};
    return !ansiPath.empty() && ::stat(qvr::osPathFromAnsi(ansiPath).c_str(), &st) == 0;
}

// "name.pdf" for the run c..e: "name [c-e].pdf" ("name [c].pdf" for one
// page); the extension is the part after the last '.' of the file name.
std::string runFileName(const std::string& path, const std::string& range) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    // The dot counts only behind the last slash and not directly after it. "out/a.pdf" has its
    // slash at 3 and its dot at 5, so "[1-3]" gives "out/a [1-3].pdf". In "v1.2/a" the dot lies
    // before the slash and in "out/.pdf" right behind it, so there the range goes to the end of
    // the path.
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    if (!hasExt) return path + " " + range;
    return path.substr(0, dot) + " " + range + path.substr(dot);
}

// Asks before an existing file is replaced: true to go on (replace set
// when the file exists), false when the user keeps the file.
bool confirmReplace(const std::string& path, bool* replace) {
    *replace = false;
    if (!fileExists(path)) return true;
    const std::u16string text = fromAnsi(path) + u" は既に存在します。\n置き換えますか?";
    if (qvr::showMessageBox(text, u"印刷", qvr::kMbYesNo | qvr::kMbIconQuestion) != qvr::kIdYes) return false;
    *replace = true;
    return true;
}

// Null for a missing handle or a block smaller than a DEVMODE, so that no field is read beyond its
// end. A result other than null is a lock, which the caller releases with GlobalUnlock on the same
// handle.
DEVMODE* lockDevMode(qvr::HGlobal h) {
    if (h == nullptr || qvr::GlobalSize(h) < sizeof(DEVMODE)) return nullptr;
    return static_cast<DEVMODE*>(qvr::GlobalLock(h));
}

// A page's sort value, copied out of the report's buffer, which the next
// call reuses; nullopt when the page has none.
std::optional<std::u16string> sortValue(CRQrcDOCL* set, int page) {
    const char16_t* v = set->GetPageSortValue(page);
    if (v == nullptr) return std::nullopt;
    return std::u16string(v);
}

// How often a job prints its pages: the range `passes` times in turn,
// each page `repeats` times in a row.
struct Repeats {
    int passes = 1, repeats = 1;
};

// The printer's copies for a job printed into a file. They are a spooler
// option, which a file never reaches, so the file holds them itself:
// collated as the whole range again, else each page again in a row.
Repeats fileCopies(const DEVMODE* dm, bool toFile) {
    Repeats r;
    // dmCopies counts only with DM_COPIES set. Three copies of pages 1 and 2 give passes 3 (1 2 1
    // 2 1 2) when collated, else repeats 3 (1 1 1 2 2 2). For a real printer both stay 1, or the
    // spooler's copies would be multiplied.
    if (!toFile || dm == nullptr || (dm->dmFields & DM_COPIES) == 0 || dm->dmCopies <= 1) return r;
    (dm->dmCollate != DMCOLLATE_FALSE ? r.passes : r.repeats) = dm->dmCopies;
    return r;
}

bool sameSortValue(const std::optional<std::u16string>& a, const std::optional<std::u16string>& b) {
    // Two pages without a value match, so neighbours of that kind share a run; a page without a
    // value does not match one whose value is an empty text.
    if (!a || !b) return !a && !b;
    return rqcscmp(a->c_str(), b->c_str()) == 0;
}

}  // namespace

void CRQrcPRINT::sSetImageAutoSave(ImageAutoSaveHook hook) {
    // A hook needs both functions; one that lacks either brings back the report set's own
    // auto-save.
    autoSaveHook() = (hook.isOn && hook.save) ? std::move(hook) : setAutoSave();
}

CRQrcPRINT::DialogHooks CRQrcPRINT::sSetDialogHooks(DialogHooks hooks) {
    // The hooks in force until now are returned, so that the caller can put them back.
    return std::exchange(dialogHooks(), std::move(hooks));
}

// currentPage counts from 0; a negative value means there is no current page, which the
// no-selection flag passes on to the print dialog.
CRQrcPRINT::CRQrcPRINT(int currentPage, int dialogKind) : m_currentPage(currentPage), m_dialogKind(dialogKind) {
    m_record.Flags = RQRC_PD_USEDEVMODECOPIESANDCOLLATE | (currentPage < 0 ? RQRC_PD_NOSELECTION : 0u);
}

CRQrcPRINT::~CRQrcPRINT() {
    // A page-by-page job that is still open is aborted, not finished. This comes before FreeRecord
    // because the job points to the record's device.
    if (m_job) PrintEnd(0);
    FreeRecord();
}

//----- the printer record

void CRQrcPRINT::FreeRecord() {
    // Frees the device and both blocks and clears the handles, so that a second call does not free
    // them again. The page range and the flags stay as they are.
    m_record.hDC.reset();
    qvr::GlobalFree(m_record.hDevMode);
    qvr::GlobalFree(m_record.hDevNames);
    m_record.hDevMode = nullptr;
    m_record.hDevNames = nullptr;
}

// Takes over both blocks whatever the result: after false they stay in the record until the next
// FreeRecord. The old contents are freed first, so the arguments must be fresh blocks or copies,
// not the record's own handles.
bool CRQrcPRINT::TakeHandles(qvr::HGlobal devMode, qvr::HGlobal devNames) {
    FreeRecord();
    m_record.hDevMode = devMode;
    m_record.hDevNames = devNames;
    if (devMode == nullptr || devNames == nullptr) return false;
    m_record.hDC = CRQrdPRNDLG::CreatePrinterDC(devMode, devNames);
    return m_record.hDC != nullptr;
}

bool CRQrcPRINT::TakeApplicationPrinter() {
    // Copies are needed because TakeHandles makes its arguments the record's own, and FreeRecord
    // would otherwise free the application's blocks. If one copy is missing the other is dropped
    // too, so that the DEVMODE and DEVNAMES come from the same source.
    qvr::HGlobal mode = RQrcCopyHandle(RQrcGetDevMode());
    qvr::HGlobal names = RQrcCopyHandle(RQrcGetDevNames());
    if (mode == nullptr || names == nullptr) {
        qvr::GlobalFree(mode);
        qvr::GlobalFree(names);
        if (!qvr::appGetPrinterDeviceDefaults(&mode, &names)) return false;
    }
    return TakeHandles(mode, names);
}

// 0, or -1 when the printer has no handles or no device can be made. After -1 the record may still
// hold the handles, so the callers here free it.
int CRQrcPRINT::OpenPrinter(const char* printerName) {
    qvr::HGlobal mode = nullptr, names = nullptr;
    if (sGetPrinterHandles(printerName, &mode, &names) != 0) return -1;
    // The record's device carries the printer's settings from the start;
    // the page set-up resets it for every page anyway.
    return TakeHandles(mode, names) ? 0 : -1;
}

// Read anew from the record's DEVNAMES at each call, so it has to be asked before FreeRecord.
std::u16string CRQrcPRINT::DeviceName() const {
    std::string device, port;
    sGetDevicePort(m_record.hDevNames, device, port);
    return fromAnsi(device);
}

std::u16string CRQrcPRINT::PortName() const {
    std::string device, port;
    sGetDevicePort(m_record.hDevNames, device, port);
    return fromAnsi(port);
}

//----- the whole run

int CRQrcPRINT::OnFilePrint(CRQrcDOCL* report, const char* title, int showDialog, int progress,
                            CRQcATTR* settings, CRQcERR* errors) {
    m_count = 0;
    // An open page-by-page job uses the same m_record as this run, so it is aborted and its
    // printer freed first.
    if (m_job) PrintEnd(0);
    m_report = report;
    m_title = title != nullptr ? title : "";
    m_settings = settings;
    m_errors = errors;
    m_replaceOutput = false;
    if (report == nullptr || settings == nullptr) return -1;
    const int result = RunSetUp(errors, showDialog == 1 || hasSetting(settings, RQRC_CMD_PRINT_DIALOG) ? 1 : 0);
    // Covers a cancelled dialog (1) as well as failures. No document is open yet, so freeing the
    // record is enough.
    if (result != 0) {
        FreeRecord();
        return result;
    }
    (void)progress;  // the setting decides
    const int shown = settingInt(settings, RQRC_CMD_PROGRESS, 1);
    // A missing setting counts as 1. With another value the window is not created, and
    // ShowProgress and DispatchAndShow leave it out.
    if (!hasSetting(settings, RQRC_CMD_PROGRESS) || shown == 1) {
        if (!m_progress.Create(m_owner)) {
            FreeRecord();
            return -1;
        }
    }
    // These copies are drawn by the page loop itself, apart from the printer's dmCopies. A setting
    // of 3 with collate 1 gives copies 3 and collate 1; a setting of 1 or less gives one
    // uncollated copy.
    const int ownCopies = settingInt(settings, RQRC_CMD_JOB_COPIES, 1);
    const int copies = ownCopies > 1 ? ownCopies : 1;
    const int collate = ownCopies > 1 && settingInt(settings, RQRC_CMD_JOB_COLLATE, 0) == 1 ? 1 : 0;
    // Taken once, before the auto-save, so that the saved images and the printed pages get the
    // same start time.
    CRQcDATE::GetNowTime(m_startTime);

    // Comes before StartDoc, so a refusal leaves no opened job behind.
    if (!AutoSaveAllows(*report, toAnsi(DeviceName().c_str()).c_str())) {
        if (errors != nullptr) errors->Add(kMsgAutoSave);
        FreeRecord();
        return -1;
    }
    const int printed = settingInt(settings, RQRC_CMD_DIVISION, 0) == 1 ? PrintSplit() : PrintPages(copies, collate);
    // Deliberate departure: the handles and the device of the run are the
    // run's own and go with it.
    FreeRecord();
    return printed;
}

// Printing may go on when there is no complete hook, when the hook is off or when the save
// succeeds. After a failed save the report's option decides: with kAutoSaveStopsPrinting set the
// run is refused, else it prints all the same.
bool CRQrcPRINT::AutoSaveAllows(CRQrcDOCL& set, const char* deviceName) {
    ImageAutoSaveHook& hook = autoSaveHook();
    if (!hook.isOn || !hook.save || hook.isOn(set) != 1) return true;
    return hook.save(set, m_startTime.GetS(), deviceName) == 0 ||
           (set.GetAutoSaveOption() & kAutoSaveStopsPrinting) == 0;
}

int CRQrcPRINT::RunSetUp(CRQcERR* errors, int showDialog) {
    if (m_report->IsCreate() == 0 && m_report->CreateInfo() < 0) return -1;
    m_pageCount = m_report->GetPageCount();
    // The last page starts as the page count, so a source that sets none prints to the end of the
    // report.
    m_record.nMaxPage = m_pageCount;

    int result = 0;
    const char16_t* list = settingText(m_settings, RQRC_CMD_PRINTER_LIST);
    // A printer list wins over the other sources and brings up its dialog even when showDialog is
    // 0.
    if (list != nullptr) result = PrinterFromList(list);
    else if (showDialog == 0) result = PrinterFromSettings(errors);
    else if (m_dialogKind == 2) result = PrinterFromOwnDialog();
    else result = PrinterFromFrameworkDialog();
    if (result != 0) return result;

    DEVMODE* dm = lockDevMode(m_record.hDevMode);
    if (m_record.hDC == nullptr || dm == nullptr) return -5;
    // Written back so that the settings show the range and copies in force. The last page goes in
    // before it is cut to the report: with 10 pages and a last page of 99 the setting gets 99,
    // while nMaxPage becomes 10 below.
    m_settings->SetI(RQRC_CMD_FIRST_PAGE, m_record.nMinPage);
    m_settings->SetI(RQRC_CMD_LAST_PAGE, m_record.nMaxPage);
    if (dm->dmCopies > 0) m_settings->SetI(RQRC_CMD_DEVICE_COPIES, dm->dmCopies);
    m_settings->SetI(RQRC_CMD_DEVICE_COLLATE, dm->dmCollate);
    qvr::GlobalUnlock(m_record.hDevMode);
    if (m_record.nMaxPage >= m_pageCount) m_record.nMaxPage = m_pageCount;
    // Deliberate departure: a first page beyond the last one to print (or
    // beyond the report) is refused here, before any job is opened,
    // instead of opening and ending an empty job.
    if (m_record.nMinPage < 1 || m_record.nMinPage > m_record.nMaxPage) {
        if (errors != nullptr) errors->Add(kMsgBadRange);
        return -2;
    }
    // The system's own dialog may have asked for the file already; a filled m_outputFile prevents
    // a second question.
    if ((m_record.Flags & RQRC_PD_PRINTTOFILE) != 0 && m_outputFile.empty() && !AskOutputFile()) return 1;
    // Deliberate departure: an output file that exists is replaced only
    // when the user says so (the save dialog asks itself).
    // A split run writes files of its own names and asks for each.
    const bool split = settingInt(m_settings, RQRC_CMD_DIVISION, 0) == 1;
    // AskOutputFile sets m_replaceOutput, so this question is left for a file name that came from
    // the settings.
    if (!split && !m_outputFile.empty() && !m_replaceOutput && !confirmReplace(m_outputFile, &m_replaceOutput))
        return 1;
    return 0;
}

int CRQrcPRINT::PrinterFromSettings(CRQcERR* errors) {
    const int first = settingInt(m_settings, RQRC_CMD_FIRST_PAGE, 0);
    const int last = settingInt(m_settings, RQRC_CMD_LAST_PAGE, 0);
    if (first > 0) m_record.nMinPage = first;
    if (last > 0) m_record.nMaxPage = last;
    // A last page of 0 leaves the end open: first 5 without a last page prints from 5 on, while
    // first 5 with last 3 is refused with -2 before a printer is opened.
    if (last != 0 && last < first) {
        if (errors != nullptr) errors->Add(kMsgBadRange);
        return -2;
    }
    if (const char16_t* out = settingText(m_settings, RQRC_CMD_OUTPUT_FILE)) {
        m_outputFile = toAnsi(out);
        // Set together with m_outputFile, so RunSetUp sees a file job that already has its name
        // and shows no save dialog.
        m_record.Flags |= RQRC_PD_PRINTTOFILE;
    }
    const char16_t* name = settingText(m_settings, RQRC_CMD_PRINTER);
    if (name == nullptr) {
        qvr::HGlobal mode = nullptr, names = nullptr;
        // Tries the application's default first, then the print dialog's. When TakeHandles fails
        // on the first pair the record still owns it and frees it later, so overwriting the two
        // variables leaks nothing.
        bool ok = qvr::appGetPrinterDeviceDefaults(&mode, &names) && TakeHandles(mode, names);
        if (!ok) ok = qvr::printDlgReturnDefault(&mode, &names) && TakeHandles(mode, names);
        if (!ok) {
            FreeRecord();
            if (errors != nullptr) errors->Add(kMsgNoPrinter, kDefaultPrinterName);
            return -5;
        }
    } else {
        const std::string printer = toAnsi(name);
        if (OpenPrinter(printer.c_str()) != 0) {
            FreeRecord();
            if (errors != nullptr) errors->Add(kMsgNoPrinter, printer.c_str());
            return -5;
        }
    }
    const int copies = settingInt(m_settings, RQRC_CMD_DEVICE_COPIES, 0);
    // A count of 1 or less leaves the DEVMODE's own copies alone. Larger ones are cut to 32767
    // because dmCopies is a signed 16-bit field: 40000 would turn into -25536.
    if (copies > 1) {
        if (DEVMODE* dm = lockDevMode(m_record.hDevMode)) {
            dm->dmCopies = static_cast<std::int16_t>(std::min(copies, 32767));
            if (hasSetting(m_settings, RQRC_CMD_DEVICE_COLLATE))
                dm->dmCollate = settingInt(m_settings, RQRC_CMD_DEVICE_COLLATE, 0) == 1 ? DMCOLLATE_TRUE
                                                                                       : DMCOLLATE_FALSE;
            dm->dmFields |= DM_COPIES | DM_COLLATE;
            qvr::GlobalUnlock(m_record.hDevMode);
        }
    }
    return 0;
}

namespace {

// A hook takes the place of DoModal, and its answer is read in the same codes.
int runDialog(RQrdPrinterDialog& dialog) {
    return dialogHooks().runDialog ? dialogHooks().runDialog(dialog) : dialog.DoModal();
}

// Null when the settings are another kind of CRQcATTR; fillChild and takeChild then change
// nothing.
CRQrcCMD* asCommand(CRQcATTR* settings) { return dynamic_cast<CRQrcCMD*>(settings); }

void fillChild(CRQcATTR* settings, CRQrdPRN_CHILD& child) {
    if (CRQrcCMD* cmd = asCommand(settings)) cmd->GetPrinterInfo(&child.Settings());
}

void takeChild(CRQcATTR* settings, CRQrdPRN_CHILD& child) {
    if (CRQrcCMD* cmd = asCommand(settings)) cmd->SetPrinterInfo(&child.Settings());
}

}  // namespace

int CRQrcPRINT::PrinterFromList(const char16_t* list) {
    CRQrdPRNDLG dialog(m_owner);
    dialog.m_mode = 1;
    dialog.SetPrinterList(list, RQrcGetDevMode(), RQrcGetDevNames(), m_pageCount, 0);
    fillChild(m_settings, dialog.Child());
    if (runDialog(dialog) != kRqrdIdOk) return 1;
    takeChild(m_settings, dialog.Child());
    // OK has handed the choice to the application printer, so the record fetches it from there. If
    // no device can be made from it, hDC stays null and RunSetUp returns -5.
    TakeApplicationPrinter();
    m_record.nMinPage = dialog.m_firstPage;
    m_record.nMaxPage = dialog.m_lastPage;
    return 0;
}

int CRQrcPRINT::PrinterFromOwnDialog() {
    qvr::HGlobal mode = nullptr, names = nullptr;
    qvr::appGetPrinterDeviceDefaults(&mode, &names);
    CRQrdPRNDLG dialog(m_owner);
    dialog.m_mode = 2;
    // The dialog counts pages from 1 and m_currentPage from 0, so 4 is passed as 5; 0 says there
    // is no current page.
    dialog.SetPrinterList(nullptr, mode, names, m_pageCount, m_currentPage >= 0 ? m_currentPage + 1 : 0);
    // SetPrinterList has made copies for the dialog, so this pair is no longer needed.
    qvr::GlobalFree(mode);
    qvr::GlobalFree(names);
    fillChild(m_settings, dialog.Child());
    dialog.Child().SplitAllowed() = m_report->IsSort();
    dialog.m_firstPage = settingInt(m_settings, RQRC_CMD_FIRST_PAGE, 0);
    dialog.m_lastPage = settingInt(m_settings, RQRC_CMD_LAST_PAGE, 0);
    dialog.m_rangeKind = settingInt(m_settings, RQRC_CMD_RANGE_KIND, 0);
    dialog.m_collate = settingInt(m_settings, RQRC_CMD_DEVICE_COLLATE, 0);
    dialog.m_copies = settingInt(m_settings, RQRC_CMD_DEVICE_COPIES, 1);
    if (runDialog(dialog) != kRqrdIdOk) return 1;
    takeChild(m_settings, dialog.Child());
    // Stored only after OK, so a cancelled dialog leaves the settings as they were.
    m_settings->SetI(RQRC_CMD_FIRST_PAGE, dialog.m_firstPage);
    m_settings->SetI(RQRC_CMD_LAST_PAGE, dialog.m_lastPage);
    m_settings->SetI(RQRC_CMD_RANGE_KIND, dialog.m_rangeKind);
    m_settings->SetI(RQRC_CMD_DEVICE_COPIES, dialog.m_copies);
    m_settings->SetI(RQRC_CMD_DEVICE_COLLATE, dialog.m_collate);
    TakeApplicationPrinter();
    m_record.nMinPage = dialog.m_firstPage;
    m_record.nMaxPage = dialog.m_lastPage;
    if (dialog.m_printToFile != 0) {
        m_record.Flags |= RQRC_PD_PRINTTOFILE;
        if (!AskOutputFile()) return 1;
    }
    return 0;
}

int CRQrcPRINT::PrinterFromFrameworkDialog() {
    m_record.nFromPage = m_record.nMinPage;
    m_record.nToPage = m_record.nMaxPage;
    // Selection and page-range bits left in the record are dropped, then set again from the run
    // settings below.
    unsigned flags = (m_record.Flags | RQRC_PD_USEDEVMODECOPIESANDCOLLATE) & ~(RQRC_PD_SELECTION | RQRC_PD_PAGENUMS);
    const int kind = settingInt(m_settings, RQRC_CMD_RANGE_KIND, 0);
    const int first = settingInt(m_settings, RQRC_CMD_FIRST_PAGE, 0);
    const int last = settingInt(m_settings, RQRC_CMD_LAST_PAGE, 0);
    // The framework dialog's selection is used for the current page, which needs a page to be
    // current.
    if (kind == 1 && m_currentPage >= 0) {
        flags |= RQRC_PD_SELECTION;
        m_record.nFromPage = m_record.nToPage = m_currentPage + 1;
    } else if (first > 0 && last > 0) {
        // A range over the whole report stays "all pages": with 10 pages, 1 to 10 sets no flag,
        // while 2 to 10 sets RQRC_PD_PAGENUMS.
        if (!(first == 1 && last == m_pageCount)) flags |= RQRC_PD_PAGENUMS;
        m_record.nFromPage = first;
        m_record.nToPage = last;
    }
    // Deliberate departure: the run's copies and collation go into the
    // dialog's own copy of the application printer's settings, not into
    // the application printer itself.
    qvr::HGlobal mode = RQrcCopyHandle(RQrcGetDevMode());
    qvr::HGlobal names = RQrcCopyHandle(RQrcGetDevNames());
    if (mode == nullptr || names == nullptr) {
        qvr::GlobalFree(mode);
        qvr::GlobalFree(names);
        qvr::appGetPrinterDeviceDefaults(&mode, &names);
    }
    if (DEVMODE* dm = lockDevMode(mode)) {
        const int copies = settingInt(m_settings, RQRC_CMD_DEVICE_COPIES, 0);
        // The default of -1 marks a missing setting, for which the DEVMODE keeps its own
        // collation.
        const int collate = settingInt(m_settings, RQRC_CMD_DEVICE_COLLATE, -1);
        if (copies > 0) dm->dmCopies = static_cast<std::int16_t>(std::min(copies, 32767));
        if (collate == 0 || collate == 1) dm->dmCollate = static_cast<std::int16_t>(collate);
        qvr::GlobalUnlock(mode);
    }
    CRQrdPRN dialog(false, flags, m_owner);
    dialog.SetPrinterList(nullptr, mode, names);
    qvr::GlobalFree(mode);
    qvr::GlobalFree(names);
    dialog.m_fromPage = m_record.nFromPage;
    dialog.m_toPage = m_record.nToPage;
    dialog.m_minPage = 1;
    dialog.m_maxPage = m_pageCount;
    fillChild(m_settings, dialog.Child());
    dialog.Child().SplitAllowed() = m_report->IsSort();
    if (runDialog(dialog) != kRqrdIdOk) return 1;
    takeChild(m_settings, dialog.Child());
    m_record.Flags = dialog.m_flags;
    int range = 0;
    if ((dialog.m_flags & RQRC_PD_PAGENUMS) != 0) {
        m_record.nMinPage = dialog.m_fromPage;
        // A to-page of 0xFFFF is taken as the end of the report.
        m_record.nMaxPage = dialog.m_toPage == 0xFFFF ? m_pageCount : dialog.m_toPage;
        range = 2;
    } else if ((dialog.m_flags & RQRC_PD_SELECTION) != 0 && m_currentPage >= 0) {
        m_record.nMinPage = m_record.nMaxPage = m_currentPage + 1;
        range = 1;
    } else {
        m_record.nMinPage = 1;
        m_record.nMaxPage = m_pageCount;
    }
    // The same numbers as CRQrdPRNDLG's m_rangeKind (0 all, 1 current page, 2 a range), so a
    // choice made in one dialog can be the starting value in the other.
    m_settings->SetI(RQRC_CMD_RANGE_KIND, range);
    const unsigned keep = m_record.Flags;
    // The dialog owns its blocks, so the record takes copies that outlast it. Here the result
    // comes straight from the dialog, not from the application printer.
    if (!TakeHandles(RQrcCopyHandle(dialog.DevMode()), RQrcCopyHandle(dialog.DevNames()))) return -5;
    m_record.Flags = keep;
    return 0;
}

// Asks the hook if there is one, else Qt's save dialog. Widgets need a QApplication, so with a
// plain QCoreApplication or none at all nothing is asked and the answer is false. m_outputFile
// changes only when a path was chosen.
bool CRQrcPRINT::AskOutputFile() {
    std::string path;
    bool chosen = false;
    if (dialogHooks().saveFile) {
        chosen = dialogHooks().saveFile(m_owner, &path);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        const QString file = QFileDialog::getSaveFileName(m_owner, QString::fromUtf16(u"印刷先のファイル名"),
                                                          QString::fromUtf16(u"出力.pdf"),
                                                          QString::fromUtf16(u"PDF ファイル (*.pdf);;全てのファイル (*)"));
        chosen = !file.isEmpty();
        if (chosen) {
            path = toAnsi(reinterpret_cast<const char16_t*>(file.utf16()));
            // Searches for a dot only from the last '/' on: "/v1.2/out" gets ".pdf" in spite of
            // the dot in its folder, "/v1.2/out.txt" stays as it is.
            if (path.find('.', path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/')) ==
                std::string::npos)
                path += ".pdf";
        }
    }
    if (!chosen || path.empty()) return false;
    // The save dialog has asked before an existing file is replaced.
    m_outputFile = path;
    m_replaceOutput = true;
    return true;
}

//----- the page loops

bool CRQrcPRINT::DispatchAndShow(const CRQrcDOCL::PrintHold& hold, int page) {
    // Lets a click on cancel or other pending commands through between pages; without a Qt
    // application the posted commands are delivered directly.
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents);
    else qvr::deliverPostedCommands();
    // Has to follow the dispatch, since a handler may have destroyed the report. m_report would
    // then dangle, so it is cleared, and on false the caller must stop without touching the
    // report.
    if (hold.Gone()) {
        m_report = nullptr;
        return false;
    }
    if (m_progress.IsCreated()) m_progress.SetPos(page);
    return true;
}

// Draws one page into the open document: -8 when the page cannot be started, -9 when it cannot be
// ended. Closing or aborting the document is left to the caller.
int CRQrcPRINT::PrintOnePage(int page, CRQrcDEVCAPS& caps, DEVMODE* dm) {
    qvr::PrinterDevice* dc = m_record.hDC.get();
    RQrcSetPages pages(m_report);
    RQrcPrintInfo info{dm, page};
    sPrepareDC(dc, &info, &pages, &caps, m_settings);
    // Measured after sPrepareDC, because the page set-up resets the device and the printable size
    // may differ from page to page.
    m_rectDraw = RECT{0, 0, dc->GetDeviceCaps(HORZRES), dc->GetDeviceCaps(VERTRES)};
    if (dc->StartPage() <= 0) return -8;
    sDrawPage(dc, &pages, page, &caps, m_drawFlags, m_settings, m_startTime.GetS());
    if (dc->EndPage() <= 0) return -9;
    return 0;
}

// PrintSplit passes false, as it sets a name for each of its documents.
void CRQrcPRINT::ShowProgress(bool withName) {
    if (!m_progress.IsCreated()) return;
    if (withName) m_progress.SetName(fromAnsi(m_title).c_str());
    m_progress.SetPrinter(DeviceName().c_str());
    // The temporary strings live until the end of the whole statement, so the pointers hold for
    // the call but must not be kept in a variable.
    m_progress.SetOutput(m_outputFile.empty() ? PortName().c_str() : fromAnsi(m_outputFile).c_str());
    m_progress.SetRange(m_record.nMinPage, m_record.nMaxPage);
    m_progress.Show();
}

// Hands result through, so that a return from the page loops can enable the owner window again in
// the same statement.
int CRQrcPRINT::LeaveLoop(int result) {
    if (m_owner) m_owner->setEnabled(true);
    return result;
}

int CRQrcPRINT::PrintPages(int copies, int collate) {
    if (m_report == nullptr) return -1;
    qvr::PrinterDevice* dc = m_record.hDC.get();
    DEVMODE* dm = lockDevMode(m_record.hDevMode);
    if (dc == nullptr || dm == nullptr) return LeaveLoop(-5);
    // Has to exist before the first dispatch, so that the loop can notice the report going away.
    CRQrcDOCL::PrintHold hold(m_report);
    qvr::DOCINFO doc;
    doc.lpszDocName = m_title.c_str();
    doc.lpszOutput = m_outputFile.empty() ? nullptr : m_outputFile.c_str();
    doc.fwType = m_replaceOutput ? qvr::DI_REPLACE_OUTPUT : 0;
    // What was cached for an earlier document must not count for the first page of this one.
    dc->resetCache().valid = false;
    if (dc->StartDoc(&doc) <= 0) {
        qvr::GlobalUnlock(m_record.hDevMode);
        return LeaveLoop(-7);
    }
    int result = 0;
    CRQrcDEVCAPS caps;
    // The document is open by now, so a failure is only noted: the loop is skipped and the
    // clean-up at the end aborts the job.
    if (caps.Load(m_record.hDevMode, m_record.hDevNames) != 0) result = -6;
    if (result == 0) ShowProgress(true);
    if (copies < 1) copies = 1;
    const int first = m_record.nMinPage, last = m_record.nMaxPage;
    const Repeats device = fileCopies(dm, !m_outputFile.empty());
    // Both kinds of copies multiply. Two collated job copies with three uncollated printer copies
    // into a file give passes 2 and repeats 3: the range twice, each page three times in a row,
    // six of each page in all.
    const int passes = (collate ? copies : 1) * device.passes, repeats = (collate ? 1 : copies) * device.repeats;
    for (int pass = 0; pass < passes && result == 0; ++pass) {
        for (int page = first; page <= last && result == 0; ++page) {
            for (int r = 0; r < repeats && result == 0; ++r) {
                if (!DispatchAndShow(hold, page)) {
                    result = -1;
                    break;
                }
                m_curPage = page;
                result = PrintOnePage(page, caps, dm);
                if (result != 0) break;
                ++m_count;
                // Looked at after the page is finished; the resulting 1 aborts the job below, even
                // after the last page.
                if (m_progress.CancelFlag() == 1) result = 1;
            }
        }
    }
    // The one way out once the job is open.
    if (result == 0 && dc->EndDoc() <= 0) result = -7;  // deliberate departure: a job that cannot be handed on is no success
    // An aborted job counts as nothing printed, so m_count goes back to 0. docOpen is asked
    // because not each failure leaves a document to abort.
    if (result != 0) {
        if (dc->docOpen()) dc->AbortDoc();
        m_count = 0;
    }
    qvr::GlobalUnlock(m_record.hDevMode);
    return LeaveLoop(result);
}

int CRQrcPRINT::PrintSplit() {
    if (m_report == nullptr) return -1;
    qvr::PrinterDevice* dc = m_record.hDC.get();
    DEVMODE* dm = lockDevMode(m_record.hDevMode);
    if (dc == nullptr || dm == nullptr) return LeaveLoop(-5);
    CRQrcDOCL::PrintHold hold(m_report);
    CRQrcDEVCAPS caps;
    // Loaded before the first StartDoc, so unlike in PrintPages a failure here leaves no document
    // to abort.
    if (caps.Load(m_record.hDevMode, m_record.hDevNames) != 0) {
        qvr::GlobalUnlock(m_record.hDevMode);
        return LeaveLoop(-6);
    }
    ShowProgress(false);
    int result = 0;
    bool startFailed = false;
    const int last = m_record.nMaxPage;
    for (int c = m_record.nMinPage; c <= last && result == 0;) {
        // Deliberate departure: the values are compared from copies; the
        // report hands them out in one buffer that the next call reuses.
        const std::optional<std::u16string> value = sortValue(m_report, c - 1);
        // Sort values are counted from 0, so c - 1 means page c, and e means the page after e.
        // Pages 1 to 5 with the values A A B B A give [1-2], [3-4] and [5]: only neighbours join,
        // equal values further apart do not.
        int e = c;
        while (e < last && sameSortValue(value, sortValue(m_report, e))) ++e;
        char range[48];
        if (e == c) std::snprintf(range, sizeof range, "[%d]", c);
        else std::snprintf(range, sizeof range, "[%d-%d]", c, e);
        const std::string name = m_title + " " + range;
        // Deliberate departure: printing to a file writes one file per run
        // ("name [c-e].pdf") instead of sending the runs to the printer.
        std::string output;
        bool replace = m_replaceOutput;
        if (!m_outputFile.empty()) {
            output = runFileName(m_outputFile, range);
            // replace is set anew from this run's own file, whatever was answered for the name it
            // is built from. Keeping an existing file stops the remaining runs too, while
            // documents already ended stay.
            if (!confirmReplace(output, &replace)) {
                result = 1;
                break;
            }
        }
        qvr::DOCINFO doc;
        doc.lpszDocName = name.c_str();
        doc.lpszOutput = output.empty() ? nullptr : output.c_str();
        doc.fwType = replace ? qvr::DI_REPLACE_OUTPUT : 0;
        dc->resetCache().valid = false;
        if (dc->StartDoc(&doc) <= 0) {
            // Deliberate departure: a run whose job cannot be opened is
            // reported (the file it was to go into, else the printer, and
            // -7 at the end), not skipped silently.
            if (!startFailed && m_errors != nullptr) {
                if (!output.empty()) m_errors->Add(kMsgCannotOpenFile, output.c_str());
                else m_errors->Add(kMsgNoPrinter, toAnsi(DeviceName().c_str()).c_str());
            }
            // The remaining runs are still tried, and only the first failure goes into the error
            // list.
            startFailed = true;
            c = e + 1;
            continue;
        }
        if (m_progress.IsCreated()) m_progress.SetName(fromAnsi(name).c_str());
        const Repeats device = fileCopies(dm, !output.empty());
        for (int pass = 0; pass < device.passes && result == 0; ++pass) {
            for (int page = c; page <= e && result == 0; ++page) {
                for (int r = 0; r < device.repeats && result == 0; ++r) {
                    m_curPage = page;
                    if (!DispatchAndShow(hold, page)) {
                        result = -1;
                        break;
                    }
                    // Looked at right after the dispatch, so a cancel that arrived there stops the
                    // job before the next page is drawn.
                    if (m_progress.CancelFlag() == 1) {
                        result = 1;
                        break;
                    }
                    result = PrintOnePage(page, caps, dm);
                    if (result == 0) ++m_count;
                }
            }
        }
        if (result == 0 && dc->EndDoc() <= 0) result = -7;
        // Drops only the current run's document; those of earlier runs have been ended already.
        if (result != 0 && dc->docOpen()) dc->AbortDoc();
        c = e + 1;
    }
    // A cancel or a later failure keeps its own code; -7 is for runs that were otherwise carried
    // through.
    if (result == 0 && startFailed) result = -7;
    qvr::GlobalUnlock(m_record.hDevMode);
    return LeaveLoop(result);
}

//----- the page-by-page job

int CRQrcPRINT::PrintStart(CRQrcDOCL* report, CRQcATTR* settings, const char* docName, const char* printerName,
                           const char* outputFile) {
    if (report == nullptr || settings == nullptr) return -1;
    if (m_job) PrintEnd(0);
    // The report must have been created beforehand: unlike RunSetUp, this path does not call
    // CreateInfo.
    if (report->IsCreate() == 0) return -3;
    // The record must be empty at this point. PrintEnd leaves it so, but a printer opened by other
    // means is not replaced.
    if (m_record.hDC != nullptr || m_record.hDevMode != nullptr) return -1;
    if (printerName == nullptr || *printerName == 0) {
        qvr::HGlobal mode = nullptr, names = nullptr;
        if (!qvr::printDlgReturnDefault(&mode, &names) || !TakeHandles(mode, names)) {
            FreeRecord();
            return -5;
        }
    } else if (OpenPrinter(printerName) != 0) {
        FreeRecord();
        return -5;
    }
    if (m_record.hDC == nullptr || m_record.hDevMode == nullptr) {
        FreeRecord();
        return -5;
    }
    auto job = std::make_unique<_RQRCPRINT_JOB_>();
    job->report = report;
    job->settings = settings;
    job->docName.Set(docName != nullptr && *docName != 0 ? docName : RQcT_WtoA(u"無題"));
    job->output.Set(outputFile != nullptr ? outputFile : "");
    if (m_runCaps != nullptr) job->runCaps = m_runCaps->Get(toAnsi(DeviceName().c_str()));
    // With m_runCaps set the capabilities come from there by device name, and null is the failure;
    // without it the job loads its own from the handles.
    if (m_runCaps != nullptr ? job->runCaps == nullptr : job->caps.Load(m_record.hDevMode, m_record.hDevNames) != 0) {
        FreeRecord();
        return -6;
    }
    // Borrowed: the record owns the device, so the job has to go before the record is freed.
    job->dc = m_record.hDC.get();
    job->hold = std::make_unique<CRQrcDOCL::PrintHold>(report);
    m_job = std::move(job);
    // doc holds only pointers into these two strings, so they must live until StartDoc has
    // returned.
    const std::string name = toAnsi(m_job->docName.GetS());
    const std::string output = toAnsi(m_job->output.GetS());
    qvr::DOCINFO doc;
    doc.lpszDocName = name.c_str();
    doc.lpszOutput = output.empty() ? nullptr : output.c_str();
    doc.fwType = m_startReplaces ? qvr::DI_REPLACE_OUTPUT : 0;
    m_job->dc->resetCache().valid = false;
    // After -7 the job and the record stay in place until PrintEnd, which the next PrintStart and
    // the destructor also call.
    if (m_job->dc->StartDoc(&doc) <= 0) return -7;
    return 0;
}

int CRQrcPRINT::PrintPage(int page) {
    if (!m_job) return -4;
    // Comes before the page check, which asks the report for its page count and would reach into a
    // destroyed one.
    if (m_job->hold->Gone()) {
        PrintEnd(0);
        return -2;
    }
    // The report set has no special documents: pages 0 and below name none.
    if (page <= 0 || page > m_job->report->GetPageCount()) return -2;
    DEVMODE* dm = lockDevMode(m_record.hDevMode);
    m_curPage = page;
    // PrintOnePage takes the report and the settings from the members, so the job's own are put
    // there for each page.
    m_report = m_job->report;
    m_settings = m_job->settings;
    const int result = PrintOnePage(page, m_job->Caps(), dm);
    if (dm != nullptr) qvr::GlobalUnlock(m_record.hDevMode);
    // A page that fails ends the whole job: the document is aborted, and later calls return -4.
    if (result != 0) PrintEnd(0);
    return result;
}

// A non-zero finish hands the document on to the printer or file, 0 aborts it. Without a job it
// does nothing and leaves the record alone, so it may be called more than once.
int CRQrcPRINT::PrintEnd(int finish) {
    if (!m_job) return 0;
    qvr::PrinterDevice* dc = m_job->dc;
    if (dc != nullptr && dc->docOpen()) {
        if (finish) dc->EndDoc();
        else dc->AbortDoc();
    }
    // The job goes first, since it points to the device that FreeRecord destroys.
    m_job.reset();
    FreeRecord();
    return 0;
}
