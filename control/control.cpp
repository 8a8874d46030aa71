/*
 * Implements an embeddable report control: a container calls it by dispatch id to load a report,
 * feed it data, create it, view it in a child pane window and print it. Call routes each request
 * to Get, Put or Method, and these work on one report set, m_set, and one block of run settings,
 * m_cmd. Data and item settings are accepted only before Create, printing only after it. Print
 * commands run through the window's command path, the same one its own commands take. A busy
 * counter turns away calls that arrive while a print or dialog is running its event loop.
 */
#include "control/control.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "control/control_app.h"
#include "control/identifiers.h"
#include "control/property_page.h"
#include "control/version_dialog.h"
#include "core/date.h"
#include "core/download.h"
#include "core/error_list.h"
#include "core/file_path.h"
#include "engine/automation_objects.h"
#include "engine/report_doc.h"
#include "platform/text/codepage.h"
#include "platform/ui/help_file.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window_defs.h"
#include "print/preview_pane.h"
#include "print/print_job.h"
#include "print/sort_dialogs.h"

namespace {

// Used to build the file-level ids during static initialization. The outcome of Parse is not
// looked at, so the text passed in has to be a well-formed id.
qvr::Guid guidOf(const char* text)
{
    qvr::Guid g;
    qvr::Guid::Parse(text, &g);
    return g;
}

// Messages.
constexpr int kMsgNoMemory = 11001;
constexpr unsigned kMsgOpenFailed = 11007;
constexpr unsigned kMsgUnresolved = 11008;
constexpr unsigned kMsgNoFileName = 11010;
constexpr unsigned kMsgUnknown = 11024;
// Passed as the detail of a kMsgUnknown entry when the document name cannot be stored. Unlike its
// neighbours it is not raised as a message id.
constexpr int kStoreFailedNumber = 1146;
constexpr int kMsgBusy = 11053;
constexpr int kMsgNotEmpty = 11054;
constexpr int kMsgNotCreated = 11055;
constexpr unsigned kMsgSortInfo = 11058;
constexpr int kMsgSortPrintFailed = 11059;
constexpr int kMsgNoSortPrint = 11060;
constexpr int kMsgAddReport = 11062;
constexpr int kMsgFileOut = 11063;
constexpr unsigned kMsgPrinterOpen = 11102;

constexpr const char16_t* kUserPaper = u"ﾕｰｻﾞ定義";
constexpr const char16_t* kSortCancelled = u"ユーザによりキャンセルされました。";
constexpr const char16_t* kSortDone = u"仕分印刷が正常に終了しました。";
constexpr const char16_t* kSortNoPages = u"印刷するページがありませんでした。";
constexpr const char16_t* kSortError = u"仕分印刷中にエラーが発生しました。";

// Automation text is UTF-16 while the report set, the printing code and the error lists take byte
// strings in the system code page. Text crosses over here and comes back through fromAnsi.
std::string toAnsi(std::u16string_view text)
{
    return qvr::systemCodePage().encode(text);
}

// Null gives an empty string, so a title or folder that the engine does not have can be passed
// straight in.
std::u16string fromAnsi(const char* text)
{
    return text != nullptr ? qvr::systemCodePage().decode(text) : std::u16string();
}

// A text setting ("" when absent) and an integer setting (0 when absent).
std::u16string settingText(const CRQrcCMD& cmd, int code)
{
    // A missing text and one stored as empty look the same to the caller. The restore step of
    // PrintOutFromDialogEx builds on this and deletes the code in both cases.
    const char16_t* s = nullptr;
    return cmd.GetS(code, &s) == 0 && s != nullptr ? std::u16string(s) : std::u16string();
}

int settingInt(const CRQrcCMD& cmd, int code)
{
    // A stored 0 and an absent setting cannot be told apart here. Where the difference matters, as
    // with the saved dialog request in PrintOutFromDialogEx, the code calls GetI itself and looks
    // at its result.
    int v = 0;
    return cmd.GetI(code, &v) == 0 ? v : 0;
}

// Returns a reference into the argument array, not a copy, so pointers taken from it are good only
// while the call's arguments live.
const std::u16string& textArg(std::span<const qvr::Variant> args, std::size_t i)
{
    return args[i].Str();
}

using qvr::DispatchMember;
using qvr::VarType;
constexpr unsigned kMethod = qvr::DISPATCH_METHOD;
constexpr unsigned kGetPut = DispatchMember::kGetPut;
constexpr unsigned kReadOnly = DispatchMember::kReadOnly;
constexpr VarType S = VarType::Str, L = VarType::I4, B = VarType::Bool, E = VarType::Empty, D = VarType::Dispatch;

using C = CRQraCTRL;
// Each row holds dispid, name, access, result type and, where there are arguments, their count and
// types. SetDataText, for example, takes four texts and one integer. A new row also needs a case
// in Get, Put or Method, or an entry in kSettingProperties; without one the call falls to a
// default branch and quietly does nothing or returns an empty value.
const DispatchMember kMembers[] = {
    {C::kZoom, u"Zoom", kGetPut, L},
    {C::kOpen, u"Open", kMethod, E, 1, {S}},
    {C::kClose, u"Close", kMethod, E},
    {C::kPrintOut, u"PrintOut", kMethod, E, 3, {S, L, L}},
    {C::kFileOut, u"FileOut", kMethod, E, 4, {S, S, L, L}},
    {C::kLoadCommand, u"LoadCommand", kMethod, E, 1, {S}},
    {C::kSetDataText, u"SetDataText", kMethod, E, 5, {S, S, S, S, L}},
    {C::kSetDataDbTable, u"SetDataDbTable", kMethod, E, 4, {S, S, S, L}},
    {C::kSetDataDbCommand, u"SetDataDbCommand", kMethod, E, 4, {S, S, S, L}},
    {C::kSetItemValue, u"SetItemValue", kMethod, E, 2, {S, S}},
    {C::kSetDefaultPath, u"SetDefaultPath", kMethod, E, 1, {S}},
    {C::kSetBitmapPath, u"SetBitmapPath", kMethod, E, 1, {S}},
    {C::kReportCount, u"ReportCount", kReadOnly, L},
    {C::kReports, u"Reports", kReadOnly, D, 1, {L}},
    {C::kPrintZoom, u"PrintZoom", kGetPut, L},
    {C::kPrintPaper, u"PrintPaper", kGetPut, S},
    {C::kPrintTray, u"PrintTray", kGetPut, S},
    {C::kPrinterName, u"PrinterName", kGetPut, S},
    {C::kLoad, u"Load", kMethod, E, 1, {S}},
    {C::kCreate, u"Create", kMethod, E},
    {C::kTitle, u"Title", kGetPut, S},
    {C::kPageCount, u"PageCount", kReadOnly, L},
    {C::kPageCurrent, u"PageCurrent", kGetPut, L},
    {C::kSetDataAdo, u"SetDataAdo", kMethod, E, 3, {S, S, S}},
    {C::kSetDataOracle, u"SetDataOracle", kMethod, E, 5, {S, S, S, S, S}},
    {C::kSetDataAccessMdb, u"SetDataAccessMdb", kMethod, E, 3, {S, S, S}},
    {C::kPrintOutFromDialog, u"PrintOutFromDialog", kMethod, E},
    {C::kPrintPaperOrientation, u"PrintPaperOrientation", kGetPut, L},
    {C::kPrintOffsetX, u"PrintOffsetX", kGetPut, L},
    {C::kPrintOffsetY, u"PrintOffsetY", kGetPut, L},
    {C::kWindowStyle, u"WindowStyle", kGetPut, L},
    {C::kPrintStart, u"PrintStart", kMethod, L, 1, {S}},
    {C::kPrintEnd, u"PrintEnd", kMethod, L},
    {C::kPrintCancel, u"PrintCancel", kMethod, L},
    {C::kPrintPage, u"PrintPage", kMethod, L, 1, {L}},
    {C::kResultCode, u"ResultCode", kReadOnly, L},
    {C::kResultInfo1, u"ResultInfo1", kReadOnly, L},
    {C::kCreateData, u"CreateData", kMethod, D, 1, {S}},
    {C::kDownloadMode, u"DownloadMode", kGetPut, L},
    {C::kSortListFile, u"SortListFile", kGetPut, S},
    {C::kPrintDivision, u"PrintDivision", kGetPut, B},
    {C::kSortPrintOut, u"SortPrintOut", kMethod, E, 1, {S}},
    {C::kSortPrintOutFromDialog, u"SortPrintOutFromDialog", kMethod, E, 1, {S}},
    {C::kAddReport, u"AddReport", kMethod, E},
    {C::kSaveImage, u"SaveImage", kMethod, E, 1, {S}},
    {C::kImageAutoSaveAddKeyword, u"ImageAutoSaveAddKeyword", kMethod, E, 1, {S}},
    {C::kImageAutoSave, u"ImageAutoSave", kGetPut, B},
    {C::kImageSaveFolder, u"ImageSaveFolder", kGetPut, S},
    {C::kImageAutoSaveOption, u"ImageAutoSaveOption", kGetPut, L},
    {C::kSetItemProperty, u"SetItemProperty", kMethod, E, 3, {S, S, S}},
    {C::kPaperName, u"PaperName", kReadOnly, S},
    {C::kPaperOrient, u"PaperOrient", kReadOnly, B},
    {C::kPaperWidth, u"PaperWidth", kReadOnly, L},
    {C::kPaperHeight, u"PaperHeight", kReadOnly, L},
    {C::kSetDataQvdb, u"SetDataQvdb", kMethod, E, 2, {S, S}},
    {C::kSelectPrinterList, u"SelectPrinterList", kMethod, E, 1, {S}},
    {C::kPrintOutFromDialogEx, u"PrintOutFromDialogEx", kMethod, E, 1, {S}},
    {C::kPrintCopies, u"PrintCopies", kGetPut, L},
    {C::kPrintCollate, u"PrintCollate", kGetPut, B},
    {C::kProgressDlg, u"ProgressDlg", kGetPut, B},
    {C::kSetScaleMode, u"SetScaleMode", kMethod, E, 1, {L}},
    {C::kSetQvrEraInfo, u"SetQvrEraInfo", kMethod, E, 1, {S}},
    {C::kAboutBox, u"AboutBox", kMethod, E},
};

// The print settings that are plain run settings: dispid, code, and the id
// a failing put raises.
struct SettingProperty {
    qvr::DISPID dispid;
    int code;
    // Differs by entry: most puts raise kMsgBusy when the store fails, while the sort list file
    // and the division flag raise kMsgNoMemory.
    int putFailure;
};
// Get and Put look here before their own switch, and take the value type from the matching row of
// kMembers. They use that row without a null test, so a dispid listed here must be in kMembers
// too.
constexpr SettingProperty kSettingProperties[] = {
    {C::kPrintPaper, RQRC_CMD_PAPER, kMsgBusy},
    {C::kPrintTray, RQRC_CMD_TRAY, kMsgBusy},
    {C::kPrintPaperOrientation, RQRC_CMD_ORIENTATION, kMsgBusy},
    {C::kPrintOffsetX, RQRC_CMD_OFFSET_X, kMsgBusy},
    {C::kPrintOffsetY, RQRC_CMD_OFFSET_Y, kMsgBusy},
    {C::kPrintCopies, RQRC_CMD_DEVICE_COPIES, kMsgBusy},
    {C::kPrintCollate, RQRC_CMD_DEVICE_COLLATE, kMsgBusy},
    {C::kProgressDlg, RQRC_CMD_PROGRESS, kMsgBusy},
    {C::kSortListFile, RQRC_CMD_SORT_LIST_FILE, kMsgNoMemory},
    {C::kPrintDivision, RQRC_CMD_DIVISION, kMsgNoMemory},
};

// Null means the property has its own case in the switch of Get or Put.
const SettingProperty* settingProperty(qvr::DISPID dispid)
{
    for (const SettingProperty& p : kSettingProperties) {
        if (p.dispid == dispid)
            return &p;
    }
    return nullptr;
}

}  // namespace

