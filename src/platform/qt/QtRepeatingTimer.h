#pragma once

#include "model/TimerScheduler.h"

#include <QTimer>

#include <functional>

namespace quavella {

// A repeating QTimer on the main loop; destroying it stops the timer.
class QtRepeatingTimer final : public RepeatingTimer {
public:
    QtRepeatingTimer(double intervalSeconds, std::function<void()> handler);
    ~QtRepeatingTimer() override;

private:
    QTimer timer_;
};

}  // namespace quavella
