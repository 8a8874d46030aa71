/*
 * Routes what the user does in the page view window. Zoom commands act directly on the pane, other
 * commands and F1 go to the client, and painting is left to the pane. The free functions below are
 * helpers for titles, zoom values and printer setup.
 */
#include "control/pane_window.h"

#include <QKeyEvent>
#include <QPaintEvent>

#include <algorithm>
#include <iterator>

#include "engine/command.h"
#include "print/app_printer.h"
#include "print/print_dialogs.h"
#include "print/run_settings.h"

namespace {

// The popup menu's zoom commands 12000 to 12009, in id order.
constexpr int kCommandZooms[] = {100, 300, 250, 200, 150, 75, 50, 25, -1, -2};

}  // namespace

RQraPaneWindow::RQraPaneWindow(QWidget* parent, RQraPaneClient* client) : qvr::PreviewWindow(parent), m_client(client)
{
    m_handler = qvr::registerCommandHandler(this, [this](const qvr::Command& c) { return OnCommand(c); });
}

RQraPaneWindow::~RQraPaneWindow()
{
    // The handler captures this, so it is unregistered before any part of the window is destroyed.
    m_handler.reset();
}

// The offset from the first command indexes the table: 12003 gives 200, 12010 lies past the end
// and gives 0. Since 0 means "not a zoom command", it must not become a table entry.
int RQraPaneWindow::CommandZoom(int id)
{
    const int i = id - kZoom100Command;
    return i >= 0 && i < static_cast<int>(std::size(kCommandZooms)) ? kCommandZooms[i] : 0;
}

int RQraPaneWindow::OnCommand(const qvr::Command& command)
{
    if (const int zoom = CommandZoom(command.id); zoom != 0) {
        Pane().SetZoom(zoom);
        return 0;
    }
    // Tested after the zoom commands, which therefore work without a client too.
    if (m_client == nullptr)
        return 0;
    switch (command.id) {
    case kPrintCommand: m_client->OnPrintCommand(); return 0;
    case kPrinterSetupCommand: m_client->OnPrinterSetup(); return 0;
    case kVersionCommand: m_client->OnVersionCommand(); return 0;
    default: return m_client->OnOtherCommand(command);
    }
}

void RQraPaneWindow::paintEvent(QPaintEvent* e)
{
    Pane().Paint(e->rect(), kPaintMode);
}

void RQraPaneWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
        if (m_client != nullptr)
            m_client->OnHelpCommand();
        // Plain F1 is consumed even without a client; with a modifier it goes to the base class.
        return;
    }
    qvr::PreviewWindow::keyPressEvent(e);
}

// Removes the folder before looking for the dot, so a dot in a folder name does no harm:
// "a.b/sales.v2.qvr" gives "sales.v2" and "a.b/sales" gives "sales".
std::string RQraBaseName(const std::string& name)
{
    const std::size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.erase(dot);
    return base;
}

bool RQraIsListedZoom(int zoom)
{
    // The same values as kCommandZooms in another order; keep the two lists in step.
    constexpr int kListed[] = {25, 50, 75, 100, 150, 200, 250, 300, -1, -2};
    return std::find(std::begin(kListed), std::end(kListed), zoom) != std::end(kListed);
}

int RQraPrinterSetup(QWidget* owner, CRQrcCMD& settings)
{
    CRQrdPRNSET dialog(owner);
    dialog.SetPrinterList(qvr::printing::settingText(&settings, RQRC_CMD_PRINTER_LIST), RQrcGetDevMode(),
                          RQrcGetDevNames());
    // The dialog edits its own settings, filled here and written back only on OK, so cancelling
    // leaves the caller's settings as they were.
    settings.GetPrinterInfo(&dialog.Child().Settings());
    const int answer = dialog.DoModal();
    if (answer == kRqrdIdOk)
        settings.SetPrinterInfo(&dialog.Child().Settings());
    return answer;
}
