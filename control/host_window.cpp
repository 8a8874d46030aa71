/*
 * Holds one preview under a caller's window, from making the windows through opening a report to
 * printing it. Create comes first: it ties the report set to the run settings and registry
 * settings and shows the set in the pane. Data fills the settings and Open then turns them into a
 * created report, after which both refuse further calls while the set is created. Init and a
 * failed Open start a new set, initialise the settings again and attach the set to the pane once
 * more. Toolbar and popup menu commands end in the same methods that outside callers use.
 */
#include "control/host_window.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "control/version_dialog.h"
#include "core/download.h"
#include "core/error_list.h"
#include "core/file_path.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "engine/report_doc.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window_command.h"
#include "platform/ui/window_defs.h"
#include "print/preview_pane.h"
#include "print/print_job.h"

namespace {

// Messages.
constexpr unsigned kMsgOpenFailed = 11007;     // the frame of every open failure
constexpr unsigned kMsgUnresolved = 11008;     // a file that cannot be found
constexpr unsigned kMsgNoFileName = 11010;
constexpr unsigned kMsgCannotStore = 11024;
constexpr int kStoreFailedNumber = 827;
constexpr unsigned kMsgSortInfo = 11058;

std::string toAnsi(const char16_t* text)
{
    return text != nullptr ? qvr::systemCodePage().encode(text) : std::string();
}

}  // namespace

