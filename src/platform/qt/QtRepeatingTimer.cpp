#include "platform/qt/QtRepeatingTimer.h"

#include <algorithm>

namespace quavella {

QtRepeatingTimer::QtRepeatingTimer(double intervalSeconds, std::function<void()> handler)
    : handler_(std::move(handler)),
      interval_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
          std::max(intervalSeconds, TimerScheduler::kMinimumIntervalSeconds)))),
      next_(Clock::now() + interval_) {
    // One single shot at a time, each aimed at the next fire time of the schedule: a repeating QTimer
    // would restart its period from whenever a late tick ran.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
    arm();
}

QtRepeatingTimer::~QtRepeatingTimer() { timer_.stop(); }

void QtRepeatingTimer::fire() {
    // Late by several intervals: those ticks are skipped. A coarse timer may also run a little early;
    // that run is still the tick it was armed for (the division rounds toward zero).
    next_ += interval_ * ((Clock::now() - next_) / interval_ + 1);
    arm();
    handler_();  // last: the handler may destroy this timer
}

void QtRepeatingTimer::arm() {
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_ - Clock::now());
    timer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

}  // namespace quavella
