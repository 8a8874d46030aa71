/*
 * Gives an automation client access to the viewer's document, frame and view through a table of
 * numbered members. CRQraAUTO::Call turns a call away while another one runs or the frame is
 * disabled, counts the accepted one, and lets a DocumentMembers object built for that call pick
 * the work by the member's number. Settings go into the document's command settings, and prints
 * start as commands sent or posted to the frame. Data sources must be set before the report set is
 * created and prints need it created, so a client loads, sets its data, creates and then prints.
 * Data objects carry the generation of their making and refuse calls once the document was reset.
 */
#include "viewer/automation.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "core/error_list.h"
#include "core/message_table.h"
#include "core/trace_log.h"
#include "engine/automation_objects.h"
#include "engine/command_codes.h"
#include "engine/registry_settings.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/tree_access.h"
#include "platform/fs/framework_file.h"
#include "platform/text/codepage.h"
#include "platform/types/win_types.h"
#include "platform/ui/command_router.h"
#include "print/app_printer.h"
#include "print/paper_table.h"
#include "print/print_job.h"
#include "print/zoom_combo.h"
#include "viewer/app.h"
#include "viewer/document.h"
#include "viewer/frame.h"
#include "viewer/view.h"
#include "viewer/viewer_ids.h"

using qvr::DispatchMember;
using qvr::DispatchPtr;
using qvr::Variant;
using qvr::VarType;

