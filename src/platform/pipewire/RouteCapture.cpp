#include "platform/pipewire/RouteCapture.h"

#include "platform/pipewire/LeftDevices.h"
#include "platform/pipewire/PipeWireProcesses.h"
#include "platform/pipewire/PipeWireSession.h"
#include "platform/pipewire/RouteTable.h"
#include "platform/pipewire/StreamMoves.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace quavella {
namespace {

constexpr std::string_view kTargetKey = "target.object";
constexpr std::string_view kLegacyTargetKey = "target.node";
// How young a stream is that a new route takes in before its path is complete.
constexpr auto kNewStream = std::chrono::milliseconds(500);

}  // namespace

RouteCapture::RouteCapture(PipeWireSession& session, const PipeWireProcesses& processes, RouteTable& table,
                           StreamMoves& moves, LeftDevices& leftDevices)
    : session_(session),
      graph_(session.graph()),
      processes_(processes),
      table_(table),
      moves_(moves),
      leftDevices_(leftDevices) {}

// Moves a stream into the tap's helper. The target is the helper's name, not its serial: WirePlumber then
// saves no target for the stream's key, so no other app that shares the key (the same media.role, say) is ever
// sent into this route, now or after the utility has gone.
void RouteCapture::capture(std::uint32_t streamGlobalID, RouteTap& tap, bool provisional) {
    const PipeWireGlobal* node = graph_.global(streamGlobalID);
    if (!node) return;
    auto& held = table_.held;
    auto it = held.find(streamGlobalID);
    if (it != held.end() && it->second.objectID != node->objectID) {  // a reused ID: another stream
        held.erase(it);
        it = held.end();
    }
    bool inHelper = false;  // held by a route whose helper this tap took over: already where it goes
    if (it != held.end())
        if (auto previous = table_.taps.find(it->second.tap); previous != table_.taps.end())
            inHelper = previous->second->helper == tap.helper;
    if (it == held.end()) {
        HeldStream s;
        s.globalID = streamGlobalID;
        s.objectID = node->objectID;
        if (const PipeWireMetadataEntry* target = graph_.metadata(streamGlobalID, kTargetKey);
            target && !target->value.starts_with(PipeWireGraph::kTapNodePrefix))
            s.previousTarget = *target;
        it = held.emplace(streamGlobalID, s).first;
        leftDevices_.streamLeaving(streamGlobalID);
    } else if (it->second.tap == tap.id) {
        if (!provisional) it->second.provisional = false;
        return;
    }
    it->second.tap = tap.id;
    it->second.provisional = provisional;
    it->second.since = listings_;
    if (!inHelper)
        moves_.move(streamGlobalID, PipeWireMetadataEntry{"Spa:String", tap.helper->name}, table_.deviceNodeOf(tap.id));
}

void RouteCapture::restore(HeldStream& stream) {
    const PipeWireGlobal* node = graph_.global(stream.globalID);
    if (!node || node->objectID != stream.objectID) return;  // the stream ended (its ID may name another node now)
    moves_.move(stream.globalID, stream.previousTarget, table_.deviceNodeOf(stream.tap));
    // Writing target.object made WirePlumber forget the stream's saved target; an older target.node entry (a
    // restored choice of the user's) is written again so that it is remembered again.
    if (const PipeWireMetadataEntry* legacy = graph_.metadata(stream.globalID, kLegacyTargetKey);
        legacy && legacy->value != "-1")
        session_.setMetadata(stream.globalID, std::string(kLegacyTargetKey), *legacy);
}

void RouteCapture::goLive(RouteTap& tap) {
    tap.live = true;
    for (const std::string& key : tap.processKeys)
        if (const PipeWireProcess* process = processes_.withKey(key))
            for (std::uint32_t stream : process->streams) capture(stream, tap, false);
    // A stream of these processes may not have made it into the process table yet.
    for (const PipeWireGlobal* stream : graph_.streams())
        if (auto owner = processes_.ownerOfStream(graph_, *stream); owner && tap.captures(owner->key))
            capture(stream->globalID, tap, false);
}

// A stream that began moments ago has played at most a few cycles on its own output: losing them until the
// path is complete is better than more of its start heard at full level there (a muted app, a private headset).
// A stream that has played for longer waits for the path, so that it never drops out. Not for a helper another
// route shares (a rebuild): its streams are in it already, and it may not be this route's for long.
void RouteCapture::takeNew(RouteTap& tap) {
    if (!tap.helper->node || tap.helper.use_count() > 1) return;
    const auto now = std::chrono::steady_clock::now();
    for (const PipeWireGlobal* stream : graph_.streams()) {
        if (now - stream->appeared > kNewStream || table_.isHeld(*stream)) continue;
        if (auto owner = processes_.ownerOfStream(graph_, *stream); owner && tap.captures(owner->key))
            capture(stream->globalID, tap, false);
    }
}

