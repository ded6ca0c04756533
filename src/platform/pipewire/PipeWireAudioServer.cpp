#include "platform/pipewire/PipeWireAudioServer.h"

#include "audio/AudioSystem.h"
#include "platform/pipewire/FilterProcessor.h"
#include "platform/pipewire/PipeWireSession.h"
#include "platform/pipewire/RealTimeSlot.h"
#include "platform/pipewire/RouteCycle.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace quavella {
namespace {

using namespace std::chrono_literals;

// How long a call waits for the server to show its effect.
constexpr auto kObjectTimeout = 2000ms;
constexpr auto kMoveTimeout = 1000ms;
constexpr auto kDefaultTimeout = 500ms;

constexpr OSStatus kNotConnected = OSStatus(fourCC("stop"));  // no server right now
constexpr std::string_view kTargetKey = "target.object";
constexpr std::string_view kLegacyTargetKey = "target.node";
// Passive links: they carry audio while the app plays, and let the device suspend when it does not.
const PipeWireProperties kLinkProps = {{"link.passive", "true"}, {"object.linger", "false"}};

// One stream a tap moved into its helper sink, with the routing entry it had before.
struct CapturedStream {
    std::uint32_t globalID;
    AudioObjectID objectID;
    std::optional<PipeWireMetadataEntry> previousTarget;
};

struct Tap {
    std::string uuid;
    std::string sinkName;
    PipeWireSession::Object sink;
    std::vector<CapturedStream> streams;
};

struct IOProc {
    AudioDeviceIOBlock block;
};

// A device's filter node, shared by every route to that device: the outputs, one per playback port, are
// linked to the device; each route adds its own inputs. It goes with the last route that uses it.
struct DeviceNode {
    std::string name;  // node.name
    std::uint32_t channels = 0;   // its outputs: the device's playback ports
    std::uint32_t nextGroup = 0;  // numbers the routes' port names
    // Declared last, destroyed first: the links, then the filter.
    PipeWireSession::Object filter;
    std::vector<PipeWireSession::Object> links;
};

// A route's aggregate: its inputs on its device's node, fed from the helper sink's monitor, and its IO
// proc, which renders the node's channels in its turn of the node's cycle.
struct Aggregate final : FilterProcessor {
    explicit Aggregate(std::uint32_t outputs) : input(2), output(outputs) {}

    bool process(const float* const* inputs, const std::uint32_t* inputFrames, float* const* outputs,
                 const std::uint32_t* outputFrames) noexcept override {
        bool played = false;
        running.visit(
            [&](IOProc& io) {
                runRouteCycle(inputs, inputFrames, input, outputs, outputFrames, output, io.block);
                played = true;
            },
            [] {});
        return played;
    }

    // When it returns, no cycle runs the running IO proc any more.
    void stop() {
        running.clear();
        runningID = 0;
    }

    std::string uid;
    AudioObjectID tap = 0;
    std::map<AudioDeviceIOProcID, std::unique_ptr<IOProc>> ioProcs;
    AudioDeviceIOProcID runningID = 0;
    RealTimeSlot<IOProc> running;
    AudioBufferListStorage input;   // records for the real-time path, sized here once
    AudioBufferListStorage output;
    // Declared last, destroyed first: the links, then the inputs (after which no cycle runs this
    // processor), then the node if no other route uses it.
    std::shared_ptr<DeviceNode> node;
    PipeWireSession::Object inputs;
    std::vector<PipeWireSession::Object> links;
};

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

// A property's value as the interface hands it out.
struct Value {
    enum class Kind { ids, scalar, string, bufferList } kind = Kind::scalar;
    std::vector<AudioObjectID> ids;
    std::uint32_t scalar = 0;
    std::string text;
    std::uint32_t buffers = 0;  // one-channel buffers

    std::uint32_t size() const {
        switch (kind) {
        case Kind::ids: return std::uint32_t(ids.size() * sizeof(AudioObjectID));
        case Kind::scalar: return sizeof(std::uint32_t);
        case Kind::string: return sizeof(AudioStringRef);
        case Kind::bufferList: return std::uint32_t(audioBufferListSize(buffers));
        }
        return 0;
    }

