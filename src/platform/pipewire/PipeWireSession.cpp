/*
 * Turns callbacks from the connection and the registry into deferred calls on the listener. An
 * event goes through wake(), which signals waiting calls and the loop event behind
 * deliverEvents(). A graph change goes through changed(), which does the same and also arms the
 * timer behind deliverChange(). The two pending flags merge whatever arrives before a delivery,
 * and quiet() reads them.
 */
#include "platform/pipewire/PipeWireSession.h"

#include "audio/Log.h"
#include "platform/pipewire/PipeWireLoopEvent.h"
#include "platform/pipewire/PipeWireObjects.h"
#include "platform/pipewire/PipeWireTimer.h"

namespace quavella {
namespace {

using namespace std::chrono_literals;

constexpr auto kChangeDebounce = 20ms;  // registry bursts (a node, then its ports) become one change

}  // namespace

PipeWireSession::PipeWireSession(Listener& listener, std::chrono::milliseconds timeout) : listener_(listener) {
    // Held for the whole constructor except while roundTrip() waits; by then every part exists, so
    // a callback under the lock finds them all.
    Lock lock(*this);
    events_ = std::make_unique<PipeWireLoopEvent>(loop_, [this] { deliverEvents(); });
    changeTimer_ = std::make_unique<PipeWireTimer>(loop_, [this] { deliverChange(); });
    registry_ = std::make_unique<PipeWireRegistry>(graph_, static_cast<PipeWireRegistry::Observer&>(*this));
    objects_ = std::make_unique<PipeWireObjects>(loop_, graph_, [this] { wake(); });
    // Made last, because connectionOpened() uses registry_, events_ and changeTimer_ without
    // testing them.
    connection_ = std::make_unique<PipeWireConnection>(loop_, static_cast<PipeWireConnection::Owner&>(*this));
    // A failed first attempt leaves a session that stands but is not connected; there is no
    // initial state to wait for.
    if (!connection_->open()) return;
    // Two round trips: the registry's globals, then what binding them sent (properties, states, metadata).
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Both trips share one deadline: with a timeout of 1000 ms and a first trip of 300 ms, the
    // second gets at most 700 ms. A failed trip ends the waiting, not the construction.
    for (int i = 0; i < 2; ++i) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !roundTrip(left)) break;
    }
    graph_.forgetAppearances();
    registry_->noteOwnClient();
}

PipeWireSession::~PipeWireSession() {
    Lock lock(*this);
    objects_.reset();
    registry_.reset();
    connection_.reset();
    // Goes after the parts above, since changed() arms the timer without a null test.
    changeTimer_.reset();
    events_.reset();
}

void PipeWireSession::connectionOpened(bool again) {
    registry_->open(connection_->core());
    // After the first connection the listener hears of the new graph only through changed().
    if (again) {
        Log::info("connected to the PipeWire server again");
        listener_.connectionChanged(true);
    }
    changed();
}

void PipeWireSession::connectionClosing() {
    objects_->connectionLost();
    registry_->close();
}

void PipeWireSession::connectionClosed() {
    // Emptied before the listener is called, so connectionChanged(false) already finds no objects;
    // graphChanged() follows from the timer.
    graph_.clear();
    changed();
    listener_.connectionChanged(false);
}

void PipeWireSession::wake() {
    loop_.signal();
    if (!events_) return;
    eventsPending_ = true;
    events_->signal();
}

void PipeWireSession::changed() {
    wake();
    // Later changes do not move the timer: changes at 0, 5 and 15 ms give one graphChanged() at
    // about 20 ms, and a steady stream cannot put it off.
    if (changePending_) return;
    changePending_ = true;
    changeTimer_->arm(kChangeDebounce);
}

void PipeWireSession::deliverEvents() {
    // Cleared before the call, so that an event raised by the listener itself counts as pending
    // again.
    eventsPending_ = false;
    listener_.eventsHandled();
    loop_.signal();  // for whoever waits until nothing is left to handle
}

void PipeWireSession::deliverChange() {
    // Cleared first as well: a change made inside graphChanged() would otherwise return early from
    // changed() and never arm the timer.
    changePending_ = false;
    listener_.graphChanged();
    loop_.signal();
}

bool PipeWireSession::connected() const {
    loop_.assertLocked();
    return connection_->connected();
}

const PipeWireGraph& PipeWireSession::graph() const {
    loop_.assertLocked();
    return graph_;
}

PipeWireGraph& PipeWireSession::graph() {
    loop_.assertLocked();
    return graph_;
}

bool PipeWireSession::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return loop_.waitUntil(done, timeout);
}

bool PipeWireSession::roundTrip(std::chrono::milliseconds timeout) {
    const int seq = sync();
    if (seq < 0) return false;
    // A lost connection also ends the wait, as its answer can no longer come; the last test turns
    // that case into false.
    return waitUntil([&] { return !connection_->connected() || synced(seq); }, timeout) && connection_->connected();
}

int PipeWireSession::sync() { return connection_->sync(); }

bool PipeWireSession::synced(int sequence) const {
    loop_.assertLocked();
    return connection_->synced(sequence);
}

bool PipeWireSession::quiet() const {
    loop_.assertLocked();
    return !eventsPending_ && !changePending_;
}

void PipeWireSession::suspendNode(std::uint32_t globalID) {
    loop_.assertLocked();
    registry_->suspendNode(globalID);
}

PipeWireObject PipeWireSession::createNode(const std::string& factory, const PipeWireProperties& props) {
    return objects_->createNode(connected() ? connection_->core() : nullptr, factory, props);
}

PipeWireObject PipeWireSession::createLink(std::uint32_t outputPort, std::uint32_t inputPort,
                                           const PipeWireProperties& extra) {
    return objects_->createLink(connected() ? connection_->core() : nullptr, outputPort, inputPort, extra);
}

PipeWireObject PipeWireSession::createFilter(const PipeWireProperties& props, const std::vector<FilterPort>& outputs) {
    return objects_->createFilter(connected() ? connection_->core() : nullptr, props, outputs);
}

PipeWireObject PipeWireSession::addFilterInputs(const PipeWireObject& filter, const std::vector<FilterPort>& inputs,
                                                FilterProcessor& processor) {
    return objects_->addFilterInputs(filter, inputs, processor);
}

bool PipeWireSession::setMetadata(std::uint32_t subject, const std::string& key,
                                  const std::optional<PipeWireMetadataEntry>& entry) {
    if (!connected()) return false;
    return registry_->setMetadata(subject, key, entry);
}

}  // namespace quavella
