#include "platform/pipewire/PipeWireAudioServer.h"

#include "platform/pipewire/PipeWireProcesses.h"
#include "platform/pipewire/PipeWireRoutes.h"
#include "platform/pipewire/PipeWireSession.h"
#include "platform/pipewire/ProcessInspector.h"
#include "platform/pipewire/StallGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quavella {
namespace {

using namespace std::chrono_literals;

constexpr auto kQuitTimeout = 500ms;
constexpr std::string_view kTargetKey = "target.object";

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
        if (ioSize < needed || !data) return -EINVAL;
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
    explicit State(MainQueue& queue) : mainQueue(queue), processes(inspector) {}

    void graphChanged() override;
    void connectionChanged(bool connected) override;
    void nodeAppeared(const PipeWireGlobal& node) override {
        if (routes) routes->nodeAppeared(node);
    }
    void infoChanged(const PipeWireGlobal& object) override {
        if (routes) routes->infoChanged(object);
    }
    void eventsHandled() override {
        if (!session || !guard || !routes) return;  // not made yet, or going: the destructor drops them first
        processes.update(session->graph());
        guard->eventsHandled();
        routes->eventsHandled();
    }

    OSStatus read(AudioObjectID object, const AudioObjectPropertyAddress& address, Value& out);
    void forgetStaleTargets();
    void responsivenessChanged(bool responding);
    void reportStatus();
    // Whether calls that need the server can be made now: 0, or the status they fail with.
    OSStatus unavailable() const {
        if (!session->connected()) return -ENOTCONN;
        return guard->responding() ? kAudioNoError : StallGuard::kNotResponding;
    }

    MainQueue& mainQueue;
    ProcProcessInspector inspector;
    PipeWireProcesses processes;
    // Set last in the constructor, in this order; the callbacks wait for them.
    std::unique_ptr<PipeWireSession> session;
    std::unique_ptr<StallGuard> guard;
    std::unique_ptr<PipeWireRoutes> routes;
    struct Registration {
        std::uint32_t selector;
        AudioObjectPropertyListener listener;
    };
    std::vector<Registration> listeners;
    std::function<void(PipeWireStatus)> statusListener;
    PipeWireStatus lastStatus = PipeWireStatus::running;
    PipeWireVisibleState lastVisible;
    bool staleTargetsChecked = false;
};

void PipeWireAudioServer::State::graphChanged() {
    if (!session) return;
    if (!staleTargetsChecked && session->graph().hasDefaultMetadata()) {
        staleTargetsChecked = true;
        forgetStaleTargets();
    }
    processes.update(session->graph());
    PipeWireVisibleState now = session->graph().visibleState();
    now.processes = processes.visible(session->graph());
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
    if (!connected) {
        processes.clear();
        if (routes) routes->connectionLost();
    }
    if (guard) guard->connectionChanged(connected);
    reportStatus();
}

// Back from a stall: whatever the controller could not do meanwhile is done at its next pass, made now.
void PipeWireAudioServer::State::responsivenessChanged(bool responding) {
    reportStatus();
    if (!responding) return;
    for (const Registration& r : listeners)
        if (r.selector == kAudioHardwarePropertyProcessObjectList) mainQueue.post(r.listener);
}

void PipeWireAudioServer::State::reportStatus() {
    const PipeWireStatus status = !session || !session->connected() ? PipeWireStatus::unreachable
                                  : guard && !guard->responding()  ? PipeWireStatus::notResponding
                                                                   : PipeWireStatus::running;
    if (status == lastStatus) return;
    lastStatus = status;
    if (statusListener) mainQueue.post([l = statusListener, status] { l(status); });
}

