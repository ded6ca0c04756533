#include "platform/fake/ManualClock.h"
#include "platform/fake/ManualTimerScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quavella {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(ManualTimerSchedulerTest, ATimerThatFellBehindFiresOnceAndKeepsItsSchedule) {
    ManualClock clock;
    const WallTime start = clock.now();
    ManualTimerScheduler timers(clock);
    std::vector<WallTime::duration> fired;
    auto timer = timers.scheduleRepeating(2.0, [&] { fired.push_back(clock.now() - start); });

    clock.advance(1h * 24 * 365);  // a year, or a long sleep
    EXPECT_EQ(timers.fireDue(), 1u);
    clock.set(start + 1h * 24 * 365 + 1s);  // the year is a whole number of ticks: the next is 2 s on
    EXPECT_EQ(timers.fireDue(), 0u);
    clock.advance(1s);
    EXPECT_EQ(timers.fireDue(), 1u);
    clock.advance(5s);  // two ticks missed, one fires; the schedule stays on even seconds
    EXPECT_EQ(timers.fireDue(), 1u);
    clock.advance(1s);
    EXPECT_EQ(timers.fireDue(), 1u);

    const WallTime::duration year = 1h * 24 * 365;
    EXPECT_THAT(fired, ElementsAre(year, year + 2s, year + 7s, year + 8s));
}

TEST(ManualTimerSchedulerTest, DueTimersFireLongestDueFirstEachOnce) {
    ManualClock clock;
    ManualTimerScheduler timers(clock);
    std::string order;
    auto slow = timers.scheduleRepeating(3.0, [&] { order += 's'; });
    auto fast = timers.scheduleRepeating(1.0, [&] { order += 'f'; });
    auto zero = timers.scheduleRepeating(0.0, [&] { order += 'z'; });  // taken as a tenth of a millisecond
    clock.advance(10s);
    EXPECT_EQ(timers.fireDue(), 3u);
    EXPECT_EQ(order, "zfs");
    EXPECT_EQ(timers.fireDue(), 0u);
}

}  // namespace
}  // namespace quavella
