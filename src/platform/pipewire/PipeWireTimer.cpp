/*
 * Wraps one timer source of the PipeWire loop, added unarmed, set by arm() and removed under the
 * lock.
 */
#include "platform/pipewire/PipeWireTimer.h"

#include "platform/pipewire/PipeWireLoop.h"

#include <pipewire/pipewire.h>

namespace quavella {
namespace {

pw_loop* nativeLoop(PipeWireLoop& loop) { return reinterpret_cast<pw_loop*>(loop.loop()); }

// data is the address of the timer's fire_ member, so the timer must stay where it was made.
void onFire(void* data, std::uint64_t) { (*static_cast<std::function<void()>*>(data))(); }

}  // namespace

PipeWireTimer::PipeWireTimer(PipeWireLoop& loop, std::function<void()> fire) : loop_(loop), fire_(std::move(fire)) {
    PipeWireLoop::Lock lock(loop_);
    source_ = pw_loop_add_timer(nativeLoop(loop_), onFire, &fire_);
}

PipeWireTimer::~PipeWireTimer() {
    PipeWireLoop::Lock lock(loop_);
    pw_loop_destroy_source(nativeLoop(loop_), static_cast<spa_source*>(source_));
}

void PipeWireTimer::arm(std::chrono::nanoseconds delay) {
    loop_.assertLocked();
    // A zero value would disarm the timer, so zero and negative delays become 1 ns.
    const std::int64_t ns = delay.count() > 0 ? delay.count() : 1;
    timespec value{};
    value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    timespec interval{};
    // The zero interval means no repeat; false makes the value relative to now.
    pw_loop_update_timer(nativeLoop(loop_), static_cast<spa_source*>(source_), &value, &interval, false);
}

}  // namespace quavella
