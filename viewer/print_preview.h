// The viewer's print preview: the pages of the report set drawn on the
// preview dialog's printer exactly as a print run would draw them on the
// application printer. For every page the printer device is set up for
// that page (paper, orientation, tray, the zoom to the paper:
// CRQrcPRINT::sPrepareDC) and the page is drawn with the run settings'
// offsets (CRQrcPRINT::sDrawPage), its drawing going onto the QPrinter's
// painter instead of the printer's own pages.
//
// A QPrinter writing a PDF file gets every page on its own paper. The
// on-screen preview shows all pages on one sheet size (the preview widget
// knows no other), so there each page lies in the top left corner of a
// sheet that holds the largest of them.
//
// The preview dialog's print button does not print through Qt: it closes
// the preview and the caller runs its own print command.
//
// User-interface thread only.
#pragma once

#include <functional>
#include <memory>

#include "core/attr.h"
#include "platform/memory/global_memory.h"
#include "platform/print/printer_device.h"
#include "print/devcaps.h"
#include "print/page_fitting.h"

class QPrinter;
class QPrintPreviewDialog;

class RQraPrintPreview {
public:
    RQraPrintPreview() = default;
    ~RQraPrintPreview();
    RQraPrintPreview(const RQraPrintPreview&) = delete;
    RQraPrintPreview& operator=(const RQraPrintPreview&) = delete;

    // Takes copies of the application printer's settings (the system's
    // default printer when none is chosen), opens its device and fills
    // caps from it. false when there is no printer.
    bool Prepare(CRQrcDEVCAPS* caps);

    // Draws pages 1 .. count of pages on printer, page by page; *page
    // follows the page being drawn. false (nothing drawn) before a
    // successful Prepare, without pages, or when the printer cannot be
    // painted on.
    bool Paint(QPrinter* printer, RQrcPageSource* pages, int count, const CRQcATTR* settings, CRQrcDEVCAPS* caps,
               int drawFlags, int* page);

    // Fits a preview dialog to these pages: the page set-up and the
    // orientation buttons go (each page brings its own), and the print
    // button calls print instead of Qt's printing.
    static void RouteDialog(QPrintPreviewDialog* dialog, std::function<void()> print);

private:
    qvr::HGlobal m_devMode = nullptr;
    qvr::HGlobal m_devNames = nullptr;
    std::unique_ptr<qvr::PrinterDevice> m_device;
};
