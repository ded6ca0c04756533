// The pointer a PipeWire route hands its real-time cycles: once clear() returns, no cycle touches the old
// value, so its owner may free it at once (ThreadSanitizer checks the hand-over).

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

TEST(RealTimeSlot, AfterClearNoCycleUsesTheOldValue) {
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

    for (int round = 0; round < 200; ++round) {
        auto counter = std::make_unique<Counter>();
        slot.set(counter.get());
        while (!counter->used.load(std::memory_order_relaxed)) std::this_thread::yield();
        slot.clear();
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
