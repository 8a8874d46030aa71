// RQraPaneWindow: the window in which the preview control library shows a
// page view pane; the part that the C interface's host window and the
// preview control's own window share. It owns the pane, passes its paint
// (drawing mode 4), size, mouse, wheel and key input on to it, and answers
// the commands of the pane's popup menu: the zoom commands change the
// pane's zoom only (not a toolbar's combo box nor the run settings); print,
// printer setup, the version dialog and any other command go to the
// window's client.
//
// User-interface thread only.
#pragma once

#include <string>

#include "platform/ui/command_router.h"
#include "print/preview_window.h"

class CRQrcCMD;

// What the window asks of its owner object.
class RQraPaneClient {
public:
    // WM_COMMAND 57607 (print with the print dialog).
    virtual void OnPrintCommand() = 0;
    // WM_COMMAND 10015 (printer setup).
    virtual void OnPrinterSetup() = 0;
    // WM_COMMAND 12010 (the version dialog).
    virtual void OnVersionCommand() = 0;
    // Any other command; the default does nothing.
    virtual int OnOtherCommand(const qvr::Command&) { return 0; }
    // Help asked for in the window (F1, WM_COMMANDHELP); the default does
    // nothing.
    virtual void OnHelpCommand() {}

protected:
    ~RQraPaneClient() = default;
};

class RQraPaneWindow : public qvr::PreviewWindow {
public:
    static constexpr int kPrintCommand = 57607;
    static constexpr int kPrinterSetupCommand = 10015;
    static constexpr int kZoom100Command = 12000;
    static constexpr int kVersionCommand = 12010;
    static constexpr int kPaintMode = 4;

    // A child of parent (shown when the parent shows it); the client is
    // borrowed and must outlive the window or be cleared first.
    RQraPaneWindow(QWidget* parent, RQraPaneClient* client);
    ~RQraPaneWindow() override;

    void ClearClient() { m_client = nullptr; }

    // The zoom of a popup-menu zoom command (12000 to 12009); 0 for
    // another id.
    static int CommandZoom(int id);
    int OnCommand(const qvr::Command& command);

protected:
    void paintEvent(QPaintEvent* e) override;
    // F1 asks the client for help; other keys go to the pane.
    void keyPressEvent(QKeyEvent* e) override;

private:
    RQraPaneClient* m_client;
    qvr::CommandHandler m_handler;
};

// The file name without folder and extension (a backslash separates
// folders as a slash does): the title of a report opened by name.
std::string RQraBaseName(const std::string& name);
// Whether zoom is one of the values the control's callers may set (25 to
// 300 of the zoom list and the two fitted modes).
bool RQraIsListedZoom(int zoom);

// Printer setup over the run settings: the dialog offers the printers of
// setting 0xF0034 (all when unset), starts from the application printer
// and the settings' print settings, and on OK writes the chosen print
// settings back. The dialog's answer (1 OK, 2 cancelled).
int RQraPrinterSetup(QWidget* owner, CRQrcCMD& settings);