bool RouteCapture::allIn(const RouteTap& tap) const {
    return std::all_of(table_.held.begin(), table_.held.end(), [&](const auto& entry) {
        const HeldStream& s = entry.second;
        return s.tap != tap.id || !tap.helper->node || graph_.linksBetween(s.globalID, *tap.helper->node) > 0;
    });
}

bool RouteCapture::departed(const RouteTap& t) const {
    for (std::uint32_t id : t.departing) {
        const PipeWireGlobal* stream = graph_.global(id);
        if (!stream || !graph_.isStream(*stream)) continue;  // it ended
        auto held = table_.held.find(id);
        if (held != table_.held.end() && held->second.tap == t.id) return false;  // not sent anywhere yet
        if (held != table_.held.end()) {
            // Claimed by another route: there once that route plays it.
            auto next = table_.taps.find(held->second.tap);
            if (next == table_.taps.end() || !next->second->live || !next->second->helper->node ||
                graph_.linksBetween(id, *next->second->helper->node) == 0)
                return false;
            continue;
        }
        if (t.helper->node && graph_.linksBetween(id, *t.helper->node) > 0) return false;
        if (graph_.linkedInputs(id).empty()) return false;  // not linked to its own output yet
    }
    return true;
}

void RouteCapture::returnUnclaimed(const RouteTap& tap) {
    for (auto it = table_.held.begin(); it != table_.held.end();) {
        if (it->second.tap == tap.id && !table_.claimantFor(it->second)) {
            restore(it->second);
            it = table_.held.erase(it);
        } else {
            ++it;
        }
    }
}

void RouteCapture::finishReleases() {
    for (auto it = table_.held.begin(); it != table_.held.end();) {
        HeldStream& s = it->second;
        auto owner = table_.taps.find(s.tap);
        const bool orphaned = owner == table_.taps.end() || owner->second->released;
        if (orphaned && !table_.claimantFor(s)) {
            restore(s);
            it = table_.held.erase(it);
        } else {
            ++it;
        }
    }
}

void RouteCapture::returnAll() {
    for (auto& [id, s] : table_.held) restore(s);
    moves_.moveDue(StreamMoves::Clock::time_point::max());
    table_.held.clear();
}

void RouteCapture::forgetEnded() {
    std::erase_if(table_.held, [&](const auto& entry) {
        const PipeWireGlobal* node = graph_.global(entry.first);
        return !node || node->objectID != entry.second.objectID;
    });
}

// A new stream: if its process is tapped, into that route at once. The registry announces it before the
// session manager links it, and this runs inside that announcement.
void RouteCapture::nodeAppeared(const PipeWireGlobal& node) {
    if (!graph_.isStream(node)) return;
    auto owner = processes_.ownerOfStream(graph_, node);
    if (!owner) return;  // its client has not said who it is yet: decided when it has (infoChanged)
    if (RouteTap* t = table_.liveTapFor(owner->key)) capture(node.globalID, *t, false);
}

void RouteCapture::infoChanged(const PipeWireGlobal& object) {
    if (object.kind == PipeWireKind::client) {
        // Streams that appeared before their client said who it is.
        auto owner = processes_.ownerOfClient(object);
        RouteTap* t = owner ? table_.liveTapFor(owner->key) : nullptr;
        if (!t) return;
        for (const PipeWireGlobal* stream : graph_.streams())
            if (stream->number("client.id") == std::int64_t(object.globalID) && !table_.isHeld(*stream))
                capture(stream->globalID, *t, false);
        return;
    }
    if (!graph_.isStream(object) || table_.isHeld(object)) return;
    auto owner = processes_.ownerOfStream(graph_, object);
    if (!owner) return;
    if (RouteTap* t = table_.liveTapFor(owner->key)) {
        capture(object.globalID, *t, false);
        return;
    }
    // A stream of a process no route knows: taken in on trust if it says exactly what a routed app's streams
    // say (a live route's, else a resting one's: the app started again), until the controller's next pass over
    // the process list tells (processesListed).
    const PipeWireApplication app = graph_.application(object);
    if (!app.identity) return;
    for (const bool resting : {false, true})
        for (auto& [id, t] : table_.taps)
            if ((resting ? t->resting : t->live) && t->signature == app) {
                if (resting) t->restingSince = std::chrono::steady_clock::now();
                capture(object.globalID, *t, true);
                return;
            }
}

bool RouteCapture::processesListed(std::uint64_t& listing) {
    listing = ++listings_;
    return std::any_of(table_.held.begin(), table_.held.end(), [](const auto& e) { return e.second.provisional; });
}

void RouteCapture::settle(std::uint64_t listing) {
    for (auto it = table_.held.begin(); it != table_.held.end();) {
        HeldStream& s = it->second;
        if (s.provisional && s.since < listing && !table_.claimantFor(s)) {
            restore(s);
            it = table_.held.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace quavella
