/*
 * Tests one audio route, an AppTap, from build to teardown on a simulated audio server. A route
 * taps the player, creates an aggregate device from the tap and the target, attaches an IO proc
 * and starts it; teardown takes these apart in reverse. Two kinds of evidence are used: the
 * samples the server played, through play() or lastCycle(), and the journal of calls, through
 * routeCalls(). Tests that judge the journal after a successful build clear it first, because
 * building records calls as well.
 */
#include "routes/AppTap.h"

#include "RouteWorld.h"
#include "audio/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace quavella::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using ::testing::Pointwise;

constexpr float kTolerance = 1e-6f;
// Left and right mode play the mean of both channels on one side; samples of 0.25 and 0.5 would
// give 0.375.
constexpr float kMono = (kLeft + kRight) * 0.5f;

// Pointwise also requires equal lengths, so an expected list fixes the channel count along with
// the levels.
auto near(std::vector<float> expected) { return Pointwise(FloatNear(kTolerance), expected); }

// n interleaved stereo frames of the same two samples.
std::vector<float> frames(int n, float left, float right) {
    std::vector<float> v;
    for (int f = 0; f < n; ++f) v.insert(v.end(), {left, right});
    return v;
}

// Deriving from RouteWorld gives each test its own server, devices and player, since the framework
// builds a new fixture object per test.
class AppTapTest : public ::testing::Test, public RouteWorld {
protected:
    std::unique_ptr<AppTap> route(const OutputDevice& device, float gain = 1, ChannelMode mode = ChannelMode::stereo) {
        return std::make_unique<AppTap>(server, std::vector<AudioObjectID>{player}, device, gain, mode);
    }
};

// The reference state: later tests expect these same readings once a route is gone, as proof that
// the app is no longer muted.
TEST_F(AppTapTest, WithoutARouteTheAppPlaysToTheDefaultOutput) {
    EXPECT_THAT(play(speakers), near({kLeft, kRight}));
    EXPECT_THAT(play(headset), near({0, 0}));
}

struct PlaybackCase {
    const char* name;
    bool toHeadset;
    float gain;
    ChannelMode mode;
    std::vector<float> target;  // peaks on the route's device
};
void PrintTo(const PlaybackCase& c, std::ostream* os) { *os << c.name; }

class RoutePlayback : public AppTapTest, public ::testing::WithParamInterface<PlaybackCase> {};

TEST_P(RoutePlayback, PlaysTheCapturedAudioOnlyThroughTheRoute) {
    const PlaybackCase& c = GetParam();
    const OutputDevice& target = c.toHeadset ? headset : speakers;
    // The route lives as long as this local; an unnamed result would be destroyed before play()
    // runs.
    auto tap = route(target, c.gain, c.mode);

    EXPECT_TRUE(server.isRunning(tap->aggregateID()));
    EXPECT_THAT(play(target), near(c.target));
    // The app's own playback to the default output is muted while tapped.
    if (c.toHeadset) {
        EXPECT_THAT(play(speakers), near({0, 0}));
    }
}