// A target.object pointing at a helper sink that does not exist was left by an instance that did not quit
// cleanly: remove it, so that nothing remembers a route that is gone. Checked once per connection, when the
// metadata is first known (later, our own teardown's writes may still be on their way).
void PipeWireAudioServer::State::forgetStaleTargets() {
    const PipeWireGraph& graph = session->graph();
    if (!graph.hasDefaultMetadata()) return;
    for (const auto& [subject, entry] : graph.metadataWithKey(kTargetKey)) {
        const std::string& target = entry.value;
        if (!target.starts_with(PipeWireGraph::kTapNodePrefix) || graph.nodeNamed(target)) continue;
        if (!routes || !routes->ownsSink(target)) session->setMetadata(subject, std::string(kTargetKey), std::nullopt);
    }
}

OSStatus PipeWireAudioServer::State::read(AudioObjectID object, const AudioObjectPropertyAddress& address, Value& out) {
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
            processes.update(session->graph());
            for (const PipeWireProcess* p : processes.list()) out.ids.push_back(p->objectID);
            routes->processesListed();
            return kAudioNoError;
        }
        if (selector == kAudioHardwarePropertyDefaultOutputDevice) {
            auto id = graph.defaultOutput();
            if (!id) return -ENOENT;
            out.scalar = *id;
            return kAudioNoError;
        }
        return -EINVAL;
    }
    if (const PipeWireProcess* process = processes.find(object)) {
        if (selector == kAudioProcessPropertyPID) {
            if (process->pid <= 0) return -ESRCH;
            out.scalar = static_cast<std::uint32_t>(process->pid);
            return kAudioNoError;
        }
        if (selector == kAudioProcessPropertyBundleID) {
            const PipeWireGlobal* stream = process->streams.empty() ? nullptr : graph.global(process->streams.front());
            auto identity = stream ? graph.application(*stream).identity : std::nullopt;
            if (!identity) return -ENOENT;
            out.kind = Value::Kind::string;
            out.text = *identity;
            return kAudioNoError;
        }
        if (selector == kAudioProcessPropertyIsRunningOutput) {
            out.scalar = processes.running(graph, *process) ? 1 : 0;
            return kAudioNoError;
        }
        return -EINVAL;
    }
    const PipeWireGlobal* node = graph.node(object);
    if (!node || !graph.isDevice(*node)) return -ENOENT;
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
    if (!text) return -EINVAL;
    out.kind = Value::Kind::string;
    out.text = *text;
    return kAudioNoError;
}

PipeWireAudioServer::PipeWireAudioServer(MainQueue& mainQueue, std::chrono::milliseconds timeout)
    : state_(std::make_unique<State>(mainQueue)) {
    auto session = std::make_unique<PipeWireSession>(*state_, timeout);
    PipeWireSession::Lock lock(*session);
    State& s = *state_;
    s.session = std::move(session);
    s.guard = std::make_unique<StallGuard>(*s.session, [&s](bool responding) { s.responsivenessChanged(responding); });
    s.routes = std::make_unique<PipeWireRoutes>(*s.session, s.processes, *s.guard, mainQueue);
    s.processes.update(s.session->graph());
    s.lastVisible = s.session->graph().visibleState();
    s.lastVisible.processes = s.processes.visible(s.session->graph());
    s.lastStatus = s.session->connected() ? PipeWireStatus::running : PipeWireStatus::unreachable;
    if (s.session->graph().hasDefaultMetadata()) {
        s.staleTargetsChecked = true;
        s.forgetStaleTargets();
    }
}

PipeWireAudioServer::~PipeWireAudioServer() {
    {
        PipeWireSession::Lock lock(*state_->session);
        state_->routes->releaseAll(kQuitTimeout);
        state_->routes.reset();
        state_->guard.reset();
    }
    state_->session.reset();
}

bool PipeWireAudioServer::connected() const {
    PipeWireSession::Lock lock(*state_->session);
    return state_->session->connected();
}

PipeWireStatus PipeWireAudioServer::status() const {
    PipeWireSession::Lock lock(*state_->session);
    return state_->lastStatus;
}

void PipeWireAudioServer::setStatusListener(std::function<void(PipeWireStatus)> listener) {
    PipeWireSession::Lock lock(*state_->session);
    state_->statusListener = std::move(listener);
}