    OSStatus write(std::uint32_t& ioSize, void* data) const {
        if (kind == Kind::ids) {
            std::size_t n = std::min<std::size_t>(ids.size(), ioSize / sizeof(AudioObjectID));
            if (n > 0 && data) std::memcpy(data, ids.data(), n * sizeof(AudioObjectID));
            ioSize = std::uint32_t(n * sizeof(AudioObjectID));
            return kAudioNoError;
        }
        const std::uint32_t needed = size();
        if (ioSize < needed || !data) return kAudioHardwareBadPropertySizeError;
        switch (kind) {
        case Kind::scalar: std::memcpy(data, &scalar, sizeof(scalar)); break;
        case Kind::string: {
            AudioStringRef ref = new std::string(text);  // the caller owns it
            std::memcpy(data, &ref, sizeof(ref));
            break;
        }
        case Kind::bufferList: {
            AudioBufferListStorage list(buffers);
            for (std::uint32_t b = 0; b < buffers; ++b) list[b].mNumberChannels = 1;
            std::memcpy(data, list.list(), needed);
            break;
        }
        case Kind::ids: break;
        }
        ioSize = needed;
        return kAudioNoError;
    }
};

}  // namespace

struct PipeWireAudioServer::State final : PipeWireSession::Listener {
    explicit State(MainQueue& queue) : mainQueue(queue) {}

    void graphChanged() override;
    void connectionChanged(bool connected) override;

    OSStatus read(AudioObjectID object, const AudioObjectPropertyAddress& address, Value& out) const;
    std::shared_ptr<DeviceNode> deviceNode(const PipeWireGlobal& device, OSStatus& status);
    void forgetStaleTargets();
    void release(Tap& tap);
    void release(Aggregate& aggregate);
    Aggregate* aggregate(AudioObjectID device) {
        auto it = aggregates.find(device);
        return it == aggregates.end() ? nullptr : it->second.get();
    }
    bool isSameNode(const CapturedStream& stream) const {
        const PipeWireGlobal* g = session->graph().global(stream.globalID);
        return g && g->objectID == stream.objectID;
    }

    MainQueue& mainQueue;
    std::unique_ptr<PipeWireSession> session;  // set last in the constructor; the callbacks wait for it
    struct Registration {
        std::uint32_t selector;
        AudioObjectPropertyListener listener;
    };
    std::vector<Registration> listeners;
    std::function<void(bool)> connectionListener;
    PipeWireVisibleState lastVisible;
    bool staleTargetsChecked = false;
    std::map<AudioObjectID, Tap> taps;
    std::map<AudioObjectID, std::unique_ptr<Aggregate>> aggregates;
    // By the device's object ID, which is never reused: a device that comes back gets a node of its own.
    std::map<AudioObjectID, std::weak_ptr<DeviceNode>> deviceNodes;
    AudioDeviceIOProcID nextIOProcID = 1;
};

void PipeWireAudioServer::State::graphChanged() {
    if (!session) return;
    if (!staleTargetsChecked && session->graph().hasDefaultMetadata()) {
        staleTargetsChecked = true;
        forgetStaleTargets();
    }
    PipeWireVisibleState now = session->graph().visibleState();
    std::vector<std::uint32_t> changed;
    if (now.devices != lastVisible.devices) changed.push_back(kAudioHardwarePropertyDevices);
    if (now.defaultOutput != lastVisible.defaultOutput) changed.push_back(kAudioHardwarePropertyDefaultOutputDevice);
    if (now.processes != lastVisible.processes) changed.push_back(kAudioHardwarePropertyProcessObjectList);
    lastVisible = std::move(now);
    // Device changes first, as a real server reports an unplug.
    for (std::uint32_t selector : changed)
        for (const Registration& r : listeners)
            if (r.selector == selector) mainQueue.post(r.listener);
}

