// The command router: how windows tell their owners what happened, with
// the command ids and notification codes the windows are specified with.
//
// A window sends (synchronously, like SendMessage) or posts (queued, like
// PostMessage) a command (id, notification code, sender) to another
// window, its owner or parent. Any object can be a window here: it is
// named by its address. An owner registers one handler for the commands
// sent to it; a registration lasts as long as the CommandHandler object
// that was returned. Commands to a window without a handler are dropped
// (result 0). Tests observe every delivered command through one observer.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

namespace qvr {

// One command, as WM_COMMAND carries it: the id (LOWORD of wParam), the
// notification code (HIWORD) and the sending control (lParam; null for 0).
struct Command {
    int id = 0;
    int code = 0;
    const void* sender = nullptr;
};

using CommandHandlerFunction = std::function<int(const Command&)>;
using CommandObserver = std::function<void(const void* window, const Command&)>;

// A registration of a handler; unregisters when destroyed or reset.
class CommandHandler {
public:
    CommandHandler() = default;
    ~CommandHandler() { reset(); }
    CommandHandler(CommandHandler&& other) noexcept;
    CommandHandler& operator=(CommandHandler&& other) noexcept;
    CommandHandler(const CommandHandler&) = delete;
    CommandHandler& operator=(const CommandHandler&) = delete;

    void reset();
    bool active() const { return m_token != 0; }

private:
    friend CommandHandler registerCommandHandler(const void* window, CommandHandlerFunction handler);
    CommandHandler(const void* window, std::uint64_t token) : m_window(window), m_token(token) {}
    const void* m_window = nullptr;
    std::uint64_t m_token = 0;
};

// Makes handler the receiver of the commands sent to window, replacing
// any earlier one; the earlier registration then does nothing.
[[nodiscard]] CommandHandler registerCommandHandler(const void* window, CommandHandlerFunction handler);

// Whether window has a handler in this router.
bool hasCommandHandler(const void* window);

// Delivers at once; the handler's result, 0 without a handler or for a
// null window.
int sendCommand(const void* window, int id, int code = 0, const void* sender = nullptr);
// Delivers later, from the event loop (when an application object exists)
// or from deliverPostedCommands. The window's handler is looked up at
// delivery, so a window gone by then gets nothing.
void postCommand(const void* window, int id, int code = 0, const void* sender = nullptr);
// Delivers every posted command now, in the order posted; returns how
// many were delivered.
int deliverPostedCommands();

// The application's main window, the receiver of commands that go "to the
// main window"; null until set.
void setMainCommandWindow(const void* window);
const void* mainCommandWindow();

// Installs an observer called for every delivered command, before the
// handler and whether or not there is one; returns the previous one.
CommandObserver setCommandObserver(CommandObserver observer);

}  // namespace qvr
