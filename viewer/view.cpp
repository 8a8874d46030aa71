/*
 * Carries out the viewer's commands on the open document: zoom, background, printing, preview,
 * sort printing and printer choice. OnCommand picks the handler and returns 1 for a command it
 * knows, 0 otherwise. The handlers work on the document's report set and settings and on the
 * pane's current page, and print runs leave their result code and count in the document. The
 * m_printing flag ties the print commands together: while it is set, new ones are queued.
 * OnPageChanged brings the status text and command states up to date.
 */
#include "viewer/view.h"

#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QWidget>

#include <memory>
#include <utility>

#include "core/message_table.h"
#include "engine/command_codes.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window_defs.h"
#include "print/app_printer.h"
#include "print/print_dialogs.h"
#include "print/print_job.h"
#include "print/sort_dialogs.h"
#include "print/zoom_combo.h"
#include "viewer/document.h"
#include "viewer/file_dialog.h"
#include "viewer/frame.h"
#include "viewer/print_preview.h"
#include "viewer/sort_status.h"
#include "viewer/viewer_ids.h"

namespace {

// The integer page attribute that says whether a page shows its
// background image.
constexpr int kBackgroundAttribute = 0x10F02;

// The main window is disabled for the length of a print run and enabled
// again on every way out. (A deliberate departure from disabling and
// enabling as two separate steps, which an early return between them
// would leave half done: a window that stayed disabled for good.)
class DisabledWhilePrinting {
public:
    // The flag is held by reference, so the view's own member follows the life of this object. A
    // null window is allowed; then only the flag changes.
    DisabledWhilePrinting(QWidget* window, bool& printing) : m_window(window), m_printing(printing)
    {
        m_printing = true;
        if (m_window != nullptr)
            m_window->setEnabled(false);
    }
    ~DisabledWhilePrinting()
    {
        if (m_window != nullptr)
            m_window->setEnabled(true);
        m_printing = false;
    }
    DisabledWhilePrinting(const DisabledWhilePrinting&) = delete;
    DisabledWhilePrinting& operator=(const DisabledWhilePrinting&) = delete;

private:
    QWidget* m_window;
    bool& m_printing;
};

void showMessage(unsigned id)
{
    const char16_t* text = qvr::messageText(id);
    qvr::showMessageBox(text != nullptr ? text : u"");
}

}  // namespace

CRQraVIEW::CRQraVIEW(CRQraDOC* document, QWidget* parent) : qvr::PreviewWindow(parent), m_document(document)
{
    // The handler captures this view, so the registration kept in m_commands must not outlive it.
    m_commands = qvr::registerCommandHandler(static_cast<QWidget*>(this), [this](const qvr::Command& command) {
        return OnCommand(command.id);
    });
}

CRQraVIEW::~CRQraVIEW() = default;

void CRQraVIEW::OnInitialUpdate()
{
    // The pane gets its report before the zoom and the page-dependent states are worked out from
    // it.
    Pane().SetReport(&m_document->ReportSet());
    Pane().ShowWindow(SW_SHOW);
    int zoom = 0;
    // GetI gives 0 when the setting is present; without one the pane keeps the zoom it has.
    if (m_frame != nullptr && m_document->Settings().GetI(RQRC_CMD_ZOOM, &zoom) == 0)
        OnZoom(zoom);
    OnPageChanged();
}

int CRQraVIEW::OnCommand(int id)
{
    using namespace qvra;
    if (id >= ID_ZOOM_FIRST && id <= ID_ZOOM_LAST) {
        // The table is indexed by the distance from the first zoom command, so it needs one entry
        // for each id in the range, in the same order.
        OnZoom(kZoomOfCommand[id - ID_ZOOM_FIRST]);
        return 1;
    }
    switch (id) {
    case ID_ZOOM_COMBO:
        // The combo already shows the new value, so only the pane is set; OnZoom would write the
        // value back into the combo.
        if (m_frame != nullptr && m_frame->ZoomCombo() != nullptr)
            Pane().SetZoom(m_frame->ZoomCombo()->GetZoom());
        return 1;
    case ID_ABOUT_FROM_PANE:
        qvr::sendCommand(qvr::mainCommandWindow(), ID_APP_ABOUT);
        return 1;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_DIRECT:
    case ID_PRINT_AND_END:
    case ID_FILE_PRINT_PREVIEW:
    case ID_SORT_PRINT:
        // A print dispatches events while it runs: a print command posted
        // meanwhile (a second background print) waits for it instead of
        // drawing the same report set from inside it.
        if (m_printing) {
            m_deferred.push_back(id);
            return 1;
        }
        if (id == ID_FILE_PRINT_PREVIEW)
            OnFilePrintPreview();
        else if (id == ID_SORT_PRINT)
            OnSortPrint();
        else
            OnFilePrint(id);
        // The list is emptied before the posting starts. Posting rather than calling lets each
        // waiting command run from the event loop after this one has returned; if the first of
        // them starts a run, the others can be queued again.
        for (const int deferred : std::exchange(m_deferred, {}))
            qvr::postCommand(m_frame != nullptr ? static_cast<const void*>(m_frame) : qvr::mainCommandWindow(),
                             deferred);
        return 1;
    case ID_BACKGROUND:
        OnBackground();
        return 1;
    case ID_SORT_LIST_FILE:
        OnSortListFile();
        return 1;
    case ID_PRINTER_SETUP:
        OnPrinterSetup();
        return 1;
    case ID_PAGE_CHANGED:
        OnPageChanged();
        return 1;
    default:
        return 0;
    }
}