void PipeWireAudioServer::State::connectionChanged(bool connected) {
    staleTargetsChecked = false;
    if (connectionListener) mainQueue.post([l = connectionListener, connected] { l(connected); });
}

// A target.object pointing at a helper sink that does not exist was left by an instance that did not quit
// cleanly: remove it, so that nothing remembers a route that is gone. Checked once per connection, when the
// metadata is first known (later, our own teardown's writes may still be on their way).
void PipeWireAudioServer::State::forgetStaleTargets() {
    const PipeWireGraph& graph = session->graph();
    if (!graph.hasDefaultMetadata()) return;
    for (const auto& [subject, entry] : graph.metadataWithKey(kTargetKey)) {
        const std::string& target = entry.value;
        if (!target.starts_with(kTapNodePrefix) || graph.nodeNamed(target)) continue;
        bool ours = std::any_of(taps.begin(), taps.end(), [&](const auto& t) { return t.second.sinkName == target; });
        if (!ours) session->setMetadata(subject, std::string(kTargetKey), std::nullopt);
    }
}

OSStatus PipeWireAudioServer::State::read(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                          Value& out) const {
    const PipeWireGraph& graph = session->graph();
    const std::uint32_t selector = address.mSelector;
    if (object == kAudioObjectSystemObject) {
        if (selector == kAudioHardwarePropertyDevices) {
            out.kind = Value::Kind::ids;
            for (const PipeWireGlobal* d : graph.devices()) out.ids.push_back(d->objectID);
            return kAudioNoError;
        }
        if (selector == kAudioHardwarePropertyProcessObjectList) {
            out.kind = Value::Kind::ids;
            for (const PipeWireGlobal* p : graph.processes()) out.ids.push_back(p->objectID);
            return kAudioNoError;
        }
        if (selector == kAudioHardwarePropertyDefaultOutputDevice) {
            auto id = graph.defaultOutput();
            if (!id) return kAudioHardwareUnspecifiedError;
            out.scalar = *id;
            return kAudioNoError;
        }
        return kAudioHardwareUnknownPropertyError;
    }
    const PipeWireGlobal* node = graph.node(object);
    if (!node) return kAudioHardwareBadObjectError;
    if (graph.isDevice(*node)) {
        if (selector == kAudioDevicePropertyStreamConfiguration) {
            out.kind = Value::Kind::bufferList;
            // Sinks play; they have no input channels of their own (their monitor is not an input).
            if (address.mScope == kAudioObjectPropertyScopeOutput)
                out.buffers = std::uint32_t(graph.ports(node->globalID, "in").size());
            return kAudioNoError;
        }
        const std::string* text = selector == kAudioDevicePropertyDeviceUID ? node->prop("node.name")
                                  : selector == kAudioObjectPropertyName     ? node->prop("node.description")
                                                                             : nullptr;
        if (!text) return kAudioHardwareUnknownPropertyError;
        out.kind = Value::Kind::string;
        out.text = *text;
        return kAudioNoError;
    }
    if (graph.isProcess(*node)) {
        if (selector == kAudioProcessPropertyPID) {
            auto pid = graph.processID(*node);
            if (!pid) return kAudioHardwareUnknownPropertyError;
            out.scalar = static_cast<std::uint32_t>(*pid);
            return kAudioNoError;
        }
        if (selector == kAudioProcessPropertyBundleID) {
            auto identity = graph.application(*node).identity;
            if (!identity) return kAudioHardwareUnknownPropertyError;
            out.kind = Value::Kind::string;
            out.text = *identity;
            return kAudioNoError;
        }
        if (selector == kAudioProcessPropertyIsRunningOutput) {
            out.scalar = node->state == "running" ? 1 : 0;
            return kAudioNoError;
        }
    }
    return kAudioHardwareUnknownPropertyError;
}

