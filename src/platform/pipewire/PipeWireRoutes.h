#pragma once
// The routes of the audio interface on PipeWire: process taps, aggregate devices and their IO procs.
//
// A tap is a helper sink ("Quavella: <App>" in the desktop's sound settings) that captures every playback
// stream of its processes, those playing now and those that start later (RouteTaps, RouteCapture). An
// aggregate is a pair of inputs on its device's filter node, one node per device carrying every route to it
// (RouteAggregates, DeviceNodePool), linked from the helper's monitor. Nothing is moved into a route before its
// path to the device is complete (make before break), and a route that goes first hands its streams back to
// their own output and keeps playing, with the mix its IO proc last played, until they are heard there
// (RouteProgress). Moves are timed in the graph's cycle (StreamMoves); a device a route emptied is suspended
// at once when it goes idle (LeftDevices). A route built in the same turn of the main loop for the same app (a
// rebuild) claims the streams directly.
//
// The calls wait for the server at most StallGuard::kBudget; what is not done by then goes on here on the loop
// thread, driven by the server's events. Everything is called with the loop lock held.

#include "audio/AudioHardware.h"
#include "audio/MainQueue.h"
#include "audio/TapDescription.h"
#include "platform/pipewire/DeviceNodePool.h"
#include "platform/pipewire/LeftDevices.h"
#include "platform/pipewire/PipeWireTimer.h"
#include "platform/pipewire/RouteAggregates.h"
#include "platform/pipewire/RouteCapture.h"
#include "platform/pipewire/RouteProgress.h"
#include "platform/pipewire/RouteTable.h"
#include "platform/pipewire/RouteTaps.h"
#include "platform/pipewire/StreamMoves.h"

#include <chrono>
#include <memory>
#include <string>

namespace quavella {

class PipeWireProcesses;
class PipeWireSession;
class StallGuard;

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
    // Whether nothing is under way: every route built, torn down and its moves made.
    bool settled() const;
    // Every stream back where it was going and every object gone, waiting up to `timeout` for the server.
    void releaseAll(std::chrono::milliseconds timeout);

private:
    void armTimer(std::chrono::steady_clock::time_point when);
    void postReleases();

    PipeWireSession& session_;
    MainQueue& mainQueue_;
    RouteTable table_;
    DeviceNodePool pool_;
    LeftDevices leftDevices_;
    StreamMoves moves_;
    RouteCapture capture_;
    RouteProgress progress_;
    RouteTaps taps_;
    RouteAggregates aggregates_;
    bool releasesPosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for work posted to the main queue
    PipeWireTimer timer_;
};

}  // namespace quavella
