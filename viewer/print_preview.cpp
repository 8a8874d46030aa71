/*
 * Draws the pages of a report on a QPrinter by way of the application printer's device. Prepare
 * comes first: it copies the printer settings and opens the device that Paint then sets up for one
 * page after another, with the drawing redirected to a painter on the QPrinter. RouteDialog stands
 * apart from that state and only rewires the buttons of Qt's preview dialog.
 */
#include "viewer/print_preview.h"

#include <QAction>
#include <QCoreApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>

#include "core/date.h"
#include "core/owned_string.h"
#include "platform/gdi/qpainter_device.h"
#include "platform/print/framework_printer.h"
#include "print/app_printer.h"
#include "print/print_dialogs.h"

namespace {

// A sheet of width x height (0.1 mm, as turned for the page) without
// margins.
QPageLayout sheet(std::int32_t width, std::int32_t height)
{
    // Tenths of a millimetre become millimetres, short side first, and the orientation carries the
    // turn: 2970 x 2100 gives a 210 x 297 mm page in landscape. Equal sides count as portrait.
    const QPageSize size(QSizeF(std::min(width, height) / 10.0, std::max(width, height) / 10.0),
                         QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, width > height ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

// Keeps a settings block locked for one scope. get() is null when the handle is null or the block
// is smaller than a DEVMODE, and then nothing is unlocked at the end.
class LockedDevMode {
public:
    explicit LockedDevMode(qvr::HGlobal h) : m_handle(h)
    {
        if (h != nullptr && qvr::GlobalSize(h) >= sizeof(DEVMODE))
            m_mode = static_cast<DEVMODE*>(qvr::GlobalLock(h));
    }
    ~LockedDevMode()
    {
        if (m_mode != nullptr)
            qvr::GlobalUnlock(m_handle);
    }
    LockedDevMode(const LockedDevMode&) = delete;
    LockedDevMode& operator=(const LockedDevMode&) = delete;
    DEVMODE* get() const { return m_mode; }

private:
    qvr::HGlobal m_handle;
    DEVMODE* m_mode = nullptr;
};

}  // namespace

RQraPrintPreview::~RQraPrintPreview()
{
    m_device.reset();
    qvr::GlobalFree(m_devMode);
    qvr::GlobalFree(m_devNames);
}

bool RQraPrintPreview::Prepare(CRQrcDEVCAPS* caps)
{
    qvr::HGlobal mode = RQrcCopyHandle(RQrcGetDevMode());
    qvr::HGlobal names = RQrcCopyHandle(RQrcGetDevNames());
    // The two blocks must describe the same printer, so when either copy is missing the other is
    // dropped and both come from the default printer.
    if (mode == nullptr || names == nullptr) {
        qvr::GlobalFree(mode);
        qvr::GlobalFree(names);
        if (!qvr::appGetPrinterDeviceDefaults(&mode, &names))
            return false;
    }
    // The old device and blocks go only once a new pair is at hand; a failed default lookup above
    // leaves an earlier preparation as it was.
    m_device.reset();
    qvr::GlobalFree(m_devMode);
    qvr::GlobalFree(m_devNames);
    m_devMode = mode;
    m_devNames = names;
    m_device = CRQrdPRNDLG::CreatePrinterDC(mode, names);
    return m_device != nullptr && caps != nullptr && caps->Load(mode, names) == 0;
}

bool RQraPrintPreview::Paint(QPrinter* printer, RQrcPageSource* pages, int count, const CRQcATTR* settings,
                             CRQrcDEVCAPS* caps, int drawFlags, int* page)
{
    const LockedDevMode dm(m_devMode);
    qvr::PrinterDevice* dc = m_device.get();
    if (dc == nullptr || dm.get() == nullptr || printer == nullptr || pages == nullptr || count < 1)
        return false;
    CRQcS startTime;
    CRQcDATE::GetNowTime(startTime);
    // The set-up a print run gives a page; the paper it leaves in force.
    const auto setUp = [&](int number) {
        RQrcPrintInfo info{dm.get(), number};
        RQrcPageFitStatics::sPrepareDC(dc, &info, pages, caps, settings);
        return dc->currentPage();
    };
    dc->resetCache().valid = false;
    printer->setFullPage(true);
    printer->setResolution(qvr::kPrinterDpi);
    const bool ownSheets = printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty();
    // One sheet has to hold all pages, so a first pass sets up each page just to learn its paper.
    // Width and height grow separately: 2100 x 2970 and 2970 x 2100 together give 2970 x 2970.
    if (!ownSheets) {
        std::int32_t width = 0, height = 0;
        for (int number = 1; number <= count; ++number) {
            const qvr::PrinterPage paper = setUp(number);
            width = std::max(width, paper.width);
            height = std::max(height, paper.height);
        }
        printer->setPageLayout(sheet(width, height));
    }
    QPainter painter;
    bool ok = true;
    for (int number = 1; number <= count && ok; ++number) {
        if (page != nullptr)
            *page = number;
        // The device must be set up again here, because the first pass left it at the last page.
        const qvr::PrinterPage paper = setUp(number);
        if (ownSheets)
            printer->setPageLayout(sheet(paper.width, paper.height));
        // begin() already opens the first page; newPage() there would leave a blank one in front.
        // The layout is set before either call so that it applies to the page being opened.
        ok = number == 1 ? painter.begin(printer) : printer->newPage();
        if (!ok)
            break;
        const std::unique_ptr<CDC> target = qvr::gdi::CreatePainterDevice(&painter);
        dc->setPreviewTarget(target.get());
        RQrcPageFitStatics::sDrawPage(dc, pages, number, caps, drawFlags, settings, startTime.GetS());
        // The target dies with this turn of the loop, so the device must let go of it first.
        dc->setPreviewTarget(nullptr);
    }
    // end() stands first in the condition so that it runs even after a failed newPage().
    if (painter.isActive())
        ok = painter.end() && ok;
    return ok;
}

void RQraPrintPreview::RouteDialog(QPrintPreviewDialog* dialog, std::function<void()> print)
{
    const auto text = [](const char* source) { return QCoreApplication::translate("QPrintPreviewDialog", source); };
    // The buttons are known only by their labels, looked up in the translation context of Qt's own
    // dialog, so that the match also works in a translated interface.
    for (QAction* action : dialog->findChildren<QAction*>()) {
        const QString name = action->text();
        if (name == text("Print")) {
            // Without this the handler Qt connected would still run beside the caller's.
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            QObject::connect(action, &QAction::triggered, dialog, [print] { print(); });
        } else if (name == text("Page setup") || name == text("Portrait") || name == text("Landscape")) {
            action->setVisible(false);
        }
    }
}