std::optional<PipeWireApplication> PipeWireAudioServer::applicationOfProcessID(std::int32_t pid) const {
    PipeWireSession::Lock lock(*state_->session);
    return state_->processes.applicationOf(state_->session->graph(), pid);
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
        return -EPERM;
    if (size < sizeof(AudioObjectID) || !data) return -EINVAL;
    AudioObjectID id = 0;
    std::memcpy(&id, data, sizeof(id));
    PipeWireSession::Lock lock(*state_->session);
    PipeWireSession& session = *state_->session;
    if (OSStatus status = state_->unavailable()) return status;
    const PipeWireGlobal* sink = session.graph().node(id);
    const std::string* name = sink && session.graph().isDevice(*sink) ? sink->prop("node.name") : nullptr;
    if (!name) return -ENODEV;
    // What WirePlumber keeps as the user's choice; it then makes the device the default.
    if (!session.setMetadata(0, std::string(PipeWireGraph::kConfiguredSinkKey),
                             PipeWireMetadataEntry{"Spa:String:JSON", PipeWireGraph::nameAsJSON(*name)}))
        return -EIO;
    StallGuard::Call call = state_->guard->begin();
    call.wait([&] { return !session.connected() || session.graph().defaultOutput() == id; });
    return kAudioNoError;
}

OSStatus PipeWireAudioServer::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                  AudioObjectPropertyListener listener) {
    if (!listener) return -EINVAL;
    const std::uint32_t selector = address.mSelector;
    if (object != kAudioObjectSystemObject ||
        (selector != kAudioHardwarePropertyDevices && selector != kAudioHardwarePropertyDefaultOutputDevice &&
         selector != kAudioHardwarePropertyProcessObjectList))
        return -EINVAL;
    PipeWireSession::Lock lock(*state_->session);
    state_->listeners.push_back({selector, std::move(listener)});
    return kAudioNoError;
}

OSStatus PipeWireAudioServer::createProcessTap(const TapDescription& description, AudioObjectID& outTapID) {
    PipeWireSession::Lock lock(*state_->session);
    return state_->routes->createTap(description, outTapID);
}

OSStatus PipeWireAudioServer::createAggregateDevice(const Dictionary& description, AudioObjectID& outDeviceID) {
    PipeWireSession::Lock lock(*state_->session);
    return state_->routes->createAggregate(description, outDeviceID);
}

OSStatus PipeWireAudioServer::createIOProc(AudioObjectID device, SerialQueue&, AudioDeviceIOBlock block,
                                           AudioDeviceIOProcID& outIOProcID) {
    PipeWireSession::Lock lock(*state_->session);
    return state_->routes->createIOProc(device, std::move(block), outIOProcID);
}

OSStatus PipeWireAudioServer::start(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    PipeWireSession::Lock lock(*state_->session);
    return state_->routes->start(device, ioProc);
}

OSStatus PipeWireAudioServer::stop(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    PipeWireSession::Lock lock(*state_->session);
    return state_->routes->stop(device, ioProc);
}

OSStatus PipeWireAudioServer::destroyIOProc(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    PipeWireSession::Lock lock(*state_->session);
    return state_->routes->destroyIOProc(device, ioProc);
}

OSStatus PipeWireAudioServer::destroyAggregateDevice(AudioObjectID device) {
    PipeWireSession::Lock lock(*state_->session);
    return state_->routes->destroyAggregate(device);
}

OSStatus PipeWireAudioServer::destroyProcessTap(AudioObjectID tap) {
    PipeWireSession::Lock lock(*state_->session);
    return state_->routes->destroyTap(tap);
}

// A tap is a sink of our own that the session manager links the app into: it fails when PipeWire or
// WirePlumber is not running, or when a sandbox keeps the utility from making nodes.
std::string PipeWireAudioServer::captureFailureHint() const {
    return "Check that PipeWire and WirePlumber are running (systemctl --user status pipewire wireplumber); "
           "a Flatpak or Snap build of Quavella needs access to PipeWire.";
}

}  // namespace quavella
