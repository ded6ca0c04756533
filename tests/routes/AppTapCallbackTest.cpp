// AppTap against a minimal hand-written server, for what the simulated one never does: hand the IO
// callback a missing list, or write an object ID while failing.

#include "routes/AppTap.h"

#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

namespace quavella {
namespace {

// Accepts every call and keeps the IO block; the output device reports no inputs. A chosen create call
// fails and still writes an object ID, as a careless server might.
class CapturingHardware final : public AudioHardware {
public:
    enum class Step { none, tap, aggregate, ioProc };
    explicit CapturingHardware(Step failing = Step::none) : failing_(failing) {}

    OSStatus getPropertyDataSize(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t& size) override {
        size = 0;
        return kAudioHardwareUnknownPropertyError;
    }
    OSStatus getPropertyData(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t&, void*) override {
        return kAudioHardwareUnknownPropertyError;
    }
    OSStatus setPropertyData(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t, const void*) override {
        return kAudioNoError;
    }
    OSStatus addPropertyListener(AudioObjectID, const AudioObjectPropertyAddress&,
                                 AudioObjectPropertyListener) override {
        return kAudioNoError;
    }
    OSStatus createProcessTap(const TapDescription&, AudioObjectID& out) override {
        out = 10;
        return failing_ == Step::tap ? -1 : kAudioNoError;
    }
    OSStatus createAggregateDevice(const Dictionary&, AudioObjectID& out) override {
        out = 20;
        return failing_ == Step::aggregate ? -1 : kAudioNoError;
    }
    OSStatus createIOProc(AudioObjectID, SerialQueue&, AudioDeviceIOBlock b, AudioDeviceIOProcID& out) override {
        block = std::move(b);
        out = 30;
        return failing_ == Step::ioProc ? -1 : kAudioNoError;
    }
    OSStatus start(AudioObjectID, AudioDeviceIOProcID) override { return kAudioNoError; }
    OSStatus stop(AudioObjectID, AudioDeviceIOProcID p) override { return note("stop", p); }
    OSStatus destroyIOProc(AudioObjectID, AudioDeviceIOProcID p) override { return note("destroyIOProc", p); }
    OSStatus destroyAggregateDevice(AudioObjectID d) override { return note("destroyAggregateDevice", d); }
    OSStatus destroyProcessTap(AudioObjectID t) override { return note("destroyProcessTap", t); }

    AudioDeviceIOBlock block;
    std::vector<std::string> released;  // "call object", in order

private:
    OSStatus note(const char* call, std::uint64_t object) {
        released.push_back(std::string(call) + " " + std::to_string(object));
        return kAudioNoError;
    }
    Step failing_;
};

// A server that calls IO blocks on threads of its own never uses the route's queue: the route then
// costs no thread.
TEST(AppTapCallback, ARouteStartsNoThreadOfItsOwnWhenTheServerNeverUsesItsQueue) {
    CapturingHardware hardware;
    AppTap tap(hardware, {7}, OutputDevice{5, "speakers", "Speakers"}, 1.0f, ChannelMode::stereo);
    EXPECT_FALSE(tap.queue().hasThread());
}

TEST(AppTapCallback, AMissingListCountsAsAListWithoutBuffers) {
    CapturingHardware hardware;
    AppTap tap(hardware, {7}, OutputDevice{5, "speakers", "Speakers"}, 1.0f, ChannelMode::stereo);
    ASSERT_TRUE(hardware.block);

    std::vector<float> in = {0.25f, -0.5f, 0.25f, -0.5f};
    AudioBufferListStorage input(1);
    input[0] = AudioBuffer{2, 16, in.data()};
    std::vector<float> out(4, 9.0f);
    AudioBufferListStorage output(1);
    output[0] = AudioBuffer{2, 16, out.data()};

    hardware.block(nullptr, input.list(), nullptr, output.list(), nullptr);
    EXPECT_EQ(out, (std::vector<float>{0.25f, -0.5f, 0.25f, -0.5f}));

    // No input list: nothing to play, so the output is silence rather than stale samples.
    hardware.block(nullptr, nullptr, nullptr, output.list(), nullptr);
    EXPECT_EQ(out, (std::vector<float>(4, 0.0f)));

    // No output list: nothing to write, and nothing is read out of bounds.
    hardware.block(nullptr, input.list(), nullptr, nullptr, nullptr);
    hardware.block(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(AppTapFailedCall, AnIDWrittenByAFailingCallIsNeverReleased) {
    using Step = CapturingHardware::Step;
    const struct {
        Step failing;
        std::vector<std::string> released;
    } cases[] = {
        {Step::tap, {}},
        {Step::aggregate, {"destroyProcessTap 10"}},
        {Step::ioProc, {"destroyAggregateDevice 20", "destroyProcessTap 10"}},
    };
    for (const auto& c : cases) {
        CapturingHardware hardware(c.failing);
        EXPECT_THROW(AppTap(hardware, {7}, OutputDevice{5, "speakers", "Speakers"}, 1.0f, ChannelMode::stereo),
                     TapError);
        EXPECT_THAT(hardware.released, ::testing::ElementsAreArray(c.released));
    }
}

}  // namespace
}  // namespace quavella
