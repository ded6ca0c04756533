#pragma once
// The audio interface's process taps on PipeWire: each a helper sink of its own, named after its app, that
// its processes' streams are captured into once its route plays (RouteCapture). A tap made for an app whose
// route went in this turn of the main loop (a rebuild) takes over that route's helper, which holds the
// streams already. With the loop lock held.

#include "audio/AudioHardware.h"
#include "audio/TapDescription.h"
#include "platform/pipewire/RouteHelper.h"
#include "platform/pipewire/StallGuard.h"

#include <memory>
#include <string>

namespace quavella {

class PipeWireGraph;
class PipeWireProcesses;
class PipeWireSession;
class RouteProgress;
class RouteTable;

class RouteTaps {
public:
    RouteTaps(PipeWireSession& session, const PipeWireProcesses& processes, StallGuard& guard, RouteTable& table,
              RouteProgress& progress);

    OSStatus create(const TapDescription& description, AudioObjectID& outTapID);
    // Its streams go back to their own output once the main loop's turn is over, unless a route built in the
    // same turn claims them.
    OSStatus release(AudioObjectID tap);

    // The helper sink: stereo, never the default, never the graph's driver while the device its route plays to
    // can drive it. It belongs to this connection, so it ends with the utility.
    std::shared_ptr<RouteHelper> makeHelper(const std::string& uuid, const std::string& appName);
    // Waits, within the call's budget, for the helper to have its ports; a helper that is slower than that is
    // used once it has them.
    OSStatus waitForHelper(StallGuard::Call& call, const RouteHelper& helper);

private:
    PipeWireSession& session_;
    PipeWireGraph& graph_;
    const PipeWireProcesses& processes_;
    StallGuard& guard_;
    RouteTable& table_;
    RouteProgress& progress_;
};

}  // namespace quavella
