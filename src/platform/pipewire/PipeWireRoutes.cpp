#include "platform/pipewire/PipeWireRoutes.h"

#include "audio/AudioSystem.h"
#include "audio/Log.h"
#include "platform/pipewire/RouteProcessor.h"

#include <algorithm>
#include <cerrno>

namespace quavella {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTargetKey = "target.object";
constexpr std::string_view kLegacyTargetKey = "target.node";
// How long a route that went waits for its streams to be heard elsewhere (a stream that cannot be moved,
// node.dont-reconnect, never is).
constexpr auto kDepartureTimeout = 2s;
// A device a route took the last stream from is suspended at once when it goes idle within this time
// (WirePlumber 0.4.13 would suspend it after its timeout, and crashes when the device goes away meanwhile).
constexpr auto kLeftDeviceWindow = 2s;
// A move waiting for the next cycle is made this long after it began.
constexpr auto kMoveOffset = 1ms;
// How long a new route waits for its device's node to run a cycle (to know when cycles begin).
constexpr auto kClockWait = 100ms;
// Passive links: they carry audio while the app plays, and let the device suspend when it does not.
const PipeWireProperties kLinkProps = {{"link.passive", "true"}, {"object.linger", "false"}};

bool failed(const PipeWireObject& o) { return o.error() != 0 || o.gone(); }

OSStatus statusOf(const PipeWireObject& culprit) { return culprit.error() != 0 ? culprit.error() : -EIO; }

const std::string* stringValue(const Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.string();
}

// The "uid" of the first dictionary of an array entry ("subdevices", "taps").
const std::string* firstUID(const Dictionary& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.array() || it->second.array()->empty()) return nullptr;
    const Dictionary* first = it->second.array()->front().dictionary();
    return first ? stringValue(*first, "uid") : nullptr;
}

}  // namespace

// A helper sink; a route built in the same turn for the same app on the same device shares it with the route
// that went.
struct PipeWireRoutes::Helper {
    std::string name;  // node.name
    PipeWireObject sink;
    std::optional<std::uint32_t> node;  // once it has its ports
};

struct PipeWireRoutes::Tap {
    AudioObjectID id = 0;
    std::string uuid;
    std::vector<std::string> processKeys;
    PipeWireApplication signature;  // what its streams say of their app: who else is taken in on trust
    std::string appName;
    std::shared_ptr<Helper> helper;
    bool wantLive = false;  // started: streams go in once the path is complete
    bool live = false;
    bool released = false;  // destroyed by the caller: its streams are on their way out
    Clock::time_point releasedAt{};
    std::vector<std::uint32_t> departing;  // the streams it held when it was released
};

// A device's filter node, shared by every route to that device: the outputs, one per playback port, are
// linked to the device; each route adds its own inputs. It goes with the last route that uses it.
struct PipeWireRoutes::DeviceNode {
    AudioObjectID device = 0;
    std::uint32_t deviceNode = 0;  // the device's global ID
    std::string name;
    std::vector<std::uint32_t> targets;  // the device's playback ports
    std::uint32_t nextGroup = 0;         // numbers the routes' port names
    bool linked = false;
    Clock::time_point linkedAt{};
    bool closing = false;  // its links are going; the filter follows once the server has taken them away
    int closingSequence = -1;
    // Declared last, destroyed first: the links, then the filter.
    PipeWireObject filter;
    std::vector<PipeWireObject> links;
};

struct PipeWireRoutes::Aggregate {
    AudioObjectID id = 0;
    std::string uid;
    AudioObjectID tap = 0;
    std::vector<std::string> inputNames;
    std::map<AudioDeviceIOProcID, std::unique_ptr<AudioDeviceIOBlock>> ioProcs;
    AudioDeviceIOProcID runningID = 0;
    bool linked = false;
    bool retiring = false;  // destroyed by the caller
    int unlinkSequence = -1;  // unlinking: the round trip after which its inputs can go
    // Declared last, destroyed first: the links, then the inputs (after which no cycle runs the processor),
    // then the node if no other route uses it.
    std::unique_ptr<RouteProcessor> processor;
    std::shared_ptr<DeviceNode> node;
    PipeWireObject inputs;
    std::vector<PipeWireObject> links;

    ~Aggregate() {
        links.clear();
        inputs.reset();
        node.reset();
    }
};

// A stream in one of the helpers, and where it was going before any route took it.
struct PipeWireRoutes::HeldStream {
    std::uint32_t globalID = 0;
    AudioObjectID objectID = 0;  // its node's, to tell a reused global ID
    std::optional<PipeWireMetadataEntry> previousTarget;
    AudioObjectID tap = 0;     // whose helper it is in
    bool provisional = false;  // taken in on trust
    std::uint64_t since = 0;   // the listing it was taken in after
};

