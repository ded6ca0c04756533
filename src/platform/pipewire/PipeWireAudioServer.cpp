/*
 * Puts the PipeWire backend together and offers it as the audio server's calls. A caller takes the
 * session's lock, and the call then goes to the property reads, the routes or the listeners. From
 * the other side, the loop thread reports changes to State, which brings the processes up to date
 * before the parts that depend on them and passes on what listeners watch. The parts refer to one
 * another, so the order in which they are made and dropped matters, and callbacks have to cope
 * with parts that are not there.
 */
#include "platform/pipewire/PipeWireAudioServer.h"

#include "platform/pipewire/PipeWireListeners.h"
#include "platform/pipewire/PipeWireProcesses.h"
#include "platform/pipewire/PipeWirePropertyReads.h"
#include "platform/pipewire/PipeWireRoutes.h"
#include "platform/pipewire/PipeWireSession.h"
#include "platform/pipewire/ProcProcessInspector.h"
#include "platform/pipewire/StaleTargets.h"
#include "platform/pipewire/StallGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quavella {
namespace {

using namespace std::chrono_literals;

constexpr auto kQuitTimeout = 500ms;

}  // namespace

// What the backend is made of, and what the session tells it on the loop thread.
struct PipeWireAudioServer::State final : PipeWireSession::Listener {
    explicit State(MainQueue& queue) : processes(inspector), listeners(queue) {}

    void graphChanged() override;
    void connectionChanged(bool connected) override;
    // The session gets its listener before the routes exist, so an event can come with no routes
    // to tell.
    void nodeAppeared(const PipeWireGlobal& node) override {
        if (routes) routes->nodeAppeared(node);
    }
    void infoChanged(const PipeWireGlobal& object) override {
        if (routes) routes->infoChanged(object);
    }
    void eventsHandled() override {
        if (!session || !guard || !routes) return;  // not made yet, or going: the destructor drops them first
        // The processes come first, so that the guard and the routes act on the list as this batch
        // of events left it.
        processes.update(session->graph());
        guard->eventsHandled();
        routes->eventsHandled();
    }

    void responsivenessChanged(bool responding);
    void reportStatus();
    // What the listeners watch, now.
    PipeWireVisibleState visible() {
        // The graph's own state is completed with the processes, which are tracked outside it;
        // callers update them first, or listeners would be compared against an old list.
        PipeWireVisibleState state = session->graph().visibleState();
        state.processes = processes.visible(session->graph());
        return state;
    }
    // Whether calls that need the server can be made now: 0, or the status they fail with.
    OSStatus unavailable() const {
        // A lost connection is reported ahead of a stall, so the guard is asked only while there
        // is a server to answer.
        if (!session->connected()) return -ENOTCONN;
        return guard->responding() ? kAudioNoError : StallGuard::kNotResponding;
    }

    // Declared before the processes, which are constructed with it: it is made first and destroyed
    // last.
    ProcProcessInspector inspector;
    PipeWireProcesses processes;
    PipeWireListeners listeners;
    StaleTargets staleTargets;
    // Set last in the constructor, in this order; the callbacks wait for them.
    std::unique_ptr<PipeWireSession> session;
    // Made with the session; the routes in turn are made with the guard, so the guard has to
    // outlive them.
    std::unique_ptr<StallGuard> guard;
    std::unique_ptr<PipeWireRoutes> routes;
    // Its callback reaches into the routes, so it is dropped before them.
    std::unique_ptr<PipeWirePropertyReads> reads;
};

void PipeWireAudioServer::State::graphChanged() {
    // No session means that it is still being constructed or has been taken out by the destructor.
    // The routes may be missing here too, and are passed on as a null pointer.
    if (!session) return;
    staleTargets.check(*session, routes.get());
    processes.update(session->graph());
    listeners.watch(visible());
}

void PipeWireAudioServer::State::connectionChanged(bool connected) {
    // Runs for a connection gained as well as lost, and without a session check: reportStatus()
    // takes a missing session as unreachable.
    staleTargets.connectionChanged();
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
    // Fired even if no process came or went: here the listener serves as the signal to make
    // another pass.
    if (responding) listeners.fire(kAudioHardwarePropertyProcessObjectList);
}

