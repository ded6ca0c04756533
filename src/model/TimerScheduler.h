#pragma once
// Repeating timers on the main loop.

#include <functional>
#include <memory>

namespace quavella {

// Cancels its timer when destroyed.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
};

class TimerScheduler {
public:
    // Shorter intervals, zero and negative ones included, are taken as this one, as desktop run loops do.
    static constexpr double kMinimumIntervalSeconds = 0.0001;

    virtual ~TimerScheduler() = default;
    // The handler runs on the main thread every interval seconds until the timer is destroyed. A timer
    // that missed several fire times (the loop was busy, or the clock jumped) fires once, then keeps
    // to its schedule: the next fire time is the first one of the original schedule still ahead.
    virtual std::unique_ptr<RepeatingTimer> scheduleRepeating(double intervalSeconds,
                                                              std::function<void()> handler) = 0;
};

}  // namespace quavella
