/*
 * Answers which tap, aggregate or stream belongs to which by scanning the route maps, and changes
 * none of them. Held streams and aggregates refer to their tap by ID, so the look-ups compare IDs.
 * A pointer returned here is good only while its entry stays in the map or list that owns it.
 */
#include "platform/pipewire/RouteTable.h"

#include <algorithm>

namespace quavella {

RouteTap* RouteTable::tap(AudioObjectID id) {
    auto it = taps.find(id);
    // A released tap stays in the map but is hidden here, so releasing the same ID twice gets null
    // the second time.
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
    // RouteTaps::create() shares the old tap's helper, so one without a node, or whose sink
    // failed, is no use.
    auto usable = [](const RouteTap& old) { return old.released && old.helper->node && !old.helper->sink.failed(); };
    for (auto& [id, old] : taps) {
        if (!usable(*old)) continue;
        for (const std::string& key : tap.processKeys)
            if (old->captures(key)) return old.get();
        for (const auto& [streamID, s] : held)
            if (s.tap == id)
                if (const PipeWireProcess* process = processes_.ofStream(streamID); process && tap.captures(process->key))
                    return old.get();
    }
    // A second pass, so that a match by process or stream on any tap wins over a resting one.
    // Without an identity, apps that say nothing of themselves could match each other.
    for (auto& [id, old] : taps)
        if (usable(*old) && old->resting && tap.signature.identity && old->signature == tap.signature) return old.get();
    return nullptr;
}

std::vector<std::uint32_t> RouteTable::streamsOf(const RouteTap& tap) const {
    std::vector<std::uint32_t> streams;
    for (const auto& [streamID, s] : held)
        if (s.tap == tap.id) streams.push_back(streamID);
    return streams;
}

bool RouteTable::holdsStreams(const RouteTap& tap) const {
    return std::any_of(held.begin(), held.end(), [&](const auto& entry) { return entry.second.tap == tap.id; });
}

bool RouteTable::processesGone(const RouteTap& tap) const {
    return std::none_of(tap.processKeys.begin(), tap.processKeys.end(),
                        [&](const std::string& key) { return processes_.withKey(key) != nullptr; });
}

const RouteTap* RouteTable::claimantFor(const HeldStream& stream) const {
    const PipeWireProcess* process = processes_.ofStream(stream.globalID);
    if (!process) return nullptr;
    for (const auto& [id, t] : taps)
        if (!t->released && t->captures(process->key)) return t.get();
    return nullptr;
}

const DeviceNode* RouteTable::deviceNodeOf(AudioObjectID tap) const {
    // Current aggregates come first, so one that is retiring counts only when no other plays this
    // tap.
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
    // The server can give a global ID to a new node, so the object ID must match too.
    return it != held.end() && it->second.objectID == stream.objectID;
}

}  // namespace quavella