// Puts every captured stream back where it was going before, and lets the helper sink go.
void PipeWireAudioServer::State::release(Tap& tap) {
    const PipeWireGraph& graph = session->graph();
    for (const CapturedStream& stream : tap.streams) {
        if (!isSameNode(stream)) continue;  // the stream ended (its ID may already name another node)
        session->setMetadata(stream.globalID, std::string(kTargetKey), stream.previousTarget);
        // Writing target.object made WirePlumber forget the stream's saved target; an older target.node
        // entry (a restored choice of the user's) is written again so that it is remembered again.
        if (const PipeWireMetadataEntry* legacy = graph.metadata(stream.globalID, kLegacyTargetKey);
            legacy && legacy->value != "-1")
            session->setMetadata(stream.globalID, std::string(kLegacyTargetKey), *legacy);
    }
    tap.streams.clear();
    tap.sink.reset();
}

void PipeWireAudioServer::State::release(Aggregate& aggregate) {
    aggregate.stop();
    aggregate.links.clear();  // before the ports they join
    // The server takes its buffers off the ports as it destroys the links: the ports must still be there.
    if (aggregate.inputs && !aggregate.inputs.gone()) session->roundTrip(kDefaultTimeout);
    aggregate.inputs.reset();  // no cycle runs this processor any more
    aggregate.node.reset();
    std::erase_if(deviceNodes, [](const auto& entry) { return entry.second.expired(); });
}

// The device's node, made with its outputs linked to the device when no route to it has one yet.
std::shared_ptr<DeviceNode> PipeWireAudioServer::State::deviceNode(const PipeWireGlobal& device, OSStatus& status) {
    const AudioObjectID deviceID = device.objectID;  // `device` may go while this waits below
    if (auto it = deviceNodes.find(deviceID); it != deviceNodes.end())
        if (auto node = it->second.lock(); node && !node->filter.gone()) return node;
    PipeWireGraph& graph = session->graph();
    std::vector<std::uint32_t> targets;
    std::vector<PipeWireSession::FilterPort> outputs;
    for (const PipeWireGlobal* p : graph.ports(device.globalID, "in")) {
        targets.push_back(p->globalID);
        const std::string* channel = p->prop("audio.channel");
        std::string name = channel ? *channel : std::to_string(targets.size());
        outputs.push_back({"output_" + name, name});
    }
    status = kAudioHardwareBadDeviceError;
    if (targets.empty()) return nullptr;

    auto node = std::make_shared<DeviceNode>();
    const std::string* deviceName = device.prop("node.name");
    node->name = std::string(kDeviceNodePrefix) + (deviceName ? *deviceName : std::to_string(deviceID));
    node->channels = std::uint32_t(outputs.size());
    const std::string* description = device.prop("node.description");
    node->filter = session->createFilter(
        {
            {"node.name", node->name},
            {"node.description", "Quavella routes to " + (description ? *description : node->name)},
            {"media.type", "Audio"},
            {"node.autoconnect", "false"},
        },
        outputs);
    auto failed = [](const PipeWireSession::Object& o) { return o.error() != 0 || o.gone(); };
    std::uint32_t filterNode = 0;
    bool ready = session->waitUntil([&] {
        if (failed(node->filter)) return true;
        auto id = node->filter.globalID();
        if (!id) return false;
        filterNode = *id;
        return graph.ports(filterNode, "out").size() == outputs.size();
    }, kObjectTimeout);
    auto fail = [&](const PipeWireSession::Object& culprit) -> std::shared_ptr<DeviceNode> {
        status = culprit.error() != 0 ? culprit.error() : kAudioHardwareUnspecifiedError;
        return nullptr;
    };
    if (!ready || failed(node->filter)) return fail(node->filter);

    auto filterOutputs = graph.ports(filterNode, "out");
    for (std::size_t i = 0; i < targets.size(); ++i)
        node->links.push_back(session->createLink(filterOutputs[i]->globalID, targets[i], kLinkProps));
    ready = session->waitUntil([&] {
        return std::all_of(node->links.begin(), node->links.end(),
                           [&](const PipeWireSession::Object& l) { return failed(l) || l.globalID(); });
    }, kObjectTimeout);
    for (const PipeWireSession::Object& link : node->links)
        if (!ready || failed(link)) return fail(link);
    deviceNodes[deviceID] = node;
    status = kAudioNoError;
    return node;
}

