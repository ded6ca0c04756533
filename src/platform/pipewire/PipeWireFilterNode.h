#pragma once
// A filter node of the utility: output ports, linked to one device, that every route to that device shares,
// and groups of input ports that routes add and take away while it runs. Every graph cycle, on PipeWire's data
// thread, it runs each group's processor in turn and plays the sum of what they wrote (RouteCycle.h), silence
// when none played; it notes when the cycle began, for whoever times a move by the graph's clock.
//
// Real-time path (the cycle): no allocation, lock, system call or logging; the groups it runs are published
// whole (RealTimeSlot), the buffers' pointers and the scratch buffers sized when the node or group is made.
// Everything else is called with the loop lock held.

#include "platform/pipewire/FilterPort.h"
#include "platform/pipewire/GraphCycle.h"
#include "platform/pipewire/PipeWireGraph.h"
#include "platform/pipewire/PipeWireHandles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quavella {

class FilterProcessor;

class PipeWireFilterNode {
public:
    // A group of input ports on the node and the processor that runs them. Destroying it takes the ports off
    // the node without disturbing the other groups; no cycle runs the processor once that returns. The ports
    // go with the node when the node goes first.
    class Inputs {
    public:
        ~Inputs();
        Inputs(const Inputs&) = delete;
        Inputs& operator=(const Inputs&) = delete;

        struct Group;

    private:
        friend class PipeWireFilterNode;
        explicit Inputs(std::unique_ptr<Group> group);
        std::unique_ptr<Group> group_;
    };

    // Connects the node on the core; `changed` is called on the loop thread when its state changes.
    PipeWireFilterNode(PipeWireCoreHandle* core, const PipeWireProperties& props, const std::vector<FilterPort>& outputs,
                       std::function<void()> changed);
    ~PipeWireFilterNode();  // stops the cycles first; the node's ports go with it
    PipeWireFilterNode(const PipeWireFilterNode&) = delete;
    PipeWireFilterNode& operator=(const PipeWireFilterNode&) = delete;

    // Input ports whose processor runs every cycle from the next on; the processor must outlive them. Nothing,
    // and `error` a negative errno, when they could not be added.
    std::unique_ptr<Inputs> addInputs(const std::vector<FilterPort>& ports, FilterProcessor& processor, int& error);

    std::optional<std::uint32_t> nodeID() const;  // its global ID once the server has it
    int error() const;                            // a negative errno; 0 when none
    bool gone() const;                            // the server removed it, or it stopped
    std::optional<GraphCycle> cycle() const;      // the last cycle it ran in

    // The connection is lost: no cycle runs after this, and the node goes.
    void stop();

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

}  // namespace quavella
