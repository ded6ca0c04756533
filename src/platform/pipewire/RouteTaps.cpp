#include "platform/pipewire/RouteTaps.h"

#include "platform/pipewire/PipeWireProcesses.h"
#include "platform/pipewire/PipeWireSession.h"
#include "platform/pipewire/RouteProgress.h"
#include "platform/pipewire/RouteTable.h"

#include <cerrno>

namespace quavella {

RouteTaps::RouteTaps(PipeWireSession& session, const PipeWireProcesses& processes, StallGuard& guard,
                     RouteTable& table, RouteProgress& progress)
    : session_(session),
      graph_(session.graph()),
      processes_(processes),
      guard_(guard),
      table_(table),
      progress_(progress) {}

OSStatus RouteTaps::create(const TapDescription& description, AudioObjectID& outTapID) {
    if (!session_.connected()) return -ENOTCONN;
    if (!guard_.responding()) return StallGuard::kNotResponding;
    if (description.processes.empty() || description.uuid.empty()) return -EINVAL;
    for (const auto& [id, t] : table_.taps)
        if (t->uuid == description.uuid) return -EEXIST;
    auto tap = std::make_unique<RouteTap>();
    tap->uuid = description.uuid;
    for (AudioObjectID id : description.processes) {
        const PipeWireProcess* process = processes_.find(id);
        if (!process) return -ENOENT;
        tap->processKeys.push_back(process->key);
    }
    // Named after its app, as its streams name it, for whoever sees it among the desktop's outputs.
    if (const PipeWireProcess* first = processes_.find(description.processes.front()); first && !first->streams.empty())
        if (const PipeWireGlobal* stream = graph_.global(first->streams.front())) {
            tap->signature = graph_.application(*stream);
            tap->appName = tap->signature.name.value_or(tap->signature.processBinary.value_or(""));
        }
    if (tap->appName.empty()) tap->appName = "an app";

    // The same app's route that went in this turn, or the one that rested since it last played: its helper holds
    // the streams already, and its path plays to the device. A resting route is woken as one that just went.
    if (RouteTap* old = table_.releasedTapSharing(*tap)) {
        tap->helper = old->helper;
        if (old->resting) {
            old->resting = false;
            old->releasedAt = std::chrono::steady_clock::now();
            old->departing = table_.streamsOf(*old);
        }
    }
    StallGuard::Call call = guard_.begin();
    if (!tap->helper) tap->helper = makeHelper(tap->uuid, tap->appName);
    RouteTap& t = *tap;
    const AudioObjectID id = graph_.allocateObjectID();
    t.id = id;
    table_.taps.emplace(id, std::move(tap));
    if (OSStatus status = waitForHelper(call, *t.helper)) {
        table_.taps.erase(id);
        return status;
    }
    outTapID = id;
    return kAudioNoError;
}

OSStatus RouteTaps::waitForHelper(StallGuard::Call& call, const RouteHelper& helper) {
    call.wait([&] {
        progress_.advance();
        return helper.sink.failed() || helper.node.has_value();
    });
    if (helper.sink.failed()) return helper.sink.failure();
    return guard_.responding() ? kAudioNoError : StallGuard::kNotResponding;
}

std::shared_ptr<RouteHelper> RouteTaps::makeHelper(const std::string& uuid, const std::string& appName) {
    auto helper = std::make_shared<RouteHelper>();
    helper->name = std::string(PipeWireGraph::kTapNodePrefix) + uuid;
    helper->sink = session_.createNode("adapter", {
        {"factory.name", "support.null-audio-sink"},
        {"node.name", helper->name},
        {"node.description", "Quavella: " + appName},
        {"media.class", "Audio/Sink"},
        {"audio.position", "[ FL FR ]"},
        {"priority.session", "-1000000"},
        {"priority.driver", "0"},
        {"monitor.channel-volumes", "false"},
        {"object.linger", "false"},
        // WirePlumber saves the volume of every sink without device routes under its name, for ever; a
        // helper's name is new for every route, so it would leave four lines per route in the user's state.
        {"device.routes", "1"},
        // WirePlumber 0.4 crashes when a node goes away while its suspend timeout is pending; a helper needs
        // no suspending (it holds no device).
        {"session.suspend-timeout-seconds", "0"},
    });
    return helper;
}

OSStatus RouteTaps::release(AudioObjectID id) {
    RouteTap* t = table_.tap(id);
    if (!t) return -ENOENT;
    for (const auto& [aid, a] : table_.aggregates)
        if (a->tap == id) return -EBUSY;  // still in an aggregate
    t->released = true;
    t->wantLive = t->live = false;
    t->releasedAt = std::chrono::steady_clock::now();
    t->departing = table_.streamsOf(*t);
    return kAudioNoError;
}

}  // namespace quavella