// Each case gives the expected peaks as left, then right. At gain 2 in right mode the mean
// doubles, so kLeft + kRight lands on the right side and the left stays silent. At gain 3 the
// right channel is held at full scale, 1.0, while the left one is expected simply tripled.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoutePlayback,
    ::testing::Values(PlaybackCase{"HeadsetStereoHalf", true, 0.5f, ChannelMode::stereo, {kLeft / 2, kRight / 2}},
                      PlaybackCase{"HeadsetRightDouble", true, 2.0f, ChannelMode::right, {0, kMono * 2}},
                      PlaybackCase{"SpeakersLeft", false, 1.0f, ChannelMode::left, {kMono, 0}},
                      PlaybackCase{"SpeakersMuted", false, 0.0f, ChannelMode::stereo, {0, 0}},
                      PlaybackCase{"SpeakersLoudClips", false, 3.0f, ChannelMode::stereo, {kLeft * 3, 1.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTapTest, NewCellValuesApplyFromTheNextCycleWithoutRebuilding) {
    auto tap = route(headset, 1.0f, ChannelMode::stereo);
    server.runCycles(1, 32);
    EXPECT_THAT(server.lastCycle(headset.uid), near(frames(32, kLeft, kRight)));

    const std::size_t live = liveObjects();
    const std::uint32_t tapID = tap->tapID();
    const std::uint32_t aggregateID = tap->aggregateID();
    server.clearJournal();

    tap->gainPtr()->store(0.25f, std::memory_order_relaxed);
    server.runCycles(1, 32);
    // All 32 frames of the first cycle after the store must carry the new gain, so a gradual ramp
    // would fail here.
    EXPECT_THAT(server.lastCycle(headset.uid), near(frames(32, kLeft * 0.25f, kRight * 0.25f)));

    tap->modePtr()->store(rawValue(ChannelMode::right), std::memory_order_relaxed);
    server.runCycles(1, 32);
    // The gain of 0.25 stays in force when the mode changes, which shows the two cells to be
    // independent.
    EXPECT_THAT(server.lastCycle(headset.uid), near(frames(32, 0, kMono * 0.25f)));

    EXPECT_EQ(liveObjects(), live);
    EXPECT_EQ(tap->tapID(), tapID);
    EXPECT_EQ(tap->aggregateID(), aggregateID);
    EXPECT_THAT(routeCalls(), ElementsAre()) << "nothing is created, stopped or destroyed for a cell change";
}

struct SkipCase {
    const char* name;
    std::vector<std::uint32_t> outputs;
    std::vector<std::uint32_t> inputs;  // the device's own input streams, ahead of the tap's channels
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class RouteInputSkip : public AppTapTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(RouteInputSkip, RendersFromTheChannelsAfterTheDevicesOwnInputs) {
    const SkipCase& c = GetParam();
    OutputDevice device = add("device", c.outputs, c.inputs);
    auto tap = route(device);
    std::vector<float> expected(server.outputChannelCount(device.uid), 0.0f);
    // Guards the two writes below; a device with fewer channels would put them past the vector's
    // end.
    ASSERT_GE(expected.size(), 2u);
    // The remaining channels stay at zero: with six outputs the device must play kLeft, kRight and
    // four silent channels.
    expected[0] = kLeft;
    expected[1] = kRight;
    EXPECT_THAT(play(device), near(expected));
}

// One input of the device's own puts the tap's channels at index 1 and 2, which breaks a skip
// counted in pairs. Two streams of two inputs put them at 4 and 5, so counting streams, which
// gives 2, would read the wrong samples.
INSTANTIATE_TEST_SUITE_P(Devices, RouteInputSkip,
                         ::testing::Values(SkipCase{"SpeakersWithoutInputs", {2}, {}},
                                           SkipCase{"HeadsetWithTwoInputs", {2}, {2}},
                                           SkipCase{"HeadsetWithOneInput", {2}, {1}},
                                           SkipCase{"InterfaceSixOutFourIn", {2, 4}, {2, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    SimCall failing;
    OSStatus status;
    TapError::Case expectedCase;
    const char* message;
    std::vector<SimCall> calls;  // every route call of the failed build, teardown included
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RouteBuildFailure : public AppTapTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RouteBuildFailure, ReportsItsStepAndLeavesNothingBehind) {
    const FailureCase& c = GetParam();
    server.failNext(c.failing, c.status);
    try {
        route(headset, 0.5f);
        // FAIL leaves the function at once, so the checks after the catch run only for a build
        // that threw.
        FAIL() << "the build should fail";
    } catch (const TapError& error) {
        EXPECT_EQ(error.errorCase(), c.expectedCase);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_STREQ(error.what(), c.message);
    }
    // A constructor that throws normally gets no destructor call, so the objects made before the
    // failing step have to be released on the way out.
    EXPECT_EQ(server.liveTaps(), 0u);
    EXPECT_EQ(server.liveAggregates(), 0u);
    EXPECT_EQ(server.liveIOProcs(), 0u);
    EXPECT_THAT(routeCalls(), ElementsAreArray(c.calls));
    // Nothing keeps the app muted: it plays to the default output again.
    EXPECT_THAT(play(speakers), near({kLeft, kRight}));
    EXPECT_THAT(play(headset), near({0, 0}));
}

// The expected calls are the steps up to the failing one, then the release of what exists by then.
// A failed creation leaves nothing of its own to destroy: when the aggregate fails, just the tap
// goes. A failed start is different, as the IO proc was already made, so stop and destroyIOProc
// are both expected. The messages show the status as a decimal number, which turns
// kAudioHardwareUnspecifiedError into 2003329396.
INSTANTIATE_TEST_SUITE_P(
    Steps, RouteBuildFailure,
    ::testing::Values(
        FailureCase{"CreateTap", SimCall::createProcessTap, -1, TapError::Case::createTap,
                    "Couldn't capture app audio (-1). Allow Quavella under System Settings \u203A Privacy & "
                    "Security \u203A Screen & System Audio Recording.",
                    {SimCall::createProcessTap}},
        FailureCase{"CreateAggregate", SimCall::createAggregateDevice, kAudioHardwareUnspecifiedError,
                    TapError::Case::createAggregate, "Couldn't create audio route (2003329396).",
                    {SimCall::createProcessTap, SimCall::createAggregateDevice, SimCall::destroyProcessTap}},
        FailureCase{"IOProc", SimCall::createIOProc, kAudioHardwareIllegalOperationError, TapError::Case::ioProc,
                    "Couldn't attach audio callback (1852797029).",
                    {SimCall::createProcessTap, SimCall::createAggregateDevice, SimCall::createIOProc,
                     SimCall::destroyAggregateDevice, SimCall::destroyProcessTap}},
        FailureCase{"Start", SimCall::start, -50, TapError::Case::start, "Couldn't start audio route (-50).",
                    {SimCall::createProcessTap, SimCall::createAggregateDevice, SimCall::createIOProc,
                     SimCall::start, SimCall::stop, SimCall::destroyIOProc, SimCall::destroyAggregateDevice,
                     SimCall::destroyProcessTap}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTapTest, AggregateDescriptionHasExactlyTheRouteEntries) {
    auto tap = route(headset);
    std::optional<Dictionary> description = server.aggregateDescription(tap->aggregateID());
    ASSERT_TRUE(description);
    std::optional<TapDescription> tapDescription = server.tapDescription(tap->tapID());
    ASSERT_TRUE(tapDescription);

    ASSERT_EQ(description->size(), 8u);
    ASSERT_TRUE(description->count("uid"));
    const std::string* uid = description->at("uid").string();
    ASSERT_TRUE(uid);
    const std::string prefix = "local.quavella.agg.";
    ASSERT_EQ(uid->substr(0, prefix.size()), prefix);
    // A UUID in text form is 36 characters: 32 hexadecimal digits and four hyphens. The aggregate
    // needs one of its own, not the tap's.
    EXPECT_EQ(uid->size(), prefix.size() + 36);
    EXPECT_NE(uid->substr(prefix.size()), tapDescription->uuid);

    // The aggregate's uid is generated for each route, so it is copied from the result. The uuid
    // inside taps is what ties the aggregate to its tap.
    const Dictionary expected{
        {"name", "Quavella route"},
        {"uid", *uid},
        {"master", "headset"},
        {"private", true},
        {"stacked", false},
        {"tapautostart", true},
        {"subdevices", DescriptionArray{Dictionary{{"uid", "headset"}}}},
        {"taps", DescriptionArray{Dictionary{{"drift", true}, {"uid", tapDescription->uuid}}}},
    };
    EXPECT_TRUE(*description == expected);
    EXPECT_EQ(tap->outputUID(), "headset");
}

TEST_F(AppTapTest, TapDescriptionIsAPrivateStereoMixdownMutedWhenTapped) {
    // The helper is added after the player yet listed first, so the checks below would notice a
    // rearranged process list.
    AudioObjectID other = server.addProcess(SimProcessSetup{0, 502, "com.example.helper", true, SimSignal::silence()});
    AppTap tap(server, {other, player}, speakers, 1.0f, ChannelMode::stereo);

    std::optional<TapDescription> description = server.tapDescription(tap.tapID());
    ASSERT_TRUE(description);
    EXPECT_THAT(description->processes, ElementsAre(other, player));
    EXPECT_THAT(tap.processObjectIDs(), ElementsAre(other, player));
    EXPECT_TRUE(description->stereoMixdown);
    EXPECT_TRUE(description->isPrivate);
    EXPECT_EQ(static_cast<std::int32_t>(description->muteBehavior), 2);
    EXPECT_EQ(description->uuid.size(), 36u);
}

TEST_F(AppTapTest, RouteRunsOnItsOwnUserInteractiveQueue) {
    auto first = route(speakers);
    auto second = route(headset);
    EXPECT_EQ(first->queue().label(), "local.quavella.io");
    EXPECT_EQ(first->queue().priority(), QueuePriority::userInteractive);
    EXPECT_NE(&first->queue(), &second->queue());
    EXPECT_NE(first->gainPtr(), second->gainPtr());
    EXPECT_EQ(first->gainPtr()->load(), 1.0f);
    EXPECT_EQ(first->modePtr()->load(), 0);
}

TEST_F(AppTapTest, TeardownTwiceDestroysEachObjectOnce) {
    auto tap = route(headset);
    const AudioObjectID tapID = tap->tapID();
    const AudioObjectID aggregateID = tap->aggregateID();
    ASSERT_NE(tapID, 0u);
    ASSERT_NE(aggregateID, 0u);
    ASSERT_NE(tap->ioProcID(), 0u);
    server.clearJournal();

    detail::AppTapAccess::teardown(*tap);
    // The repeat and the destructor must add no calls: four are expected in total, not eight or
    // twelve.
    detail::AppTapAccess::teardown(*tap);
    EXPECT_EQ(tap->tapID(), 0u);
    EXPECT_EQ(tap->aggregateID(), 0u);
    EXPECT_EQ(tap->ioProcID(), 0u);
    tap.reset();  // the destructor's own teardown finds nothing left

    EXPECT_THAT(routeCalls(), ElementsAre(SimCall::stop, SimCall::destroyIOProc, SimCall::destroyAggregateDevice,
                                          SimCall::destroyProcessTap));
    // The list above names just the calls; the journal entries also tell which object each one
    // hit, so a swapped tap and aggregate ID would show.
    std::vector<SimJournalEntry> journal = server.journal();
    for (const SimJournalEntry& e : journal) {
        if (e.call == SimCall::destroyProcessTap) {
            EXPECT_EQ(e.object, tapID);
        }
        if (e.call == SimCall::destroyAggregateDevice) {
            EXPECT_EQ(e.object, aggregateID);
        }
    }
    EXPECT_EQ(liveObjects(), 0u);
    EXPECT_THAT(play(speakers), near({kLeft, kRight}));
}

TEST_F(AppTapTest, TeardownCarriesOnPastFailingCalls) {
    auto tap = route(headset);
    const AudioObjectID aggregateID = tap->aggregateID();
    // Both faults are armed after the build, so they strike teardown: the first at its opening
    // call, the second midway.
    server.failNext(SimCall::stop, kAudioHardwareUnspecifiedError);
    server.failNext(SimCall::destroyAggregateDevice, kAudioHardwareBadDeviceError);
    server.clearJournal();

    detail::AppTapAccess::teardown(*tap);
    EXPECT_THAT(routeCalls(), ElementsAre(SimCall::stop, SimCall::destroyIOProc, SimCall::destroyAggregateDevice,
                                          SimCall::destroyProcessTap));
    // The IDs are cleared even for the aggregate the server refused to destroy, in keeping with
    // the later reset() making no call.
    EXPECT_EQ(tap->tapID(), 0u);
    EXPECT_EQ(tap->aggregateID(), 0u);
    EXPECT_EQ(tap->ioProcID(), 0u);
    EXPECT_EQ(server.liveTaps(), 0u);
    EXPECT_EQ(server.liveIOProcs(), 0u);

    server.clearJournal();
    tap.reset();
    EXPECT_THAT(routeCalls(), ElementsAre()) << "what the server refused is not retried";
    server.destroyAggregateDevice(aggregateID);  // the one object the server kept
}

// When the server confirms neither that the IO proc stopped nor that it is gone, its callback may run on: the route
// keeps the cells and the queue the callback reaches instead of freeing them under it, and says so in the log.
// Under AddressSanitizer a freed cell read by the callback fails this test.
TEST_F(AppTapTest, ACallbackTheServerWillNotStopNeverReachesFreedMemory) {
    std::vector<std::string> warnings;
    Log::setSink([&](Log::Level level, std::string_view line) {
        if (level == Log::Level::warning) warnings.emplace_back(line);
    });
    // Refusing stop and destroyIOProc together is what leaves the callback unconfirmed; refusing
    // the aggregate's destruction keeps a device for the server to run it on.
    const std::array refused = {SimCall::stop, SimCall::destroyIOProc, SimCall::destroyAggregateDevice};
    auto tap = route(headset, 0.5f);
    const AudioObjectID aggregateID = tap->aggregateID();
    for (SimCall call : refused) server.failAlways(call, kAudioHardwareIllegalOperationError);
    tap.reset();
    EXPECT_TRUE(server.isRunning(aggregateID)) << "the server kept the route's IO running";
    EXPECT_THAT(play(headset), near({0, 0})) << "its tap is gone: it renders silence, from cells still alive";
    EXPECT_THAT(play(speakers), near({kLeft, kRight}));
    // The sink refers to a local, so it goes before the ASSERT below can leave the function.
    Log::setSink({});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("headset"), std::string::npos) << warnings[0];

    // Either confirmation is enough: the next route whose stop alone is refused frees everything.
    server.clearFaults();
    // The aggregate refused earlier is still on the server and would spoil the final count of
    // zero.
    server.destroyAggregateDevice(aggregateID);
    server.failAlways(SimCall::stop, kAudioHardwareIllegalOperationError);
    warnings.clear();
    // This sink keeps lines of every level, so any log line at all fails the check, not just a
    // warning.
    Log::setSink([&](Log::Level, std::string_view line) { warnings.emplace_back(line); });
    route(headset).reset();
    Log::setSink({});
    server.clearFaults();
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(liveObjects(), 0u);
}

TEST_F(AppTapTest, DestroyingARouteReleasesEverythingAndUnmutesTheApp) {
    auto tap = route(headset, 0.5f);
    EXPECT_EQ(server.liveTaps(), 1u);
    EXPECT_EQ(server.liveAggregates(), 1u);
    EXPECT_EQ(server.liveIOProcs(), 1u);
    server.clearJournal();
    tap.reset();
    EXPECT_THAT(routeCalls(), ElementsAre(SimCall::stop, SimCall::destroyIOProc, SimCall::destroyAggregateDevice,
                                          SimCall::destroyProcessTap));
    EXPECT_EQ(liveObjects(), 0u);
    EXPECT_THAT(play(speakers), near({kLeft, kRight}));
    EXPECT_THAT(play(headset), near({0, 0}));
}

TEST_F(AppTapTest, SuccessiveRoutesShareNoIdentifier) {
    std::set<std::string> identifiers;
    // Each pass destroys its route before the next is built, so the three follow one another and
    // never overlap.
    for (int i = 0; i < 3; ++i) {
        auto tap = route(headset);  // the same app and device each time
        auto aggregate = server.aggregateDescription(tap->aggregateID());
        auto description = server.tapDescription(tap->tapID());
        ASSERT_TRUE(aggregate && description);
        identifiers.insert(*aggregate->at("uid").string());
        identifiers.insert(description->uuid);
        EXPECT_EQ(*aggregate->at("name").string(), "Quavella route");
    }
    // Three routes with two identifiers each give six; one repeat would leave five.
    EXPECT_EQ(identifiers.size(), 6u);
}

}  // namespace
}  // namespace quavella::testing
