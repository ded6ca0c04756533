#include "platform/pipewire/RouteTable.h"

#include <algorithm>

namespace quavella {

RouteTap* RouteTable::tap(AudioObjectID id) {
    auto it = taps.find(id);
    return it == taps.end() || it->second->released ? nullptr : it->second.get();
}

RouteAggregate* RouteTable::aggregate(AudioObjectID id) {
    auto it = aggregates.find(id);
    return it == aggregates.end() ? nullptr : it->second.get();
}

RouteTap* RouteTable::liveTapFor(const std::string& processKey) {
    for (const auto& [id, t] : taps)
        if (t->live && t->captures(processKey)) return t.get();
    return nullptr;
}

RouteTap* RouteTable::releasedTapSharing(const RouteTap& tap) {
    for (auto& [id, old] : taps) {
        if (!old->released || !old->helper->node || old->helper->sink.failed()) continue;
        for (const std::string& key : tap.processKeys)
            if (old->captures(key)) return old.get();
    }
    return nullptr;
}

const RouteTap* RouteTable::claimantFor(const HeldStream& stream) const {
    const PipeWireProcess* process = processes_.ofStream(stream.globalID);
    if (!process) return nullptr;
    for (const auto& [id, t] : taps)
        if (!t->released && t->captures(process->key)) return t.get();
    return nullptr;
}

const DeviceNode* RouteTable::deviceNodeOf(AudioObjectID tap) const {
    for (const auto& [id, a] : aggregates)
        if (a->tap == tap) return a->node.get();
    for (const auto& a : retiring)
        if (a->tap == tap) return a->node.get();
    return nullptr;
}

bool RouteTable::ownsSink(const std::string& nodeName) const {
    return std::any_of(taps.begin(), taps.end(), [&](const auto& t) { return t.second->helper->name == nodeName; });
}

bool RouteTable::isHeld(const PipeWireGlobal& stream) const {
    auto it = held.find(stream.globalID);
    return it != held.end() && it->second.objectID == stream.objectID;
}

}  // namespace quavella
