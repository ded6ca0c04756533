/*
 * Ties the parts of the route engine together and is their single entry point. Each call checks
 * that the loop lock is held and hands the work to the part in charge; the parts share one
 * RouteTable. Unfinished work moves on through progress_.advance(), which is called after server
 * events, when the timer fires, after a tap is destroyed and from jobs posted to the main queue.
 * Those jobs run without the loop lock, so they take it themselves.
 */
#include "platform/pipewire/PipeWireRoutes.h"

#include "platform/pipewire/PipeWireSession.h"

#include <algorithm>

namespace quavella {

using namespace std::chrono_literals;

// The parts hold references to one another, so the order of the members in the class matters: each
// is built after those it is given. `timer_` comes last, so it is also destroyed first, before the
// `progress_` its callback uses. For the same reason the armTimer callbacks given to `moves_` and
// `progress_` must not be called during construction.
PipeWireRoutes::PipeWireRoutes(PipeWireSession& session, PipeWireProcesses& processes, StallGuard& guard,
                               MainQueue& mainQueue)
    : session_(session),
      mainQueue_(mainQueue),
      table_(processes),
      pool_(session),
      leftDevices_(session),
      moves_(session, [this](auto when) { armTimer(when); }),
      capture_(session, processes, table_, moves_, leftDevices_),
      progress_(session, table_, pool_, capture_, moves_, leftDevices_, [this](auto when) { armTimer(when); }),
      taps_(session, processes, guard, table_, progress_),
      aggregates_(session, guard, table_, pool_, taps_, capture_, progress_),
      timer_(session.loop(), [this] { progress_.advance(); }) {}

PipeWireRoutes::~PipeWireRoutes() = default;

OSStatus PipeWireRoutes::createTap(const TapDescription& description, AudioObjectID& outTapID) {
    session_.loop().assertLocked();
    if (OSStatus status = taps_.create(description, outTapID)) return status;
    // create() hands back only an ID, so the tap is looked up again before `capture_` gets it.
    if (RouteTap* tap = table_.tap(outTapID)) capture_.takeNew(*tap);
    return kAudioNoError;
}

OSStatus PipeWireRoutes::createAggregate(const Dictionary& description, AudioObjectID& outDeviceID) {
    session_.loop().assertLocked();
    return aggregates_.create(description, outDeviceID);
}

OSStatus PipeWireRoutes::createIOProc(AudioObjectID device, AudioDeviceIOBlock block, AudioDeviceIOProcID& outIOProcID) {
    session_.loop().assertLocked();
    return aggregates_.createIOProc(device, std::move(block), outIOProcID);
}

OSStatus PipeWireRoutes::start(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    session_.loop().assertLocked();
    return aggregates_.start(device, ioProc);
}

OSStatus PipeWireRoutes::stop(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    session_.loop().assertLocked();
    return aggregates_.stop(device, ioProc);
}

OSStatus PipeWireRoutes::destroyIOProc(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    session_.loop().assertLocked();
    return aggregates_.destroyIOProc(device, ioProc);
}

OSStatus PipeWireRoutes::destroyAggregate(AudioObjectID device) {
    session_.loop().assertLocked();
    return aggregates_.destroy(device);
}

OSStatus PipeWireRoutes::destroyTap(AudioObjectID tap) {
    session_.loop().assertLocked();
    if (OSStatus status = taps_.release(tap)) return status;
    postReleases();
    progress_.advance();
    return kAudioNoError;
}

// Released taps' streams go back to their own output once this turn of the main loop is over, unless a route
// built in the same turn claims them.
void PipeWireRoutes::postReleases() {
    // One job serves all the taps released before it runs: destroying two in one turn posts once.
    // The job clears the flag before finishing the releases, so a later destroyTap posts a new
    // one.
    if (releasesPosted_) return;
    releasesPosted_ = true;
    mainQueue_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        // The job may outlive this object. `alive` has to be tested before anything is reached
        // through `this`, including the session's lock.
        if (alive.expired()) return;
        PipeWireSession::Lock lock(session_);
        releasesPosted_ = false;
        capture_.finishReleases();
        progress_.advance();
    });
}

void PipeWireRoutes::nodeAppeared(const PipeWireGlobal& node) {
    session_.loop().assertLocked();
    capture_.nodeAppeared(node);
}

void PipeWireRoutes::infoChanged(const PipeWireGlobal& object) {
    session_.loop().assertLocked();
    // Devices go to `leftDevices_`; streams and clients, the other objects that send info, go to
    // `capture_`.
    if (session_.graph().isDevice(object)) leftDevices_.infoChanged(object);
    else capture_.infoChanged(object);
}

void PipeWireRoutes::eventsHandled() {
    session_.loop().assertLocked();
    progress_.advance();
}

void PipeWireRoutes::processesListed() {
    session_.loop().assertLocked();
    // `capture_` numbers the listing, and the same number goes back to settle(), which ties the
    // job to this reading and not to a later one.
    std::uint64_t listing = 0;
    if (!capture_.processesListed(listing)) return;
    // The controller's pass (its reconcile follows the reading at once) is over when this runs.
    mainQueue_.post([this, listing, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        PipeWireSession::Lock lock(session_);
        capture_.settle(listing);
        progress_.advance();
    });
}

bool PipeWireRoutes::ownsSink(const std::string& nodeName) const {
    session_.loop().assertLocked();
    return table_.ownsSink(nodeName);
}

bool PipeWireRoutes::settled() const {
    session_.loop().assertLocked();
    // A posted release counts as work under way, because its streams have not been handed back
    // yet.
    return !releasesPosted_ && progress_.settled();
}

void PipeWireRoutes::armTimer(std::chrono::steady_clock::time_point when) {
    // A deadline already past gives a negative difference, which is raised to 1 ms: 3 ms late
    // becomes a 1 ms wait, while 250 ms ahead stays about 250 ms.
    timer_.arm(std::max(std::chrono::nanoseconds(1ms),
                        std::chrono::duration_cast<std::chrono::nanoseconds>(when - std::chrono::steady_clock::now())));
}

void PipeWireRoutes::connectionLost() {
    session_.loop().assertLocked();
    // The server's objects went with the connection; nothing is held any more.
    table_.held.clear();
    leftDevices_.clear();
    moves_.clear();
    // Taps not yet released keep their entries and lose only the helper's node, and the aggregates
    // stay in the table too.
    for (auto& [id, t] : table_.taps) t->helper->node.reset();
    for (auto& a : table_.retiring) a->processor->silence();
    table_.retiring.clear();
    pool_.connectionLost();
    // Taps marked released have no streams left to hand back, so they go now. erase() returns the
    // next iterator, which keeps the loop valid while it removes entries.
    for (auto it = table_.taps.begin(); it != table_.taps.end();)
        it = it->second->released ? table_.taps.erase(it) : std::next(it);
}

void PipeWireRoutes::releaseAll(std::chrono::milliseconds timeout) {
    session_.loop().assertLocked();
    // The order matters: processors are silenced and streams sent back first, then the helper
    // sinks go, and the aggregates and the pool's device nodes last. Dropping the helpers earlier
    // would take away the sinks that streams are still playing into.
    for (auto& [id, a] : table_.aggregates) a->processor->silence();
    capture_.returnAll();
    session_.roundTrip(timeout);  // the streams are on their way back before their helpers go
    table_.taps.clear();           // the helpers, with their links
    session_.roundTrip(timeout);
    table_.aggregates.clear();
    table_.retiring.clear();
    pool_.clear();
}

}  // namespace quavella
