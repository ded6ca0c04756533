#pragma once
// The routes of the audio interface on PipeWire: process taps, aggregate devices and their IO procs.
//
// A tap is a helper null sink ("Quavella: <App>" in the desktop's sound settings) that captures every
// playback stream of its processes, those playing now and those that start later: a new stream goes into the
// helper from the loop thread the moment the registry announces it, before the session manager links it
// elsewhere. A new process whose streams say exactly what a tapped process's say (the same application
// properties) is taken in at once too, on trust, until the controller's next pass over the process list shows
// whether it is the same app.
//
// An aggregate is a pair of inputs on its device's filter node (one node per device carries every route to it),
// linked from the helper's monitor. Nothing is moved into a route before its path to the device is complete
// (make before break), and a route that goes first hands its streams back to their own output and keeps
// playing, with the mix its IO proc last played, until they are heard there. A route built in the same turn of
// the main loop for the same app (a rebuild) claims the streams directly: on the same device it takes over the
// old route's helper and path, so that nothing in the graph changes and its IO proc plays from the next cycle
// on; on another device the streams move from the old helper to the new one.
//
// The calls wait for the server at most StallGuard::kBudget; what is not done by then goes on here on the loop
// thread, driven by the server's events. Everything is called with the loop lock held.

#include "audio/AudioHardware.h"
#include "audio/MainQueue.h"
#include "platform/pipewire/PipeWireProcesses.h"
#include "platform/pipewire/PipeWireSession.h"
#include "platform/pipewire/PipeWireTimer.h"
#include "platform/pipewire/StallGuard.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quavella {

class RouteProcessor;

class PipeWireRoutes {
public:
    PipeWireRoutes(PipeWireSession& session, PipeWireProcesses& processes, StallGuard& guard, MainQueue& mainQueue);
    ~PipeWireRoutes();
    PipeWireRoutes(const PipeWireRoutes&) = delete;
    PipeWireRoutes& operator=(const PipeWireRoutes&) = delete;

    // --- The audio interface's route calls --------------------------------------------------------------
    OSStatus createTap(const TapDescription& description, AudioObjectID& outTapID);
    OSStatus createAggregate(const Dictionary& description, AudioObjectID& outDeviceID);
    OSStatus createIOProc(AudioObjectID device, AudioDeviceIOBlock block, AudioDeviceIOProcID& outIOProcID);
    OSStatus start(AudioObjectID device, AudioDeviceIOProcID ioProc);
    OSStatus stop(AudioObjectID device, AudioDeviceIOProcID ioProc);
    OSStatus destroyIOProc(AudioObjectID device, AudioDeviceIOProcID ioProc);
    OSStatus destroyAggregate(AudioObjectID device);
    OSStatus destroyTap(AudioObjectID tap);

    // --- Fed by the session, on the loop thread ------------------------------------------------------------
    void nodeAppeared(const PipeWireGlobal& node);
    void infoChanged(const PipeWireGlobal& object);
    void eventsHandled();
    void connectionLost();

    // The controller read the process list: what it makes of the streams taken in on trust is known once the
    // main loop's turn is over.
    void processesListed();
    // Whether a helper sink of this name is one of the live routes'.
    bool ownsSink(const std::string& nodeName) const;
    // Every stream back where it was going and every object gone, waiting up to `timeout` for the server.
    void releaseAll(std::chrono::milliseconds timeout);


private:
    struct Helper;
    struct Tap;
    struct DeviceNode;
    struct Aggregate;
    struct HeldStream;

    Tap* tap(AudioObjectID id);
    Aggregate* aggregate(AudioObjectID id);
    std::shared_ptr<DeviceNode> deviceNode(const PipeWireGlobal& device);
    void advance();
    void advanceDevice(DeviceNode& node);
    void advanceAggregate(Aggregate& aggregate);
    bool pathComplete(const Tap& tap) const;
    void goLive(Tap& tap);
    void capture(std::uint32_t streamGlobalID, Tap& tap, bool provisional);
    void restore(HeldStream& stream);
    void finishReleases();
    void settleProvisional(std::uint64_t generation);
    bool departed(const Tap& tap) const;
    void retire(Tap& tap);
    void unlink(Aggregate& aggregate, bool destroyLinks);
    std::shared_ptr<Helper> makeHelper(const std::string& uuid, const std::string& appName);
    OSStatus waitForHelper(StallGuard::Call& call, const Helper& helper);
    Tap* releasedTapSharing(const Tap& tap);
    Tap* liveTapFor(const std::string& processKey);
    bool isHeld(const PipeWireGlobal& stream) const;
    const Tap* claimantFor(const HeldStream& stream) const;
    void noteDeviceLeft(std::uint32_t streamGlobalID);
    void writeTarget(std::uint32_t streamGlobalID, const std::optional<PipeWireMetadataEntry>& target,
                     const DeviceNode* clock);
    const DeviceNode* deviceNodeOf(AudioObjectID tap) const;
    void writeDueTargets(std::chrono::steady_clock::time_point now);
    void armTimer(std::chrono::steady_clock::time_point when);

    PipeWireSession& session_;
    PipeWireGraph& graph_;
    PipeWireProcesses& processes_;
    StallGuard& guard_;
    MainQueue& mainQueue_;
    std::map<AudioObjectID, std::unique_ptr<Tap>> taps_;
    std::map<AudioObjectID, std::unique_ptr<Aggregate>> aggregates_;
    std::vector<std::unique_ptr<Aggregate>> retiring_;  // destroyed by the caller, still playing or unlinking
    std::vector<std::shared_ptr<DeviceNode>> closing_;  // device nodes without routes whose links are going
    std::map<AudioObjectID, std::weak_ptr<DeviceNode>> deviceNodes_;  // by the device's object ID
    std::map<std::uint32_t, HeldStream> held_;                          // streams in a helper, by global ID
    std::map<std::uint32_t, std::chrono::steady_clock::time_point> leftDevices_;  // devices a route emptied
    struct PendingTarget {
        AudioObjectID objectID;  // the stream's node, to tell a reused global ID
        std::optional<PipeWireMetadataEntry> target;
        std::chrono::steady_clock::time_point due;
    };
    std::map<std::uint32_t, PendingTarget> pendingTargets_;  // moves waiting for the start of a cycle
    AudioDeviceIOProcID nextIOProcID_ = 1;
    std::uint64_t listings_ = 0;  // how often the process list was read
    bool releasesPosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for work posted to the main queue
    PipeWireTimer timer_;
};

}  // namespace quavella