PipeWireAudioServer::PipeWireAudioServer(MainQueue& mainQueue, std::chrono::milliseconds timeout)
    : state_(std::make_unique<State>(mainQueue)) {
    auto session = std::make_unique<PipeWireSession>(*state_, timeout);
    PipeWireSession::Lock lock(*session);
    state_->session = std::move(session);
    state_->lastVisible = state_->session->graph().visibleState();
    if (state_->session->graph().hasDefaultMetadata()) {
        state_->staleTargetsChecked = true;
        state_->forgetStaleTargets();
    }
}

PipeWireAudioServer::~PipeWireAudioServer() {
    {
        PipeWireSession::Lock lock(*state_->session);
        for (auto& [id, aggregate] : state_->aggregates) state_->release(*aggregate);
        for (auto& [id, tap] : state_->taps) state_->release(tap);
        state_->session->roundTrip(kDefaultTimeout);
        state_->aggregates.clear();
        state_->taps.clear();
    }
    state_->session.reset();
}

bool PipeWireAudioServer::connected() const {
    PipeWireSession::Lock lock(*state_->session);
    return state_->session->connected();
}

void PipeWireAudioServer::setConnectionListener(std::function<void(bool)> listener) {
    PipeWireSession::Lock lock(*state_->session);
    state_->connectionListener = std::move(listener);
}

std::optional<PipeWireApplication> PipeWireAudioServer::applicationOfProcessID(std::int32_t pid) const {
    PipeWireSession::Lock lock(*state_->session);
    return state_->session->graph().applicationOfProcessID(pid);
}

OSStatus PipeWireAudioServer::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                  std::uint32_t& outSize) {
    PipeWireSession::Lock lock(*state_->session);
    Value value;
    OSStatus status = state_->read(object, address, value);
    outSize = status == kAudioNoError ? value.size() : 0;
    return status;
}

OSStatus PipeWireAudioServer::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                              std::uint32_t& ioSize, void* outData) {
    PipeWireSession::Lock lock(*state_->session);
    Value value;
    OSStatus status = state_->read(object, address, value);
    return status == kAudioNoError ? value.write(ioSize, outData) : status;
}

OSStatus PipeWireAudioServer::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                              std::uint32_t size, const void* data) {
    if (object != kAudioObjectSystemObject || address.mSelector != kAudioHardwarePropertyDefaultOutputDevice)
        return kAudioHardwareIllegalOperationError;
    if (size < sizeof(AudioObjectID) || !data) return kAudioHardwareBadPropertySizeError;
    AudioObjectID id = 0;
    std::memcpy(&id, data, sizeof(id));
    PipeWireSession::Lock lock(*state_->session);
    PipeWireSession& session = *state_->session;
    if (!session.connected()) return kNotConnected;
    const PipeWireGlobal* sink = session.graph().node(id);
    const std::string* name = sink && session.graph().isDevice(*sink) ? sink->prop("node.name") : nullptr;
    if (!name) return kAudioHardwareBadDeviceError;
    // What WirePlumber keeps as the user's choice; it then makes the device the default.
    if (!session.setMetadata(0, std::string(PipeWireGraph::kConfiguredSinkKey),
                             PipeWireMetadataEntry{"Spa:String:JSON", PipeWireGraph::nameAsJSON(*name)}))
        return kAudioHardwareUnspecifiedError;
    session.waitUntil([&] { return !session.connected() || session.graph().defaultOutput() == id; }, kDefaultTimeout);
    return kAudioNoError;
}

OSStatus PipeWireAudioServer::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                  AudioObjectPropertyListener listener) {
    if (!listener) return kAudio_ParamError;
    const std::uint32_t selector = address.mSelector;
    if (object != kAudioObjectSystemObject ||
        (selector != kAudioHardwarePropertyDevices && selector != kAudioHardwarePropertyDefaultOutputDevice &&
         selector != kAudioHardwarePropertyProcessObjectList))
        return kAudioHardwareUnknownPropertyError;
    PipeWireSession::Lock lock(*state_->session);
    state_->listeners.push_back({selector, std::move(listener)});
    return kAudioNoError;
}

