#pragma once
// Repeating timers on the Qt event loop of the calling (main) thread.

#include "model/TimerScheduler.h"

namespace quavella {

class QtTimerScheduler final : public TimerScheduler {
public:
    std::unique_ptr<RepeatingTimer> scheduleRepeating(double intervalSeconds, std::function<void()> handler) override;
};

}  // namespace quavella