void CRQraVIEW::OnZoom(int zoom)
{
    // The zoom setting of the run settings stays as it is.
    if (m_frame != nullptr && m_frame->ZoomCombo() != nullptr)
        m_frame->ZoomCombo()->SetZoom(zoom);
    Pane().SetZoom(zoom);
}

bool CRQraVIEW::CanToggleBackground(bool* checked)
{
    int value = 0;
    // GetI gives 0 when the current page has the attribute. When it does not, *checked is false as
    // well; checked itself may be null.
    const bool can = m_document->ReportSet().GetI(Pane().GetPage(), kBackgroundAttribute, &value) == 0;
    if (checked != nullptr)
        *checked = can && value != 0;
    return can;
}

bool CRQraVIEW::CanSortPrint()
{
    return m_document->ReportSet().IsSort() == 1;
}

void CRQraVIEW::OnFilePrint(int id)
{
    CRQrcPRINT print(Pane().GetPage(), 2);
    print.SetOwner(this);
    print.SetDrawFlags(4);
    QWidget* main = window();
    {
        // The inner block ends the guard before the visibility test and the exit command below, so
        // the window is enabled again by then.
        const DisabledWhilePrinting disabled(main, m_printing);
        m_document->ResultCode() =
            print.OnFilePrint(&m_document->ReportSet(), m_document->GetTitle().c_str(),
                              id == qvra::ID_FILE_PRINT ? 1 : 0, 1, &m_document->Settings(), &m_document->Errors());
        m_document->ResultInfo() = print.GetCount();
    }
    // The program ends only if its window is hidden; with a visible window the command just
    // prints. The exit is posted so that this handler can finish first.
    if (id == qvra::ID_PRINT_AND_END && main != nullptr && !main->isVisible())
        qvr::postCommand(qvr::mainCommandWindow(), qvra::ID_APP_EXIT);
}

void CRQraVIEW::OnFilePrintPreview()
{
    CRQrcDOCL& set = m_document->ReportSet();
    const int count = set.GetPageCount();
    // Declared before the printer and the dialog, so it is destroyed after them; the dialog's
    // paint handler refers to it.
    RQraPrintPreview preview;
    if (count < 1 || !preview.Prepare(&m_caps))
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, window());
    // Its print button closes the preview and prints as the print command
    // does, with the print dialog.
    bool print = false;
    // The handler only notes the wish and closes the dialog. Printing starts after exec() has
    // returned, when the preview no longer draws from the same report set.
    RQraPrintPreview::RouteDialog(&dialog, [&] {
        print = true;
        dialog.accept();
    });
    // The dialog can ask for painting more than once, for instance after a change of its settings,
    // so each request starts with a fresh page source.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* target) {
        RQrcSetPages pages(&set);
        preview.Paint(target, &pages, count, &m_document->Settings(), &m_caps, 4, &m_printPage);
    });
    dialog.exec();
    // Paint leaves the number of the last page it reached; 0 says that no preview page is being
    // drawn.
    m_printPage = 0;
    if (print)
        OnFilePrint(qvra::ID_FILE_PRINT);
}

void CRQraVIEW::OnBackground()
{
    CRQrcDOCL& set = m_document->ReportSet();
    const int page = Pane().GetPage();
    int value = 0;
    // A page without the attribute is left as it is.
    if (set.GetI(page, kBackgroundAttribute, &value) != 0)
        return;
    // Any value other than 0 counts as shown: 0 becomes 1, and both 1 and 2 would become 0.
    set.SetI(page, kBackgroundAttribute, value == 0 ? 1 : 0);
    Pane().Invalidate();
    repaint();
    if (m_frame != nullptr)
        m_frame->UpdateCommandUI();
}

