#pragma once
// Timers that fire when the test says time has passed, against a ManualClock.

#include "model/TimerScheduler.h"
#include "platform/fake/ManualClock.h"

#include <cstddef>
#include <map>
#include <memory>

namespace quavella {

class ManualTimerScheduler final : public TimerScheduler {
public:
    explicit ManualTimerScheduler(const ManualClock& clock) : clock_(clock) {}
    std::unique_ptr<RepeatingTimer> scheduleRepeating(double intervalSeconds, std::function<void()> handler) override;
    // Fires every timer that is due at the clock's current time, the longest due first, once each
    // however many of its ticks were missed; returns how many fired.
    std::size_t fireDue();
    std::size_t liveTimers() const { return timers_.size(); }

private:
    struct Entry {
        WallTime next;
        WallTime::duration interval;
        std::function<void()> handler;
    };
    class Handle;
    const ManualClock& clock_;
    std::map<std::uint64_t, Entry> timers_;
    std::uint64_t nextID_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quavella
