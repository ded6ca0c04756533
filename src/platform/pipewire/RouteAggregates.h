#pragma once
// The audio interface's aggregate devices on PipeWire and their IO procs: an aggregate is a pair of inputs on
// its device's filter node (DeviceNodePool), linked from its tap's helper; its IO proc runs inline in the graph
// cycle. A rebuild (an aggregate for a tap that took over a released route's helper) on the same device takes
// over that route's inputs and links, so that nothing in the graph changes; to another device it gets a helper
// of its own, so that no helper ever joins two devices' graphs. With the loop lock held.

#include "audio/AudioHardware.h"
#include "audio/DescriptionValue.h"

namespace quavella {

class DeviceNodePool;
class PipeWireGraph;
class PipeWireSession;
class RouteCapture;
class RouteProgress;
class RouteTable;
class RouteTaps;
class StallGuard;

class RouteAggregates {
public:
    RouteAggregates(PipeWireSession& session, StallGuard& guard, RouteTable& table, DeviceNodePool& pool,
                    RouteTaps& taps, RouteCapture& capture, RouteProgress& progress);

    OSStatus create(const Dictionary& description, AudioObjectID& outDeviceID);
    // The aggregate plays on with what it played until its tap's streams are back on their own output.
    OSStatus destroy(AudioObjectID device);

    OSStatus createIOProc(AudioObjectID device, AudioDeviceIOBlock block, AudioDeviceIOProcID& outIOProcID);
    // The IO proc plays from the next cycle on; the tap's streams go in once the route's path is complete.
    OSStatus start(AudioObjectID device, AudioDeviceIOProcID ioProc);
    // The route plays on with what its IO proc played, and never calls it again once this returns.
    OSStatus stop(AudioObjectID device, AudioDeviceIOProcID ioProc);
    OSStatus destroyIOProc(AudioObjectID device, AudioDeviceIOProcID ioProc);

private:
    PipeWireSession& session_;
    PipeWireGraph& graph_;
    StallGuard& guard_;
    RouteTable& table_;
    DeviceNodePool& pool_;
    RouteTaps& taps_;
    RouteCapture& capture_;
    RouteProgress& progress_;
    AudioDeviceIOProcID nextIOProcID_ = 1;
};

}  // namespace quavella
