// A hand-driven clock for widgets' timers: while one lives, every timer
// made through createUiTimer is one of its own, and time moves only when
// the test advances it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/ui_timer.h"

namespace qvr::testsupport {

class FakeUiClock {
public:
    FakeUiClock()
    {
        m_previous = qvr::setUiTimerFactory([this] { return std::make_unique<Timer>(this); });
    }
    ~FakeUiClock()
    {
        for (Timer* t : m_timers)
            t->m_clock = nullptr;
        qvr::setUiTimerFactory(std::move(m_previous));
    }
    FakeUiClock(const FakeUiClock&) = delete;
    FakeUiClock& operator=(const FakeUiClock&) = delete;

    std::int64_t now() const { return m_now; }
    int activeTimers() const
    {
        return static_cast<int>(std::count_if(m_timers.begin(), m_timers.end(), [](Timer* t) { return t->m_active; }));
    }
    // Moves time on by ms, firing every tick that falls due on the way in
    // the order of their times.
    void advance(std::int64_t ms)
    {
        const std::int64_t end = m_now + ms;
        for (;;) {
            Timer* next = nullptr;
            for (Timer* t : m_timers) {
                if (t->m_active && t->m_due <= end && (next == nullptr || t->m_due < next->m_due))
                    next = t;
            }
            if (next == nullptr)
                break;
            m_now = next->m_due;
            next->m_due += next->m_interval;
            const std::function<void()> tick = next->m_tick;
            tick();
        }
        m_now = end;
    }

private:
    class Timer final : public qvr::UiTimer {
    public:
        explicit Timer(FakeUiClock* clock) : m_clock(clock) { clock->m_timers.push_back(this); }
        ~Timer() override
        {
            if (m_clock != nullptr)
                std::erase(m_clock->m_timers, this);
        }
        void start(int intervalMs, std::function<void()> onTick) override
        {
            m_interval = std::max(intervalMs, 1);
            m_due = m_clock->m_now + m_interval;
            m_tick = std::move(onTick);
            m_active = true;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }

        FakeUiClock* m_clock;
        bool m_active = false;
        std::int64_t m_interval = 1;
        std::int64_t m_due = 0;
        std::function<void()> m_tick;
    };

    std::int64_t m_now = 0;
    std::vector<Timer*> m_timers;
    qvr::UiTimerFactory m_previous;
};

}  // namespace qvr::testsupport
