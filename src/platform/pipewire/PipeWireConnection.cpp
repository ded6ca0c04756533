#include "platform/pipewire/PipeWireConnection.h"

#include "audio/Log.h"
#include "platform/pipewire/PipeWireLoop.h"

#include <pipewire/pipewire.h>
#include <spa/utils/result.h>

#include <cerrno>
#include <string>

namespace quavella {
namespace {

using namespace std::chrono_literals;

constexpr auto kReconnectInterval = 500ms;

void onCoreDone(void* data, std::uint32_t id, int seq) {
    if (id == PW_ID_CORE) static_cast<PipeWireConnection*>(data)->roundTripAnswered(seq);
}

void onCoreError(void* data, std::uint32_t id, int, int res, const char* message) {
    if (id != PW_ID_CORE) return;
    if (res == -EPIPE) static_cast<PipeWireConnection*>(data)->serverWentAway();
    else Log::warning(std::string("PipeWire: ") + (message ? message : spa_strerror(res)));
}

constexpr pw_core_events kCoreEvents = {
    .version = PW_VERSION_CORE_EVENTS,
    .info = nullptr,
    .done = onCoreDone,
    .ping = nullptr,
    .error = onCoreError,
    .remove_id = nullptr,
    .bound_id = nullptr,
    .add_mem = nullptr,
    .remove_mem = nullptr,
};

}  // namespace

struct PipeWireConnection::Native {
    pw_core* core = nullptr;
    spa_hook coreHook{};
};

PipeWireConnection::PipeWireConnection(PipeWireLoop& loop, Owner& owner)
    : loop_(loop), owner_(owner), native_(std::make_unique<Native>()), reconnectTimer_(loop, [this] { reconnect(); }) {}

PipeWireConnection::~PipeWireConnection() { close(); }

PipeWireCoreHandle* PipeWireConnection::core() const { return reinterpret_cast<PipeWireCoreHandle*>(native_->core); }

bool PipeWireConnection::open() {
    loop_.assertLocked();
    if (connect()) return true;
    reconnectTimer_.arm(kReconnectInterval);
    return false;
}

bool PipeWireConnection::connect() {
    Native& n = *native_;
    n.core = pw_context_connect(reinterpret_cast<pw_context*>(loop_.context()), nullptr, 0);
    if (!n.core) return false;
    lastDone_ = -1;  // a new connection numbers its round trips afresh
    pw_core_add_listener(n.core, &n.coreHook, &kCoreEvents, this);
    connected_ = true;
    const bool again = everConnected_;
    everConnected_ = true;
    owner_.connectionOpened(again);
    return true;
}

// The timer: a connection that went away is let go of here, not inside its own event, and a new one made.
void PipeWireConnection::reconnect() {
    if (native_->core && connected_) return;
    drop();
    if (!connect()) reconnectTimer_.arm(kReconnectInterval);
}

void PipeWireConnection::drop() {
    if (!native_->core) return;
    owner_.connectionClosing();
    close();
    owner_.connectionClosed();
}

void PipeWireConnection::close() {
    Native& n = *native_;
    if (!n.core) return;
    spa_hook_remove(&n.coreHook);
    pw_core_disconnect(n.core);  // destroys the remaining proxies, whose destroy events clear our pointers
    n.core = nullptr;
    connected_ = false;
}

int PipeWireConnection::sync() {
    loop_.assertLocked();
    if (!native_->core || !connected_) return -1;
    const int seq = pw_core_sync(native_->core, PW_ID_CORE, 0);
    return seq < 0 ? -1 : seq;
}

// The core's answers come in the order they were asked for, and their sequence numbers grow.
void PipeWireConnection::roundTripAnswered(int sequence) {
    lastDone_ = sequence;
    owner_.connectionWoke();
}

// The core cannot be destroyed inside its own event: that is done on the loop's next turn.
void PipeWireConnection::serverWentAway() {
    if (connected_) Log::warning("the PipeWire server went away; waiting for it to come back");
    connected_ = false;
    reconnectTimer_.arm(std::chrono::nanoseconds(0));
    owner_.connectionWoke();
}

}  // namespace quavella