// Marks the object busy while the event loop may run inside one of its
// functions; a deletion asked for meanwhile is queued when it ends.
class RQraHostWnd::Busy {
public:
    // The marks are counted, so they may nest; just the outermost one to end looks at a pending
    // deletion.
    explicit Busy(RQraHostWnd& host) : m_host(host) { ++m_host.m_busy; }
    ~Busy()
    {
        if (--m_host.m_busy == 0 && m_host.m_deletePending) {
            RQraHostWnd* host = &m_host;
            // Queued rather than deleted here, because the method that holds this mark is still on
            // the stack and its other locals may still refer to the host.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [host] { delete host; }, Qt::QueuedConnection);
        }
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    RQraHostWnd& m_host;
};

RQraHostWnd::RQraHostWnd() = default;

RQraHostWnd::~RQraHostWnd()
{
    // The host window first (the pane and its controls go with it), then
    // the report set's documents and temporary files; the parent stays.
    if (m_window) {
        // The client link is cut first, so that nothing the window does while it is destroyed
        // calls back into this half-destroyed object. If the window is already gone, the QPointer
        // is null and the block is skipped.
        m_window->ClearClient();
        delete m_window.data();
    }
    // Must stay in the destructor body: members are destroyed in reverse order, so m_reg and
    // m_cmd, whose addresses the set was given in Create, go before m_set does.
    m_set.Init();
    delete m_toolbar.data();
}

void RQraHostWnd::Release(RQraHostWnd* host)
{
    if (host == nullptr)
        return;
    // A deliberate departure: deleting the object while its own print (or
    // a dialog of its own) runs would pull the report set and windows from
    // under it; the deletion waits until it has ended.
    if (host->IsBusy()) {
        host->m_deletePending = true;
        return;
    }
    delete host;
}

bool RQraHostWnd::Create(QWidget* parent)
{
    if (parent == nullptr)
        return false;
    m_reg.LoadRegstoryEx();
    // The set receives the addresses of these members, so they have to be bound before New and
    // stay in place as long as the set is used.
    m_set.SetCmdReg(&m_cmd, &m_reg);
    m_set.SetDownloadMode(kDefaultDownloadMode);
    m_set.New();
    m_parent = parent;

    m_window = new RQraPaneWindow(parent, this);
    m_window->setWindowTitle(QStringLiteral("QVR"));
    m_window->setObjectName(QString::number(kHostId));
    // Kept hidden until Layout has given the window its place below the toolbar; the last step of
    // Create shows it.
    m_window->hide();
    CRQrcPREVIEW& pane = m_window->Pane();
    if (pane.GetOwner() == nullptr)
        return false;
    pane.SetWindowStyle(m_layoutFlags);
    if (pane.SetReport(&m_set) < 0)
        return false;
    pane.SetZoom(0);
    if (pane.ShowWindow(SW_SHOW) < 0)
        return false;

    m_toolbar = new RQraToolBar();
    const int captions = (m_style & kStyleNoCaptions) ? 0 : 1;
    const RECT bar{0, 0, parent->width(), RQraToolBar::ButtonSize(captions)};
    if (!m_toolbar->Create(parent, bar, this))
        return false;
    m_toolbar->SetCaption(captions);

    Layout();
    if (m_layoutFlags & kLayoutToolbarOnTop)
        m_toolbar->show();
    m_window->show();
    return true;
}

// Example: in a parent of 800 x 600 with a bar 30 high, the toolbar gets (0, 0, 800, 30) and the
// host window (0, 30, 800, 570). Without the toolbar flag or a toolbar the host window fills the
// parent.
void RQraHostWnd::Layout()
{
    if (!m_parent || !m_window)
        return;
    const QRect client = m_parent->rect();
    const int left = client.left(), top = client.top();
    // Left plus width, because QRect::right() and bottom() name the last pixel inside, one less
    // than the edge needed here.
    const int right = client.left() + client.width(), bottom = client.top() + client.height();
    const int h = m_toolbar ? m_toolbar->BarHeight() : 0;
    if ((m_layoutFlags & kLayoutToolbarOnTop) && m_toolbar) {
        m_toolbar->setGeometry(0, 0, right, h);
        // A deliberate departure: a parent lower than the toolbar gives the
        // host window height 0, never a negative one.
        m_window->setGeometry(left, top + h, right - left, std::max(0, bottom - top - h));
    } else {
        m_window->setGeometry(client);
    }
}

void RQraHostWnd::OnSize()
{
    Layout();
}

CRQrcPREVIEW* RQraHostWnd::Pane() const
{
    return m_window ? &m_window->Pane() : nullptr;
}

// Returns 1 when the report was created, else 0. A set that is already created is refused without
// a message. A null or empty fileName leaves the stored document name in force, so the name may
// also come from the settings.
int RQraHostWnd::Open(const char16_t* fileName)
{
    if (m_set.IsCreate() == 1)
        return 0;
    CRQcERR errors;
    if (fileName != nullptr && fileName[0] != 0 && m_cmd.SetS(RQRC_CMD_DOCUMENT, fileName) < 0) {
        errors.Add(kMsgCannotStore, kStoreFailedNumber);
        return OpenFailed(errors);
    }
    const char16_t* stored = m_cmd.GetDocumentName();
    if (stored == nullptr || stored[0] == 0) {
        errors.Add(kMsgNoFileName);
        return OpenFailed(errors);
    }
    std::string path = toAnsi(stored);
    // A URL goes to the report set as it is; any other name is first resolved through GetFilePath
    // with slot 3 of the registry settings. Its result is a malloc-style buffer owned here, hence
    // the copy and the free.
    if (CRQcOBJ__GetUrlType(path.c_str()) == RQC_URL_NONE) {
        char* found = GetFilePath(path.c_str(), m_reg.Get(3), nullptr);
        if (found == nullptr) {
            errors.Add(kMsgUnresolved, path.c_str());
            return OpenFailed(errors);
        }
        path = found;
        std::free(found);
    }
    // Read before m_set.Open, since opening a document may change the answer; only the first
    // document sets the title.
    const int first = m_set.IsFirst();
    if (m_set.Open(path.c_str(), &errors) == 0)
        return OpenFailed(errors);
    if (first == 1) {
        const char16_t* title = m_cmd.GetTitle();
        m_set.SetTitle(title != nullptr && title[0] != 0 ? toAnsi(title).c_str() : RQraBaseName(toAnsi(fileName)).c_str());
    }
    if (m_set.Create(&errors) == 0)
        return OpenFailed(errors);
    // A failure here adds a message but does not undo the open: ShowErrors displays it below and
    // the result is still 1.
    if (CRQrcDOC* doc = m_set.GetCurrent(); doc != nullptr && doc->GetReport().IsSort() == 1) {
        if (m_cmd.SetAttrCreateAfter(&doc->GetReport()) != 0)
            errors.Add(kMsgSortInfo);
    }
    if (CRQrcPREVIEW* pane = Pane())
        pane->SetReport(&m_set);
    ShowErrors(errors);
    return 1;
}

// Data definitions given before the failed open have to be given again, as the settings are
// initialised too. The message comes last, when set, settings and pane agree again.
int RQraHostWnd::OpenFailed(CRQcERR& errors)
{
    m_set.New();
    m_cmd.Init(0);
    if (CRQrcPREVIEW* pane = Pane())
        pane->SetReport(&m_set);
    ShowErrors(errors);
    return 0;
}

void RQraHostWnd::ShowErrors(const CRQcERR& errors)
{
    std::string text;
    if (errors.GetMessageA(kMsgOpenFailed, &text) == 0)
        return;
    qvr::MessageBoxOwner owner(m_window);
    qvr::showMessageBox(qvr::systemCodePage().decode(text), kMessageCaption, qvr::kMbOk);
}

void RQraHostWnd::Init()
{
    m_set.New();
    m_cmd.Init(0);
    if (CRQrcPREVIEW* pane = Pane())
        pane->SetReport(&m_set);
}

int RQraHostWnd::PrintOutFromDialog()
{
    if (m_style & kStyleParentPrints) {
        qvr::sendWindowCommand(m_parent, kHandoverId, kHandoverCode, nullptr);
        return 1;
    }
    // Declared before the job and the message box owner, so it is destroyed after them and a
    // pending deletion cannot be queued while they still exist.
    Busy busy(*this);
    qvr::MessageBoxOwner owner(m_parent);
    CRQrcPREVIEW* pane = Pane();
    CRQrcPRINT job(pane != nullptr ? pane->GetPage() : 0, (m_style & kStyleDialogVersion2) ? 2 : 1);
    // A QPointer, because the event loop runs during the print and the top-level window may be
    // destroyed meanwhile; the second test of main then skips the enabling.
    QPointer<QWidget> main = m_parent ? m_parent->window() : nullptr;
    if (m_parent)
        m_parent->setFocus();
    if (main)
        main->setEnabled(false);
    job.SetOwner(m_parent);
    job.SetDrawFlags(4);
    CRQcERR errors;
    job.OnFilePrint(&m_set, m_set.GetTitle(), 1, 1, &m_cmd, &errors);
    if (main)
        main->setEnabled(true);
    if (errors.GetErrorCode(-1) != 0)
        errors.MessageBoxA("%s");
    // The result is 1 even after errors, which are reported by message box only.
    return 1;
}

int RQraHostWnd::NormalZoom(int zoom)
{
    return RQraIsListedZoom(zoom) ? zoom : 0;
}

// Pane, toolbar and settings all get the normalised value: 120 is not listed and reaches them as
// 0, while 150 or -1 passes unchanged.
void RQraHostWnd::Zoom(int zoom)
{
    zoom = NormalZoom(zoom);
    if (CRQrcPREVIEW* pane = Pane())
        pane->SetZoom(zoom);
    if (m_toolbar)
        m_toolbar->SelectZoom(zoom);
    m_cmd.SetI(RQRC_CMD_ZOOM, zoom);
}

// Takes one CSV line: name, file, separator, quote, flag. "sales,data.csv,;" defines sales from
// data.csv with ';' as separator, '"' as quote and flag 0. Fewer than two fields, or a report
// already created, gives 0.
int RQraHostWnd::Data(const char16_t* line)
{
    if (m_set.IsCreate() == 1 || line == nullptr || line[0] == 0)
        return 0;
    CRQcFP stream;
    if (stream.OpenStringReadOnly(line) != 0)
        return 0;
    CRQcSTR fields;
    stream.GetCSV(fields);
    if (fields.GetCount() < 2)
        return 0;
    // Missing and empty fields both read as null, so either one keeps the default; of a separator
    // or quote field only the first character counts.
    const auto field = [&fields](int i) -> const char16_t* {
        const char16_t* f = i < fields.GetCount() ? fields.Get(i) : nullptr;
        return f != nullptr && f[0] != 0 ? f : nullptr;
    };
    char16_t separator[2] = {u',', 0};
    char16_t quote[2] = {u'"', 0};
    if (const char16_t* f = field(2))
        separator[0] = f[0];
    if (const char16_t* f = field(3))
        quote[0] = f[0];
    const int flag = field(4) != nullptr ? CRQrcCMD::sToInt(field(4)) : 0;
    const char16_t* name = fields.Get(0);
    const char16_t* file = fields.Get(1);
    return m_cmd.SetFileCsv(name != nullptr ? name : u"", file != nullptr ? file : u"", separator, quote, flag) == 0
               ? 1
               : 0;
}

void RQraHostWnd::Style(int style)
{
    m_style = style;
    if (m_toolbar)
        m_toolbar->SetCaption((style & kStyleNoCaptions) ? 0 : 1);
    // The bar's height depends on whether it has captions, so the host window must be placed
    // again. The printing bits need no step here; PrintOutFromDialog reads them from m_style at
    // each call.
    Layout();
}

void RQraHostWnd::DownloadMode(int mode)
{
    m_set.SetDownloadMode(mode);
}

// -1 means there is no pane, which keeps it apart from a count of 0.
int RQraHostWnd::GetPageCount()
{
    CRQrcPREVIEW* pane = Pane();
    return pane != nullptr ? pane->GetPageCount() : -1;
}

int RQraHostWnd::GetPageCurrent()
{
    CRQrcPREVIEW* pane = Pane();
    return pane != nullptr ? pane->GetPage() : -1;
}

int RQraHostWnd::CurrentZoom()
{
    CRQrcPREVIEW* pane = Pane();
    return pane != nullptr ? pane->GetZoom() : 0;
}

int RQraHostWnd::EffectiveZoom()
{
    CRQrcPREVIEW* pane = Pane();
    return pane != nullptr ? pane->GetDeviceInfo()->zoom : 100;
}

void RQraHostWnd::ShowVersionDialog()
{
    Busy busy(*this);
    RQraShowVersionDialog();
}

void RQraHostWnd::OnPrinterSetup()
{
    Busy busy(*this);
    RQraPrinterSetup(m_window, m_cmd);
}
