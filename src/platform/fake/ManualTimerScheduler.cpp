/*
 * Keeps repeating timers in a table and measures them against a clock it only reads. Scheduling
 * adds an entry and returns a handle whose destruction erases it; fireDue picks the earliest due
 * entry, advances it and runs its handler, until none is due.
 */
#include "platform/fake/ManualTimerScheduler.h"

#include <algorithm>

namespace quavella {

class ManualTimerScheduler::Handle final : public RepeatingTimer {
public:
    Handle(ManualTimerScheduler& owner, std::uint64_t id) : owner_(owner), alive_(owner.alive_), id_(id) {}
    ~Handle() override {
        // A handle may outlive its scheduler; the token has then expired, and the table must not
        // be touched.
        if (!alive_.expired()) owner_.timers_.erase(id_);
    }

private:
    ManualTimerScheduler& owner_;
    std::weak_ptr<bool> alive_;
    std::uint64_t id_;
};

std::unique_ptr<RepeatingTimer> ManualTimerScheduler::scheduleRepeating(double intervalSeconds,
                                                                        std::function<void()> handler) {
    auto interval = std::chrono::duration_cast<WallTime::duration>(
        std::chrono::duration<double>(std::max(intervalSeconds, kMinimumIntervalSeconds)));
    std::uint64_t id = nextID_++;
    timers_[id] = Entry{clock_.now() + interval, interval, std::move(handler)};
    return std::make_unique<Handle>(*this, id);
}

std::size_t ManualTimerScheduler::fireDue() {
    std::size_t fired = 0;
    for (;;) {
        auto due = timers_.end();
        // Searches afresh each round, since a handler may add or cancel timers. On equal times the
        // lower ID, scheduled first, wins.
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.next <= clock_.now() && (due == timers_.end() || it->second.next < due->second.next))
                due = it;
        if (due == timers_.end()) return fired;
        // Ticks missed since are skipped: the next one is the first of the schedule after now.
        Entry& entry = due->second;
        // With next at 10 s, an interval of 10 s and the clock at 35 s, this adds 10 * (25 / 10 +
        // 1) = 30 s, giving 40 s. It must come before the handler, which may erase the entry.
        entry.next += entry.interval * ((clock_.now() - entry.next) / entry.interval + 1);
        auto handler = entry.handler;  // the handler may cancel its own timer
        handler();
        ++fired;
    }
}

}  // namespace quavella
