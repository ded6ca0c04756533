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
    virtual ~TimerScheduler() = default;
    // The handler runs on the main thread every interval seconds until the timer is destroyed.
    virtual std::unique_ptr<RepeatingTimer> scheduleRepeating(double intervalSeconds,
                                                              std::function<void()> handler) = 0;
};

}  // namespace quavella
