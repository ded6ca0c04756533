#pragma once
// The world of an end-to-end test on the suite's private PipeWire: null sinks as devices, real clients
// (pw-play, paplay, the probe) as applications, and the real controller on the PipeWire backend. Sinks are
// named after the test, so that no test meets another's devices or WirePlumber's memories of them.

#include "model/AudioController.h"
#include "pipewire/Eventually.h"
#include "pipewire/SinkMonitor.h"
#include "pipewire/Subprocess.h"
#include "platform/fake/FakeLoginItemService.h"
#include "platform/fake/FakeSystemEvents.h"
#include "platform/fake/FixedOSVersion.h"
#include "platform/fake/ManualClock.h"
#include "platform/fake/ManualMainQueue.h"
#include "platform/fake/ManualTimerScheduler.h"
#include "platform/fake/MemoryPreferenceStore.h"
#include "platform/pipewire/PipeWireAudioServer.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/pipewire/PipeWireStreamApplications.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quavella::testing {

// Where the suite's daemons stand: set once by the suite's environment.
struct PipeWireSuite {
    static bool available;
    static std::string unavailableBecause;
    static bool required;  // QUAVELLA_REQUIRE_PIPEWIRE=1: missing PipeWire fails instead of skipping
    static std::string probe;    // the probe client's executable
    static std::string utility;  // the tray utility's executable; empty when it is not built
};

// The probe's and pw-play's signal: a 1 kHz sine, 0.8 on the left and 0.4 on the right.
inline constexpr float kLeft = 0.8f;
inline constexpr float kRight = 0.4f;
inline constexpr float kMix = (kLeft + kRight) / 2;

using namespace std::chrono_literals;

class PipeWireDaemons;
PipeWireDaemons& suiteDaemons();  // the suite's private daemons


class PipeWireWorld {
public:
    explicit PipeWireWorld(std::string prefix);
    ~PipeWireWorld();

    // --- Devices -------------------------------------------------------------------------------------
    // A null sink named prefix-name with these channel positions; a higher priority wins the default.
    // It never suspends, unless asked to: WirePlumber 0.4.13 crashes when a node is destroyed while its
    // suspend timeout is pending, so a sink that suspends is never destroyed by the test; it goes with the
    // daemons, after WirePlumber.
    std::string addSink(const std::string& name, const std::vector<std::string>& positions = {"FL", "FR"},
                        int priority = 1000, bool suspends = false);
    // A stereo sink that is made the default (and outranks every other sink of the test).
    std::string addDefaultSink(const std::string& name, bool suspends = false);
    void removeSink(const std::string& uid);
    void setDefault(const std::string& uid);  // as the user would, through WirePlumber
    std::string defaultSink() const;          // default.audio.sink, read with pw-metadata

    // --- Applications ----------------------------------------------------------------------------------
    // pw-play playing the signal above; props as in -P ("application.id=org.example.A media.role=Game").
    Subprocess& play(const std::string& props);
    // paplay (a PulseAudio-API client) playing the signal above.
    Subprocess& playPulse(const std::string& appID, const std::string& name);
    // A 1 kHz sine for `seconds` at these levels on the left and the right, by pw-play (props as in -P) or
    // by paplay (props as its --property arguments: "application.id=org.example.A application.name=A").
    Subprocess& playTone(const std::string& props, float left, float right, double seconds = 600);
    Subprocess& playPulseTone(const std::string& props, float left, float right, double seconds = 600);
    // The probe, which can go idle (SIGUSR1) and play again (SIGUSR2).
    Subprocess& playProbe(const std::vector<std::string>& args);

    // --- The controller ---------------------------------------------------------------------------------
    AudioController& start();
    // Starts the controller (unless it runs) and waits until the app is listed.
    ::testing::AssertionResult startWithApp(const std::string& appID);
    // Runs posted work until done() holds. The waits here are as generous as eventually()'s.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10000ms);
    // A barrier before asserting that something did not happen: the server has answered a round trip, the
    // backend has handled everything it sent before (routes built and torn down as far as they go), and what that
    // posted to the main queue has run, until nothing more was posted.
    ::testing::AssertionResult settle(std::chrono::milliseconds timeout = 10000ms);
    const AudioApp* listed(const std::string& appID) const;
    void set(const std::string& appID, const AudioController::Mutation& mutate);
    bool routed(const std::string& appID) const;

    // --- Observation ------------------------------------------------------------------------------------
    // A monitor of the sink that lives as long as the world, once it records.
    SinkMonitor& monitor(const std::string& uid, const std::vector<std::string>& positions = {"FL", "FR"});
    // Waits until a fresh window of the monitor's peaks matches every expected value within tolerance.
    ::testing::AssertionResult expectPeaks(SinkMonitor& monitor, const std::vector<float>& expected,
                                           float tolerance = 0.01f, std::chrono::milliseconds timeout = 10000ms);
    // Nodes of the utility (name prefix local.quavella.) that the server holds, read with pw-cli.
    static std::vector<std::string> helperNodes();
    // A node's state ("running", "idle", "suspended"), read with pw-cli; empty when there is no such node.
    static std::string nodeState(const std::string& name);
    // Every "target.object" entry of the default metadata, as pw-metadata prints it.
    static std::vector<std::string> targetEntries();

    const std::string prefix;
    ManualMainQueue queue;
    ManualClock clock;
    ManualTimerScheduler timers{clock};
    FakeSystemEvents events;
    MemoryPreferenceStore store;
    FakeLoginItemService loginItems;
    FakeLoginItemService launchAgent;
    FixedOSVersion version;
    // Where the controller's running applications read /proc and desktop entries: as the utility does, but with
    // no applications folders, so that no desktop entry of the machine names a test's client; a test may give
    // folders of its own before start().
    LinuxDesktop desktop = withoutEntries(LinuxDesktop::fromEnvironment());
    std::unique_ptr<PipeWireAudioServer> server;
    std::unique_ptr<PipeWireStreamApplications> streams;
    std::unique_ptr<LinuxRunningApplications> apps;
    std::shared_ptr<AudioController> controller;

private:
    static LinuxDesktop withoutEntries(LinuxDesktop desktop) {
        desktop.applicationDirectories.clear();
        return desktop;
    }

    std::vector<std::string> sinks_;
    std::vector<std::unique_ptr<Subprocess>> clients_;
    std::vector<std::unique_ptr<SinkMonitor>> monitors_;
};

}  // namespace quavella::testing