void PipeWireAudioServer::State::reportStatus() {
    // The first case that applies wins: without a connection the status is unreachable, even if
    // the guard also sees a stall. A guard not made yet counts as responding.
    listeners.setStatus(!session || !session->connected() ? PipeWireStatus::unreachable
                        : guard && !guard->responding()  ? PipeWireStatus::notResponding
                                                         : PipeWireStatus::running);
}

PipeWireAudioServer::PipeWireAudioServer(MainQueue& mainQueue, std::chrono::milliseconds timeout)
    : state_(std::make_unique<State>(mainQueue)) {
    // Held in a local at first, because the lock needs a finished session. Until it is moved into
    // the state, graphChanged() and eventsHandled() return without doing anything.
    auto session = std::make_unique<PipeWireSession>(*state_, timeout);
    PipeWireSession::Lock lock(*session);
    State& s = *state_;
    s.session = std::move(session);
    s.guard = std::make_unique<StallGuard>(*s.session, [&s](bool responding) { s.responsivenessChanged(responding); });
    s.routes = std::make_unique<PipeWireRoutes>(*s.session, s.processes, *s.guard, mainQueue);
    // The routes are looked up when the callback runs, not when it is made, so they must exist for
    // as long as the reads do.
    s.reads = std::make_unique<PipeWirePropertyReads>(*s.session, s.processes,
                                                      [&s] { s.routes->processesListed(); });
    // Makes up for the graph changes that the callbacks passed over during construction: the
    // processes are listed, the listeners get their starting point and the first status is set.
    // The processes come before visible(), which reads them.
    s.processes.update(s.session->graph());
    s.listeners.watch(s.visible());
    s.listeners.startWith(s.session->connected() ? PipeWireStatus::running : PipeWireStatus::unreachable);
    s.staleTargets.check(*s.session, s.routes.get());
}

PipeWireAudioServer::~PipeWireAudioServer() {
    std::unique_ptr<PipeWireSession> session;
    {
        PipeWireSession::Lock lock(*state_->session);
        // The routes are released while the session, the guard and the reads all still exist. The
        // parts then go in the reverse of the order they were made in.
        state_->routes->releaseAll(kQuitTimeout);
        state_->reads.reset();
        state_->routes.reset();
        state_->guard.reset();
        // Taken out under the lock, where the loop thread's callbacks look for it: from here on they find none.
        session = std::move(state_->session);
    }
    // Done after the lock is released: the lock belongs to the session, and a callback on the loop
    // thread may be waiting for it while the thread is being stopped.
    session.reset();  // stops the loop thread
}

bool PipeWireAudioServer::connected() const {
    // The answer holds for the moment of the call; the connection can change as soon as the lock
    // is released.
    PipeWireSession::Lock lock(*state_->session);
    return state_->session->connected();
}

PipeWireStatus PipeWireAudioServer::status() const {
    PipeWireSession::Lock lock(*state_->session);
    return state_->listeners.status();
}

void PipeWireAudioServer::setStatusListener(std::function<void(PipeWireStatus)> listener) {
    PipeWireSession::Lock lock(*state_->session);
    state_->listeners.setStatusListener(std::move(listener));
}

bool PipeWireAudioServer::settle(std::chrono::milliseconds timeout) {
    PipeWireSession::Lock lock(*state_->session);
    PipeWireSession& session = *state_->session;
    // One deadline covers all rounds, so each wait gets what the earlier ones left, and never less
    // than zero.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    };
    // Until a round trip passes in which nothing changed: whatever the server sent before it is handled, and
    // so is whatever the routes asked of the server meanwhile.
    for (;;) {
        // If the version is 7 before the round and 9 after it, another round is made; 9 before and
        // 9 after ends the loop. A wait that fails ends it with false.
        const std::uint64_t before = session.graph().version();
        if (!session.roundTrip(left())) return false;
        if (!session.waitUntil([&] { return session.quiet() && state_->routes->settled(); }, left())) return false;
        if (session.graph().version() == before) return true;
    }
}

