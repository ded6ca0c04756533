#pragma once
// One connection to a PipeWire server, run on PipeWire's own thread loop: the registry mirrored into a
// PipeWireGraph, and the server objects the utility creates. The parts, each with one job:
//   PipeWireLoop        the thread loop and its lock
//   PipeWireConnection  connecting, and connecting again when the server comes back
//   PipeWireRegistry    the registry and the bound objects (nodes, clients, the "default" metadata) into the graph
//   PipeWireObjects     the objects the utility creates (nodes, links, filter nodes and their inputs)
// This ties them together and tells the listener. When the server goes away the graph empties and the session
// connects again as soon as it is back.
//
// Everything but construction and destruction is called with the loop lock held (Lock); the listener is
// called on the loop thread with the lock held.

#include "platform/pipewire/FilterPort.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/PipeWireGraph.h"
#include "platform/pipewire/PipeWireLoop.h"
#include "platform/pipewire/PipeWireObject.h"
#include "platform/pipewire/PipeWireRegistry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quavella {

class FilterProcessor;
class PipeWireLoopEvent;
class PipeWireObjects;
class PipeWireTimer;

class PipeWireSession final : private PipeWireConnection::Owner, private PipeWireRegistry::Observer {
public:
    class Listener {
    public:
        // Once per burst of registry, info or metadata events, after the graph took them in.
        virtual void graphChanged() = 0;
        virtual void connectionChanged(bool connected) = 0;
        // At once, on the loop thread, as the graph takes them in: a node the registry announced (with only the
        // registry's few properties), and an info event of a node or client (its full properties, its state).
        virtual void nodeAppeared(const PipeWireGlobal&) {}
        virtual void infoChanged(const PipeWireGlobal&) {}
        // On the loop thread, soon after any event (registry, info, metadata, the utility's objects, a round
        // trip's end), once for all that came together; the graph and the objects' states are current.
        virtual void eventsHandled() {}

    protected:
        ~Listener() = default;
    };

    class Lock {
    public:
        explicit Lock(PipeWireSession& session) : lock_(session.loop_) {}

    private:
        PipeWireLoop::Lock lock_;
    };

    // Starts the loop and makes the first connection attempt, waiting for the server's initial state
    // (registry, node and client properties, metadata) for up to `timeout`.
    PipeWireSession(Listener& listener, std::chrono::milliseconds timeout);
    ~PipeWireSession();

    PipeWireSession(const PipeWireSession&) = delete;
    PipeWireSession& operator=(const PipeWireSession&) = delete;

    PipeWireLoop& loop() { return loop_; }
    bool connected() const;
    const PipeWireGraph& graph() const;
    PipeWireGraph& graph();

    // Waits, the lock released meanwhile, until done() holds or the timeout passes; returns done().
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // A round trip to the server: every request made before has been handled and its events received.
    bool roundTrip(std::chrono::milliseconds timeout);
    // The same without waiting: sync() asks (a sequence number, -1 without a connection), synced() tells
    // whether the answer has come.
    int sync();
    bool synced(int sequence) const;
    // Nothing received is waiting to be handled: the listener's eventsHandled() has run after the last event,
    // and its graphChanged() after the last change of the graph.
    bool quiet() const;
    // Asks the server to suspend a node (a device the registry announced).
    void suspendNode(std::uint32_t globalID);

    // A node made by a server factory (e.g. "adapter"); it lives as long as this connection holds it.
    PipeWireObject createNode(const std::string& factory, const PipeWireProperties& props);
    PipeWireObject createLink(std::uint32_t outputPort, std::uint32_t inputPort, const PipeWireProperties& extra);
    // A filter node with these output ports and, at first, no inputs (PipeWireFilterNode).
    PipeWireObject createFilter(const PipeWireProperties& props, const std::vector<FilterPort>& outputs);
    // Input ports added to a live filter, whose processor runs every cycle until the handle is destroyed;
    // that removes the ports without disturbing the filter's other groups. The processor must outlive the
    // handle. Gone at once when the filter is.
    PipeWireObject addFilterInputs(const PipeWireObject& filter, const std::vector<FilterPort>& inputs,
                                   FilterProcessor& processor);

    // Writes one entry of the "default" metadata; no entry deletes it. False when there is no metadata.
    bool setMetadata(std::uint32_t subject, const std::string& key, const std::optional<PipeWireMetadataEntry>& entry);

private:
    // PipeWireConnection::Owner
    void connectionOpened(bool again) override;
    void connectionClosing() override;
    void connectionClosed() override;
    void connectionWoke() override { wake(); }
    // PipeWireRegistry::Observer
    void nodeAppeared(const PipeWireGlobal& node) override { listener_.nodeAppeared(node); }
    void infoChanged(const PipeWireGlobal& object) override { listener_.infoChanged(object); }
    void registryChanged() override { changed(); }

    // Wakes the calls that wait, and has the listener see the event on the next turn of the loop (never inside
    // the event's own callback, where the object it concerns must not go away).
    void wake();
    // The same, and the listener's graphChanged() once the burst is over.
    void changed();
    void deliverEvents();
    void deliverChange();

    Listener& listener_;
    PipeWireGraph graph_;
    PipeWireLoop loop_;
    // Made and destroyed with the lock held, in this order (and the reverse).
    std::unique_ptr<PipeWireLoopEvent> events_;
    std::unique_ptr<PipeWireTimer> changeTimer_;
    std::unique_ptr<PipeWireRegistry> registry_;
    std::unique_ptr<PipeWireObjects> objects_;
    std::unique_ptr<PipeWireConnection> connection_;
    bool eventsPending_ = false;
    bool changePending_ = false;
};

}  // namespace quavella
