// Who a stream belongs to: the process the server vouches for, whatever the stream or its client claims.

#include "pipewire/PipeWireEndToEnd.h"

#include "support/TemporaryDirectory.h"

#include <unistd.h>

#include <iostream>

namespace quavella::testing {
namespace {

using PipeWireProcessIdentity = PipeWireEndToEnd;

std::vector<std::int32_t> processIDs(const PipeWireWorld& world, const AudioApp& app) {
    std::vector<std::int32_t> pids;
    for (AudioObjectID id : app.processObjectIDs) {
        std::int32_t pid = -1;
        std::uint32_t size = sizeof(pid);
        if (world.server->getPropertyData(id, {kAudioProcessPropertyPID}, size, &pid) == kAudioNoError)
            pids.push_back(pid);
    }
    return pids;
}

// A player that claims to be the utility, one that claims another player's process and one named like the
// utility's own nodes: each is listed as the app it is, under its own process, and can be routed.
TEST_F(PipeWireProcessIdentity, AStreamIsListedUnderTheProcessTheServerVouchesFor) {
    SinkMonitor& onSpeakers = addSpeakers();
    const std::string self = std::to_string(::getpid());  // this test program runs the controller
    Subprocess& honest = world.playTone("application.id=org.example.Honest application.name=Honest", 0.4f, 0);
    ASSERT_TRUE(world.startWithApp("org.example.Honest"));
    world.playTone("application.id=org.example.Impostor application.name=Impostor application.process.id=" +
                       std::to_string(honest.pid()),
                   0, 0.2f);
    world.playTone(
        "application.id=org.example.Mimic application.name=Mimic application.process.id=" + self, 0, 0.1f);
    world.playTone("application.id=org.example.Hidden application.name=Hidden node.name=local.quavella.tap.hidden",
                   0, 0.05f);
    world.playPulseTone("application.id=org.example.PulseMimic application.name=PulseMimic application.process.id=" + self,
                        0, 0.3f);

    for (const char* app : {"org.example.Impostor", "org.example.Mimic", "org.example.Hidden", "org.example.PulseMimic"})
        EXPECT_TRUE(world.pump([&] { return world.listed(app) != nullptr; })) << app << " is not listed";
    for (const AudioApp& app : world.controller->apps()) {
        std::cout << "listed: " << app.id << " \"" << app.name << "\", processes";
        for (std::int32_t pid : processIDs(world, app)) {
            const std::string comm = readFile("/proc/" + std::to_string(pid) + "/comm");
            std::cout << " " << pid << " (" << comm.substr(0, comm.find('\n')) << ")";
        }
        std::cout << "\n";
    }
    ASSERT_TRUE(world.listed("org.example.Honest"));
    EXPECT_EQ(world.listed("org.example.Honest")->processObjectIDs.size(), 1u) << "the impostor joined the honest app";
    if (const AudioApp* mimic = world.listed("org.example.Mimic")) {
        const std::vector<std::int32_t> pids = processIDs(world, *mimic);
        ASSERT_EQ(pids.size(), 1u);
        EXPECT_EQ(readFile("/proc/" + std::to_string(pids[0]) + "/comm"), "pw-play\n") << "its own process";
    }

    // Each is controlled on its own: the honest player muted leaves the others as they are.
    world.set("org.example.Honest", [](AppSetting& s) { s.muted = true; });
    world.set("org.example.Mimic", [](AppSetting& s) { s.muted = true; });
    world.set("org.example.Hidden", [](AppSetting& s) { s.muted = true; });
    world.set("org.example.PulseMimic", [](AppSetting& s) { s.muted = true; });
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {0.0f, 0.2f}));
}

// PulseAudio clients whose process cannot be told (a sandbox's own process IDs, say) are still apps of their own,
// known by what their streams say: they are never merged under the pipewire-pulse daemon that plays for them.
TEST_F(PipeWireProcessIdentity, PulseAudioClientsOfUnknownProcessesAreAppsOfTheirOwn) {
    SinkMonitor& onSpeakers = addSpeakers();
    const std::string nobody = "999999999";  // no process has it
    world.playPulseTone("application.id=org.example.SandboxA application.name=SandboxA application.process.id=" +
                            nobody,
                        0.4f, 0);
    world.playPulseTone("application.id=org.example.SandboxB application.name=SandboxB application.process.id=" +
                            nobody,
                        0, 0.2f);
    world.start();
    for (const char* app : {"org.example.SandboxA", "org.example.SandboxB"})
        ASSERT_TRUE(world.pump([&] { return world.listed(app) != nullptr; })) << app << " is not listed";
    const AudioApp* a = world.listed("org.example.SandboxA");
    const AudioApp* b = world.listed("org.example.SandboxB");
    EXPECT_EQ(a->processObjectIDs.size(), 1u);
    EXPECT_EQ(b->processObjectIDs.size(), 1u);
    EXPECT_NE(a->processObjectIDs, b->processObjectIDs);

    // Each is controlled on its own.
    world.set("org.example.SandboxA", [](AppSetting& s) { s.muted = true; });
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {0.0f, 0.2f}));
    world.set("org.example.SandboxB", [](AppSetting& s) { s.volume = 0.5f; });
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {0.0f, 0.1f}));
}

}  // namespace
}  // namespace quavella::testing
