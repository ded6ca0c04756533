#include "platform/pipewire/StallGuard.h"

#include "audio/Log.h"

namespace quavella {
namespace {

using namespace std::chrono_literals;

constexpr auto kPingInterval = 1s;            // while the server answers
constexpr auto kRecoveryPingInterval = 100ms;  // while it does not

}  // namespace

StallGuard::StallGuard(PipeWireSession& session, std::function<void(bool)> responsive)
    : session_(session), responsive_(std::move(responsive)), timer_(session.loop(), [this] { checkPing(); }) {
    PipeWireSession::Lock lock(session_);
    timer_.arm(kPingInterval);
}

StallGuard::Call::Call(StallGuard& guard, int sequence)
    : guard_(guard), deadline_(std::chrono::steady_clock::now() + kBudget), sequence_(sequence) {}

StallGuard::Call StallGuard::begin() {
    session_.loop().assertLocked();
    return Call(*this, session_.sync());
}

bool StallGuard::Call::wait(const std::function<bool()>& done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (guard_.session_.waitUntil(done, std::max(left, std::chrono::milliseconds(0)))) return true;
    // Out of time: slow work on a server that answers goes on by itself; a server that does not answer at all
    // is not waited for again.
    if (guard_.session_.connected() && !guard_.session_.synced(sequence_)) guard_.declare(false);
    return false;
}

void StallGuard::ping() {
    pingSequence_ = session_.sync();
    pingSent_ = std::chrono::steady_clock::now();
}

// The timer: the last round trip unanswered for a whole interval means the server stopped; either way the next
// one goes out.
void StallGuard::checkPing() {
    if (session_.connected() && pingSequence_ >= 0 && !session_.synced(pingSequence_) &&
        std::chrono::steady_clock::now() - pingSent_ >= kBudget)
        declare(false);
    ping();
    timer_.arm(responding_ ? std::chrono::nanoseconds(kPingInterval) : std::chrono::nanoseconds(kRecoveryPingInterval));
}

void StallGuard::eventsHandled() {
    session_.loop().assertLocked();
    if (!responding_ && pingSequence_ >= 0 && session_.synced(pingSequence_)) declare(true);
}

void StallGuard::connectionChanged(bool connected) {
    session_.loop().assertLocked();
    // A lost connection is not a stalled server; a new one answers until it shows otherwise.
    pingSequence_ = -1;
    if (connected) declare(true);
}

void StallGuard::declare(bool responding) {
    if (responding == responding_) return;
    responding_ = responding;
    if (!responding) {
        Log::warning("the PipeWire server is not responding; audio changes wait until it answers again");
        ping();
        timer_.arm(kRecoveryPingInterval);
    } else {
        Log::info("the PipeWire server is responding again");
        timer_.arm(kPingInterval);
    }
    if (responsive_) responsive_(responding);
}

}  // namespace quavella