OSStatus PipeWireAudioServer::createProcessTap(const TapDescription& description, AudioObjectID& outTapID) {
    PipeWireSession::Lock lock(*state_->session);
    PipeWireSession& session = *state_->session;
    PipeWireGraph& graph = session.graph();
    if (!session.connected()) return kNotConnected;
    if (description.processes.empty() || description.uuid.empty()) return kAudio_ParamError;
    for (const auto& [id, tap] : state_->taps)
        if (tap.uuid == description.uuid) return kAudio_ParamError;

    Tap tap;
    tap.uuid = description.uuid;
    tap.sinkName = std::string(kTapNodePrefix) + description.uuid;
    for (AudioObjectID process : description.processes) {
        const PipeWireGlobal* node = graph.node(process);
        if (!node || !graph.isProcess(*node)) return kAudioHardwareBadObjectError;
        const PipeWireMetadataEntry* target = graph.metadata(node->globalID, kTargetKey);
        tap.streams.push_back({node->globalID, node->objectID,
                               target ? std::optional<PipeWireMetadataEntry>(*target) : std::nullopt});
    }

    // The helper sink: stereo, never the default (very low session priority) and never the graph's driver
    // while the chosen device can drive it. It belongs to this connection, so it ends with the utility.
    tap.sink = session.createNode("adapter", {
        {"factory.name", "support.null-audio-sink"},
        {"node.name", tap.sinkName},
        {"node.description", "Quavella route"},
        {"media.class", "Audio/Sink"},
        {"audio.position", "[ FL FR ]"},
        {"priority.session", "-1000000"},
        {"priority.driver", "0"},
        {"monitor.channel-volumes", "false"},
        {"object.linger", "false"},
        // WirePlumber saves the volume of every sink without device routes under its name, for ever; a
        // helper's name is new for every route, so it would leave four lines per route in the user's state.
        {"device.routes", "1"},
        // WirePlumber 0.4 suspends an idle sink after a timeout that outlives the node: a helper destroyed
        // within it crashes the session manager. A helper needs no suspending (it holds no device).
        {"session.suspend-timeout-seconds", "0"},
    });
    const PipeWireGlobal* sink = nullptr;
    bool ready = session.waitUntil([&] {
        if (tap.sink.error() != 0 || tap.sink.gone()) return true;
        sink = graph.nodeNamed(tap.sinkName);
        return sink && graph.ports(sink->globalID, "out", true).size() == 2 && graph.ports(sink->globalID, "in").size() == 2;
    }, kObjectTimeout);
    if (!ready || tap.sink.error() != 0 || tap.sink.gone()) {
        OSStatus status = tap.sink.error() != 0 ? tap.sink.error() : kAudioHardwareUnspecifiedError;
        tap.streams.clear();
        return status;
    }

    // Moving the streams into the helper silences their normal playback. The target is the helper's name,
    // not its serial: WirePlumber then saves no target for the stream's key, so no other app that shares
    // the key (the same media.role, say) is ever sent into this route, now or after the utility has gone.
    const std::uint32_t sinkNode = sink->globalID;
    for (const CapturedStream& stream : tap.streams)
        session.setMetadata(stream.globalID, std::string(kTargetKey), PipeWireMetadataEntry{"Spa:String", tap.sinkName});
    session.waitUntil([&] {
        return std::all_of(tap.streams.begin(), tap.streams.end(), [&](const CapturedStream& s) {
            return !state_->isSameNode(s) || graph.linksBetween(s.globalID, sinkNode) > 0;
        });
    }, kMoveTimeout);

    outTapID = graph.allocateObjectID();
    state_->taps.emplace(outTapID, std::move(tap));
    return kAudioNoError;
}

