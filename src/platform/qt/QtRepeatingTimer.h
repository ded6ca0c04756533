#pragma once

#include "model/TimerScheduler.h"

#include <QTimer>

#include <chrono>
#include <functional>

namespace quavella {

// A repeating timer on the main loop that keeps its own schedule: after a busy loop it fires once for
// all the fire times it missed, then at the next time of the original schedule. Destroying it stops it.
class QtRepeatingTimer final : public RepeatingTimer {
public:
    QtRepeatingTimer(double intervalSeconds, std::function<void()> handler);
    ~QtRepeatingTimer() override;

private:
    using Clock = std::chrono::steady_clock;

    void fire();
    void arm();

    std::function<void()> handler_;
    Clock::duration interval_;
    Clock::time_point next_;
    QTimer timer_;
};

}  // namespace quavella
