#pragma once
// One connection to a PipeWire server, run on PipeWire's own thread loop: the registry mirrored into a
// PipeWireGraph (nodes and clients bound for their full properties and state), the "default" metadata,
// and the server objects the utility creates (nodes, links, filters and the groups of input ports on them),
// each owned by an Object handle.
// When the server goes away the graph empties and the session connects again as soon as it is back.
//
// Everything but construction and destruction is called with the loop lock held (Lock); the listener is
// called on the loop thread with the lock held.

#include "platform/pipewire/PipeWireGraph.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quavella {

class FilterProcessor;

class PipeWireSession {
public:
    struct Listener {
        virtual ~Listener() = default;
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
    };

    // A one-shot timer on the loop thread; arming it again moves it. Destroy it with the lock held.
    class Timer {
    public:
        Timer(PipeWireSession& session, std::function<void()> fire);
        ~Timer();
        Timer(const Timer&) = delete;
        Timer& operator=(const Timer&) = delete;
        void arm(std::chrono::nanoseconds delay);

    private:
        static void onFire(void* data, std::uint64_t);
        PipeWireSession& session_;
        std::function<void()> fire_;
        void* source_ = nullptr;
    };

    // Filter ports: one channel of 32-bit float samples each.
    struct FilterPort {
        std::string name;     // port.name
        std::string channel;  // audio.channel, e.g. "FL"
    };

    class Lock {
    public:
        explicit Lock(PipeWireSession& session);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        PipeWireSession& session_;
    };

    // A graph cycle as a filter saw it: when it began (the monotonic clock) and how long cycles last.
    struct Cycle {
        std::chrono::nanoseconds start;
        std::chrono::nanoseconds length;
    };

    // A server object the utility created; destroying the handle destroys the object (with the lock held or
    // not). Move-only. Its queries need the lock.
    class Object {
    public:
        Object() = default;
        Object(Object&& other) noexcept;
        Object& operator=(Object&& other) noexcept;
        ~Object();

        explicit operator bool() const { return session_ != nullptr; }
        // The global ID once the server has bound it (for a filter: its node's).
        std::optional<std::uint32_t> globalID() const;
        int error() const;  // a negative errno the server reported for it; 0 when none
        bool gone() const;  // the server removed it, or it was lost with the connection
        bool ready() const;  // a link: negotiated, its buffers in place (it carries audio when its nodes run)
        std::optional<Cycle> cycle() const;  // a filter: the last cycle it ran in
        void reset();

    private:
        friend class PipeWireSession;
        Object(PipeWireSession* session, std::uint64_t key) : session_(session), key_(key) {}
        PipeWireSession* session_ = nullptr;
        std::uint64_t key_ = 0;
    };

    // Starts the loop and makes the first connection attempt, waiting for the server's initial state
    // (registry, node and client properties, metadata) for up to `timeout`.
    PipeWireSession(Listener& listener, std::chrono::milliseconds timeout);
    ~PipeWireSession();

    PipeWireSession(const PipeWireSession&) = delete;
    PipeWireSession& operator=(const PipeWireSession&) = delete;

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
    // Asks the server to suspend a node (a device the registry announced).
    void suspendNode(std::uint32_t globalID);

    // A node made by a server factory (e.g. "adapter"); it lives as long as this connection holds it.
    Object createNode(const std::string& factory, const PipeWireProperties& props);
    Object createLink(std::uint32_t outputPort, std::uint32_t inputPort, const PipeWireProperties& extra);
    // A filter node with these output ports and, at first, no inputs. Every graph cycle, on the data thread,
    // it runs each group of inputs added to it in turn and plays the sum of what they wrote.
    Object createFilter(const PipeWireProperties& props, const std::vector<FilterPort>& outputs);
    // Input ports added to a live filter, whose processor runs every cycle until the handle is destroyed;
    // that removes the ports without disturbing the filter's other groups. The processor must outlive the
    // handle. Gone at once when the filter is.
    Object addFilterInputs(const Object& filter, const std::vector<FilterPort>& inputs, FilterProcessor& processor);

    // Writes one entry of the "default" metadata; no entry deletes it. False when there is no metadata.
    bool setMetadata(std::uint32_t subject, const std::string& key, const std::optional<PipeWireMetadataEntry>& entry);

    struct Native;

private:
    void destroyObject(std::uint64_t key);

    std::unique_ptr<Native> native_;
};

}  // namespace quavella
