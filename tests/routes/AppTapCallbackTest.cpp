// The IO callback as a server hands it over, driven directly with lists of our choosing.

#include "routes/AppTap.h"

#include <gtest/gtest.h>

#include <vector>

namespace quavella {
namespace {

// Accepts every call and keeps the IO block; the output device reports no inputs.
class CapturingHardware final : public AudioHardware {
public:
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
        return kAudioNoError;
    }
    OSStatus createAggregateDevice(const Dictionary&, AudioObjectID& out) override {
        out = 20;
        return kAudioNoError;
    }
    OSStatus createIOProc(AudioObjectID, SerialQueue&, AudioDeviceIOBlock b, AudioDeviceIOProcID& out) override {
        block = std::move(b);
        out = 30;
        return kAudioNoError;
    }
    OSStatus start(AudioObjectID, AudioDeviceIOProcID) override { return kAudioNoError; }
    OSStatus stop(AudioObjectID, AudioDeviceIOProcID) override { return kAudioNoError; }
    OSStatus destroyIOProc(AudioObjectID, AudioDeviceIOProcID) override { return kAudioNoError; }
    OSStatus destroyAggregateDevice(AudioObjectID) override { return kAudioNoError; }
    OSStatus destroyProcessTap(AudioObjectID) override { return kAudioNoError; }

    AudioDeviceIOBlock block;
};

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

}  // namespace
}  // namespace quavella
