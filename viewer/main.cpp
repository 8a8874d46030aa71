// qvrfv10: the viewer program. Message boxes show on the screen and their
// texts also go to standard error, so that a print started by a file
// manager or a script leaves a trace; on the offscreen platform, or with
// QVR_MESSAGE_BOXES=stderr, they go to standard error only (no one is
// there to answer them).
#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory/heap_reuse.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/qt_translations.h"
#include "platform/ui/quit_signals.h"
#include "platform/ui/window_message_box.h"
#include "print/command_printer.h"
#include "viewer/app.h"
#include "viewer/automation.h"
#include "viewer/viewer_ids.h"

namespace {

int showBox(const std::u16string& text, const std::u16string& caption, unsigned style)
{
    std::fprintf(stderr, "qvrfv10: %s\n", qvr::utf16ToUtf8(text).c_str());
    const char* mode = std::getenv("QVR_MESSAGE_BOXES");
    const bool quiet = (mode != nullptr && std::strcmp(mode, "stderr") == 0) ||
                       QGuiApplication::platformName() == QStringLiteral("offscreen");
    const unsigned buttons = style & 0xF;
    if (quiet)
        return buttons == qvr::kMbYesNo || buttons == qvr::kMbYesNoCancel ? qvr::kIdNo : qvr::kIdOk;
    return qvr::showWindowMessageBox(text, caption.empty() ? std::u16string(qvra::kAppName) : caption, style,
                                     nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    qvr::KeepFreedHeapForReuse();
    QApplication application(argc, argv);
    application.setWindowIcon(QIcon(QString::fromLatin1(qvra::kIconResource)));
    qvr::loadQtTranslations();
    // A signal to end closes the program as its window would: the event
    // loop quits, the document and its temporary copies go.
    qvr::quitOnTerminationSignals();
    qvr::setMessageBoxSink(showBox);
    // A command file's printer name selects the application printer.
    RQrcConnectCommandPrinter();
    CRQraMAIN::sSetAutomationStarter(RQraStartAutomation);
    int status = 0;
    {
        CRQraMAIN app;
        if (app.InitInstance(argc, argv)) {
            // The last window closing ends the program, except while an
            // automation client holds the document: a box or a dialog
            // shown over the hidden viewer is no reason to drop the
            // client's report. The client's release ends it then.
            application.setQuitOnLastWindowClosed(false);
            QObject::connect(&application, &QApplication::lastWindowClosed, &application, [] {
                if (!RQraAutomationHeld())
                    QCoreApplication::quit();
            });
            status = application.exec();
            if (status == 0)
                status = app.ExitCode();
        } else {
            status = app.ExitCode();
        }
    }
    return status;
}
