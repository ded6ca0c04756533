#pragma once
// The devices' filter nodes, one per device that routes play to, shared by all of them: made with the first
// route to the device, its outputs linked to the device as soon as they show; closed with the last route, its
// links first (a node that stopped while still in the device's graph would leave the device's cycle unfinished,
// and every app on the device would drop out), the node once the server has taken them away. With the loop
// lock held.

#include "audio/AudioTypes.h"
#include "platform/pipewire/DeviceNode.h"

#include <map>
#include <memory>
#include <vector>

namespace quavella {

class PipeWireSession;
struct PipeWireGlobal;
class PipeWireGraph;

class DeviceNodePool {
public:
    explicit DeviceNodePool(PipeWireSession& session);

    // The device's node: the one that routes to it share, or a new one. None for a device without playback ports.
    std::shared_ptr<DeviceNode> nodeFor(const PipeWireGlobal& device);
    // Links a new node's outputs to the device once they show, and tells when the links carry audio.
    void link(DeviceNode& node);
    // The last route to the node went: its links go now, the node once the server has taken them away.
    void close(std::shared_ptr<DeviceNode> node);
    // Lets go of the nodes that have closed.
    void advance();
    // No node is closing.
    bool idle() const { return closing_.empty(); }
    // The server's objects went with the connection.
    void connectionLost();
    void clear();

private:
    PipeWireSession& session_;
    PipeWireGraph& graph_;
    std::map<AudioObjectID, std::weak_ptr<DeviceNode>> nodes_;  // by the device's object ID
    std::vector<std::shared_ptr<DeviceNode>> closing_;          // nodes without routes whose links are going
};

}  // namespace quavella
