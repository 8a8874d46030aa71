#include "platform/ui/command_router.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>

namespace qvr {
namespace {

struct Entry {
    std::uint64_t token = 0;
    // Shared so that a handler that replaces or drops its own registration
    // while it runs keeps its function alive until it returns.
    std::shared_ptr<CommandHandlerFunction> handler;
};

struct Posted {
    const void* window;
    Command command;
};

struct Router {
    std::unordered_map<const void*, Entry> handlers;
    std::uint64_t lastToken = 0;
    std::deque<Posted> posted;
    const void* mainWindow = nullptr;
    CommandObserver observer;
};

Router& router()
{
    static Router r;
    return r;
}

void unregister(const void* window, std::uint64_t token)
{
    auto& handlers = router().handlers;
    const auto it = handlers.find(window);
    if (it != handlers.end() && it->second.token == token)
        handlers.erase(it);
}

int deliver(const void* window, const Command& command)
{
    Router& r = router();
    if (r.observer)
        r.observer(window, command);
    const auto it = r.handlers.find(window);
    if (it == r.handlers.end())
        return 0;
    const std::shared_ptr<CommandHandlerFunction> handler = it->second.handler;
    return (*handler)(command);
}

}  // namespace

CommandHandler::CommandHandler(CommandHandler&& other) noexcept
    : m_window(std::exchange(other.m_window, nullptr)), m_token(std::exchange(other.m_token, 0))
{
}

CommandHandler& CommandHandler::operator=(CommandHandler&& other) noexcept
{
    if (this != &other) {
        reset();
        m_window = std::exchange(other.m_window, nullptr);
        m_token = std::exchange(other.m_token, 0);
    }
    return *this;
}

void CommandHandler::reset()
{
    if (m_token != 0)
        unregister(m_window, m_token);
    m_window = nullptr;
    m_token = 0;
}

CommandHandler registerCommandHandler(const void* window, CommandHandlerFunction handler)
{
    if (window == nullptr || !handler)
        return CommandHandler();
    Router& r = router();
    const std::uint64_t token = ++r.lastToken;
    r.handlers[window] = Entry{token, std::make_shared<CommandHandlerFunction>(std::move(handler))};
    return CommandHandler(window, token);
}

bool hasCommandHandler(const void* window)
{
    return window != nullptr && router().handlers.count(window) != 0;
}

int sendCommand(const void* window, int id, int code, const void* sender)
{
    if (window == nullptr)
        return 0;
    return deliver(window, Command{id, code, sender});
}

void postCommand(const void* window, int id, int code, const void* sender)
{
    if (window == nullptr)
        return;
    router().posted.push_back(Posted{window, Command{id, code, sender}});
    // One queued call per posted command; each delivers the oldest one
    // still waiting, so deliverPostedCommands in between loses nothing.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [] {
                Router& r = router();
                if (r.posted.empty())
                    return;
                const Posted p = r.posted.front();
                r.posted.pop_front();
                deliver(p.window, p.command);
            },
            Qt::QueuedConnection);
    }
}

int deliverPostedCommands()
{
    int n = 0;
    Router& r = router();
    while (!r.posted.empty()) {
        const Posted p = r.posted.front();
        r.posted.pop_front();
        deliver(p.window, p.command);
        ++n;
    }
    return n;
}

void setMainCommandWindow(const void* window)
{
    router().mainWindow = window;
}

const void* mainCommandWindow()
{
    return router().mainWindow;
}

CommandObserver setCommandObserver(CommandObserver observer)
{
    CommandObserver old = std::move(router().observer);
    router().observer = std::move(observer);
    return old;
}

}  // namespace qvr
