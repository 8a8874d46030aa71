// Window timers (SetTimer and KillTimer) behind a small interface, so that
// tests can drive time by hand. Widgets create their timers through
// createUiTimer; a test installs a factory of fake timers.
//
// User-interface thread only.
#pragma once

#include <functional>
#include <memory>

namespace qvr {

class UiTimer {
public:
    virtual ~UiTimer();
    // Calls onTick every intervalMs milliseconds until stopped; starting a
    // running timer starts it anew.
    virtual void start(int intervalMs, std::function<void()> onTick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

using UiTimerFactory = std::function<std::unique_ptr<UiTimer>()>;

// A timer of the installed factory, else one of the event loop.
std::unique_ptr<UiTimer> createUiTimer();
// Installs a factory (an empty one restores the event loop's timers);
// returns the previous one. Timers already made keep their kind.
UiTimerFactory setUiTimerFactory(UiTimerFactory factory);

}  // namespace qvr
