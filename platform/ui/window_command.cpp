#include "platform/ui/window_command.h"

#include <QCoreApplication>
#include <QWidget>

#include "platform/ui/command_router.h"

namespace qvr {

int sendWindowCommand(QWidget* window, int id, int code, const void* sender)
{
    if (window == nullptr)
        return 0;
    if (hasCommandHandler(window))
        return sendCommand(window, id, code, sender);
    sendCommand(window, id, code, sender);
    WindowCommandEvent event(id, code);
    QCoreApplication::sendEvent(window, &event);
    return event.result();
}

}  // namespace qvr
