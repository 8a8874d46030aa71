// Commands to a window of another module. A shared library links its own
// copy of the command router, so a window of the program that loaded it
// (the caller's parent window of the preview control library) has no
// handler in the library's router. Such a command travels as a toolkit
// event sent to the widget: the one toolkit of the process delivers it,
// and the caller's widget (in event()) or an event filter on it answers.
//
// User-interface thread only.
#pragma once

#include <QEvent>

class QWidget;

// The command event: a command as WM_COMMAND carries it (id in the low
// word, notification code in the high word), sent to a widget of another
// module as a toolkit event of the fixed type QVR_COMMAND_EVENT_TYPE. The
// receiver may answer with setResult. The same definition stands in the
// control library's public header and in the platform layer, guarded by
// one macro, so that both sides name one class.
#ifndef QVR_COMMAND_EVENT_DEFINED
#define QVR_COMMAND_EVENT_DEFINED
#define QVR_COMMAND_EVENT_TYPE 4073 /* QEvent::User + 0xC01 */
class QvrCommandEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QVR_COMMAND_EVENT_TYPE);

    QvrCommandEvent(int id, int code) : QEvent(kType), m_id(id), m_code(code) {}

    int id() const { return m_id; }
    int code() const { return m_code; }
    int result() const { return m_result; }
    void setResult(int result) { m_result = result; }

private:
    int m_id;
    int m_code;
    int m_result = 0;
};
#endif

namespace qvr {

// The event a command travels in (QvrCommandEvent, above).
using WindowCommandEvent = ::QvrCommandEvent;

// Sends a command to window: to its handler when this module's router has
// one; otherwise the router's observer sees it and it goes to the widget as
// a WindowCommandEvent. The answer; 0 for a null window or when nobody
// answers.
int sendWindowCommand(QWidget* window, int id, int code = 0, const void* sender = nullptr);

}  // namespace qvr