// {74F04514-5AF1-11D4-A7EA-5A3C7D91E2B0}
const qvr::Guid IID_IRQraDOC = {0x74F04514, 0x5AF1, 0x11D4, {0xA7, 0xEA, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};

namespace {

// Ids of the messages a failed call reports to the client. They are plain ints, so they go to
// raise and check without a cast.
enum : int {
    kMsgNoMemory = 11001,
    kMsgNoObject = 11052,
    kMsgBusy = 11053,
    kMsgAlreadyCreated = 11054,
    kMsgNotCreated = 11055,
    kMsgSortFile = 11058,
    kMsgSortFailed = 11059,
    kMsgNoSort = 11060,
    kMsgAddReport = 11062,
    kMsgOutput = 11063,
    kMsgCannotOpenPrinter = 11102,
};

// The calls of the object still running (a print dispatches waiting
// events, and with them further calls).
int g_calls = 0;
// Counts the resets of the document by Open, Close and a failed Load:
// data objects made before one are stale.
std::uint64_t g_generation = 0;
// When set, it does the whole work of saveImage, with or without a path; when empty, the report
// set saves the image itself.
CRQraAUTO::SaveImageFunction g_saveImage;

// Short names that keep the rows of the member table readable: the kinds of access first, then the
// value types.
constexpr unsigned kM = qvr::DISPATCH_METHOD;
constexpr unsigned kGP = DispatchMember::kGetPut;
constexpr unsigned kRO = DispatchMember::kReadOnly;
constexpr VarType S = VarType::Str;
constexpr VarType I = VarType::I4;
constexpr VarType B = VarType::Bool;
constexpr VarType D = VarType::Dispatch;
constexpr VarType E = VarType::Empty;

// Each row gives the number, name, access kinds, type of the result or property, and for members
// with arguments their count and types. The number is what Run switches on, so both must change
// together. Run indexes the arguments without looking at their count: FileOut, with {S, S, I, I},
// is read there as two texts and then i(2) and i(3), so a changed row needs a changed case.
const DispatchMember kMembers[] = {
    {1, u"Visible", kGP, B},
    {2, u"Zoom", kGP, I},
    {3, u"ShowWindow", kGP, I},
    {4, u"Open", kM, E, 1, {S}},
    {5, u"Close", kM, E},
    {6, u"LoadCommand", kM, E, 1, {S}},
    {7, u"FileOut", kM, E, 4, {S, S, I, I}},
    {8, u"PrintOut", kM, E, 3, {S, I, I}},
    {9, u"PrintOutBk", kM, E, 3, {S, I, I}},
    {10, u"Title", kGP, S},
    {11, u"SetDataText", kM, E, 5, {S, S, S, S, I}},
    {12, u"SetDataDbTable", kM, E, 4, {S, S, S, I}},
    {13, u"SetDataDbCommand", kM, E, 4, {S, S, S, I}},
    {14, u"SetItemValue", kM, E, 2, {S, S}},
    {15, u"SetDefaultPath", kM, E, 1, {S}},
    {16, u"SetBitmapPath", kM, E, 1, {S}},
    {17, u"Reports", qvr::DISPATCH_PROPERTYGET | DispatchMember::kIgnorePut, D, 1, {I}},
    {18, u"Load", kM, E, 1, {S}},
    {19, u"Create", kM, E},
    {20, u"SetWindowPos", kM, E, 4, {I, I, I, I}},
    {21, u"ReportCount", kRO, I},
    {22, u"PrintZoom", kGP, I},
    {23, u"PrintPaper", kGP, S},
    {24, u"PrintTray", kGP, S},
    {25, u"PrinterName", kGP, S},
    {26, u"PageCount", kRO, I},
    {27, u"PageCurrent", kGP, I},
    {28, u"SetDataAdo", kM, E, 3, {S, S, S}},
    {29, u"SetDataOracle", kM, E, 5, {S, S, S, S, S}},
    {30, u"SetDataAccessMdb", kM, E, 3, {S, S, S}},
    {31, u"PrintOutFromDialog", kM, E},
    {32, u"PrintOutBkFromDialog", kM, E},
    {33, u"PrintPaperOrientation", kGP, I},
    {34, u"PrintOffsetX", kGP, I},
    {35, u"PrintOffsetY", kGP, I},
    {36, u"WindowStyle", kGP, I},
    {37, u"PrintStart", kM, I, 1, {S}},
    {38, u"PrintEnd", kM, I},
    {39, u"PrintCancel", kM, I},
    {40, u"PrintPage", kM, I, 1, {I}},
    {41, u"ResultCode", kRO, I},
    {42, u"ResultInfo1", kRO, I},
    {43, u"CreateData", kM, D, 1, {S}},
    {44, u"DownloadMode", kGP, I},
    {45, u"SortListFile", kGP, S},
    {46, u"PrintDivision", kGP, B},
    {47, u"SortPrintOut", kM, E, 1, {S}},
    {48, u"SortPrintOutFromDialog", kM, E, 1, {S}},
    {49, u"AddReport", kM, E},
    {50, u"SaveImage", kM, E, 1, {S}},
    {51, u"ImageAutoSaveAddKeyword", kM, E, 1, {S}},
    {52, u"ImageAutoSave", kGP, B},
    {53, u"ImageSaveFolder", kGP, S},
    {54, u"ImageAutoSaveOption", kGP, I},
    {55, u"SetItemProperty", kM, E, 3, {S, S, S}},
    {56, u"PaperName", kRO, S},
    {57, u"PaperOrient", kRO, B},
    {58, u"PaperWidth", kRO, I},
    {59, u"PaperHeight", kRO, I},
    {60, u"SetDataQvdb", kM, E, 2, {S, S}},
    {61, u"SelectPrinterList", kM, E, 1, {S}},
    {62, u"PrintOutFromDialogEx", kM, E, 1, {S}},
    {63, u"PrintOutBkFromDialogEx", kM, E, 1, {S}},
    {64, u"PrintCopies", kGP, I},
    {65, u"PrintCollate", kGP, B},
    {66, u"ProgressDlg", kGP, B},
};

// It is marked as never returning, so the checks below can use a pointer right after the test that
// raises for null.
[[noreturn]] void raise(int id)
{
    RQrcRaiseMessage(id);
}

// The first collected error, with its id and formatted text.
[[noreturn]] void raiseFirst(const CRQcERR& errors)
{
    // Callers make sure that GetCount() is above 0 first. An entry without text still raises its
    // id, with an empty text.
    const char16_t* text = errors.GetErrorMessage(0);
    throw qvr::DispatchError(errors.GetErrorCode(0), text != nullptr ? text : u"",
                             qvr::DispatchError::kHelpEngineMessage);
}

// For messages whose text was already filled in with a value, such as a printer name or a result
// code, which the id alone could not carry.
[[noreturn]] void raiseText(int id, const std::u16string& text)
{
    throw qvr::DispatchError(id, text, qvr::DispatchError::kHelpEngineMessage);
}

// The document, report set and printer calls that take char text get it in the system code page;
// the client's texts are UTF-16.
std::string ansi(const Variant& v)
{
    return qvr::systemCodePage().encode(v.Str());
}

// The way back from ansi. Null becomes an empty text, so results of the report set or registry
// settings can be passed in unchecked.
std::u16string fromAnsi(const char* text)
{
    return text != nullptr ? qvr::systemCodePage().decode(text) : std::u16string();
}

// A data object of the document: calls raise 11052 once the document was
// reset after it was made, instead of writing into settings that now
// belong to another report. Everything else goes to the object itself.
class GuardedObject final : public qvr::IDispatch {
public:
    // The generation is the one current when the object is made. It is never changed afterwards,
    // so a stale object stays stale.
    GuardedObject(DispatchPtr inner, std::uint64_t generation) : m_inner(std::move(inner)), m_generation(generation)
    {
    }
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override
    {
        // The count is copied first because m_refs is gone once the object has deleted itself.
        const std::uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // The inner object only decides whether the interface is supported. The client gets this guard
    // back, never the inner pointer, since calls on that would pass by the generation check.
    qvr::HRESULT QueryInterface(const qvr::Guid& iid, qvr::IDispatch** out) override
    {
        if (out == nullptr)
            return qvr::E_POINTER;
        qvr::IDispatch* inner = nullptr;
        const qvr::HRESULT hr = m_inner->QueryInterface(iid, &inner);
        if (hr != qvr::S_OK) {
            *out = nullptr;
            return hr;
        }
        // Gives back the reference the inner query added; the one handed to the client is counted
        // on the guard instead.
        inner->Release();
        AddRef();
        *out = this;
        return qvr::S_OK;
    }
    // Looking up a name touches no settings, so it works on a stale object too; only Invoke
    // refuses.
    qvr::HRESULT GetIDsOfNames(std::u16string_view name, qvr::DISPID* dispid) override
    {
        return m_inner->GetIDsOfNames(name, dispid);
    }
    qvr::HRESULT Invoke(qvr::DISPID dispid, unsigned kinds, std::span<const Variant> args, Variant* result,
                        qvr::ExcepInfo* excep, unsigned* argErr) override
    {
        // An object made at generation 3 is refused with 11052 once an Open has raised the counter
        // to 4. Staleness is tested before the busy state when the id is chosen, so a stale object
        // reports 11052 even during a print, and 11053 is left for an object that can be used
        // again later.
        if (m_generation != g_generation || CRQraAUTO::sIsBusy()) {
            if (excep != nullptr) {
                const int id = m_generation != g_generation ? kMsgNoObject : kMsgBusy;
                const char16_t* text = qvr::messageText(static_cast<unsigned>(id));
                *excep = {id, text != nullptr ? text : u"", qvr::DispatchError::kHelpMessageTable};
            }
            // The refusal is returned and not thrown, as this is the interface the client calls
            // directly. A caller that passed no excep sees just this code.
            return qvr::DISP_E_EXCEPTION;
        }
        return m_inner->Invoke(dispid, kinds, args, result, excep, argErr);
    }

private:
    // Private, so the object can live only on the heap and ends only through Release.
    ~GuardedObject() = default;
    // Starts at 1 for the maker's own reference, which createData passes on to DispatchPtr::Adopt
    // without another AddRef.
    std::uint32_t m_refs = 1;
    DispatchPtr m_inner;
    std::uint64_t m_generation;
};

// One call of the object, counted while it runs.
class CallScope {
public:
    // The count goes down in the destructor, so a call that leaves by raise does not keep the
    // object busy for good.
    CallScope() { ++g_calls; }
    ~CallScope() { --g_calls; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

// The members' work, on the application's document, frame and view.
class DocumentMembers {
public:
    // Built anew for each call, so the pointers are those of the moment. The document must exist,
    // while the frame may be null and is tested where it is used.
    explicit DocumentMembers(CRQraMAIN* app) : m_doc(app->Document()), m_frame(app->MainFrame()) {}

    void Run(const DispatchMember& member, unsigned kind, std::span<const Variant> args, Variant& result);

private:
    CRQrcCMD& cmd() { return m_doc->Settings(); }
    CRQrcDOCL& set() { return m_doc->ReportSet(); }
    CRQraVIEW* view() { return m_frame != nullptr ? m_frame->View() : nullptr; }

    // A missing frame is reported as busy too. After it returns, m_frame can be used without a
    // further test.
    void windowCheck()
    {
        if (m_frame == nullptr || !m_frame->isEnabled())
            raise(kMsgBusy);
    }
    // Only the value 1 counts as created; any other state raises 11055.
    void createdCheck()
    {
        if (set().IsCreate() != 1)
            raise(kMsgNotCreated);
    }
    // Guards the members that change data sources or load command settings: these have to be in
    // place before Create, and a call after it raises 11054.
    void notCreatedCheck()
    {
        if (set().IsCreate() == 1)
            raise(kMsgAlreadyCreated);
    }
    // Covers a missing frame as well, because view() is null without one. Callers may therefore
    // use m_frame after it.
    CRQraVIEW& viewCheck()
    {
        if (view() == nullptr)
            raise(kMsgNoMemory);
        return *view();
    }
    void dropJob() { m_doc->DeleteJob(); }
    // A setting's store: a negative result is a failure.
    static void check(int rc, int id)
    {
        // Zero and positive results pass here. A result of 1 is no failure for a store, while
        // checkSetter below raises for it.
        if (rc < 0)
            raise(id);
    }
    // A data setter's result: a definition refused (1, an empty name or
    // file) fails as a failed store (-1) does.
    static void checkSetter(int rc)
    {
        if (rc != 0)
            raise(kMsgNoMemory);
    }
    // A setting that was never stored reads as 0, so a client cannot tell it from a stored 0.
    int intSetting(int code)
    {
        int v = 0;
        return cmd().GetI(code, &v) == 0 ? v : 0;
    }
    // Copies the text at once, so the result does not depend on the pointer into the settings. A
    // setting that is not there reads as empty.
    std::u16string textSetting(int code)
    {
        const char16_t* v = nullptr;
        return cmd().GetS(code, &v) == 0 && v != nullptr ? std::u16string(v) : std::u16string();
    }
    CRQrcREG& registry()
    {
        CRQrcREG* reg = set().GetReg();
        if (reg == nullptr)
            raise(kMsgNoMemory);
        return *reg;
    }
    // Shows the report set anew on the same page: the window was shown,
    // not the report changed.
    void repaintViews()
    {
        if (view() != nullptr) {
            view()->Pane().Invalidate();
            view()->update();
        }
        if (m_frame != nullptr)
            m_frame->OnUpdateFrameTitle();
    }
    // Unlike repaintViews this runs the view's initial update again, which Close needs because the
    // document itself has changed.
    void updateViews()
    {
        if (view() != nullptr)
            view()->OnInitialUpdate();
        if (m_frame != nullptr)
            m_frame->OnUpdateFrameTitle();
    }

    void printSettings(const Variant& printer, int from, int to);
    void printOut(const Variant& printer, const Variant* file, int from, int to);
    void printBk(const Variant& printer, int from, int to);
    void printFromDialog(bool background, const Variant* list);
    void setVisible(bool visible);
    void setZoom(int zoom);
    void showWindow(int n);
    void setWindowPos(int x, int y, int cx, int cy);
    void setFolder(int code, const Variant& folder);
    Variant reports(int index);
    Variant createData(const std::u16string& name);
    Variant paper(int what);
    void sortPrintOut(const Variant& file, bool dialog);
    void saveImage(const std::string& path);

    CRQraDOC* m_doc;
    CRQraFRAME* m_frame;
};

// An empty printer name stores nothing, so a printer stored earlier stays in the settings. The
// page range is overwritten by each call.
void DocumentMembers::printSettings(const Variant& printer, int from, int to)
{
    if (!printer.Str().empty())
        check(cmd().SetS(RQRC_CMD_PRINTER, printer.Str().c_str()), kMsgNoMemory);
    check(cmd().SetI(RQRC_CMD_FIRST_PAGE, from), kMsgNoMemory);
    check(cmd().SetI(RQRC_CMD_LAST_PAGE, to), kMsgNoMemory);
}

// Shared by PrintOut, which passes no file, and FileOut. The window is checked before the job is
// dropped, so a call refused there leaves a job opened by PrintStart as it was.
void DocumentMembers::printOut(const Variant& printer, const Variant* file, int from, int to)
{
    windowCheck();
    dropJob();
    createdCheck();
    printSettings(printer, from, to);
    // A FileOut with an empty file name goes to the printer just as PrintOut does.
    const bool toFile = file != nullptr && !file->Str().empty();
    if (toFile)
        check(cmd().SetS(RQRC_CMD_OUTPUT_FILE, file->Str().c_str()), kMsgNoMemory);
    // Empties the list before the command, so that whatever it holds afterwards comes from this
    // print.
    m_doc->Errors().Init();
    qvr::sendCommand(m_frame, qvra::ID_FILE_PRINT_DIRECT);
    // The output file was this call's: a later PrintOut prints on the
    // printer again. (A deliberate departure from keeping it, which sent
    // every later print into the same file.)
    if (toFile)
        cmd().DeleteCode(RQRC_CMD_OUTPUT_FILE);
    if (m_doc->Errors().GetCount() > 0)
        raiseFirst(m_doc->Errors());
    // Every failure is reported, also one that left no message. (A
    // deliberate departure from returning as if the print had been done.)
    const int rc = m_doc->ResultCode();
    // Collected messages were raised above, so this handles a negative result that left none. With
    // a result of -3 the client gets the unknown error text with -3 filled in.
    if (rc < 0) {
        std::string text;
        CRQcERR::SetErrorString(&text, qvra::kMsgUnknownError, rc);
        raiseText(static_cast<int>(qvra::kMsgUnknownError), fromAnsi(text.c_str()));
    }
}

// The background form of printOut: it stores the same settings but only posts the command.
void DocumentMembers::printBk(const Variant& printer, int from, int to)
{
    windowCheck();
    dropJob();
    createdCheck();
    printSettings(printer, from, to);
    m_doc->AutoClose() = 0;
    // The call returns before the print starts, so no print error can be raised from here. The
    // printer and page range must stay in the settings for the command to read.
    qvr::postCommand(m_frame, qvra::ID_PRINT_AND_END);
}

void DocumentMembers::printFromDialog(bool background, const Variant* list)
{
    dropJob();
    windowCheck();
    createdCheck();
    check(cmd().SetI(RQRC_CMD_PRINT_DIALOG, 1), kMsgNoMemory);
    if (list != nullptr)
        check(cmd().SetS(RQRC_CMD_PRINTER_LIST, list->Str().c_str()), kMsgNoMemory);
    if (background) {
        m_doc->AutoClose() = 0;
        // The print runs after the call returns; a hidden viewer ends
        // after it. The dialog and the printer list were this call's, as
        // for the synchronous form: they go once the posted print has
        // read them (the removal is queued behind it).
        qvr::postCommand(m_frame, qvra::ID_PRINT_AND_END);
        // These values are copied for the queued removal because this object and the list argument
        // belong to the call and are gone when it runs.
        CRQraDOC* doc = m_doc;
        const std::uint64_t generation = g_generation;
        const bool withList = list != nullptr;
        // The frame is the context object, so Qt drops the queued removal if the frame is
        // destroyed first.
        QMetaObject::invokeMethod(
            m_frame,
            [doc, generation, withList] {
                // After a reset in between, the settings may already be those of another report,
                // and a dialog or list set for that one must not be removed.
                if (generation != g_generation)
                    return;
                doc->Settings().DeleteCode(RQRC_CMD_PRINT_DIALOG);
                if (withList)
                    doc->Settings().DeleteCode(RQRC_CMD_PRINTER_LIST);
            },
            Qt::QueuedConnection);
        return;
    }
    qvr::sendCommand(m_frame, qvra::ID_FILE_PRINT_DIRECT);
    // The dialog and the printer list were this call's: a later PrintOut
    // prints without a dialog. (A deliberate departure from keeping them.)
    cmd().DeleteCode(RQRC_CMD_PRINT_DIALOG);
    if (list != nullptr)
        cmd().DeleteCode(RQRC_CMD_PRINTER_LIST);
}

// Without a usable frame the request is ignored, not raised as windowCheck would do.
void DocumentMembers::setVisible(bool visible)
{
    if (m_frame == nullptr || !m_frame->isEnabled())
        return;
    if (visible) {
        m_doc->AutoClose() = 0;
        repaintViews();
        m_frame->show();
    } else {
        m_frame->hide();
    }
}

void DocumentMembers::setZoom(int zoom)
{
    CRQraVIEW& v = viewCheck();
    // Only these values are taken, and anything else becomes 100: 120 and 0 both give 100, while
    // 75 and -2 stay as they are.
    static constexpr int kSteps[] = {25, 50, 75, 100, 150, 200, 250, 300, -1, -2};
    if (std::find(std::begin(kSteps), std::end(kSteps), zoom) == std::end(kSteps))
        zoom = 100;
    // The pane, the combo box and the stored setting are all given the corrected value, so the
    // three agree. viewCheck has already shown that the frame exists.
    v.Pane().SetZoom(zoom);
    if (m_frame->ZoomCombo() != nullptr)
        m_frame->ZoomCombo()->SetZoom(zoom);
    check(cmd().SetI(RQRC_CMD_ZOOM, zoom), kMsgBusy);
}

void DocumentMembers::showWindow(int n)
{
    if (m_frame == nullptr)
        raise(kMsgNoMemory);
    // Drops the stored zoom for any n, also when the window is hidden.
    cmd().DeleteCode(RQRC_CMD_ZOOM);
    if (n != 0) {
        m_doc->AutoClose() = 0;
        repaintViews();
    }
    // Numbers without a case of their own, such as 5, show the window in the state it has.
    switch (n) {
    case 0: m_frame->hide(); break;
    case 2: m_frame->showMaximized(); break;
    case 3:
    case 13: m_frame->showMinimized(); break;
    case 11:
        // Qt looks at this attribute when the window is shown, so it has to be set before show();
        // the window then appears without taking the focus.
        m_frame->setAttribute(Qt::WA_ShowWithoutActivating);
        m_frame->show();
        break;
    case 1: m_frame->showNormal(); break;
    default: m_frame->show(); break;
    }
}

void DocumentMembers::setWindowPos(int x, int y, int cx, int cy)
{
    // Keeps the corner at or above 0 and each side at 300 or more: (-10, 20, 100, 500) becomes (0,
    // 20, 300, 500). The corrected values are both stored and applied.
    x = std::max(x, 0);
    y = std::max(y, 0);
    cx = std::max(cx, 300);
    cy = std::max(cy, 300);
    const RECT rect{x, y, cx, cy};
    check(cmd().SetR(RQRC_CMD_WINDOW_RECT, rect), kMsgNoMemory);
    // Without a frame the position is only stored.
    if (m_frame != nullptr) {
        m_frame->setGeometry(x, y, cx, cy);
        m_frame->repaint();
    }
}

// Serves both path properties; code says which one. When the report set has registry settings,
// they are handed to the command settings again after the store.
void DocumentMembers::setFolder(int code, const Variant& folder)
{
    check(cmd().SetS(code, folder.Str().c_str()), kMsgNoMemory);
    if (CRQrcREG* reg = set().GetReg())
        cmd().SetReg(reg);
}

Variant DocumentMembers::reports(int index)
{
    CRQrcDOC* current = set().GetCurrent();
    CRQcATTRL* list = current != nullptr ? rqrc::listOf(&current->GetReport(), RQRC_LIST_REPORTS) : nullptr;
    CRQcATTR* node = list != nullptr ? list->Get(index) : nullptr;
    // Each step passes null on, so a missing report, list or entry ends in the same 11052. A found
    // node also proves that current is not null. The index goes to the list unchanged.
    DispatchPtr object = node != nullptr ? CRQrcPRO_R::CreateDispatch(&current->GetReport(), node) : DispatchPtr();
    if (!object)
        raise(kMsgNoObject);
    return Variant::FromDispatch(std::move(object));
}

// An empty name or one for which no object is made raises 11052. The object writes into the
// command settings, which is why it is refused after Create and wrapped in a guard that knows the
// present generation.
Variant DocumentMembers::createData(const std::u16string& name)
{
    notCreatedCheck();
    DispatchPtr object = name.empty() ? DispatchPtr() : CRQrcPRO_D::CreateDispatch(&cmd(), name);
    if (!object)
        raise(kMsgNoObject);
    auto* guarded = new GuardedObject(std::move(object), g_generation);
    return Variant::FromDispatch(DispatchPtr::Adopt(guarded));
}

// what is the member's own number, 56 to 59, passed straight from Run.
Variant DocumentMembers::paper(int what)
{
    _RQRCRPT_PAPERINFO_ info{};
    // The order matters: the paper is asked for only when the report set is created and has a
    // current report. Otherwise the members answer with an empty name, true, 0 and 0, and raise
    // nothing.
    const bool have = set().IsCreate() == 1 && set().GetCurrent() != nullptr &&
                      set().GetPaperInformation(0, &info) == 0;
    switch (what) {
    case 56: {
        if (!have)
            return Variant::FromStr(u"");
        const _RQRCPRINT_PAPER_ row = RQrcPaperTableFind(info.kind);
        // A paper kind for which the table gives no name is reported with the text for a
        // user-defined paper.
        return Variant::FromStr(row.name != nullptr && row.name[0] != u'\0' ? row.name : u"ﾕｰｻﾞ定義");
    }
    // False only for a known orientation of 2; every other value, and no paper at all, gives true.
    case 57: return Variant::FromBool(!(have && info.orientation == 2));
    case 58: return Variant::FromI4(have ? info.width : 0);
    default: return Variant::FromI4(have ? info.height : 0);
    }
}

// Both sort prints need a report set that can be sorted (11060) and is created (11055). The form
// without a dialog also needs a view from the start, since the view runs the print itself.
void DocumentMembers::sortPrintOut(const Variant& file, bool dialog)
{
    if (!dialog)
        viewCheck();
    windowCheck();
    dropJob();
    if (set().IsSort() != 1)
        raise(kMsgNoSort);
    createdCheck();
    // With a dialog an empty file name skips this step. Without one the file is always read, so an
    // empty name is passed on too, and any result but 1 raises 11058.
    if ((!dialog || !file.Str().empty()) && set().CreateSortInfo(ansi(file).c_str()) != 1)
        raise(kMsgSortFile);
    if (dialog) {
        qvr::sendCommand(m_frame, qvra::ID_SORT_PRINT);
        return;
    }
    // The view's sort print on all rows, without dialogs.
    if (viewCheck().RunSortPrint(nullptr) < 0)
        raise(kMsgSortFailed);
}

void DocumentMembers::saveImage(const std::string& path)
{
    const std::string module = "rqradoc";
    // Tries again at once after an exception, up to ten times in all. Success and an error meant
    // for the client both leave the loop at the first try that gives them.
    for (int failures = 0;;) {
        // Set anew for each try, so the letter in the final message tells the last failure: M for
        // memory, F for a file error, ? for anything else.
        char kind = '?';
        try {
            int rc = 0;
            if (g_saveImage)
                rc = g_saveImage(path.c_str());
            else if (!path.empty())
                rc = set().SaveImage(path.c_str(), nullptr, nullptr);
            else
                rc = set().ImageAutoSave(nullptr, nullptr);
            // Zero is the failure here, unlike the setters above.
            if (rc == 0)
                raise(kMsgOutput);
            return;
        } catch (const qvr::DispatchError&) {
            // An error already made for the client must pass unchanged; without this handler the
            // last catch would take it and start another try.
            throw;
        } catch (const std::bad_alloc&) {
            kind = 'M';
        } catch (const CFileException& e) {
            kind = 'F';
            const qvr::CodePage& cp = qvr::systemCodePage();
            RQcWriteTrace(module.c_str(), __LINE__,
                          cp.encode(u"ファイルアクセスに関連するシステムエラーが発生しました。\n詳細は以下の通りです。")
                              .c_str());
            RQcWriteTrace(module.c_str(), __LINE__, path.c_str());
            RQcWriteTrace(module.c_str(), __LINE__, ("OS error code=" + std::to_string(e.m_lOsError)).c_str());
        } catch (...) {
            kind = '?';
        }
        // The first nine failures go round again; the tenth falls through to the trace and the
        // raised error.
        if (++failures < 10)
            continue;
        const std::u16string end = std::u16string(u"(") + static_cast<char16_t>(kind) + u")";
        const std::u16string trace =
            u"アプリケーションエラーが発生しました。再実行を試みましたが回復することができませんでした。" + end;
        RQcWriteTrace(module.c_str(), __LINE__, qvr::systemCodePage().encode(trace).c_str());
        raiseText(kMsgOutput,
                  u"アプリケーションエラーが発生しました。\n再実行を試みましたが回復することができませんでした。" + end);
    }
}

// Does the work of one member. A property call is a write only when kind is a put, and reads are
// what remains. Writes and methods without a return value leave result untouched; failures leave
// by an exception.
void DocumentMembers::Run(const DispatchMember& member, unsigned kind, std::span<const Variant> args, Variant& result)
{
    const bool put = kind == qvr::DISPATCH_PROPERTYPUT;
    // Stands in for the first argument when there is none, as in a property read, so a0 can always
    // be bound.
    const Variant none;
    const Variant& a0 = args.size() > 0 ? args[0] : none;
    auto i = [&](std::size_t n) { return args[n].I4(); };
    // The pointer leads into the argument itself and holds only as long as the call's arguments
    // do.
    auto u = [&](std::size_t n) { return args[n].Str().c_str(); };
    // An integer or flag setting: put through set, failure 11053.
    auto intProperty = [&](int code) {
        if (put)
            check(cmd().SetI(code, a0.I4()), kMsgBusy);
        else
            result = Variant::FromI4(intSetting(code));
    };
    // Any non-zero flag is stored as 1, so the automation value -1 for true also ends up as 1.
    auto boolProperty = [&](int code, int failure) {
        if (put)
            check(cmd().SetI(code, a0.BoolValue() != 0 ? 1 : 0), failure);
        else
            result = Variant::FromBool(intSetting(code) != 0);
    };
    // The window is checked for writes only; reading works without a usable frame.
    auto textProperty = [&](int code, int failure, bool window) {
        if (put) {
            if (window)
                windowCheck();
            check(cmd().SetS(code, a0.Str().c_str()), failure);
        } else {
            result = Variant::FromStr(textSetting(code));
        }
    };

    switch (member.dispid) {
    case 1:
        if (put)
            setVisible(a0.BoolValue() != 0);
        else
            result = Variant::FromBool(m_frame != nullptr && m_frame->isVisible());
        break;
    case 2:
        if (put)
            setZoom(a0.I4());
        else
            result = Variant::FromI4(viewCheck().Pane().GetZoom());
        break;
    // Reading gives 0, whatever state the window is in.
    case 3:
        if (put)
            showWindow(a0.I4());
        else
            result = Variant::FromI4(0);
        break;
    case 4:
        windowCheck();
        // Raised before Load, so that the older data objects are stale even if Load leaves by an
        // exception.
        ++g_generation;
        m_doc->Load(ansi(a0).c_str());
        m_doc->Create();
        break;
    case 5:
        windowCheck();
        ++g_generation;
        m_doc->OnNewDocument();
        m_doc->SetTitle("");
        updateViews();
        break;
    case 6: {
        notCreatedCheck();
        // A list of its own keeps these errors out of the document's list, which printOut reads. A
        // failure without a message is raised as 11001.
        CRQcERR errors;
        if (cmd().Load(ansi(a0).c_str(), &errors) != 0) {
            if (errors.GetCount() > 0)
                raiseFirst(errors);
            raise(kMsgNoMemory);
        }
        break;
    }
    case 7: printOut(args[0], &args[1], i(2), i(3)); break;
    case 8: printOut(args[0], nullptr, i(1), i(2)); break;
    case 9: printBk(args[0], i(1), i(2)); break;
    case 10:
        if (put) {
            check(cmd().SetS(RQRC_CMD_TITLE, a0.Str().c_str()), kMsgNoMemory);
            m_doc->SetTitle(ansi(a0).c_str());
            if (m_frame != nullptr) {
                // The caption comes from the report set after the title was stored, not straight
                // from the argument.
                const char* title = set().GetTitle();
                m_frame->setWindowTitle(QString::fromStdU16String(fromAnsi(title)));
            }
        } else {
            result = Variant::FromStr(fromAnsi(m_doc->GetTitle().c_str()));
        }
        break;
    case 11:
        notCreatedCheck();
        checkSetter(cmd().SetFileCsv(u(0), u(1), u(2), u(3), i(4)));
        break;
    case 12:
        notCreatedCheck();
        checkSetter(cmd().SetDbTable(u(0), u(1), u(2), i(3)));
        break;
    case 13:
        notCreatedCheck();
        checkSetter(cmd().SetDbCommand(u(0), u(1), u(2), i(3)));
        break;
    case 14:
        notCreatedCheck();
        checkSetter(cmd().SetItemValue(u(0), u(1)));
        break;
    case 15: setFolder(RQRC_CMD_DEFAULT_PATH, a0); break;
    case 16: setFolder(RQRC_CMD_BITMAP_PATH, a0); break;
    case 17: result = reports(i(0)); break;
    // Loads without creating, which leaves the client room to set its data sources before it calls
    // Create; Open does both at once.
    case 18:
        windowCheck();
        // A failed Load resets the document: objects made before are stale.
        ++g_generation;
        m_doc->Load(ansi(a0).c_str());
        break;
    case 19:
        windowCheck();
        m_doc->Create();
        break;
    case 20: setWindowPos(i(0), i(1), i(2), i(3)); break;
    case 21: {
        CRQrcDOC* current = set().GetCurrent();
        const CRQcATTRL* list = current != nullptr ? rqrc::listOf(&current->GetReport(), RQRC_LIST_REPORTS) : nullptr;
        result = Variant::FromI4(list != nullptr ? list->GetCount() : 0);
        break;
    }
    // Two settings share one number: bit 1 allows enlarging and bit 2 reducing. Writing 3 sets
    // both, and writing 4 clears both and reads back as 0.
    case 22:
        if (put) {
            windowCheck();
            check(cmd().SetI(RQRC_CMD_ENLARGE, (a0.I4() & 1) != 0 ? 1 : 0), kMsgBusy);
            check(cmd().SetI(RQRC_CMD_REDUCE, (a0.I4() & 2) != 0 ? 1 : 0), kMsgBusy);
        } else {
            result = Variant::FromI4((intSetting(RQRC_CMD_ENLARGE) == 1 ? 1 : 0) |
                                     (intSetting(RQRC_CMD_REDUCE) == 1 ? 2 : 0));
        }
        break;
    case 23: textProperty(RQRC_CMD_PAPER, kMsgBusy, true); break;
    case 24: textProperty(RQRC_CMD_TRAY, kMsgBusy, true); break;
    // The name goes to the printer selection itself and not into the command settings, so there is
    // nothing to read back and a read gives an empty text.
    case 25:
        if (put) {
            windowCheck();
            const std::string name = ansi(a0);
            if (CRQrcPRINT::sSelectPrinter(name.c_str()) != 0) {
                std::string text;
                CRQcERR::SetErrorString(&text, static_cast<unsigned>(kMsgCannotOpenPrinter), name.c_str());
                raiseText(kMsgCannotOpenPrinter, fromAnsi(text.c_str()));
            }
        } else {
            result = Variant::FromStr(u"");
        }
        break;
    case 26: result = Variant::FromI4(viewCheck().Pane().GetPageCount()); break;
    case 27:
        if (put)
            viewCheck().Pane().GoPage(a0.I4() - 1);
        else
            result = Variant::FromI4(viewCheck().Pane().GetPage() + 1);
        break;
    // Clients count pages from 1 and the pane from 0: writing 1 goes to the pane's page 0, and a
    // read adds the 1 again.
    case 28:
        notCreatedCheck();
        checkSetter(cmd().SetDbCommand(u(0), u(1), u(2), 0));
        break;
    case 29:
        notCreatedCheck();
        checkSetter(cmd().SetDbOracle8i(u(0), u(1), u(2), u(3), u(4)));
        break;
    case 30:
        notCreatedCheck();
        checkSetter(cmd().SetDbAccessMdb(u(0), u(1), u(2)));
        break;
    case 31: printFromDialog(false, nullptr); break;
    case 32: printFromDialog(true, nullptr); break;
    case 33: intProperty(RQRC_CMD_ORIENTATION); break;
    // The offsets are in 0.01 mm, as everywhere else in the run settings.
    // (A deliberate departure from taking millimetres here alone.)
    case 34: intProperty(RQRC_CMD_OFFSET_X); break;
    case 35: intProperty(RQRC_CMD_OFFSET_Y); break;
    case 36:
        if (put)
            viewCheck().Pane().SetWindowStyle(a0.I4());
        else
            result = Variant::FromI4(viewCheck().Pane().GetWindowStyle());
        break;
    // Opens a print that the client drives page by page. Any older job is dropped first, so there
    // is one at most.
    case 37: {
        dropJob();
        createdCheck();
        // The nothrow form gives null when memory runs out, which becomes message 11001 for the
        // client.
        auto job = std::unique_ptr<CRQrcPRINT>(new (std::nothrow) CRQrcPRINT(-1, 2));
        if (job == nullptr)
            raise(kMsgNoMemory);
        job->SetDrawFlags(4);
        job->SetOwner(view());
        // Kept because the move below empties job; from then on the document owns the print, and
        // PrintPage and PrintEnd find it there.
        CRQrcPRINT* open = job.get();
        m_doc->SetJob(std::move(job));
        const std::string printer = ansi(a0);
        // A failed start is returned to the client as the result and not raised. An empty printer
        // name is passed as null.
        result = Variant::FromI4(open->PrintStart(&set(), &cmd(), m_doc->GetTitle().c_str(),
                                                  printer.empty() ? nullptr : printer.c_str(), nullptr));
        break;
    }
    // Both end the job and differ only in the flag, 1 for PrintEnd and 0 for PrintCancel. Without
    // a job the result is 0, so a second end does no harm.
    case 38:
    case 39: {
        CRQrcPRINT* job = m_doc->GetJob();
        int rc = 0;
        if (job != nullptr) {
            rc = job->PrintEnd(member.dispid == 38 ? 1 : 0);
            m_doc->DeleteJob();
        }
        result = Variant::FromI4(rc);
        break;
    }
    // Without an open job the result is -1; nothing is raised.
    case 40: {
        CRQrcPRINT* job = m_doc->GetJob();
        result = Variant::FromI4(job != nullptr ? job->PrintPage(i(0)) : -1);
        break;
    }
    case 41: result = Variant::FromI4(m_doc->ResultCode()); break;
    case 42: result = Variant::FromI4(m_doc->ResultInfo()); break;
    case 43: result = createData(a0.Str()); break;
    case 44:
        if (put)
            set().SetDownloadMode(a0.I4());
        else
            result = Variant::FromI4(set().GetDownloadMode());
        break;
    case 45: textProperty(RQRC_CMD_SORT_LIST_FILE, kMsgNoMemory, false); break;
    case 46: boolProperty(RQRC_CMD_DIVISION, kMsgNoMemory); break;
    case 47: sortPrintOut(a0, false); break;
    case 48: sortPrintOut(a0, true); break;
    // Here 0 is the failure, as with saving an image.
    case 49:
        if (set().AddReport(1) == 0)
            raise(kMsgAddReport);
        break;
    case 50: saveImage(ansi(a0)); break;
    // An empty keyword is passed over without an error.
    case 51:
        if (!a0.Str().empty() && set().GetAutoSaveKeywords().Add(a0.Str().c_str()) < 0)
            raise(kMsgNoMemory);
        break;
    case 52:
        if (put)
            registry().ImageAutoSave() = a0.BoolValue() != 0 ? 1 : 0;
        else
            result = Variant::FromBool(registry().ImageAutoSave() != 0);
        break;
    case 53:
        if (put) {
            // The registry settings take what they accept (an empty
            // folder leaves the slot as it was); only their absence fails.
            registry().Set(9, ansi(a0).c_str());
        } else {
            result = Variant::FromStr(fromAnsi(registry().Get(9)));
        }
        break;
    case 54:
        if (put) {
            // The option is written to the registry settings, but a read asks the report set, so
            // the settings have to be handed to it again after each write.
            registry().ImageAutoSaveOption() = a0.I4();
            set().SetCmdReg(set().GetCmd(), &registry());
        } else {
            result = Variant::FromI4(set().GetAutoSaveOption());
        }
        break;
    case 55: set().SetItemProperty(u(0), u(1), u(2)); break;
    case 56:
    case 57:
    case 58:
    case 59: result = paper(member.dispid); break;
    case 60: break;
    // This list stays in the settings for later prints, until a print that brings its own list
    // replaces it and then removes the setting.
    case 61: check(cmd().SetS(RQRC_CMD_PRINTER_LIST, a0.Str().c_str()), kMsgNoMemory); break;
    case 62: printFromDialog(false, &args[0]); break;
    case 63: printFromDialog(true, &args[0]); break;
    case 64: intProperty(RQRC_CMD_DEVICE_COPIES); break;
    case 65: boolProperty(RQRC_CMD_DEVICE_COLLATE, kMsgBusy); break;
    case 66: boolProperty(RQRC_CMD_PROGRESS, kMsgBusy); break;
    default: break;
    }
}

}  // namespace

// Gives an empty pointer when there is no document to serve, so the caller has to test it.
DispatchPtr CRQraAUTO::CreateDispatch(CRQraMAIN* app)
{
    if (app == nullptr || app->Document() == nullptr)
        return {};
    return DispatchPtr::Adopt(new CRQraAUTO(app));
}

CRQraAUTO::~CRQraAUTO()
{
    // The last reference went: the document may close.
    if (m_app->Document() != nullptr)
        m_app->Document()->OnFinalRelease();
}

// Shared by Call and the guarded data objects. A running call is enough by itself; otherwise a
// disabled frame counts as busy, and without an application or frame nothing is.
bool CRQraAUTO::sIsBusy()
{
    if (g_calls > 0)
        return true;
    CRQraMAIN* app = RQraGetApp();
    return app != nullptr && app->MainFrame() != nullptr && !app->MainFrame()->isEnabled();
}

// Gives back the function set before, so a caller can restore it later. An empty one returns the
// saving to the report set.
CRQraAUTO::SaveImageFunction CRQraAUTO::sSetSaveImage(SaveImageFunction save)
{
    return std::exchange(g_saveImage, std::move(save));
}

std::span<const DispatchMember> CRQraAUTO::Members() const
{
    return kMembers;
}

void CRQraAUTO::Call(const DispatchMember& member, unsigned kind, std::span<const Variant> args, Variant& result)
{
    // A call arriving while a print runs never reaches the report set.
    // (A deliberate departure from refusing only some members: the
    // others re-entered a report set the print was still drawing.)
    if (sIsBusy())
        raise(kMsgBusy);
    // Must come after the busy test: counted earlier, the call would find itself running and
    // refuse itself.
    const CallScope scope;
    DocumentMembers(m_app).Run(member, kind, args, result);
}
