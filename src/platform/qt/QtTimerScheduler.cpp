/*
 * Each request makes a new QtRepeatingTimer that the caller owns, so the repetition lasts only as
 * long as the returned pointer.
 */
#include "platform/qt/QtTimerScheduler.h"

#include "platform/qt/QtRepeatingTimer.h"

namespace quavella {

std::unique_ptr<RepeatingTimer> QtTimerScheduler::scheduleRepeating(double intervalSeconds,
                                                                    std::function<void()> handler) {
    return std::make_unique<QtRepeatingTimer>(intervalSeconds, std::move(handler));
}

}  // namespace quavella
