// CRQraVIEW: the viewer's view, whose whole area is the page view pane.
// It forwards mouse, wheel, key and scroll input to the pane (through
// qvr::PreviewWindow), routes the print, zoom, sort-print, background and
// printer-setup commands, and keeps the status-bar text that names the
// sort-print destination of the current page.
//
// Commands reach the view through the command router at its address (the
// pane sends 15007 there after every page change; the frame forwards the
// menu and toolbar commands). User-interface thread only.
#pragma once

#include <vector>

#include "platform/ui/command_router.h"
#include "print/devcaps.h"
#include "print/preview_window.h"

class CRQraDOC;
class CRQraFRAME;

class CRQraVIEW : public qvr::PreviewWindow {
public:
    explicit CRQraVIEW(CRQraDOC* document, QWidget* parent = nullptr);
    ~CRQraVIEW() override;

    CRQraDOC* GetDocument() const { return m_document; }
    void SetFrame(CRQraFRAME* frame) { m_frame = frame; }

    // After each open or reset: the pane shows the report set, the zoom
    // of the run settings goes to the combo and the pane.
    void OnInitialUpdate();

    // One command as WM_COMMAND carries it; 1 when handled.
    int OnCommand(int id);

    // The update states of the commands the frame shows.
    bool CanToggleBackground(bool* checked);
    bool CanSortPrint();

    // The sort print itself, without dialogs: one job per row of the sort
    // table (rows NULL: every row); the result code and the rows output
    // go into the document's results. Returns the result code.
    int RunSortPrint(const CRQcVAR* rows);

private:
    void OnFilePrint(int id);
    void OnSortPrint();
    void OnSortListFile();
    void OnPrinterSetup();
    void OnBackground();
    void OnZoom(int zoom);
    void OnPageChanged();
    void OnFilePrintPreview();

    CRQraDOC* m_document;
    CRQraFRAME* m_frame = nullptr;
    CRQrcDEVCAPS m_caps;  // for the print preview
    int m_printPage = 0;
    // A print runs; print commands arriving meanwhile wait in m_deferred.
    bool m_printing = false;
    std::vector<int> m_deferred;
    qvr::CommandHandler m_commands;
};
