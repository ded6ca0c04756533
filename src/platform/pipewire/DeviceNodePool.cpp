/*
 * Hands out one filter node per device and remembers it by a weak pointer, so the routes' shared
 * pointers decide how long it lives. nodeFor() makes the filter, and link() is to be called again
 * until the node counts as linked, since it does not wait for the server. close() then holds the
 * node itself until advance() sees the server's answer.
 */
#include "platform/pipewire/DeviceNodePool.h"

#include "platform/pipewire/PipeWireSession.h"
#include "platform/pipewire/RouteLinks.h"

#include <algorithm>

namespace quavella {

DeviceNodePool::DeviceNodePool(PipeWireSession& session) : session_(session), graph_(session.graph()) {}

std::shared_ptr<DeviceNode> DeviceNodePool::nodeFor(const PipeWireGlobal& device) {
    // A node that is closing or whose filter failed is not given to a new route. The new one takes
    // its place in the map, while a closing one lives on in closing_.
    if (auto it = nodes_.find(device.objectID); it != nodes_.end())
        if (auto node = it->second.lock(); node && !node->closing && !node->filter.failed()) return node;
    auto node = std::make_shared<DeviceNode>();
    node->device = device.objectID;
    node->deviceNode = device.globalID;
    std::vector<FilterPort> outputs;
    for (const PipeWireGlobal* p : graph_.ports(device.globalID, "in")) {
        node->targets.push_back(p->globalID);
        const std::string* channel = p->prop("audio.channel");
        // A port without a channel is named by its place, counted from 1 because its target is
        // already in the list: the second becomes "output_2".
        std::string name = channel ? *channel : std::to_string(node->targets.size());
        outputs.push_back({"output_" + name, name});
    }
    if (node->targets.empty()) return nullptr;
    const std::string* deviceName = device.prop("node.name");
    node->name = std::string(PipeWireGraph::kDeviceNodePrefix) + (deviceName ? *deviceName : std::to_string(device.objectID));
    const std::string* description = device.prop("node.description");
    node->filter = session_.createFilter(
        {
            {"node.name", node->name},
            {"node.description", "Quavella routes to " + (description ? *description : node->name)},
            {"media.type", "Audio"},
            {"node.autoconnect", "false"},
        },
        outputs);
    nodes_[device.objectID] = node;
    return node;
}

void DeviceNodePool::link(DeviceNode& node) {
    if (!node.linked && node.links.empty() && !node.filter.failed())
        if (auto filterNode = node.filter.globalID()) {
            auto outputs = graph_.ports(*filterNode, "out");
            // Outputs and targets are paired by index, so nothing is linked until all outputs
            // show: with two targets and one output so far, the next call tries again.
            if (outputs.size() == node.targets.size())
                for (std::size_t i = 0; i < node.targets.size(); ++i)
                    node.links.push_back(session_.createLink(outputs[i]->globalID, node.targets[i], kRouteLinkProps));
        }
    // The check for empty links matters: all_of is true of an empty list, and the node would count
    // as linked without a link.
    if (!node.linked && !node.links.empty()) {
        node.linked = std::all_of(node.links.begin(), node.links.end(), [](const auto& l) { return l.ready(); });
        if (node.linked) node.linkedAt = std::chrono::steady_clock::now();
    }
}

void DeviceNodePool::close(std::shared_ptr<DeviceNode> node) {
    node->closing = true;
    // The links go before the sync is sent, so its answer tells that the server has dealt with
    // their removal.
    node->links.clear();
    node->closingSequence = session_.sync();
    closing_.push_back(std::move(node));
}

void DeviceNodePool::advance() {
    // Without a connection no answer to the sync can come, so the node is let go at once.
    std::erase_if(closing_, [&](const std::shared_ptr<DeviceNode>& node) {
        return !session_.connected() || session_.synced(node->closingSequence);
    });
    std::erase_if(nodes_, [](const auto& entry) { return entry.second.expired(); });
}

void DeviceNodePool::connectionLost() { closing_.clear(); }

void DeviceNodePool::clear() { closing_.clear(); }

}  // namespace quavella