PipeWireRoutes::PipeWireRoutes(PipeWireSession& session, PipeWireProcesses& processes, StallGuard& guard,
                               MainQueue& mainQueue)
    : session_(session),
      graph_(session.graph()),
      processes_(processes),
      guard_(guard),
      mainQueue_(mainQueue),
      timer_(session.loop(), [this] { advance(); }) {}

PipeWireRoutes::~PipeWireRoutes() = default;

PipeWireRoutes::Tap* PipeWireRoutes::tap(AudioObjectID id) {
    auto it = taps_.find(id);
    return it == taps_.end() || it->second->released ? nullptr : it->second.get();
}

PipeWireRoutes::Aggregate* PipeWireRoutes::aggregate(AudioObjectID id) {
    auto it = aggregates_.find(id);
    return it == aggregates_.end() ? nullptr : it->second.get();
}

bool PipeWireRoutes::ownsSink(const std::string& nodeName) const {
    return std::any_of(taps_.begin(), taps_.end(), [&](const auto& t) { return t.second->helper->name == nodeName; });
}

// --- Building ----------------------------------------------------------------------------------------------

OSStatus PipeWireRoutes::createTap(const TapDescription& description, AudioObjectID& outTapID) {
    if (!session_.connected()) return -ENOTCONN;
    if (!guard_.responding()) return StallGuard::kNotResponding;
    if (description.processes.empty() || description.uuid.empty()) return -EINVAL;
    for (const auto& [id, t] : taps_)
        if (t->uuid == description.uuid) return -EEXIST;
    auto tap = std::make_unique<Tap>();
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

    // The same app's route that went in this turn: its helper holds the streams already.
    if (Tap* old = releasedTapSharing(*tap)) tap->helper = old->helper;
    StallGuard::Call call = guard_.begin();
    if (!tap->helper) tap->helper = makeHelper(tap->uuid, tap->appName);
    Tap& t = *tap;
    const AudioObjectID id = graph_.allocateObjectID();
    t.id = id;
    taps_.emplace(id, std::move(tap));
    if (OSStatus status = waitForHelper(call, *t.helper)) {
        taps_.erase(id);
        return status;
    }
    outTapID = id;
    return kAudioNoError;
}

// Waits, within the call's budget, for the helper to have its ports; a helper that is slower than that is
// used once it has them.
OSStatus PipeWireRoutes::waitForHelper(StallGuard::Call& call, const Helper& helper) {
    call.wait([&] {
        advance();
        return failed(helper.sink) || helper.node.has_value();
    });
    if (failed(helper.sink)) return statusOf(helper.sink);
    return guard_.responding() ? kAudioNoError : StallGuard::kNotResponding;
}

// A released tap, not yet retired, that captured one of this tap's processes: the app's route that went in
// this turn of the main loop (a rebuild).
PipeWireRoutes::Tap* PipeWireRoutes::releasedTapSharing(const Tap& tap) {
    for (auto& [id, old] : taps_) {
        if (!old->released || !old->helper->node || failed(old->helper->sink)) continue;
        for (const std::string& key : tap.processKeys)
            if (std::find(old->processKeys.begin(), old->processKeys.end(), key) != old->processKeys.end())
                return old.get();
    }
    return nullptr;
}

