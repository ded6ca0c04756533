// What a routed application sounds like on real sinks: gain, clipping, mute, channel modes, a mono and a
// six-channel device, and the silence of its normal playback.

#include "pipewire/PipeWireEndToEnd.h"

namespace quavella::testing {
namespace {

using PipeWireRouteLevels = PipeWireEndToEnd;

TEST_F(PipeWireRouteLevels, GainMuteAndModesOnAStereoSink) {
    SinkMonitor& monitor = addSpeakers();
    world.play("application.id=org.example.Levels application.name=Levels");
    ASSERT_TRUE(world.startWithApp("org.example.Levels"));
    EXPECT_TRUE(world.expectPeaks(monitor, {kLeft, kRight})) << "unrouted";

    struct Case {
        const char* what;
        float volume;
        bool muted;
        ChannelMode mode;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"half volume halves the peak", 0.5f, false, ChannelMode::stereo, {kLeft * 0.5f, kRight * 0.5f}},
        {"150% raises it and clips at 1.0", 1.5f, false, ChannelMode::stereo, {1.0f, kRight * 1.5f}},
        {"mute silences", 1.0f, true, ChannelMode::stereo, {0.0f, 0.0f}},
        {"left: the mono mix on the left only", 1.0f, false, ChannelMode::left, {kMix, 0.0f}},
        {"right: the mono mix on the right only", 1.0f, false, ChannelMode::right, {0.0f, kMix}},
        {"right at half volume", 0.5f, false, ChannelMode::right, {0.0f, kMix * 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.set("org.example.Levels", [&](AppSetting& s) {
            s.volume = c.volume;
            s.muted = c.muted;
            s.channels = c.mode;
        });
        EXPECT_TRUE(world.routed("org.example.Levels"));
        EXPECT_FALSE(world.controller->lastError()) << *world.controller->lastError();
        EXPECT_TRUE(world.expectPeaks(monitor, c.expected));
    }

    // Back to the defaults: no route, the app plays directly at full level.
    world.set("org.example.Levels", [](AppSetting& s) { s = AppSetting{}; });
    EXPECT_FALSE(world.routed("org.example.Levels"));
    EXPECT_TRUE(world.expectPeaks(monitor, {kLeft, kRight})) << "unrouted again";
}

// A per-app output: the audio moves to that sink and the default sink no longer hears the app. A mono sink
// gets the mix; a six-channel sink gets left and right on its first two channels.
TEST_F(PipeWireRouteLevels, AnOutputOfItsOwnMonoAndSixChannelSinks) {
    SinkMonitor& onSpeakers = addSpeakers();
    const std::string mono = world.addSink("mono", {"MONO"});
    const std::string six = world.addSink("six", {"FL", "FR", "FC", "LFE", "RL", "RR"});
    SinkMonitor& onMono = world.monitor(mono, {"MONO"});
    SinkMonitor& onSix = world.monitor(six, {"FL", "FR", "FC", "LFE", "RL", "RR"});
    world.play("application.id=org.example.Outputs application.name=Outputs");
    ASSERT_TRUE(world.startWithApp("org.example.Outputs"));

    world.set("org.example.Outputs", [&](AppSetting& s) { s.deviceUID = mono; });
    EXPECT_TRUE(world.expectPeaks(onMono, {kMix}));
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {0.0f, 0.0f})) << "its normal playback is silent";

    world.set("org.example.Outputs", [&](AppSetting& s) { s.volume = 0.5f; });
    EXPECT_TRUE(world.expectPeaks(onMono, {kMix * 0.5f}));

    world.set("org.example.Outputs", [&](AppSetting& s) {
        s.deviceUID = six;
        s.volume = 1.0f;
    });
    EXPECT_TRUE(world.expectPeaks(onSix, {kLeft, kRight, 0, 0, 0, 0}));
    EXPECT_TRUE(world.expectPeaks(onMono, {0.0f}));
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {0.0f, 0.0f}));
}

// A PulseAudio-API client (through pipewire-pulse) is an app like any other.
TEST_F(PipeWireRouteLevels, APulseAudioClientIsRoutedToo) {
    SinkMonitor& monitor = addSpeakers();
    world.playPulse("org.example.PulsePlayer", "PulsePlayer");
    ASSERT_TRUE(world.startWithApp("org.example.PulsePlayer"));
    EXPECT_EQ(world.listed("org.example.PulsePlayer")->name, "PulsePlayer");
    world.set("org.example.PulsePlayer", [](AppSetting& s) { s.channels = ChannelMode::left; });
    EXPECT_TRUE(world.expectPeaks(monitor, {kMix, 0.0f}));
}

}  // namespace
}  // namespace quavella::testing
