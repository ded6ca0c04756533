#include "platform/qt/QtRepeatingTimer.h"

#include <cmath>

namespace quavella {

QtRepeatingTimer::QtRepeatingTimer(double intervalSeconds, std::function<void()> handler) {
    timer_.setTimerType(Qt::CoarseTimer);
    timer_.setInterval(static_cast<int>(std::lround(std::max(0.0, intervalSeconds) * 1000.0)));
    QObject::connect(&timer_, &QTimer::timeout, [handler = std::move(handler)] { handler(); });
    timer_.start();
}

QtRepeatingTimer::~QtRepeatingTimer() { timer_.stop(); }

}  // namespace quavella