// The helper sink: stereo, never the default (very low session priority), never the graph's driver while the
// device its route plays to can drive it. It belongs to this connection, so it ends with the utility.
std::shared_ptr<PipeWireRoutes::Helper> PipeWireRoutes::makeHelper(const std::string& uuid, const std::string& appName) {
    auto helper = std::make_shared<Helper>();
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

OSStatus PipeWireRoutes::createAggregate(const Dictionary& description, AudioObjectID& outDeviceID) {
    if (!session_.connected()) return -ENOTCONN;
    if (!guard_.responding()) return StallGuard::kNotResponding;
    const std::string* uid = stringValue(description, "uid");
    const std::string* master = stringValue(description, "master");
    const std::string* subdevice = firstUID(description, "subdevices");
    const std::string* tapUUID = firstUID(description, "taps");
    if (!uid || !uid->starts_with(AudioSystem::kAggregateUIDPrefix) || !master || !subdevice || *subdevice != *master ||
        !tapUUID)
        return -EINVAL;
    for (const auto& [id, a] : aggregates_)
        if (a->uid == *uid) return -EEXIST;
    auto tapIt = std::find_if(taps_.begin(), taps_.end(),
                              [&](const auto& t) { return !t.second->released && t.second->uuid == *tapUUID; });
    if (tapIt == taps_.end()) return -ENOENT;
    const PipeWireGlobal* device = graph_.nodeNamed(*master);
    if (!device || !graph_.isDevice(*device)) return -ENODEV;

    StallGuard::Call call = guard_.begin();
    Tap& t = *tapIt->second;
    // A rebuild: the helper the app's route that went shares with this one, and that route's path from it.
    if (t.helper.use_count() > 1) {
        auto path = std::find_if(retiring_.begin(), retiring_.end(), [&](const std::unique_ptr<Aggregate>& a) {
            auto owner = taps_.find(a->tap);
            return a->unlinkSequence < 0 && owner != taps_.end() && owner->second->helper == t.helper &&
                   a->node->device == device->objectID && !failed(a->node->filter) && !failed(a->inputs);
        });
        if (path != retiring_.end()) {
            std::unique_ptr<Aggregate> adopted = std::move(*path);
            retiring_.erase(path);
            adopted->id = graph_.allocateObjectID();
            adopted->uid = *uid;
            adopted->tap = t.id;
            adopted->retiring = false;
            const AudioObjectID id = adopted->id;
            aggregates_.emplace(id, std::move(adopted));
            outDeviceID = id;
            return kAudioNoError;
        }
        // To another device: a helper of its own, so that no helper ever joins two devices' graphs.
        t.helper = makeHelper(t.uuid, t.appName);
        if (OSStatus status = waitForHelper(call, *t.helper)) return status;
    }
    std::shared_ptr<DeviceNode> node = deviceNode(*device);
    if (!node) return -ENODEV;
    auto aggregate = std::make_unique<Aggregate>();
    aggregate->uid = *uid;
    aggregate->tap = tapIt->first;
    aggregate->processor = std::make_unique<RouteProcessor>(std::uint32_t(node->targets.size()));
    aggregate->node = std::move(node);
    // The route's inputs, named apart from the other routes' on the node.
    const std::string group = std::to_string(aggregate->node->nextGroup++);
    const std::vector<FilterPort> inputs = {{"input_" + group + "_FL", "FL"},
                                                             {"input_" + group + "_FR", "FR"}};
    for (const auto& port : inputs) aggregate->inputNames.push_back(port.name);
    aggregate->inputs = session_.addFilterInputs(aggregate->node->filter, inputs, *aggregate->processor);
    Aggregate& a = *aggregate;
    const AudioObjectID id = graph_.allocateObjectID();
    a.id = id;
    aggregates_.emplace(id, std::move(aggregate));
    call.wait([&] {
        advance();
        return failed(a.inputs) || failed(a.node->filter) || (a.linked && a.node->linked);
    });
    const PipeWireObject* culprit = failed(a.inputs) ? &a.inputs : failed(a.node->filter) ? &a.node->filter : nullptr;
    for (const auto& link : a.links)
        if (!culprit && failed(link)) culprit = &link;
    for (const auto& link : a.node->links)
        if (!culprit && failed(link)) culprit = &link;
    if (culprit || !guard_.responding()) {
        const OSStatus status = culprit ? statusOf(*culprit) : StallGuard::kNotResponding;
        aggregates_.erase(id);
        return status;
    }
    outDeviceID = id;
    return kAudioNoError;
}

// The device's node, made with its outputs (linked to the device as soon as they show) when no route to it
// has one yet.
std::shared_ptr<PipeWireRoutes::DeviceNode> PipeWireRoutes::deviceNode(const PipeWireGlobal& device) {
    if (auto it = deviceNodes_.find(device.objectID); it != deviceNodes_.end())
        if (auto node = it->second.lock(); node && !node->closing && !failed(node->filter)) return node;
    auto node = std::make_shared<DeviceNode>();
    node->device = device.objectID;
    node->deviceNode = device.globalID;
    std::vector<FilterPort> outputs;
    for (const PipeWireGlobal* p : graph_.ports(device.globalID, "in")) {
        node->targets.push_back(p->globalID);
        const std::string* channel = p->prop("audio.channel");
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
    deviceNodes_[device.objectID] = node;
    return node;
}

OSStatus PipeWireRoutes::createIOProc(AudioObjectID device, AudioDeviceIOBlock block, AudioDeviceIOProcID& outIOProcID) {
    if (!block) return -EINVAL;
    Aggregate* a = aggregate(device);
    if (!a) return -ENODEV;
    const AudioDeviceIOProcID id = nextIOProcID_++;
    a->ioProcs.emplace(id, std::make_unique<AudioDeviceIOBlock>(std::move(block)));
    outIOProcID = id;
    return kAudioNoError;
}

OSStatus PipeWireRoutes::start(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    Aggregate* a = aggregate(device);
    if (!a) return -ENODEV;
    auto proc = a->ioProcs.find(ioProc);
    if (proc == a->ioProcs.end()) return -ENOENT;
    if (a->runningID == ioProc) return kAudioNoError;
    if (a->runningID != 0) return -EBUSY;  // one IO proc per route
    if (!session_.connected() || failed(a->inputs) || failed(a->node->filter)) return -ENOTCONN;
    if (!guard_.responding()) return StallGuard::kNotResponding;
    a->runningID = ioProc;
    a->processor->play(*proc->second);  // the next graph cycle calls it
    Tap* t = tap(a->tap);
    if (!t) return kAudioNoError;
    // The streams go in once the route plays: now, if its path is complete.
    t->wantLive = true;
    StallGuard::Call call = guard_.begin();
    call.wait([&] {
        advance();
        if (!t->live) return false;
        return std::all_of(held_.begin(), held_.end(), [&](const auto& entry) {
            const HeldStream& s = entry.second;
            return s.tap != t->id || !t->helper->node || graph_.linksBetween(s.globalID, *t->helper->node) > 0;
        });
    });
    return kAudioNoError;
}

// --- Stopping and tearing down -------------------------------------------------------------------------------

OSStatus PipeWireRoutes::stop(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    Aggregate* a = aggregate(device);
    if (!a) return -ENODEV;
    if (!a->ioProcs.count(ioProc)) return -ENOENT;
    // The route plays on with what its IO proc played, and never calls it again once this returns.
    if (a->runningID == ioProc) {
        a->processor->retire();
        a->runningID = 0;
    }
    return kAudioNoError;
}

OSStatus PipeWireRoutes::destroyIOProc(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    Aggregate* a = aggregate(device);
    if (!a) return -ENODEV;
    if (a->runningID == ioProc) {
        a->processor->retire();
        a->runningID = 0;
    }
    return a->ioProcs.erase(ioProc) ? kAudioNoError : -ENOENT;
}

OSStatus PipeWireRoutes::destroyAggregate(AudioObjectID device) {
    auto it = aggregates_.find(device);
    if (it == aggregates_.end()) return -ENODEV;
    std::unique_ptr<Aggregate> a = std::move(it->second);
    aggregates_.erase(it);
    a->processor->retire();
    a->runningID = 0;
    a->ioProcs.clear();
    a->retiring = true;
    retiring_.push_back(std::move(a));
    advance();
    return kAudioNoError;
}

OSStatus PipeWireRoutes::destroyTap(AudioObjectID id) {
    Tap* t = tap(id);
    if (!t) return -ENOENT;
    for (const auto& [aid, a] : aggregates_)
        if (a->tap == id) return -EBUSY;  // still in an aggregate
    t->released = true;
    t->wantLive = t->live = false;
    t->releasedAt = Clock::now();
    for (const auto& [streamID, s] : held_)
        if (s.tap == id) t->departing.push_back(streamID);
    // Its streams go back to their own output once this turn of the main loop is over, unless a route built
    // in the same turn claims them.
    if (!releasesPosted_) {
        releasesPosted_ = true;
        mainQueue_.post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.expired()) return;
            PipeWireSession::Lock lock(session_);
            releasesPosted_ = false;
            finishReleases();
            advance();
        });
    }
    advance();
    return kAudioNoError;
}

