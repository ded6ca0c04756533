#pragma once
// A whole world for controller tests: the simulated server, the fake platform
// and a controller started on them.

#include "audio/AudioSystem.h"
#include "model/AudioController.h"
#include "platform/fake/FakeLoginItemService.h"
#include "platform/fake/FakeResponsibleProcesses.h"
#include "platform/fake/FakeRunningApplications.h"
#include "platform/fake/FakeSystemEvents.h"
#include "platform/fake/FixedOSVersion.h"
#include "platform/fake/ManualClock.h"
#include "platform/fake/ManualMainQueue.h"
#include "platform/fake/ManualTimerScheduler.h"
#include "platform/fake/MemoryPreferenceStore.h"
#include "platform/launchagent/LaunchAgentLoginItemService.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/sim/SimulatedAudioServer.h"
#include "support/TemporaryDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace quavella::testing {

class ControllerWorld {
public:
    ControllerWorld()
        : fileSystem(home_.string(), "/opt/quavella/bin/quavella"), server(queue) {}
    ~ControllerWorld() { controller.reset(); }

    // Starts the controller and lets the work it posted run.
    AudioController& start() {
        controller = AudioController::create(ports());
        queue.drain();
        return *controller;
    }

    ControllerPorts ports() { return ports(server); }
    // The same platform in front of another audio server (one that fails in ways of its own).
    ControllerPorts ports(AudioHardware& hardware) {
        return ControllerPorts{hardware, *defaults, *runningApplications, *responsibleProcesses, queue, timers,
                               events, clock, version, loginItems, launchAgent};
    }

    AudioObjectID device(const std::string& uid, std::vector<std::uint32_t> out = {2},
                         std::vector<std::uint32_t> in = {}) {
        return server.addDevice(SimDeviceSetup{0, uid, uid + " name", std::move(out), std::move(in)});
    }

    // A playing process of an application bundle.
    AudioObjectID app(std::int32_t pid, const std::string& bundleID, const std::string& name, bool playing = true,
                      SimSignal signal = SimSignal::constant(0.5f, 0.25f)) {
        apps.setApp(pid, bundleID, name);
        return server.addProcess(SimProcessSetup{0, pid, bundleID, playing, signal});
    }

    // Moves the clock, fires due timers and runs what they posted.
    void advance(double seconds) {
        clock.advance(std::chrono::duration<double>(seconds));
        timers.fireDue();
        queue.drain();
    }

    const AudioApp* listed(const std::string& id) const {
        for (const auto& a : controller->apps())
            if (a.id == id) return &a;
        return nullptr;
    }

    void set(const std::string& appID, const AudioController::Mutation& mutate) {
        controller->update(AudioApp{appID, appID, std::nullopt, {}, false}, mutate);
    }

    std::filesystem::path home() const { return home_.path(); }

private:
    TemporaryDirectory home_;

public:
    ManualMainQueue queue;
    ManualClock clock;
    ManualTimerScheduler timers{clock};
    FakeSystemEvents events;
    FakeRunningApplications apps;
    FakeResponsibleProcesses responsible;
    // What the controller is given; other adapters must outlive the world.
    RunningApplications* runningApplications = &apps;
    ResponsibleProcesses* responsibleProcesses = &responsible;
    MemoryPreferenceStore store;
    PreferenceStore* defaults = &store;  // what the controller is given; another store must outlive the world
    FakeLoginItemService loginItems;
    FixedOSVersion version;
    PosixFileSystem fileSystem;
    LaunchAgentLoginItemService launchAgent{fileSystem};
    SimulatedAudioServer server;
    std::shared_ptr<AudioController> controller;
};

}  // namespace quavella::testing
