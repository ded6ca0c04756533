#pragma once
// The connection to the PipeWire server, made in the loop's context: at start, and again as soon as the server
// is back whenever it has gone (tried every half second). Round trips are numbered per connection. Everything
// runs with the loop lock held; the owner hears of the connection's changes on the loop thread.

#include "platform/pipewire/PipeWireHandles.h"
#include "platform/pipewire/PipeWireTimer.h"

#include <memory>

namespace quavella {

class PipeWireLoop;

class PipeWireConnection {
public:
    class Owner {
    public:
        // The connection is made (`again`: not the first one); the core is there to use.
        virtual void connectionOpened(bool again) = 0;
        // The connection is going: let go of what lives on the core, which is still there.
        virtual void connectionClosing() = 0;
        // It is gone.
        virtual void connectionClosed() = 0;
        // A round trip was answered, or the server went away: waiting calls look again.
        virtual void connectionWoke() = 0;

    protected:
        ~Owner() = default;
    };

    PipeWireConnection(PipeWireLoop& loop, Owner& owner);
    ~PipeWireConnection();  // with the lock held; the owner hears nothing of it
    PipeWireConnection(const PipeWireConnection&) = delete;
    PipeWireConnection& operator=(const PipeWireConnection&) = delete;

    // The first attempt; when it fails, the connection keeps trying by itself.
    bool open();

    bool connected() const { return connected_; }
    PipeWireCoreHandle* core() const;

    // sync() asks for a round trip (a sequence number, -1 without a connection); synced() tells whether its
    // answer has come: every request made before it has been handled and its events received.
    int sync();
    bool synced(int sequence) const { return sequence >= 0 && lastDone_ >= sequence; }

    // The loop thread's share, from the core's events.
    void roundTripAnswered(int sequence);
    void serverWentAway();

private:
    bool connect();
    void drop();
    void reconnect();
    void close();

    struct Native;

    PipeWireLoop& loop_;
    Owner& owner_;
    std::unique_ptr<Native> native_;  // the core and its listener
    bool connected_ = false;
    bool everConnected_ = false;
    int lastDone_ = -1;
    PipeWireTimer reconnectTimer_;
};

}  // namespace quavella