OSStatus PipeWireAudioServer::createAggregateDevice(const Dictionary& description, AudioObjectID& outDeviceID) {
    PipeWireSession::Lock lock(*state_->session);
    PipeWireSession& session = *state_->session;
    PipeWireGraph& graph = session.graph();
    if (!session.connected()) return kNotConnected;

    const std::string* uid = stringValue(description, "uid");
    const std::string* master = stringValue(description, "master");
    const std::string* subdevice = firstUID(description, "subdevices");
    const std::string* tapUUID = firstUID(description, "taps");
    if (!uid || !uid->starts_with(AudioSystem::kAggregateUIDPrefix) || !master || !subdevice || *subdevice != *master ||
        !tapUUID)
        return kAudio_ParamError;
    for (const auto& [id, a] : state_->aggregates)
        if (a->uid == *uid) return kAudio_ParamError;
    auto tapIt = std::find_if(state_->taps.begin(), state_->taps.end(),
                              [&](const auto& t) { return t.second.uuid == *tapUUID; });
    if (tapIt == state_->taps.end()) return kAudioHardwareBadObjectError;
    const PipeWireGlobal* device = graph.nodeNamed(*master);
    const PipeWireGlobal* sink = graph.nodeNamed(tapIt->second.sinkName);
    if (!device || !graph.isDevice(*device) || !sink) return kAudioHardwareBadDeviceError;

    // Port lists are copied: the graph may change while this call waits below.
    std::vector<std::uint32_t> sources;
    for (const PipeWireGlobal* p : graph.ports(sink->globalID, "out", true)) sources.push_back(p->globalID);
    if (sources.size() != 2) return kAudioHardwareBadDeviceError;
    const AudioObjectID tapID = tapIt->first;
    OSStatus status = kAudioNoError;
    std::shared_ptr<DeviceNode> shared = state_->deviceNode(*device, status);
    if (!shared) return status;

    auto aggregate = std::make_unique<Aggregate>(shared->channels);
    aggregate->uid = *uid;
    aggregate->tap = tapID;
    aggregate->node = std::move(shared);
    DeviceNode& node = *aggregate->node;

    // The route's inputs, named apart from the other routes' on the node.
    const std::string group = std::to_string(node.nextGroup++);
    const std::vector<PipeWireSession::FilterPort> inputs = {{"input_" + group + "_FL", "FL"},
                                                             {"input_" + group + "_FR", "FR"}};
    aggregate->inputs = session.addFilterInputs(node.filter, inputs, *aggregate);
    auto failed = [&](const PipeWireSession::Object& o) { return o.error() != 0 || o.gone(); };
    auto fail = [&](const PipeWireSession::Object& culprit) {
        OSStatus status = culprit.error() != 0 ? culprit.error() : kAudioHardwareUnspecifiedError;
        state_->release(*aggregate);
        return status;
    };
    std::vector<std::uint32_t> filterInputs;
    bool ready = session.waitUntil([&] {
        if (failed(aggregate->inputs) || node.filter.gone()) return true;
        auto filterNode = node.filter.globalID();
        if (!filterNode) return false;
        filterInputs.clear();
        for (const PipeWireSession::FilterPort& port : inputs)
            for (const PipeWireGlobal* p : graph.ports(*filterNode, "in"))
                if (const std::string* name = p->prop("port.name"); name && *name == port.name)
                    filterInputs.push_back(p->globalID);
        return filterInputs.size() == inputs.size();
    }, kObjectTimeout);
    if (!ready || failed(aggregate->inputs)) return fail(aggregate->inputs);
    if (node.filter.gone()) return fail(node.filter);

    // Passive links: they carry audio while the app plays, and let the device suspend when it does not.
    for (std::size_t i = 0; i < sources.size(); ++i)
        aggregate->links.push_back(session.createLink(sources[i], filterInputs[i], kLinkProps));
    ready = session.waitUntil([&] {
        return std::all_of(aggregate->links.begin(), aggregate->links.end(),
                           [&](const PipeWireSession::Object& l) { return failed(l) || l.globalID(); });
    }, kObjectTimeout);
    for (const PipeWireSession::Object& link : aggregate->links)
        if (!ready || failed(link)) return fail(link);

    outDeviceID = graph.allocateObjectID();
    state_->aggregates.emplace(outDeviceID, std::move(aggregate));
    return kAudioNoError;
}

