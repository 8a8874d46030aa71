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

namespace qvr {

class WindowCommandEvent : public QEvent {
public:
    // A fixed type, the same in every module built from this header.
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x0C01);

    WindowCommandEvent(int id, int code) : QEvent(kType), m_id(id), m_code(code) {}

    // The command as WM_COMMAND carries it: id (low word), notification
    // code (high word), and the receiver's answer.
    int id() const { return m_id; }
    int code() const { return m_code; }
    int result() const { return m_result; }
    void setResult(int result) { m_result = result; }

private:
    int m_id;
    int m_code;
    int m_result = 0;
};

// Sends a command to window: to its handler when this module's router has
// one; otherwise the router's observer sees it and it goes to the widget as
// a WindowCommandEvent. The answer; 0 for a null window or when nobody
// answers.
int sendWindowCommand(QWidget* window, int id, int code = 0, const void* sender = nullptr);

}  // namespace qvr