void CRQraVIEW::OnSortPrint()
{
    CRQrcDOCL& set = m_document->ReportSet();
    if (set.GetCurrent() == nullptr || !CanSortPrint())
        return;
    RQrdReportSortSet sortSet(&set);
    CRQrdSORTPRN dialog(window());
    dialog.SetReport(&sortSet);
    const int answer = dialog.DoModal();
    // Any other answer, such as closing the dialog, ends here without a print or a result box.
    if (answer != CRQrdSORTPRN::kIdPrintAll && answer != CRQrdSORTPRN::kIdPrintSelected)
        return;
    // Null stands for all rows. Otherwise the pointer leads into the dialog object, which
    // therefore has to live until the result box below is done with it.
    const CRQcVAR* rows = answer == CRQrdSORTPRN::kIdPrintSelected ? &dialog.GetRows() : nullptr;
    const int result = RunSortPrint(rows);
    const char16_t* message = u"仕分印刷が正常に終了しました。";
    // The order of the tests matters: 1 is a cancel, any other value but 0 an error, and only a
    // result of 0 with a count of 0 means that no page was printed. Result 0 with count 12 keeps
    // the success text.
    if (result == 1)
        message = u"ユーザによりキャンセルされました。";
    else if (result != 0)
        message = u"仕分印刷中にエラーが発生しました。";
    else if (m_document->ResultInfo() == 0)
        message = u"印刷するページがありませんでした。";
    CRQrdSORTRESULT results(window());
    results.SetInfo(&sortSet, rows, message);
    results.DoModal();
    OnPageChanged();
}

int CRQraVIEW::RunSortPrint(const CRQcVAR* rows)
{
    CRQrcDOCL& set = m_document->ReportSet();
    CRQrcPRINT print(Pane().GetPage(), 2);
    print.SetOwner(this);
    print.SetDrawFlags(4);
    // The guard lasts to the end of this method, so the window is enabled again before OnSortPrint
    // opens its result box.
    const DisabledWhilePrinting disabled(window(), m_printing);
    m_document->ResultCode() =
        print.SortPrint(&set, &m_document->Settings(), set.GetTitle(), &set.GetSortInfo(), rows);
    m_document->ResultInfo() = print.GetCount();
    return m_document->ResultCode();
}

void CRQraVIEW::OnSortListFile()
{
    CRQrcDOCL& set = m_document->ReportSet();
    if (set.GetCurrent() != nullptr && CanSortPrint()) {
        // The sort dialogs' own file dialog when one is installed.
        const RQrdOpenFileDialog installed = RQrdSetOpenFileDialog(nullptr);
        // The setter hands back the previous dialog and is used here to read it, so the value must
        // be put back at once or the sort dialogs would lose it.
        RQrdSetOpenFileDialog(installed);
        std::string chosen;
        const bool ok = installed ? installed(window(), CRQrdSORTPRN::kFilter, CRQrdSORTPRN::kOpenFlags,
                                              set.GetSortListFile(), &chosen)
                                  : qvra::RunOpenFileDialog(window(), CRQrdSORTPRN::kFilter, set.GetSortListFile(),
                                                            &chosen);
        // A cancelled file dialog passes silently; only a chosen file that does not give 1 brings
        // up the message.
        if (ok && set.CreateSortInfo(chosen.c_str()) != 1)
            showMessage(qvra::kMsgSortInfo);
    }
    OnPageChanged();
}

void CRQraVIEW::OnPrinterSetup()
{
    CRQrdPRNSET dialog(window());
    const char16_t* list = nullptr;
    // A result other than 0 means there is no printer list, and the dialog is then given null.
    if (m_document->Settings().GetS(RQRC_CMD_PRINTER_LIST, &list) != 0)
        list = nullptr;
    dialog.SetPrinterList(list, RQrcGetDevMode(), RQrcGetDevNames());
    // The dialog works on its own copy, filled before it opens and written back only on OK, so a
    // cancel leaves the run settings alone.
    m_document->Settings().GetPrinterInfo(&dialog.Child().Settings());
    if (dialog.DoModal() == kRqrdIdOk)
        m_document->Settings().SetPrinterInfo(&dialog.Child().Settings());
}

void CRQraVIEW::OnPageChanged()
{
    if (m_frame == nullptr)
        return;
    // Cleared first, so that a report without sorting does not keep the destination text of an
    // earlier one.
    m_frame->SetStatusOverride(u"");
    // Posted, not sent: the message is handled after this method has returned, when the override
    // below is already set.
    qvr::postCommand(m_frame, qvra::WM_SETMESSAGESTRING, qvra::AFX_IDS_IDLEMESSAGE);
    CRQrcDOCL& set = m_document->ReportSet();
    // The pane counts pages from 0 and the sort table from 1, so pane page 0 is looked up as page
    // 1.
    if (set.IsSort() == 1)
        m_frame->SetStatusOverride(qvra::SortDestinationText(set.GetSortInfo(), Pane().GetPage() + 1));
    m_frame->UpdateCommandUI();
}
