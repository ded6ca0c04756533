#pragma once
// Everything a scenario runs against: the simulated audio server, a manual clock,
// timers and main queue, a preference store in memory, fake running applications,
// system events and login items, a temporary home directory, and, once started,
// the real controller.

#include "TempDirectory.h"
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

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quavella {

class ScenarioWorld {
public:
    struct Device {
        AudioObjectID id;
        std::string uid;
    };

    ScenarioWorld();
    ~ScenarioWorld();

    ScenarioWorld(const ScenarioWorld&) = delete;
    ScenarioWorld& operator=(const ScenarioWorld&) = delete;

    // Throws ScenarioError when the step does not fit the world as it is now; changes nothing.
    void check(const nlohmann::json& step) const;
    // Runs a step that passed check; a snapshot step returns its output.
    std::optional<nlohmann::json> apply(const nlohmann::json& step);

    const AudioController* controller() const { return controller_.get(); }
    const SimulatedAudioServer& server() const { return server_; }
    const MemoryPreferenceStore& store() const { return store_; }
    const std::vector<Device>& devices() const { return devices_; }  // plugged in, in plugging order

private:
    void update(const nlohmann::json& step);
    bool knownObject(AudioObjectID id) const;

    ManualMainQueue mainQueue_;
    ManualClock clock_;
    ManualTimerScheduler timers_{clock_};
    FakeSystemEvents events_;
    FakeRunningApplications runningApps_;
    FakeResponsibleProcesses responsible_;
    MemoryPreferenceStore store_;
    FakeLoginItemService loginItems_;
    FixedOSVersion osVersion_;
    TempDirectory home_{"quavella-scenario"};
    PosixFileSystem fileSystem_;
    LaunchAgentLoginItemService launchAgent_{fileSystem_};
    SimulatedAudioServer server_{mainQueue_};
    // Last, so that it goes first: its routes tear down in the server.
    std::shared_ptr<AudioController> controller_;

    std::vector<Device> devices_;
    std::set<AudioObjectID> processes_;
};

}  // namespace quavella
