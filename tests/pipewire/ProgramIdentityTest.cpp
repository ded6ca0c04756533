// Programs that share an executable, on the suite's PipeWire: two pw-play players that name themselves and set
// no application.id are two apps with volumes of their own, each heard at its own level, and each one's setting
// applies again when that player starts again. A name of a hostile length is listed cut and clean.

#include "pipewire/PipeWireEndToEnd.h"

#include "platform/linux/ClientText.h"

#include <algorithm>

namespace quavella::testing {
namespace {

using PipeWireProgramIdentity = PipeWireEndToEnd;

constexpr const char* kTone = "pw-cat/Tone Player";
constexpr const char* kChime = "pw-cat/Chime Player";

TEST_F(PipeWireProgramIdentity, TwoPlayersOfOneExecutableAreTwoAppsWithTheirOwnSettings) {
    SinkMonitor& monitor = addSpeakers();
    Subprocess* tone = &world.play("application.name=\"Tone Player\"");
    world.play("application.name=\"Chime Player\"");
    ASSERT_TRUE(world.startWithApp(kTone));
    ASSERT_TRUE(world.pump([&] { return world.listed(kChime) != nullptr; })) << kChime << " was never listed";
    EXPECT_EQ(world.listed(kTone)->name, "Tone Player");
    EXPECT_EQ(world.listed(kChime)->name, "Chime Player");

    // Each at its own level: one at half volume while the other is muted, then the other way round.
    world.set(kTone, [](AppSetting& s) { s.volume = 0.5f; });
    world.set(kChime, [](AppSetting& s) { s.muted = true; });
    EXPECT_TRUE(world.expectPeaks(monitor, {kLeft * 0.5f, kRight * 0.5f}));
    world.set(kTone, [](AppSetting& s) { s.muted = true; });
    world.set(kChime, [](AppSetting& s) {
        s.muted = false;
        s.volume = 0.25f;
    });
    EXPECT_TRUE(world.expectPeaks(monitor, {kLeft * 0.25f, kRight * 0.25f}));

    // The tone player starts again: the same app, its setting applied again; the other's stays its own.
    world.set(kTone, [](AppSetting& s) { s.muted = false; });
    world.set(kChime, [](AppSetting& s) { s.muted = true; });
    EXPECT_TRUE(world.expectPeaks(monitor, {kLeft * 0.5f, kRight * 0.5f}));
    tone->stop();
    EXPECT_TRUE(world.expectPeaks(monitor, {0.0f, 0.0f})) << "the tone player is gone, the chime muted";
    world.play("application.name=\"Tone Player\"");
    EXPECT_TRUE(world.pump([&] { return world.listed(kTone) && world.routed(kTone); }))
        << "the restarted player is the same app, routed again";
    EXPECT_TRUE(world.expectPeaks(monitor, {kLeft * 0.5f, kRight * 0.5f}));
    EXPECT_EQ(world.controller->setting(kChime).volume, 0.25f);
    std::vector<std::string> players;
    for (const AudioApp& app : world.controller->apps())
        if (app.id.starts_with("pw-cat")) players.push_back(app.id);
    std::sort(players.begin(), players.end());
    EXPECT_EQ(players, (std::vector<std::string>{kChime, kTone}));
}

TEST_F(PipeWireProgramIdentity, AHostileNameIsListedCleanAndCut) {
    world.addDefaultSink("speakers");
    // As long as a command line's argument may be; the graph keeps 1 KB of it, the app list 256 characters.
    const std::string name = "\x1b[31mLoud\a" + std::string(100'000, 'L');
    world.playProbe({"--prop", "application.name=" + name});
    world.start();
    const AudioApp* app = nullptr;
    ASSERT_TRUE(world.pump([&] {
        for (const AudioApp& listed : world.controller->apps())
            if (listed.name.starts_with("[31mLoud")) app = &listed;
        return app != nullptr;
    }));
    EXPECT_EQ(app->name, "[31mLoud" + std::string(ClientText::kLongest - 8, 'L'));
    EXPECT_EQ(app->id.size(), ClientText::kLongest);
}

}  // namespace
}  // namespace quavella::testing
