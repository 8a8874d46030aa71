#include "control/control_app.h"

#include <QCoreApplication>

#include <string>

#include "control/identifiers.h"
#include "core/date.h"
#include "engine/registry_settings.h"
#include "engine/report.h"
#include "platform/lib/library.h"
#include "platform/text/codepage.h"
#include "platform/ui/help_file.h"
#include "platform/ui/qt_translations.h"
#include "platform/ui/win_help.h"
#include "platform/ui/window_message_box.h"
#include "print/command_printer.h"

namespace {

// An address inside this library, the loader's parameter.
const int g_moduleAnchor = 0;

// Runs the start-up when the library is loaded.
struct StartUp {
    StartUp() { CRQraAPP::Instance().InitInstance(); }
} g_startUp;

// The host's application, found at load or made later: Qt's own dialogs
// speak the language of the library's texts.
void translateToolkit()
{
    qvr::loadQtTranslations();
}
Q_COREAPP_STARTUP_FUNCTION(translateToolkit)

}  // namespace

CRQraAPP& CRQraAPP::Instance()
{
    static CRQraAPP app;
    return app;
}

int CRQraAPP::InitInstance()
{
    CRQcDATE::LoadEra(nullptr);
    CRQrcREG settings;
    settings.LoadRegstoryEx();
    m_helpFilePath = settings.Get(7);
    // The print dialogs' Help buttons open the same help file as the
    // control's own help command.
    qvr::setHelpSink([](unsigned, std::uint32_t context) {
        qvr::openHelpFile(CRQraAPP::Instance().HelpFilePath(), context);
    });
    // The drawing libraries of reports come from this library's folder,
    // whatever program loaded it.
    CRQrcRPT::sSetLoadLibery(&CRQraAPP::LoadLibraryHook, reinterpret_cast<unsigned long>(&g_moduleAnchor));
    // The messages of the library reach the user of the program that
    // loaded it: boxes owned by its windows while it runs a widget
    // application, standard error otherwise.
    qvr::installWindowMessageBoxes(qvr::utf8ToUtf16(qvr::control::kControlTypeName));
    // A command file's PrinterName and a package's SetDefaultPrinter line
    // choose the application printer here as in the viewer.
    RQrcConnectCommandPrinter();
    return 1;
}

void* CRQraAPP::LoadLibraryHook(const char* name, unsigned long module)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    // A deliberate departure: only a bare file name is taken, and only from
    // the module's own folder. The name comes from a report file; a name
    // with a folder or "..", or a fall back to the library search path,
    // would let a report run code from anywhere on the machine.
    const std::string folder = qvr::lib::ModuleFolder(reinterpret_cast<const void*>(module));
    if (folder.empty())
        return nullptr;
    return qvr::lib::LoadFolderLibrary(folder, name);
}
