#include "platform/pipewire/RouteProgress.h"

#include "platform/pipewire/DeviceNodePool.h"
#include "platform/pipewire/LeftDevices.h"
#include "platform/pipewire/PipeWireSession.h"
#include "platform/pipewire/RouteCapture.h"
#include "platform/pipewire/RouteLinks.h"
#include "platform/pipewire/RouteTable.h"
#include "platform/pipewire/StreamMoves.h"

#include <algorithm>
#include <optional>

namespace quavella {
namespace {

using namespace std::chrono_literals;

// How long a route that went waits for its streams to be heard elsewhere (a stream that cannot be moved,
// node.dont-reconnect, never is).
constexpr auto kDepartureTimeout = 2s;
// How long a new route waits for its device's node to run a cycle (to know when cycles begin).
constexpr auto kClockWait = 100ms;
// Resting routes: how many are kept, and for how long after they last played.
constexpr std::size_t kMostResting = 16;
constexpr auto kRestingTime = 10min;

}  // namespace

RouteProgress::RouteProgress(PipeWireSession& session, RouteTable& table, DeviceNodePool& pool, RouteCapture& capture,
                             StreamMoves& moves, LeftDevices& leftDevices, std::function<void(Clock::time_point)> wakeAt)
    : session_(session),
      graph_(session.graph()),
      table_(table),
      pool_(pool),
      capture_(capture),
      moves_(moves),
      leftDevices_(leftDevices),
      wakeAt_(std::move(wakeAt)) {}

// The route's path is linked, and its device's node has run a cycle, so that the streams can be moved early in
// one (StreamMoves); a device that runs no cycles (suspended) does not keep the route waiting long.
bool RouteProgress::pathComplete(const RouteTap& t) const {
    if (!t.helper->node) return false;
    return std::any_of(table_.aggregates.begin(), table_.aggregates.end(), [&](const auto& entry) {
        const RouteAggregate& a = *entry.second;
        if (a.tap != t.id || !a.linked || !a.node->linked || a.runningID == 0) return false;
        return a.node->filter.cycle().has_value() || Clock::now() - a.node->linkedAt >= kClockWait;
    });
}

void RouteProgress::advanceAggregate(RouteAggregate& a) {
    DeviceNode& node = *a.node;
    pool_.link(node);
    if (a.linked || a.retiring || a.inputs.failed()) return;
    if (a.links.empty()) {
        auto t = table_.taps.find(a.tap);
        if (t == table_.taps.end() || !t->second->helper->node) return;
        auto filterNode = node.filter.globalID();
        if (!filterNode) return;
        std::vector<std::uint32_t> inputs;
        for (const std::string& name : a.inputNames)
            for (const PipeWireGlobal* p : graph_.ports(*filterNode, "in"))
                if (const std::string* n = p->prop("port.name"); n && *n == name) inputs.push_back(p->globalID);
        auto sources = graph_.ports(*t->second->helper->node, "out", true);
        if (inputs.size() != a.inputNames.size() || sources.size() != inputs.size()) return;
        for (std::size_t i = 0; i < inputs.size(); ++i)
            a.links.push_back(session_.createLink(sources[i]->globalID, inputs[i], kRouteLinkProps));
    }
    a.linked = std::all_of(a.links.begin(), a.links.end(), [](const auto& l) { return l.ready(); });
}

// The route's path as its IO proc left it, whole and to a device that is still there (and still the system
// output, if it was when the route came to rest): what a resting route keeps playing.
bool RouteProgress::restingPath(const RouteTap& t) const {
    if (!t.helper->node || t.helper->sink.failed()) return false;
    if (t.resting && t.restingOnDefault && graph_.defaultOutput() != t.restingOnDefault) return false;
    return std::any_of(table_.retiring.begin(), table_.retiring.end(), [&](const auto& a) {
        return a->tap == t.id && a->unlinkSequence < 0 && a->linked && !a->inputs.failed() &&
               !a->node->filter.failed() && !a->node->closing && graph_.node(a->node->device) != nullptr;
    });
}

void RouteProgress::retire(RouteTap& t) {
    capture_.returnUnclaimed(t);
    // The helper goes first, and its links with it: the server takes a node out of the graph before it
    // removes its links, where removing the last link from a live helper into the device's running node
    // drops a cycle of every app on the device. A helper the next route took over stays, with the links of
    // that route's path (removing one of several is harmless).
    const bool shared = t.helper.use_count() > 1;
    if (!shared) t.helper->sink.reset();
    for (auto& a : table_.retiring)
        if (a->tap == t.id) unlink(*a, shared);
    table_.taps.erase(t.id);
}

// The aggregate stops playing; once the server has taken its links away (after a round trip: it takes its
// buffers off the ports as it removes the links), its inputs go.
void RouteProgress::unlink(RouteAggregate& a, bool destroyLinks) {
    if (a.unlinkSequence >= 0) return;
    a.processor->silence();
    if (destroyLinks) a.links.clear();
    a.unlinkSequence = session_.sync();
}

void RouteProgress::advance() {
    const auto now = Clock::now();
    capture_.forgetEnded();
    std::optional<Clock::time_point> wake;
    auto wakeAt = [&](Clock::time_point when) { wake = wake ? std::min(*wake, when) : when; };

    for (auto& [id, t] : table_.taps) {
        RouteHelper& h = *t->helper;
        if (h.node || h.sink.failed()) continue;
        const PipeWireGlobal* sink = graph_.nodeNamed(h.name);
        if (sink && graph_.isOwn(*sink) && graph_.ports(sink->globalID, "out", true).size() == 2 &&
            graph_.ports(sink->globalID, "in").size() == 2)
            h.node = sink->globalID;
    }
    for (auto& [id, a] : table_.aggregates) advanceAggregate(*a);
    for (auto& [id, t] : table_.taps) {
        if (!t->wantLive || t->live) continue;
        if (pathComplete(*t)) capture_.goLive(*t);
        else wakeAt(now + kClockWait);
    }

    // Released taps retire once their streams are heard elsewhere, or after a while whatever happened; the
    // route of an app that has ended rests instead.
    std::vector<AudioObjectID> done;
    for (auto& [id, t] : table_.taps) {
        if (!t->released) continue;
        if (t->resting) {
            if (!table_.holdsStreams(*t) && (now - t->restingSince >= kRestingTime || !restingPath(*t)))
                done.push_back(id);
            else wakeAt(t->restingSince + kRestingTime);
        } else if (capture_.departed(*t) || now - t->releasedAt >= kDepartureTimeout) {
            if (restingPath(*t) && table_.processesGone(*t) && t->signature.identity && t->helper.use_count() == 1) {
                t->resting = true;
                t->restingSince = now;
                t->restingOnDefault = graph_.defaultOutput();
                if (const DeviceNode* device = table_.deviceNodeOf(t->id);
                    !device || device->device != t->restingOnDefault)
                    t->restingOnDefault.reset();
                t->departing.clear();
                wakeAt(now + kRestingTime);
            } else {
                done.push_back(id);
            }
        } else {
            wakeAt(t->releasedAt + kDepartureTimeout);
        }
    }
    // The routes that rested longest go first, beyond the few that are kept.
    std::vector<RouteTap*> resting;
    for (auto& [id, t] : table_.taps)
        if (t->resting && !table_.holdsStreams(*t) && std::find(done.begin(), done.end(), id) == done.end())
            resting.push_back(t.get());
    if (resting.size() > kMostResting) {
        std::sort(resting.begin(), resting.end(),
                  [](const RouteTap* a, const RouteTap* b) { return a->restingSince < b->restingSince; });
        for (std::size_t i = 0; i + kMostResting < resting.size(); ++i) done.push_back(resting[i]->id);
    }
    for (AudioObjectID id : done) retire(*table_.taps.at(id));

    // Aggregates the caller destroyed: unlinked once their tap has retired (or never had streams), gone once
    // the server has taken the links away.
    for (auto& a : table_.retiring) {
        auto t = table_.taps.find(a->tap);
        if (t == table_.taps.end() || (!t->second->released && !t->second->live)) unlink(*a, true);
    }
    std::erase_if(table_.retiring, [&](const std::unique_ptr<RouteAggregate>& a) {
        if (a->unlinkSequence < 0) return false;
        if (session_.connected() && !session_.synced(a->unlinkSequence)) return false;
        // The device's node goes with its last route.
        if (a->node.use_count() == 1) {
            pool_.close(a->node);
            leftDevices_.emptied(a->node->deviceNode, now);
        }
        return true;
    });
    pool_.advance();
    leftDevices_.expire(now);
    moves_.moveDue(now);
    if (auto due = moves_.nextDue()) wakeAt(*due);
    if (wake) wakeAt_(*wake);
}

bool RouteProgress::settled() const {
    const bool retiring = std::any_of(table_.retiring.begin(), table_.retiring.end(), [&](const auto& a) {
        auto t = table_.taps.find(a->tap);
        return t == table_.taps.end() || !t->second->resting;
    });
    if (retiring || !pool_.idle() || moves_.nextDue()) return false;
    // What failed goes no further: it waits for the caller, not for the server.
    const bool building = std::any_of(table_.aggregates.begin(), table_.aggregates.end(), [](const auto& entry) {
        const RouteAggregate& a = *entry.second;
        return (!a.linked || !a.node->linked) && !a.inputs.failed() && !a.node->filter.failed();
    });
    return !building && std::none_of(table_.taps.begin(), table_.taps.end(), [](const auto& entry) {
        const RouteTap& t = *entry.second;
        if (t.helper->sink.failed()) return false;
        return (t.released && !t.resting) || (t.wantLive && !t.live) || !t.helper->node;
    });
}

}  // namespace quavella