OSStatus PipeWireAudioServer::createIOProc(AudioObjectID device, SerialQueue&, AudioDeviceIOBlock block,
                                           AudioDeviceIOProcID& outIOProcID) {
    if (!block) return kAudio_ParamError;
    PipeWireSession::Lock lock(*state_->session);
    Aggregate* aggregate = state_->aggregate(device);
    if (!aggregate) return kAudioHardwareBadDeviceError;
    const AudioDeviceIOProcID id = state_->nextIOProcID++;
    aggregate->ioProcs.emplace(id, std::make_unique<IOProc>(IOProc{std::move(block)}));
    outIOProcID = id;
    return kAudioNoError;
}

OSStatus PipeWireAudioServer::start(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    PipeWireSession::Lock lock(*state_->session);
    Aggregate* aggregate = state_->aggregate(device);
    if (!aggregate) return kAudioHardwareBadDeviceError;
    auto proc = aggregate->ioProcs.find(ioProc);
    if (proc == aggregate->ioProcs.end()) return kAudioHardwareBadObjectError;
    if (aggregate->runningID == ioProc) return kAudioNoError;
    if (aggregate->runningID != 0) return kAudioHardwareIllegalOperationError;  // one IO proc per route
    if (!state_->session->connected() || aggregate->inputs.gone() || aggregate->node->filter.gone())
        return kNotConnected;
    aggregate->runningID = ioProc;
    aggregate->running.set(proc->second.get());  // the next graph cycle calls it
    return kAudioNoError;
}

OSStatus PipeWireAudioServer::stop(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    PipeWireSession::Lock lock(*state_->session);
    Aggregate* aggregate = state_->aggregate(device);
    if (!aggregate) return kAudioHardwareBadDeviceError;
    if (!aggregate->ioProcs.count(ioProc)) return kAudioHardwareBadObjectError;
    if (aggregate->runningID == ioProc) aggregate->stop();  // returns when no cycle runs the block any more
    return kAudioNoError;
}

OSStatus PipeWireAudioServer::destroyIOProc(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    PipeWireSession::Lock lock(*state_->session);
    Aggregate* aggregate = state_->aggregate(device);
    if (!aggregate) return kAudioHardwareBadDeviceError;
    if (aggregate->runningID == ioProc) aggregate->stop();
    return aggregate->ioProcs.erase(ioProc) ? kAudioNoError : kAudioHardwareBadObjectError;
}

OSStatus PipeWireAudioServer::destroyAggregateDevice(AudioObjectID device) {
    PipeWireSession::Lock lock(*state_->session);
    auto it = state_->aggregates.find(device);
    if (it == state_->aggregates.end()) return kAudioHardwareBadDeviceError;
    state_->release(*it->second);
    state_->aggregates.erase(it);
    state_->session->roundTrip(kDefaultTimeout);  // the filter and its links are gone when this returns
    return kAudioNoError;
}

OSStatus PipeWireAudioServer::destroyProcessTap(AudioObjectID tap) {
    PipeWireSession::Lock lock(*state_->session);
    auto it = state_->taps.find(tap);
    if (it == state_->taps.end()) return kAudioHardwareBadObjectError;
    for (const auto& [id, aggregate] : state_->aggregates)
        if (aggregate->tap == tap) return kAudioHardwareIllegalOperationError;  // still in an aggregate
    state_->release(it->second);
    state_->taps.erase(it);
    state_->session->roundTrip(kDefaultTimeout);  // the streams are on their way back, the helper is gone
    return kAudioNoError;
}

// A tap is a sink of our own that the session manager links the app into: it fails when PipeWire or
// WirePlumber is not running, or when a sandbox keeps the utility from making nodes.
std::string PipeWireAudioServer::captureFailureHint() const {
    return "Check that PipeWire and WirePlumber are running (systemctl --user status pipewire wireplumber); "
           "a Flatpak or Snap build of Quavella needs access to PipeWire.";
}

}  // namespace quavella
