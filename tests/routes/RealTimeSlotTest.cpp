// The pointer a PipeWire route hands its real-time cycles: once clear() or replace() returns, no cycle touches
// the old value, so its owner may free it at once (ThreadSanitizer checks the hand-over).

#include "platform/pipewire/RealTimeSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace quavella {
namespace {

struct Counter {
    long cycles = 0;  // plain: only the real-time side writes it, only after clear() does anyone else read it
    std::atomic<bool> used{false};
};

TEST(RealTimeSlot, AfterClearOrReplaceNoCycleUsesTheOldValue) {
    RealTimeSlot<Counter> slot;
    std::atomic<bool> stopping{false};
    std::atomic<long> idle{0};
    std::thread cycles([&] {
        while (!stopping.load(std::memory_order_relaxed))
            slot.visit(
                [](Counter& c) {
                    ++c.cycles;
                    c.used.store(true, std::memory_order_relaxed);
                },
                [&] { idle.fetch_add(1, std::memory_order_relaxed); });
    });

    auto next = std::make_unique<Counter>();
    for (int round = 0; round < 400; ++round) {
        auto counter = std::move(next);
        if (!slot.isSet()) slot.set(counter.get());
        while (!counter->used.load(std::memory_order_relaxed)) std::this_thread::yield();
        // Every other round the value is replaced by the next one instead of cleared.
        next = std::make_unique<Counter>();
        if (round % 2 == 0) slot.replace(next.get());
        else slot.clear();
        const long seen = counter->cycles;  // no cycle writes it any more
        std::this_thread::yield();
        EXPECT_EQ(counter->cycles, seen);
        counter.reset();  // freed while the real-time side keeps cycling
    }
    stopping = true;
    cycles.join();
    EXPECT_FALSE(slot.isSet());
    EXPECT_GT(idle.load(), 0);
}

}  // namespace
}  // namespace quavella
