#pragma once
// Keeps a PipeWire server that has stopped answering (stopped, hung, swapped out) from holding the utility:
// every call of the audio interface waits for the server for at most kBudget in all, and a call whose wait
// runs out while the server has not answered a round trip made at its start declares the server not
// responding; from then on every call that needs the server fails at once, until a round trip succeeds again.
// A round trip every second notices a server that stopped while no call waited on it.
//
// Called with the loop lock held: the calls' side on the calling thread, the rest on the loop thread.

#include "platform/pipewire/PipeWireSession.h"
#include "platform/pipewire/PipeWireTimer.h"

#include <cerrno>
#include <chrono>
#include <functional>

namespace quavella {

class StallGuard {
public:
    static constexpr std::chrono::milliseconds kBudget{250};
    static constexpr int kNotResponding = -ETIMEDOUT;  // the status every call gets meanwhile

    // responsive(true/false) is called, with the lock held, whenever the server starts or stops answering.
    StallGuard(PipeWireSession& session, std::function<void(bool responding)> responsive);

    bool responding() const { return responding_; }

    // One call's share of waiting.
    class Call {
    public:
        // Waits, the lock released meanwhile, until done() holds or the call's budget is spent; returns done().
        bool wait(const std::function<bool()>& done);
        bool exhausted() const { return std::chrono::steady_clock::now() >= deadline_; }

    private:
        friend class StallGuard;
        Call(StallGuard& guard, int sequence);
        StallGuard& guard_;
        std::chrono::steady_clock::time_point deadline_;
        int sequence_;
    };
    // Starts a call (its round trip is asked for at once); check responding() first.
    Call begin();

    // The loop thread's share: after every burst of events, and on connecting and losing the connection.
    void eventsHandled();
    void connectionChanged(bool connected);

private:
    void ping();
    void checkPing();
    void declare(bool responding);

    PipeWireSession& session_;
    std::function<void(bool)> responsive_;
    bool responding_ = true;
    int pingSequence_ = -1;
    std::chrono::steady_clock::time_point pingSent_{};
    PipeWireTimer timer_;
};

}  // namespace quavella
