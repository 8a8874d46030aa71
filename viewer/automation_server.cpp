/*
 * Puts the viewer's document object on the session bus and ends the process when a client has left
 * a hidden viewer behind. One static slot owns the server: RQraStartAutomation fills it,
 * RQraAutomationHeld reads it, and a failed start or the application's quitting empties it. The
 * server gets two callbacks, one that refuses calls while the object is busy and one that starts
 * the idle wait once the client has gone.
 */
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/message_table.h"
#include "platform/automation/dbus_server.h"
#include "viewer/app.h"
#include "viewer/automation.h"
#include "viewer/frame.h"

namespace {

std::unique_ptr<qvr::DBusDispatchServer>& automationServer()
{
    static std::unique_ptr<qvr::DBusDispatchServer> server;
    return server;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Ends a hidden viewer once no print runs any more; a visible one stays
// with its user.
void endWhenIdle()
{
    // Busy is polled rather than waited for: a timeout during a print returns and leaves the timer
    // running for the next try.
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (CRQraAUTO::sIsBusy())
            return;
        timer->stop();
        // deleteLater, because this lambda runs inside the timer's own signal.
        timer->deleteLater();
        CRQraMAIN* app = RQraGetApp();
        // A missing application or frame counts as hidden.
        if (app == nullptr || app->MainFrame() == nullptr || !app->MainFrame()->isVisible())
            QCoreApplication::quit();
    });
    timer->start(0);
    timer->setInterval(50);
}

}  // namespace

bool RQraAutomationHeld()
{
    return automationServer() != nullptr && !automationServer()->Ended();
}

bool RQraStartAutomation(CRQraMAIN& app)
{
    std::unique_ptr<qvr::DBusDispatchServer>& server = automationServer();
    qvr::DispatchPtr document = CRQraAUTO::CreateDispatch(&app);
    if (!document)
        return false;
    qvr::DBusDispatchServer::Options options;
    options.busName = environment("QVRFV_BUS_NAME");
    if (options.busName.empty())
        options.busName = qvr::DBusDispatchServer::DefaultBusName(static_cast<long>(::getpid()));
    options.client = environment("QVRFV_CLIENT");
    options.refuse = [](qvr::ExcepInfo* refusal) {
        if (!CRQraAUTO::sIsBusy())
            return false;
        const char16_t* text = qvr::messageText(11053);
        *refusal = {11053, text != nullptr ? text : u"", qvr::DispatchError::kHelpMessageTable};
        return true;
    };
    options.ended = endWhenIdle;
    server = std::make_unique<qvr::DBusDispatchServer>(std::move(document), std::move(options));
    std::string error;
    if (!server->Start(&error)) {
        std::fprintf(stderr, "qvrfv10: %s\n", error.c_str());
        // An empty slot makes RQraAutomationHeld answer false after the failure.
        server.reset();
        return false;
    }
    // The server goes before the application object.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { automationServer().reset(); });
    return true;
}
