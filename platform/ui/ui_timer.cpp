/*
 * Makes the timers that windows use, from the installed factory or else on the toolkit's own
 * timer. The latter holds one function: start replaces it, each timeout runs it and stop drops it.
 */
#include "platform/ui/ui_timer.h"

#include <QObject>
#include <QTimer>

#include <utility>

namespace qvr {
namespace {

class EventLoopTimer final : public UiTimer {
public:
    EventLoopTimer()
    {
        // Capturing this is sound because m_timer is a member: the connection ends with the
        // object.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_onTick) {
                // The tick may stop or restart the timer: keep the function.
                const std::function<void()> tick = m_onTick;
                tick();
            }
        });
    }
    void start(int intervalMs, std::function<void()> onTick) override
    {
        m_onTick = std::move(onTick);
        m_timer.start(intervalMs);
    }
    void stop() override
    {
        m_timer.stop();
        // Releases whatever the function captured; a tick that calls stop goes on running from its
        // own copy.
        m_onTick = nullptr;
    }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_onTick;
};

UiTimerFactory& factory()
{
    static UiTimerFactory f;
    return f;
}

}  // namespace

UiTimer::~UiTimer() = default;

std::unique_ptr<UiTimer> createUiTimer()
{
    if (factory())
        return factory()();
    return std::make_unique<EventLoopTimer>();
}

UiTimerFactory setUiTimerFactory(UiTimerFactory f)
{
    UiTimerFactory old = std::move(factory());
    factory() = std::move(f);
    return old;
}

}  // namespace qvr