const qvr::Guid IID_DQvrfc = guidOf(qvr::control::kDispatchId);
const qvr::Guid IID_DQvrfcEvents = guidOf(qvr::control::kEventsId);

// Marks the control busy while the event loop may run inside it.
class CRQraCTRL::Busy {
public:
    // A counter rather than a flag, so nested scopes work: the control becomes free again only
    // when the outermost one ends, also when it is left by an exception.
    explicit Busy(CRQraCTRL& control) : m_control(control) { ++m_control.m_busy; }
    ~Busy() { --m_control.m_busy; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    CRQraCTRL& m_control;
};

// The new object's first reference is handed to the returned pointer, so the caller's pointer is
// what keeps the control alive.
qvr::DispatchPtr CRQraCTRL::Make()
{
    return qvr::DispatchPtr::Adopt(new CRQraCTRL);
}

// Gives null when the object is some other class, or when it is null itself.
CRQraCTRL* CRQraCTRL::From(qvr::IDispatch* object)
{
    return dynamic_cast<CRQraCTRL*>(object);
}

CRQraCTRL::CRQraCTRL()
{
    // The stored settings are loaded before m_set is given the addresses of m_cmd and m_reg, so
    // its first New already runs with them and with the default download mode in place.
    m_reg.LoadRegstoryEx();
    m_set.SetCmdReg(&m_cmd, &m_reg);
    m_set.SetDownloadMode(kDefaultDownloadMode);
    m_set.New();
}

CRQraCTRL::~CRQraCTRL()
{
    // Users go before what they use: an open print job and the pane were both given the address of
    // m_set, so they are dropped before the report set is torn down.
    m_job.reset();
    DestroyControlWindow();
    m_set.Init();
}

//----- embedding

void CRQraCTRL::SetClientSite(qvr::ControlSite* site)
{
    // The window is a child of the old site's widget and cannot move with the control. Setting the
    // same site again keeps the window.
    if (site != m_site)
        DestroyControlWindow();
    m_site = site;
}

// Returns true at once when a window exists, so repeated calls are harmless. False means there is
// no site widget to live in, or the pane could not take the report set or be shown; in that case
// nothing of the half-built window is kept.
bool CRQraCTRL::CreateControlWindow()
{
    if (m_window)
        return true;
    QWidget* parent = m_site != nullptr ? m_site->SiteWidget() : nullptr;
    if (parent == nullptr)
        return false;
    auto* window = new RQraPaneWindow(parent, this);
    window->setObjectName(QStringLiteral("QvrfcCtrl"));
    window->setGeometry(parent->rect());
    CRQrcPREVIEW& pane = window->Pane();
    if (pane.GetOwner() == nullptr || pane.SetReport(&m_set) < 0 || pane.ShowWindow(SW_SHOW) < 0) {
        window->ClearClient();
        delete window;
        return false;
    }
    m_window = window;
    // The parent widget may delete the window on its own. This connection lets the control notice
    // and forget it instead of keeping a dead pointer.
    m_windowGone = QObject::connect(window, &QObject::destroyed, [this] { WindowGone(); });
    m_mainWindow = parent->window();
    window->show();
    m_created = 1;
    // Every new window gets its own creation event, so the mark left by a previous window is
    // cleared.
    m_fired = 0;
    // The event waits on a timer instead of being fired from inside the creation call. If nobody
    // is listening yet, OnEventAdvise starts the timer later.
    if (m_advised) {
        m_createTimer = qvr::createUiTimer();
        m_createTimer->start(kCreateDelayMs, [this] { OnCreateTimer(); });
    }
    return true;
}

void CRQraCTRL::DestroyControlWindow()
{
    if (!m_window)
        return;
    // Disconnected first, so that the delete below does not call WindowGone through the signal. It
    // is then called once by hand, after the window is really gone.
    QObject::disconnect(m_windowGone);
    m_window->ClearClient();
    delete m_window.data();
    WindowGone();
}

// Shared end of both ways a window can vanish: deleted by the control or by its parent. Stopping
// the timer keeps the creation event from firing for a window that no longer exists.
void CRQraCTRL::WindowGone()
{
    m_window.clear();
    m_created = 0;
    if (m_createTimer)
        m_createTimer->stop();
}

QWidget* CRQraCTRL::ControlWindow() const
{
    return m_window.data();
}

void CRQraCTRL::OnEventAdvise(bool advised)
{
    m_advised = advised ? 1 : 0;
    // Covers a container that connects to events only after the window was made. With
    // CreateControlWindow handling the opposite order, the event comes once per window whichever
    // happens first.
    if (m_advised && m_created && !m_fired) {
        m_createTimer = qvr::createUiTimer();
        m_createTimer->start(kCreateDelayMs, [this] { OnCreateTimer(); });
    }
}

void CRQraCTRL::OnCreateTimer()
{
    if (m_createTimer)
        m_createTimer->stop();
    if (m_fired || !m_created)
        return;
    // Set before the event goes out, because the container's handler may call back into the
    // control and must not start a second round.
    m_fired = 1;
    if (m_site != nullptr)
        m_site->FireEvent(kEventOnCreate, {});
}

// Loading takes only the dialog version and the era text from the bag. A value that is absent or
// cannot be converted leaves the current member as it was.
void CRQraCTRL::ExchangeProperties(qvr::PropertyBag& bag, bool loading)
{
    if (loading) {
        qvr::Variant v, converted;
        if (bag.Read(u"PrintDialogVersion", &v) && v.ChangeType(VarType::I4, &converted) == qvr::S_OK)
            m_printDialogVersion = converted.I4();
        if (bag.Read(u"QvrEraInfo", &v) && v.ChangeType(VarType::Str, &converted) == qvr::S_OK)
            m_eraInfo = converted.Str();
        // An empty text would not describe any era, so the era table in force stays untouched.
        if (!m_eraInfo.empty())
            CRQcDATE::SetEra(m_eraInfo.c_str());
        return;
    }
    // Deliberate departure: saving applies no era. Applying the persisted
    // era text again on every save would silently replace an era table
    // that SetQvrEraInfo set meanwhile.
    bag.Write(u"_Version", qvr::Variant::FromI4(kStoredVersion));
    // The size is written only while there is a window to measure.
    if (m_window) {
        bag.Write(u"_ExtentX", qvr::Variant::FromI4(Extent().first));
        bag.Write(u"_ExtentY", qvr::Variant::FromI4(Extent().second));
    }
    bag.Write(u"PrintDialogVersion", qvr::Variant::FromI4(m_printDialogVersion));
    bag.Write(u"QvrEraInfo", qvr::Variant::FromStr(m_eraInfo));
}

// Multiplying before dividing keeps the precision of the integer arithmetic: at 96 pixels per
// inch, 96 pixels give 2540, and 800 pixels give 2032000 / 96 = 21166, the fraction being cut off.
std::pair<int, int> CRQraCTRL::Extent() const
{
    // The extent in 0.01 mm, as the container stores it.
    if (m_window)
        return {m_window->width() * 2540 / 96, m_window->height() * 2540 / 96};
    // Without a window the answer is the size last read by LoadFromStream, so loading and saving
    // without ever showing the control keeps it.
    return {m_extentX, m_extentY};
}

// Writes version, width and height as three 32-bit values, lowest byte first whatever the machine.
// A width of 2540 (0x09EC) becomes the bytes EC 09 00 00. LoadFromStream reads the same layout, so
// the two must change together.
void CRQraCTRL::SaveToStream(std::vector<std::uint8_t>& out)
{
    const auto [x, y] = Extent();
    for (const std::int32_t v : {static_cast<std::int32_t>(kStoredVersion), static_cast<std::int32_t>(x),
                                 static_cast<std::int32_t>(y)})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

bool CRQraCTRL::LoadFromStream(std::span<const std::uint8_t> data)
{
    // Bytes beyond the three values are ignored. The loops below read 12 bytes, so kStreamBytes
    // must not be less than that.
    if (data.size() < kStreamBytes)
        return false;
    std::int32_t v[3];
    for (int k = 0; k < 3; ++k) {
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= static_cast<std::uint32_t>(data[static_cast<std::size_t>(4 * k + i)]) << (8 * i);
        v[k] = static_cast<std::int32_t>(u);
    }
    // Another major version, or a negative extent, is not this control's.
    if ((v[0] >> 16) != (kStoredVersion >> 16) || v[1] < 0 || v[2] < 0)
        return false;
    // Assigned only after all checks have passed, so a refused stream leaves the previous extent
    // in place.
    m_extentX = v[1];
    m_extentY = v[2];
    return true;
}

// Null while there is no window. Callers have to allow for that, since the control can load,
// create and print without being shown.
CRQrcPREVIEW* CRQraCTRL::Pane() const
{
    return m_window ? &m_window->Pane() : nullptr;
}

//----- opening

void CRQraCTRL::DeleteJob()
{
    m_job.reset();
}

// Hands the set to the pane again after it was reset or created, so the pane does not go on
// showing the earlier state.
void CRQraCTRL::ShowReportSet()
{
    if (CRQrcPREVIEW* pane = Pane())
        pane->SetReport(&m_set);
}

// Does not return normally. The raised number is kMsgOpenFailed whatever went wrong; the actual
// cause is found only in the message text built from the collected errors.
void CRQraCTRL::RaiseOpenFailure(CRQcERR& errors, int step)
{
    // Deliberate departure: a failure that collected no message is still
    // raised (as the unknown error with the step that failed), never
    // reported as success after the set was reset.
    if (errors.GetErrorCode(-1) == 0)
        errors.Add(kMsgUnknown, step);
    std::string text;
    const int code = errors.GetMessageA(kMsgOpenFailed, &text);
    if (code == 0)
        RQrcRaiseMessage(kMsgNoMemory);
    throw qvr::DispatchError(static_cast<int>(kMsgOpenFailed), fromAnsi(text.c_str()),
                             qvr::DispatchError::kHelpEngineMessage);
}

// Puts the control back to an empty report and cleared settings, updates the pane, then throws.
// Load relies on it not returning: after a failed path search, the next statement would otherwise
// use a null pointer.
void CRQraCTRL::LoadFailed(CRQcERR& errors, int step)
{
    m_set.New();
    m_cmd.Init(0);
    ShowReportSet();
    RaiseOpenFailure(errors, step);
}

void CRQraCTRL::Load(const std::u16string& fileName)
{
    DeleteJob();
    CRQcERR errors;
    // An empty name is not an error by itself: the document name already in the settings, for
    // instance from a command file, is then used. Only if that is missing as well does the load
    // fail with step 3.
    if (!fileName.empty() && m_cmd.SetS(RQRC_CMD_DOCUMENT, fileName.c_str()) < 0) {
        errors.Add(kMsgUnknown, kStoreFailedNumber);
        LoadFailed(errors, 2);
    }
    const char16_t* stored = m_cmd.GetDocumentName();
    if (stored == nullptr || stored[0] == 0) {
        errors.Add(kMsgNoFileName);
        LoadFailed(errors, 3);
    }
    std::string path = toAnsi(stored);
    // A URL goes to Open unchanged. Anything else is looked up as a file, with the path from m_reg
    // as a further input, and the buffer that comes back belongs to this method and is freed with
    // free.
    if (CRQcOBJ__GetUrlType(path.c_str()) == RQC_URL_NONE) {
        char* found = GetFilePath(path.c_str(), m_reg.Get(3), nullptr);
        if (found == nullptr) {
            errors.Add(kMsgUnresolved, path.c_str());
            LoadFailed(errors, 4);
        }
        path = found;
        std::free(found);
    }
    // Asked before Open, since opening a report can itself change the answer.
    const int first = m_set.IsFirst();
    if (m_set.Open(path.c_str(), &errors) == 0)
        LoadFailed(errors, 5);
    if (first == 1) {
        // Only the first report names the set: a title in the settings wins, otherwise the base
        // name of the given file is used. Reports loaded on top of it leave the title alone.
        const std::u16string title = settingText(m_cmd, RQRC_CMD_TITLE);
        m_set.SetTitle(!title.empty() ? toAnsi(title).c_str() : RQraBaseName(toAnsi(fileName)).c_str());
    }
}

// A failed creation resets the set and the settings. A failure to read the sort information is
// raised as well, but the created report is kept. In both cases the pane is updated before the
// error is thrown, so it matches the state the caller is left with.
void CRQraCTRL::Create()
{
    DeleteJob();
    CRQcERR errors;
    bool failed = false;
    if (m_set.Create(&errors) == 0) {
        failed = true;
        m_set.New();
        m_cmd.Init(0);
    } else if (m_set.IsSort() == 1) {
        if (CRQrcDOC* doc = m_set.GetCurrent(); doc != nullptr && m_cmd.SetAttrCreateAfter(&doc->GetReport()) != 0)
            errors.Add(kMsgSortInfo);
    }
    ShowReportSet();
    if (failed || errors.GetErrorCode(-1) != 0)
        RaiseOpenFailure(errors, 2);
}

// A failure in Load throws, so Create runs only on a report that was opened.
void CRQraCTRL::Open(const std::u16string& fileName)
{
    DeleteJob();
    Load(fileName);
    Create();
}

void CRQraCTRL::Close()
{
    DeleteJob();
    m_set.New();
    m_cmd.Init(0);
    if (CRQrcPREVIEW* pane = Pane(); pane != nullptr && pane->SetReport(&m_set) < 0)
        RQrcRaiseMessage(kMsgNoMemory);
}

//----- the window's commands

int CRQraCTRL::OnWindowCommand(int id)
{
    if (IsBusy())
        return 0;
    // The messages of a command belong to the control's window.
    qvr::MessageBoxOwner owner(m_window);
    switch (id) {
    case kCmdPrintDialog: RunPrint(1); return 1;
    case kCmdPrint: RunPrint(0); return 1;
    case kCmdSortPrint:
        // Enabled only while the report is sort-enabled.
        if (m_set.IsSort() == 1)
            OnSortPrintCommand();
        return 1;
    case kCmdPrinterSetup: {
        Busy busy(*this);
        RQraPrinterSetup(m_window, m_cmd);
        return 1;
    }
    case kCmdVersion: {
        Busy busy(*this);
        RQraShowVersionDialog();
        return 1;
    }
    default: return 0;
    }
}

int CRQraCTRL::OnCommandHelp()
{
    // The help file is one document: there is no page to jump to for the
    // context, so the file opens at its start.
    qvr::MessageBoxOwner owner(m_window);
    qvr::openHelpFile(CRQraAPP::Instance().HelpFilePath(), kHelpContext);
    return 1;
}

// The properties verb is the only one supported; any other, or a call while busy, is answered with
// false and changes nothing.
bool CRQraCTRL::DoVerb(int verb)
{
    if (verb != qvr::OLEIVERB_PROPERTIES || IsBusy())
        return false;
    Busy busy(*this);
    RQraShowPropertyFrame(m_window);
    return true;
}

// With showDialog 0 a dialog can still be asked for through RQRC_CMD_PRINT_DIALOG in m_cmd, which
// is how the PrintOutFromDialog calls work. The outcome is left in m_resultCode and m_resultInfo
// for the ResultCode and ResultInfo1 properties.
void CRQraCTRL::RunPrint(int showDialog)
{
    Busy busy(*this);
    CRQrcPREVIEW* pane = Pane();
    CRQrcPRINT job(pane != nullptr ? pane->GetPage() : 0, m_printDialogVersion);
    // The main window is disabled so the user cannot act on it during the print. Events may run
    // meanwhile and the window may be destroyed, so it is held by a guarded pointer and tested
    // again before being enabled.
    QPointer<QWidget> main = m_mainWindow;
    if (main)
        main->setEnabled(false);
    job.SetOwner(m_window);
    job.SetDrawFlags(RQraPaneWindow::kPaintMode);
    CRQcERR errors;
    m_resultCode = job.OnFilePrint(&m_set, m_set.GetTitle(), showDialog, 1, &m_cmd, &errors);
    m_resultInfo = job.GetCount();
    if (main)
        main->setEnabled(true);
    // Errors are shown to the user, not thrown, so a program calling PrintOut learns of them from
    // ResultCode. The box opens after the main window is enabled again, but the control still
    // counts as busy until it closes.
    if (errors.GetErrorCode(-1) != 0)
        errors.MessageBoxA("%s");
}

// Null rows mean no selection, so everything is printed. The return value is 1 for any result code
// that is not negative, which makes a cancelled print (code 1) count as no failure.
int CRQraCTRL::RunSortPrint(const CRQcVAR* rows)
{
    Busy busy(*this);
    CRQrcPREVIEW* pane = Pane();
    CRQrcPRINT job(pane != nullptr ? pane->GetPage() : 0, 2);
    QPointer<QWidget> main = m_mainWindow;
    if (main)
        main->setEnabled(false);
    job.SetOwner(m_window);
    job.SetDrawFlags(RQraPaneWindow::kPaintMode);
    m_resultCode = job.SortPrint(&m_set, &m_cmd, m_set.GetTitle(), &m_set.GetSortInfo(), rows);
    m_resultInfo = job.GetCount();
    if (main)
        main->setEnabled(true);
    return m_resultCode >= 0 ? 1 : 0;
}

void CRQraCTRL::OnSortPrintCommand()
{
    CRQcVAR selected;
    bool some = false;
    {
        Busy busy(*this);
        CRQrdSORTPRN dialog(m_window);
        dialog.SetReport(&m_set);
        const int end = dialog.DoModal();
        if (end == CRQrdSORTPRN::kIdPrintSelected) {
            selected = dialog.GetRows();
            some = true;
        } else if (end != CRQrdSORTPRN::kIdPrintAll)
            return;
    }
    const CRQcVAR* rows = some ? &selected : nullptr;
    RunSortPrint(rows);
    // Starts as the error text and is replaced for known outcomes: code 1 gives the cancelled
    // text, code 0 with 12 pages the finished text, code 0 with 0 pages the no-pages text. A code
    // of -1 keeps the error text.
    const char16_t* message = kSortError;
    if (m_resultCode == 1)
        message = kSortCancelled;
    else if (m_resultCode == 0)
        message = m_resultInfo > 0 ? kSortDone : kSortNoPages;
    Busy busy(*this);
    CRQrdSORTRESULT result(m_window);
    result.SetInfo(&m_set, rows, message);
    result.DoModal();
}

//----- automation

std::span<const qvr::DispatchMember> CRQraCTRL::Members() const
{
    return kMembers;
}

void CRQraCTRL::Call(const qvr::DispatchMember& member, unsigned kind, std::span<const qvr::Variant> args,
                     qvr::Variant& result)
{
    // Deliberate departure: a call arriving from the event loop that runs
    // inside a print or a dialog of the control is refused, so that it
    // cannot reset or re-enter what the running print uses.
    if (IsBusy())
        RQrcRaiseMessage(kMsgBusy);
    // A put reads args[0] without a check, so the value has to be there. Reports is a property in
    // name but takes an index; Get has no way to receive arguments, so it goes to Method.
    if (kind == qvr::DISPATCH_PROPERTYPUT)
        Put(member.dispid, args[0]);
    else if (kind == qvr::DISPATCH_PROPERTYGET && member.dispid != kReports)
        result = Get(member.dispid);
    else
        result = Method(member.dispid, args);
}

// Guards the calls that change data or item settings: they must come before Create, and afterwards
// they raise kMsgNotEmpty until the report is closed or reloaded.
void CRQraCTRL::RequireEmpty() const
{
    if (m_set.IsCreate() == 1)
        RQrcRaiseMessage(kMsgNotEmpty);
}

void CRQraCTRL::RequireCreatedForPrint()
{
    // Happens even if the check below then raises, so a print request always ends a page-by-page
    // job that was still open.
    DeleteJob();
    if (m_set.IsCreate() != 1)
        RQrcRaiseMessage(kMsgNotCreated);
}

// Must not be called inside a Busy scope, because OnWindowCommand refuses commands while the
// control is busy and the request would be lost without an error.
void CRQraCTRL::RunWindowCommand(int id)
{
    // The command goes to the control's own window; without one the
    // control runs it itself.
    if (m_window)
        qvr::sendCommand(m_window.data(), id);
    else
        OnWindowCommand(id);
}

// A negative answer from the settings means the value was not stored. The caller chooses the
// message id to raise, as the same failure is reported differently by different members.
void CRQraCTRL::Store(int code, const std::u16string& text, int failure)
{
    if (m_cmd.SetS(code, text.c_str()) < 0)
        RQrcRaiseMessage(failure);
}

void CRQraCTRL::StoreI(int code, int value, int failure)
{
    if (m_cmd.SetI(code, value) < 0)
        RQrcRaiseMessage(failure);
}

// Turns the engine's answer into an automation error: 0 is success, 1 blames an argument, anything
// else is raised as lack of memory. For SetDataOracle, required is {0, 4}; with text in argument 0
// and none in argument 4, argument 4 is named. If no required text is empty, argument 0 is named.
void CRQraCTRL::DataCall(int result, std::span<const qvr::Variant> args, std::initializer_list<unsigned> required)
{
    if (result == 0)
        return;
    // Deliberate departure: the engine answers 1 when a required text is
    // empty; that is the caller's argument, not a lack of memory.
    if (result == 1) {
        for (const unsigned i : required) {
            if (i < args.size() && args[i].Str().empty())
                throw qvr::DispatchArgumentError(i);
        }
        throw qvr::DispatchArgumentError(0);
    }
    RQrcRaiseMessage(kMsgNoMemory);
}

// Null when no report is current or it has no report list. ReportCount turns that into 0, while
// Reports raises an error.
CRQcATTRL* CRQraCTRL::ReportList() const
{
    CRQrcDOC* doc = m_set.GetCurrent();
    CRQcATTRL* list = nullptr;
    if (doc == nullptr || doc->GetReport().GetCAL(RQRC_LIST_REPORTS, &list) != 0)
        return nullptr;
    return list;
}

qvr::Variant CRQraCTRL::Get(qvr::DISPID dispid)
{
    using qvr::Variant;
    if (const SettingProperty* p = settingProperty(dispid)) {
        const DispatchMember* m = FindMember(dispid);
        if (m->type == VarType::Str)
            return Variant::FromStr(settingText(m_cmd, p->code));
        if (m->type == VarType::Bool)
            return Variant::FromBool(settingInt(m_cmd, p->code) != 0);
        return Variant::FromI4(settingInt(m_cmd, p->code));
    }
    CRQrcPREVIEW* pane = Pane();
    _RQRCRPT_PAPERINFO_ paper{};
    // The range test needs the four paper dispids to be consecutive, from kPaperName to
    // kPaperHeight. It spares all other properties the paper query. Without a created report the
    // cases below fall back to an empty name, true for the orientation and 0 for the sizes.
    const bool hasPaper = (dispid >= kPaperName && dispid <= kPaperHeight) && m_set.IsCreate() == 1 &&
                          m_set.GetPaperInformation(0, &paper) == 0;
    switch (dispid) {
    case kZoom: return Variant::FromI4(pane != nullptr ? pane->GetZoom() : 0);
    case kReportCount: {
        CRQcATTRL* list = ReportList();
        return Variant::FromI4(list != nullptr ? list->GetCount() : 0);
    }
    case kPrintZoom:
        // Two settings packed into one number: bit 0 is enlarge and bit 1 is reduce, so 3 means
        // both are allowed.
        return Variant::FromI4((settingInt(m_cmd, RQRC_CMD_ENLARGE) == 1 ? 1 : 0) |
                               (settingInt(m_cmd, RQRC_CMD_REDUCE) == 1 ? 2 : 0));
    case kPrinterName: return Variant::FromStr(u"");
    case kTitle: return Variant::FromStr(fromAnsi(m_set.GetTitle()));
    case kPageCount: return Variant::FromI4(pane != nullptr ? pane->GetPageCount() : 0);
    // Pages count from 1 for the container and from 0 in the pane: pane page 0 reads as 1, and
    // putting 3 goes to pane page 2.
    case kPageCurrent: return Variant::FromI4(pane != nullptr ? pane->GetPage() + 1 : 1);
    case kWindowStyle: return Variant::FromI4(pane != nullptr ? pane->GetWindowStyle() : 0);
    case kResultCode: return Variant::FromI4(m_resultCode);
    case kResultInfo1: return Variant::FromI4(m_resultInfo);
    case kDownloadMode: return Variant::FromI4(m_set.GetDownloadMode());
    case kImageAutoSave:
        if (m_set.GetReg() == nullptr)
            RQrcRaiseMessage(kMsgNoMemory);
        return Variant::FromBool(m_set.GetReg()->ImageAutoSave() != 0);
    case kImageSaveFolder:
        if (m_set.GetReg() == nullptr)
            RQrcRaiseMessage(kMsgNoMemory);
        return Variant::FromStr(fromAnsi(m_set.GetReg()->Get(9)));
    case kImageAutoSaveOption: return Variant::FromI4(m_set.GetAutoSaveOption());
    case kPaperName: {
        if (!hasPaper)
            return Variant::FromStr(u"");
        const _RQRCPRINT_PAPER_ found = CRQrcPRINT::sSearchPaper(paper.kind);
        // The search result is used only if its id really matches the paper asked for; otherwise
        // the text for a user-defined paper is returned.
        return Variant::FromStr(found.name != nullptr && found.id == paper.kind ? found.name : kUserPaper);
    }
    case kPaperOrient: return Variant::FromBool(!hasPaper || paper.orientation != 2);
    case kPaperWidth: return Variant::FromI4(hasPaper ? paper.width : 0);
    case kPaperHeight: return Variant::FromI4(hasPaper ? paper.height : 0);
    default: return Variant();
    }
}

void CRQraCTRL::Put(qvr::DISPID dispid, const qvr::Variant& value)
{
    if (const SettingProperty* p = settingProperty(dispid)) {
        const DispatchMember* m = FindMember(dispid);
        if (m->type == VarType::Str)
            Store(p->code, value.Str(), p->putFailure);
        else if (m->type == VarType::Bool)
            StoreI(p->code, value.BoolValue() != 0 ? 1 : 0, p->putFailure);
        else
            StoreI(p->code, value.I4(), p->putFailure);
        return;
    }
    CRQrcPREVIEW* pane = Pane();
    switch (dispid) {
    case kZoom: {
        int zoom = value.I4();
        // A zoom that is not in the list is replaced by 100 rather than refused. The value is
        // stored in the settings with or without a window.
        if (!RQraIsListedZoom(zoom))
            zoom = 100;
        if (pane != nullptr)
            pane->SetZoom(zoom);
        StoreI(RQRC_CMD_ZOOM, zoom, kMsgBusy);
        return;
    }
    case kPrintZoom:
        // Bits above the lowest two are ignored: putting 5 stores enlarge 1 and reduce 0, and
        // reads back as 1.
        StoreI(RQRC_CMD_ENLARGE, value.I4() & 1, kMsgBusy);
        StoreI(RQRC_CMD_REDUCE, (value.I4() >> 1) & 1, kMsgBusy);
        return;
    case kPrinterName: {
        const std::string name = toAnsi(value.Str());
        if (CRQrcPRINT::sSelectPrinter(name.c_str()) != 0) {
            CRQcERR errors;
            errors.Add(kMsgPrinterOpen, name.c_str());
            std::string text;
            errors.GetMessageA(0, &text);
            throw qvr::DispatchError(static_cast<int>(kMsgPrinterOpen), fromAnsi(text.c_str()),
                                     qvr::DispatchError::kHelpEngineMessage);
        }
        return;
    }
    case kTitle:
        // Kept in both places on purpose: Load takes the title from the settings when the first
        // report is opened, while reading the property returns the one in m_set.
        Store(RQRC_CMD_TITLE, value.Str(), kMsgNoMemory);
        m_set.SetTitle(toAnsi(value.Str()).c_str());
        return;
    case kPageCurrent:
        if (pane != nullptr)
            pane->GoPage(value.I4() - 1);
        return;
    case kWindowStyle:
        // One bit of the style selects which print dialog RunPrint uses. It is remembered even
        // without a pane, and it is saved with the control's properties.
        m_printDialogVersion = (value.I4() & kStyleDialogVersion2) ? 2 : 1;
        if (pane != nullptr)
            pane->SetWindowStyle(value.I4());
        return;
    case kDownloadMode: m_set.SetDownloadMode(value.I4()); return;
    case kImageAutoSave:
        if (m_set.GetReg() == nullptr)
            RQrcRaiseMessage(kMsgNoMemory);
        m_set.GetReg()->ImageAutoSave() = value.BoolValue() != 0 ? 1 : 0;
        return;
    case kImageSaveFolder:
        if (m_set.GetReg() == nullptr)
            RQrcRaiseMessage(kMsgNoMemory);
        m_set.GetReg()->Set(9, toAnsi(value.Str()).c_str());
        return;
    case kImageAutoSaveOption: m_set.SetAutoSaveOption(value.I4()); return;
    default: return;
    }
}

qvr::Variant CRQraCTRL::Method(qvr::DISPID dispid, std::span<const qvr::Variant> args)
{
    using qvr::Variant;
    // Gives the raw text pointer the engine calls expect. It points into args, so it stays good
    // for the whole call but not beyond it.
    const auto a = [&](std::size_t i) { return textArg(args, i).c_str(); };
    switch (dispid) {
    case kOpen: Open(textArg(args, 0)); return Variant();
    case kClose: Close(); return Variant();
    case kLoad: Load(textArg(args, 0)); return Variant();
    case kCreate: Create(); return Variant();
    case kAddReport:
        if (m_set.AddReport(1) == 0)
            RQrcRaiseMessage(kMsgAddReport);
        return Variant();

    case kLoadCommand: {
        RequireEmpty();
        CRQcERR errors;
        const int r = m_cmd.Load(toAnsi(textArg(args, 0)).c_str(), &errors);
        // Messages gathered while reading the command file go first, since they say what is wrong
        // with it. A failure without any message is raised as lack of memory.
        if (errors.GetErrorCode(-1) != 0) {
            const char16_t* message = errors.GetErrorMessage(0);
            throw qvr::DispatchError(errors.GetErrorCode(-1), message != nullptr ? message : u"",
                                     qvr::DispatchError::kHelpEngineMessage);
        }
        if (r != 0)
            RQrcRaiseMessage(kMsgNoMemory);
        return Variant();
    }
    case kSetDataText:
        RequireEmpty();
        DataCall(m_cmd.SetFileCsv(a(0), a(1), a(2), a(3), args[4].I4()), args, {0, 1});
        return Variant();
    case kSetDataDbTable:
        RequireEmpty();
        DataCall(m_cmd.SetDbTable(a(0), a(1), a(2), args[3].I4()), args, {0, 1, 2});
        return Variant();
    case kSetDataDbCommand:
        RequireEmpty();
        DataCall(m_cmd.SetDbCommand(a(0), a(1), a(2), args[3].I4()), args, {0, 1, 2});
        return Variant();
    case kSetDataAdo:
        RequireEmpty();
        // The same engine call as SetDataDbCommand, with 0 in place of the last argument.
        DataCall(m_cmd.SetDbCommand(a(0), a(1), a(2), 0), args, {0, 1, 2});
        return Variant();
    case kSetDataOracle:
        RequireEmpty();
        DataCall(m_cmd.SetDbOracle8i(a(0), a(1), a(2), a(3), a(4)), args, {0, 4});
        return Variant();
    case kSetDataAccessMdb:
        RequireEmpty();
        DataCall(m_cmd.SetDbAccessMdb(a(0), a(1), a(2)), args, {0, 1, 2});
        return Variant();
    case kSetItemValue:
        RequireEmpty();
        // The engine refuses an empty path as it refuses a failed store.
        if (textArg(args, 0).empty())
            throw qvr::DispatchArgumentError(0);
        DataCall(m_cmd.SetItemValue(a(0), a(1)), args, {0});
        return Variant();
    case kCreateData: {
        RequireEmpty();
        qvr::DispatchPtr data = CRQrcPRO_D::CreateDispatch(&m_cmd, textArg(args, 0));
        if (!data)
            RQrcRaiseMessage(RQRC_MSG_NO_OBJECT);
        return Variant::FromDispatch(std::move(data));
    }
    case kSetDataQvdb: return Variant();

    case kSetDefaultPath:
    case kSetBitmapPath:
        Store(dispid == kSetDefaultPath ? RQRC_CMD_DEFAULT_PATH : RQRC_CMD_BITMAP_PATH, textArg(args, 0),
              kMsgNoMemory);
        // Comes after the store, so that the settings are joined with m_reg when the new path is
        // already in them.
        m_cmd.SetReg(&m_reg);
        return Variant();

    case kPrintOut:
    case kFileOut: {
        RequireCreatedForPrint();
        const std::u16string& printer = textArg(args, 0);
        // An empty printer name leaves the printer from an earlier call in the settings.
        if (!printer.empty())
            Store(RQRC_CMD_PRINTER, printer, kMsgNoMemory);
        // The page range follows the printer in PrintOut, at arguments 1 and 2. FileOut has the
        // file name in between, so there it is at 2 and 3.
        const std::size_t pages = dispid == kFileOut ? 2 : 1;
        if (dispid == kFileOut)
            Store(RQRC_CMD_OUTPUT_FILE, textArg(args, 1), kMsgNoMemory);
        StoreI(RQRC_CMD_FIRST_PAGE, args[pages].I4(), kMsgNoMemory);
        StoreI(RQRC_CMD_LAST_PAGE, args[pages + 1].I4(), kMsgNoMemory);
        RunWindowCommand(kCmdPrint);
        return Variant();
    }
    case kPrintOutFromDialog:
    case kPrintOutFromDialogEx: {
        RequireCreatedForPrint();
        // Deliberate departure: the dialog request and the offered printers
        // hold for this print only. Left in the settings they would make
        // every later PrintOut show the dialog and restrict its printers.
        const std::u16string listBefore = settingText(m_cmd, RQRC_CMD_PRINTER_LIST);
        int dialogBefore = 0;
        // Records whether the setting existed at all, not just its value, so that afterwards it is
        // either put back or removed altogether.
        const bool hadDialog = m_cmd.GetI(RQRC_CMD_PRINT_DIALOG, &dialogBefore) == 0;
        StoreI(RQRC_CMD_PRINT_DIALOG, 1, kMsgNoMemory);
        if (dispid == kPrintOutFromDialogEx)
            m_cmd.SetS(RQRC_CMD_PRINTER_LIST, textArg(args, 0).c_str());
        RunWindowCommand(kCmdPrint);
        if (hadDialog)
            m_cmd.SetI(RQRC_CMD_PRINT_DIALOG, dialogBefore);
        else
            m_cmd.DeleteCode(RQRC_CMD_PRINT_DIALOG);
        if (dispid == kPrintOutFromDialogEx) {
            if (listBefore.empty())
                m_cmd.DeleteCode(RQRC_CMD_PRINTER_LIST);
            else
                m_cmd.SetS(RQRC_CMD_PRINTER_LIST, listBefore.c_str());
        }
        return Variant();
    }
    case kSortPrintOut:
    case kSortPrintOutFromDialog: {
        RequireCreatedForPrint();
        if (m_set.IsSort() != 1)
            RQrcRaiseMessage(kMsgNoSortPrint);
        const std::u16string& file = textArg(args, 0);
        // SortPrintOut reads the sort information from the file even if its name is empty. The
        // dialog version with an empty name keeps the sort information the report already has.
        if ((dispid == kSortPrintOut || !file.empty()) && m_set.CreateSortInfo(toAnsi(file).c_str()) == 0)
            RQrcRaiseMessage(static_cast<int>(kMsgSortInfo));
        // The dialog route shows its outcome to the user in a result dialog. The direct route
        // below has no such display and raises an error for a negative result code instead.
        if (dispid == kSortPrintOutFromDialog) {
            RunWindowCommand(kCmdSortPrint);
            return Variant();
        }
        RunSortPrint(nullptr);
        if (m_resultCode < 0)
            RQrcRaiseMessage(kMsgSortPrintFailed);
        return Variant();
    }

    case kPrintStart: {
        RequireCreatedForPrint();
        // The job outlives this call: PrintPage works on it until PrintEnd or PrintCancel finishes
        // and drops it. The control is not busy in between, so opening, closing or printing by
        // another member ends the job early.
        m_job = std::make_unique<CRQrcPRINT>(-1, 2);
        m_job->SetOwner(m_window);
        m_job->SetDrawFlags(RQraPaneWindow::kPaintMode);
        const std::string printer = toAnsi(textArg(args, 0));
        return Variant::FromI4(m_job->PrintStart(&m_set, &m_cmd, m_set.GetTitle(), printer.c_str(), nullptr));
    }
    // Without a started job this answers -1 and raises nothing, while ending or cancelling without
    // one answers 0.
    case kPrintPage: return Variant::FromI4(m_job ? m_job->PrintPage(args[0].I4()) : -1);
    case kPrintEnd:
    case kPrintCancel: {
        if (!m_job)
            return Variant::FromI4(0);
        const int r = m_job->PrintEnd(dispid == kPrintEnd ? 1 : 0);
        m_job.reset();
        return Variant::FromI4(r);
    }

    case kReports: {
        CRQcATTRL* list = ReportList();
        CRQrcDOC* doc = m_set.GetCurrent();
        qvr::DispatchPtr report;
        // An index the list has nothing for, or no current report, ends in a null object and is
        // raised as an error instead of being returned as an empty reference.
        if (list != nullptr && doc != nullptr)
            report = CRQrcPRO_R::CreateDispatch(&doc->GetReport(), list->Get(args[0].I4()));
        if (!report)
            RQrcRaiseMessage(RQRC_MSG_NO_OBJECT);
        return Variant::FromDispatch(std::move(report));
    }

    case kSaveImage: {
        const std::u16string& name = textArg(args, 0);
        // With a name the image goes to that file; an empty name hands over to the automatic
        // saving. Both answer 0 on failure.
        const int r = !name.empty() ? m_set.SaveImage(toAnsi(name).c_str(), nullptr, nullptr)
                                    : m_set.ImageAutoSave(nullptr, nullptr);
        if (r == 0)
            RQrcRaiseMessage(kMsgFileOut);
        return Variant();
    }
    case kImageAutoSaveAddKeyword:
        // An empty keyword is skipped without an error.
        if (!textArg(args, 0).empty())
            m_set.GetAutoSaveKeywords().Add(a(0));
        return Variant();
    case kSetItemProperty: m_set.SetItemProperty(a(0), a(1), a(2)); return Variant();
    case kSelectPrinterList: m_cmd.SetS(RQRC_CMD_PRINTER_LIST, a(0)); return Variant();
    case kSetScaleMode: CRQcDC::SetScaleMode(args[0].I4()); return Variant();
    case kSetQvrEraInfo: CRQcDATE::SetEra(a(0)); return Variant();
    case kAboutBox: RunWindowCommand(kCmdVersion); return Variant();
    default: return Variant();
    }
}