std::optional<PipeWireApplication> PipeWireAudioServer::applicationOfProcessID(std::int32_t pid) const {
    PipeWireSession::Lock lock(*state_->session);
    return state_->processes.applicationOf(state_->session->graph(), pid);
}

OSStatus PipeWireAudioServer::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                  std::uint32_t& outSize) {
    PipeWireSession::Lock lock(*state_->session);
    PipeWirePropertyValue value;
    // The whole value is read to learn its size, and a failed read reports 0. The value can change
    // before the caller asks for the data, so the size is no promise for the next call.
    OSStatus status = state_->reads->read(object, address, value);
    outSize = status == kAudioNoError ? value.size() : 0;
    return status;
}

OSStatus PipeWireAudioServer::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                              std::uint32_t& ioSize, void* outData) {
    PipeWireSession::Lock lock(*state_->session);
    PipeWirePropertyValue value;
    // The value is complete before anything is copied, so a failed read leaves the caller's size
    // and buffer untouched.
    OSStatus status = state_->reads->read(object, address, value);
    return status == kAudioNoError ? value.write(ioSize, outData) : status;
}

OSStatus PipeWireAudioServer::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                              std::uint32_t size, const void* data) {
    // The default output is the one property that can be set; this and the size are checked before
    // the lock is taken.
    if (object != kAudioObjectSystemObject || address.mSelector != kAudioHardwarePropertyDefaultOutputDevice)
        return -EPERM;
    if (size < sizeof(AudioObjectID) || !data) return -EINVAL;
    AudioObjectID id = 0;
    // Copied bytewise, since the caller's pointer need not be aligned for an ID; bytes beyond the
    // first ID are ignored.
    std::memcpy(&id, data, sizeof(id));
    PipeWireSession::Lock lock(*state_->session);
    PipeWireSession& session = *state_->session;
    if (OSStatus status = state_->unavailable()) return status;
    const PipeWireGlobal* sink = session.graph().node(id);
    // The choice is stored by node name, so an unknown ID, a node that is not a device and a
    // device without a name all end as -ENODEV.
    const std::string* name = sink && session.graph().isDevice(*sink) ? sink->prop("node.name") : nullptr;
    if (!name) return -ENODEV;
    // What WirePlumber keeps as the user's choice; it then makes the device the default.
    if (!session.setMetadata(0, std::string(PipeWireGraph::kConfiguredSinkKey),
                             PipeWireMetadataEntry{"Spa:String:JSON", PipeWireGraph::nameAsJSON(*name)}))
        return -EIO;
    // Waits for the new default to show in the graph, so that a caller who reads it next can find
    // it. A lost connection also ends the wait. Success means that the choice was written,
    // whichever way the wait ended.
    StallGuard::Call call = state_->guard->begin();
    call.wait([&] { return !session.connected() || session.graph().defaultOutput() == id; });
    return kAudioNoError;
}

OSStatus PipeWireAudioServer::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                  AudioObjectPropertyListener listener) {
    if (!listener) return -EINVAL;
    const std::uint32_t selector = address.mSelector;
    // Three properties of the system object can be listened to; another object or selector is
    // refused before the lock is taken.
    if (object != kAudioObjectSystemObject ||
        (selector != kAudioHardwarePropertyDevices && selector != kAudioHardwarePropertyDefaultOutputDevice &&
         selector != kAudioHardwarePropertyProcessObjectList))
        return -EINVAL;
    PipeWireSession::Lock lock(*state_->session);
    state_->listeners.add(selector, std::move(listener));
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
    // The queue parameter has no name because it is not used: the block goes to the routes without
    // it.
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
    // A fixed text that looks at no state, so it needs no lock.
    return "Check that PipeWire and WirePlumber are running (systemctl --user status pipewire wireplumber); "
           "a Flatpak or Snap build of Quavella needs access to PipeWire.";
}

}  // namespace quavella