// Held streams whose tap is released and that no route being built or playing claims go back where they were
// going.
void PipeWireRoutes::finishReleases() {
    for (auto it = held_.begin(); it != held_.end();) {
        HeldStream& s = it->second;
        auto owner = taps_.find(s.tap);
        const bool orphaned = owner == taps_.end() || owner->second->released;
        if (orphaned && !claimantFor(s)) {
            restore(s);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
}

// The tap being built or playing that takes this stream when it goes live.
const PipeWireRoutes::Tap* PipeWireRoutes::claimantFor(const HeldStream& stream) const {
    const PipeWireProcess* process = processes_.ofStream(stream.globalID);
    if (!process) return nullptr;
    for (const auto& [id, t] : taps_)
        if (!t->released && std::find(t->processKeys.begin(), t->processKeys.end(), process->key) != t->processKeys.end())
            return t.get();
    return nullptr;
}

PipeWireRoutes::Tap* PipeWireRoutes::liveTapFor(const std::string& processKey) {
    for (const auto& [id, t] : taps_)
        if (t->live && std::find(t->processKeys.begin(), t->processKeys.end(), processKey) != t->processKeys.end())
            return t.get();
    return nullptr;
}

void PipeWireRoutes::restore(HeldStream& stream) {
    const PipeWireGlobal* node = graph_.global(stream.globalID);
    if (!node || node->objectID != stream.objectID) return;  // the stream ended (its ID may name another node now)
    writeTarget(stream.globalID, stream.previousTarget, deviceNodeOf(stream.tap));
    // Writing target.object made WirePlumber forget the stream's saved target; an older target.node entry (a
    // restored choice of the user's) is written again so that it is remembered again.
    if (const PipeWireMetadataEntry* legacy = graph_.metadata(stream.globalID, kLegacyTargetKey);
        legacy && legacy->value != "-1")
        session_.setMetadata(stream.globalID, std::string(kLegacyTargetKey), *legacy);
}

// --- Capturing --------------------------------------------------------------------------------------------

// Moves a stream into the tap's helper. The target is the helper's name, not its serial: WirePlumber then
// saves no target for the stream's key, so no other app that shares the key (the same media.role, say) is ever
// sent into this route, now or after the utility has gone.
void PipeWireRoutes::capture(std::uint32_t streamGlobalID, Tap& tap, bool provisional) {
    const PipeWireGlobal* node = graph_.global(streamGlobalID);
    if (!node) return;
    auto it = held_.find(streamGlobalID);
    if (it != held_.end() && it->second.objectID != node->objectID) {  // a reused ID: another stream
        held_.erase(it);
        it = held_.end();
    }
    bool inHelper = false;  // held by a route whose helper this tap took over: already where it goes
    if (it != held_.end())
        if (auto previous = taps_.find(it->second.tap); previous != taps_.end())
            inHelper = previous->second->helper == tap.helper;
    if (it == held_.end()) {
        HeldStream s;
        s.globalID = streamGlobalID;
        s.objectID = node->objectID;
        if (const PipeWireMetadataEntry* target = graph_.metadata(streamGlobalID, kTargetKey);
            target && !target->value.starts_with(PipeWireGraph::kTapNodePrefix))
            s.previousTarget = *target;
        it = held_.emplace(streamGlobalID, s).first;
        noteDeviceLeft(streamGlobalID);
    } else if (it->second.tap == tap.id) {
        if (!provisional) it->second.provisional = false;
        return;
    }
    it->second.tap = tap.id;
    it->second.provisional = provisional;
    it->second.since = listings_;
    if (!inHelper)
        writeTarget(streamGlobalID, PipeWireMetadataEntry{"Spa:String", tap.helper->name}, deviceNodeOf(tap.id));
}

void PipeWireRoutes::goLive(Tap& tap) {
    tap.live = true;
    for (const std::string& key : tap.processKeys)
        if (const PipeWireProcess* process = processes_.withKey(key))
            for (std::uint32_t stream : process->streams) capture(stream, tap, false);
    // A stream of these processes may not have made it into the process table yet.
    for (const PipeWireGlobal* stream : graph_.streams())
        if (auto owner = processes_.ownerOfStream(graph_, *stream);
            owner && std::find(tap.processKeys.begin(), tap.processKeys.end(), owner->key) != tap.processKeys.end())
            capture(stream->globalID, tap, false);
}

// A new stream: if its process is tapped, into that route at once. The registry announces it before the
// session manager links it, and this runs inside that announcement.
void PipeWireRoutes::nodeAppeared(const PipeWireGlobal& node) {
    if (!graph_.isStream(node)) return;
    auto owner = processes_.ownerOfStream(graph_, node);
    if (!owner) return;  // its client has not said who it is yet: decided when it has (infoChanged)
    if (Tap* t = liveTapFor(owner->key)) capture(node.globalID, *t, false);
}

void PipeWireRoutes::infoChanged(const PipeWireGlobal& object) {
    if (object.kind == PipeWireKind::client) {
        // Streams that appeared before their client said who it is.
        auto owner = processes_.ownerOfClient(object);
        Tap* t = owner ? liveTapFor(owner->key) : nullptr;
        if (!t) return;
        for (const PipeWireGlobal* stream : graph_.streams())
            if (stream->number("client.id") == std::int64_t(object.globalID) && !isHeld(*stream))
                capture(stream->globalID, *t, false);
        return;
    }
    if (graph_.isDevice(object)) {
        // A device a route just emptied goes idle: suspend it now (see kLeftDeviceWindow).
        auto left = leftDevices_.find(object.globalID);
        if (left == leftDevices_.end()) return;
        if (Clock::now() > left->second) {
            leftDevices_.erase(left);
            return;
        }
        if (object.state == "idle") {
            session_.suspendNode(object.globalID);
            leftDevices_.erase(left);
        }
        return;
    }
    if (!graph_.isStream(object) || isHeld(object)) return;
    auto owner = processes_.ownerOfStream(graph_, object);
    if (!owner) return;
    if (Tap* t = liveTapFor(owner->key)) {
        capture(object.globalID, *t, false);
        return;
    }
    // A stream of a process no route knows: taken in on trust if it says exactly what a routed app's streams
    // say, until the controller's next pass over the process list tells (processesListed).
    const PipeWireApplication app = graph_.application(object);
    if (!app.identity) return;
    for (auto& [id, t] : taps_)
        if (t->live && t->signature == app) {
            capture(object.globalID, *t, true);
            return;
        }
}

void PipeWireRoutes::processesListed() {
    const std::uint64_t generation = ++listings_;
    if (std::none_of(held_.begin(), held_.end(), [](const auto& e) { return e.second.provisional; })) return;
    // The controller's pass (its reconcile follows the reading at once) is over when this runs.
    mainQueue_.post([this, generation, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        PipeWireSession::Lock lock(session_);
        settleProvisional(generation);
    });
}

// Streams taken in on trust before the listing that no route has claimed since are not the app's.
void PipeWireRoutes::settleProvisional(std::uint64_t generation) {
    for (auto it = held_.begin(); it != held_.end();) {
        HeldStream& s = it->second;
        if (s.provisional && s.since < generation && !claimantFor(s)) {
            restore(s);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    advance();
}

// WirePlumber moves a stream by removing its link before it makes the new one, a few milliseconds apart; a graph
// cycle that begins in between misses the stream. So a stream that plays somewhere is moved early in a cycle
// (of the device its route plays to), when the move is done before the next one begins; a stream that plays
// nowhere yet (a new one) is moved at once, before the session manager links it.
void PipeWireRoutes::writeTarget(std::uint32_t streamGlobalID, const std::optional<PipeWireMetadataEntry>& target,
                                 const DeviceNode* clock) {
    const PipeWireGlobal* node = graph_.global(streamGlobalID);
    if (!node) return;
    pendingTargets_.erase(streamGlobalID);
    const auto cycle = clock ? clock->filter.cycle() : std::nullopt;
    if (!cycle || graph_.linkedInputs(streamGlobalID).empty()) {
        session_.setMetadata(streamGlobalID, std::string(kTargetKey), target);
        return;
    }
    const auto now = Clock::now();
    const auto sinceStart = std::chrono::nanoseconds(now.time_since_epoch()) - cycle->start;
    const auto intoCycle = sinceStart.count() > 0 ? sinceStart % cycle->length : std::chrono::nanoseconds(0);
    if (intoCycle <= cycle->length / 4) {
        session_.setMetadata(streamGlobalID, std::string(kTargetKey), target);
        return;
    }
    const auto due = now + (cycle->length - intoCycle) + kMoveOffset;
    pendingTargets_[streamGlobalID] = PendingTarget{node->objectID, target,
                                                    std::chrono::time_point_cast<Clock::duration>(due)};
    armTimer(std::chrono::time_point_cast<Clock::duration>(due));
}

void PipeWireRoutes::writeDueTargets(Clock::time_point now) {
    for (auto it = pendingTargets_.begin(); it != pendingTargets_.end();) {
        const PipeWireGlobal* node = graph_.global(it->first);
        if (!node || node->objectID != it->second.objectID) {
            it = pendingTargets_.erase(it);
        } else if (it->second.due <= now) {
            session_.setMetadata(it->first, std::string(kTargetKey), it->second.target);
            it = pendingTargets_.erase(it);
        } else {
            ++it;
        }
    }
}

// The node of the device a tap's route plays to (its aggregate's, or the one it had).
const PipeWireRoutes::DeviceNode* PipeWireRoutes::deviceNodeOf(AudioObjectID tap) const {
    for (const auto& [id, a] : aggregates_)
        if (a->tap == tap) return a->node.get();
    for (const auto& a : retiring_)
        if (a->tap == tap) return a->node.get();
    return nullptr;
}

// The device a stream plays to now: when a route takes its last stream, the device goes idle.
void PipeWireRoutes::noteDeviceLeft(std::uint32_t streamGlobalID) {
    for (const PipeWireGlobal* device : graph_.devices())
        if (graph_.linksBetween(streamGlobalID, device->globalID) > 0)
            leftDevices_[device->globalID] = Clock::now() + kLeftDeviceWindow;
}

// --- The loop's work -----------------------------------------------------------------------------------------

void PipeWireRoutes::eventsHandled() { advance(); }

// The route's path is linked, and its device's node has run a cycle, so that the streams can be moved early in
// one (writeTarget); a device that runs no cycles (suspended) does not keep the route waiting long.
bool PipeWireRoutes::pathComplete(const Tap& t) const {
    if (!t.helper->node) return false;
    return std::any_of(aggregates_.begin(), aggregates_.end(), [&](const auto& entry) {
        const Aggregate& a = *entry.second;
        if (a.tap != t.id || !a.linked || !a.node->linked || a.runningID == 0) return false;
        return a.node->filter.cycle().has_value() || Clock::now() - a.node->linkedAt >= kClockWait;
    });
}

void PipeWireRoutes::advanceDevice(DeviceNode& node) {
    if (node.linked || !node.links.empty() || failed(node.filter)) return;
    auto filterNode = node.filter.globalID();
    if (!filterNode) return;
    auto outputs = graph_.ports(*filterNode, "out");
    if (outputs.size() != node.targets.size()) return;
    for (std::size_t i = 0; i < node.targets.size(); ++i)
        node.links.push_back(session_.createLink(outputs[i]->globalID, node.targets[i], kLinkProps));
}

void PipeWireRoutes::advanceAggregate(Aggregate& a) {
    DeviceNode& node = *a.node;
    advanceDevice(node);
    if (!node.linked && !node.links.empty()) {
        node.linked = std::all_of(node.links.begin(), node.links.end(), [](const auto& l) { return l.ready(); });
        if (node.linked) node.linkedAt = Clock::now();
    }
    if (a.linked || a.retiring || failed(a.inputs)) return;
    if (a.links.empty()) {
        auto t = taps_.find(a.tap);
        if (t == taps_.end() || !t->second->helper->node) return;
        auto filterNode = node.filter.globalID();
        if (!filterNode) return;
        std::vector<std::uint32_t> inputs;
        for (const std::string& name : a.inputNames)
            for (const PipeWireGlobal* p : graph_.ports(*filterNode, "in"))
                if (const std::string* n = p->prop("port.name"); n && *n == name) inputs.push_back(p->globalID);
        auto sources = graph_.ports(*t->second->helper->node, "out", true);
        if (inputs.size() != a.inputNames.size() || sources.size() != inputs.size()) return;
        for (std::size_t i = 0; i < inputs.size(); ++i)
            a.links.push_back(session_.createLink(sources[i]->globalID, inputs[i], kLinkProps));
    }
    a.linked = std::all_of(a.links.begin(), a.links.end(), [](const auto& l) { return l.ready(); });
}

// Whether every stream a released tap held is heard elsewhere now (or has ended).
bool PipeWireRoutes::departed(const Tap& t) const {
    for (std::uint32_t id : t.departing) {
        const PipeWireGlobal* stream = graph_.global(id);
        if (!stream || !graph_.isStream(*stream)) continue;  // it ended
        auto held = held_.find(id);
        if (held != held_.end() && held->second.tap == t.id) return false;  // not sent anywhere yet
        if (held != held_.end()) {
            // Claimed by another route: there once that route plays it.
            auto next = taps_.find(held->second.tap);
            if (next == taps_.end() || !next->second->live || !next->second->helper->node ||
                graph_.linksBetween(id, *next->second->helper->node) == 0)
                return false;
            continue;
        }
        if (t.helper->node && graph_.linksBetween(id, *t.helper->node) > 0) return false;
        if (graph_.linkedInputs(id).empty()) return false;  // not linked to its own output yet
    }
    return true;
}

void PipeWireRoutes::retire(Tap& t) {
    // Whatever it still holds goes back (a stream that could not be moved elsewhere).
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->second.tap == t.id && !claimantFor(it->second)) {
            restore(it->second);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    // The helper goes first, and its links with it: the server takes a node out of the graph before it
    // removes its links, where removing the last link from a live helper into the device's running node
    // drops a cycle of every app on the device. A helper the next route took over stays, with the links of
    // that route's path (removing one of several is harmless).
    const bool shared = t.helper.use_count() > 1;
    if (!shared) t.helper->sink.reset();
    for (auto& a : retiring_)
        if (a->tap == t.id) unlink(*a, shared);
    taps_.erase(t.id);
}

// The aggregate stops playing; once the server has taken its links away (after a round trip: it takes its
// buffers off the ports as it removes the links), its inputs go.
void PipeWireRoutes::unlink(Aggregate& a, bool destroyLinks) {
    if (a.unlinkSequence >= 0) return;
    a.processor->silence();
    if (destroyLinks) a.links.clear();
    a.unlinkSequence = session_.sync();
}

bool PipeWireRoutes::isHeld(const PipeWireGlobal& stream) const {
    auto it = held_.find(stream.globalID);
    return it != held_.end() && it->second.objectID == stream.objectID;
}

void PipeWireRoutes::advance() {
    const auto now = Clock::now();
    // Streams that ended are held no more (PipeWire soon gives their IDs to others).
    std::erase_if(held_, [&](const auto& entry) {
        const PipeWireGlobal* node = graph_.global(entry.first);
        return !node || node->objectID != entry.second.objectID;
    });
    std::optional<Clock::time_point> wake;
    auto wakeAt = [&](Clock::time_point when) { wake = wake ? std::min(*wake, when) : when; };

    for (auto& [id, t] : taps_) {
        Helper& h = *t->helper;
        if (h.node || failed(h.sink)) continue;
        const PipeWireGlobal* sink = graph_.nodeNamed(h.name);
        if (sink && graph_.isOwn(*sink) && graph_.ports(sink->globalID, "out", true).size() == 2 &&
            graph_.ports(sink->globalID, "in").size() == 2)
            h.node = sink->globalID;
    }
    for (auto& [id, a] : aggregates_) advanceAggregate(*a);
    for (auto& [id, t] : taps_) {
        if (!t->wantLive || t->live) continue;
        if (pathComplete(*t)) goLive(*t);
        else wakeAt(now + kClockWait);
    }

    // Released taps retire once their streams are heard elsewhere, or after a while whatever happened.
    std::vector<AudioObjectID> done;
    for (auto& [id, t] : taps_) {
        if (!t->released) continue;
        if (departed(*t) || now - t->releasedAt >= kDepartureTimeout) done.push_back(id);
        else wakeAt(t->releasedAt + kDepartureTimeout);
    }
    for (AudioObjectID id : done) retire(*taps_.at(id));

    // Aggregates the caller destroyed: unlinked once their tap has retired (or never had streams), gone once
    // the server has taken the links away.
    for (auto& a : retiring_) {
        auto t = taps_.find(a->tap);
        if (t == taps_.end() || (!t->second->released && !t->second->live)) unlink(*a, true);
    }
    std::erase_if(retiring_, [&](const std::unique_ptr<Aggregate>& a) {
        if (a->unlinkSequence < 0) return false;
        if (session_.connected() && !session_.synced(a->unlinkSequence)) return false;
        // The device's node goes with its last route. Its links go first, while it still plays its part in
        // each cycle: a node that stopped while still in the device's graph would leave the device's cycle
        // unfinished, and every app on the device would drop out.
        if (a->node.use_count() == 1) {
            a->node->closing = true;
            a->node->links.clear();
            a->node->closingSequence = session_.sync();
            closing_.push_back(a->node);
            leftDevices_[a->node->deviceNode] = now + kLeftDeviceWindow;
        }
        return true;
    });
    std::erase_if(closing_, [&](const std::shared_ptr<DeviceNode>& node) {
        return !session_.connected() || session_.synced(node->closingSequence);
    });
    std::erase_if(deviceNodes_, [](const auto& entry) { return entry.second.expired(); });
    std::erase_if(leftDevices_, [&](const auto& entry) { return entry.second < now; });
    writeDueTargets(now);
    for (const auto& [id, pending] : pendingTargets_) wakeAt(pending.due);
    if (wake) armTimer(*wake);
}

void PipeWireRoutes::armTimer(Clock::time_point when) {
    timer_.arm(std::max(std::chrono::nanoseconds(1ms), std::chrono::duration_cast<std::chrono::nanoseconds>(when - Clock::now())));
}

void PipeWireRoutes::connectionLost() {
    // The server's objects went with the connection; nothing is held any more.
    held_.clear();
    leftDevices_.clear();
    pendingTargets_.clear();
    for (auto& [id, t] : taps_) t->helper->node.reset();
    for (auto& a : retiring_) a->processor->silence();
    retiring_.clear();
    closing_.clear();
    for (auto it = taps_.begin(); it != taps_.end();) it = it->second->released ? taps_.erase(it) : std::next(it);
}

void PipeWireRoutes::releaseAll(std::chrono::milliseconds timeout) {
    for (auto& [id, a] : aggregates_) a->processor->silence();
    for (auto& [id, s] : held_) restore(s);
    writeDueTargets(Clock::time_point::max());
    held_.clear();
    session_.roundTrip(timeout);  // the streams are on their way back before their helpers go
    taps_.clear();  // the helpers, with their links
    session_.roundTrip(timeout);
    aggregates_.clear();
    retiring_.clear();
    closing_.clear();
}

}  // namespace quavella
