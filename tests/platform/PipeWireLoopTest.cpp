// PipeWire's thread loop without a server: its lock, the waits that let go of it, and (in debug builds) the
// check that whoever touches the loop's state holds the lock or is the loop thread.

#include "platform/pipewire/PipeWireLoop.h"
#include "platform/pipewire/PipeWireTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quavella {
namespace {

using namespace std::chrono_literals;

TEST(PipeWireLoop, AWaitLetsGoOfTheLockAndHasItBackAfter) {
    PipeWireLoop loop;
    bool fired = false;
    PipeWireTimer timer(loop, [&] {
        loop.assertLocked();  // the loop thread
        fired = true;
        loop.signal();
    });
    PipeWireLoop::Lock lock(loop);
    timer.arm(1ms);
    EXPECT_TRUE(loop.waitUntil([&] { return fired; }, 5000ms)) << "the loop thread ran while this one waited";
    loop.assertLocked();
    EXPECT_FALSE(loop.waitUntil([] { return false; }, 10ms));
    loop.assertLocked();

    // Another thread takes the lock while this one waits, and lets go of it again.
    std::atomic<bool> tookIt{false};
    std::thread other([&] {
        PipeWireLoop::Lock theirs(loop);
        loop.assertLocked();
        tookIt = true;
        loop.signal();
    });
    EXPECT_TRUE(loop.waitUntil([&] { return tookIt.load(); }, 5000ms));
    loop.assertLocked();
    other.join();
}

#ifndef NDEBUG
TEST(PipeWireLoopDeathTest, TouchingTheLoopWithoutTheLockIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            PipeWireLoop loop;
            loop.assertLocked();
        },
        "");
    EXPECT_DEATH(
        {
            PipeWireLoop loop;
            { PipeWireLoop::Lock lock(loop); }
            loop.assertLocked();  // no longer held
        },
        "");
}
#endif

}  // namespace
}  // namespace quavella
