#pragma once
// An aggregate device on PipeWire: a route's pair of inputs on its device's filter node, linked from its tap's
// helper, and the IO procs that may run there.

#include "audio/AudioHardware.h"
#include "platform/pipewire/DeviceNode.h"
#include "platform/pipewire/PipeWireObject.h"
#include "platform/pipewire/RouteProcessor.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quavella {

struct RouteAggregate {
    AudioObjectID id = 0;
    std::string uid;
    AudioObjectID tap = 0;
    std::vector<std::string> inputNames;
    std::map<AudioDeviceIOProcID, std::unique_ptr<AudioDeviceIOBlock>> ioProcs;
    AudioDeviceIOProcID runningID = 0;
    bool linked = false;
    bool retiring = false;    // destroyed by the caller
    int unlinkSequence = -1;  // unlinking: the round trip after which its inputs can go
    // Declared last, destroyed first: the links, then the inputs (after which no cycle runs the processor),
    // then the node if no other route uses it.
    std::unique_ptr<RouteProcessor> processor;
    std::shared_ptr<DeviceNode> node;
    PipeWireObject inputs;
    std::vector<PipeWireObject> links;

    ~RouteAggregate() {
        links.clear();
        inputs.reset();
        node.reset();
    }
};

}  // namespace quavella
