#pragma once
// The routes' state machine on PipeWire, driven by the server's events and its own timer: make before break.
// A route's streams move in only once its path is complete (helper -> filter node -> device, linked and
// negotiated) and the device's node has run a cycle; a route that the caller destroyed keeps playing, with the
// mix its IO proc last played, until its streams are heard on their own output, then its helper goes (before
// its links), then its inputs once the server has taken its links away, then its device's node with the last
// route to it. A route whose app has ended rests instead: its helper and path stay, playing that mix, for the
// app's next start (RouteTap::resting). With the loop lock held.

#include <chrono>
#include <functional>

namespace quavella {

class DeviceNodePool;
class LeftDevices;
class PipeWireGraph;
class PipeWireSession;
class RouteCapture;
class RouteTable;
class StreamMoves;
struct RouteAggregate;
struct RouteTap;

class RouteProgress {
public:
    using Clock = std::chrono::steady_clock;

    // `wakeAt` has advance() run again no later than then.
    RouteProgress(PipeWireSession& session, RouteTable& table, DeviceNodePool& pool, RouteCapture& capture,
                  StreamMoves& moves, LeftDevices& leftDevices, std::function<void(Clock::time_point)> wakeAt);

    // Takes every route as far as the server's state lets it.
    void advance();
    // Whether nothing is under way: no route waits for its path, its streams or its teardown.
    bool settled() const;

private:
    void advanceAggregate(RouteAggregate& aggregate);
    bool pathComplete(const RouteTap& tap) const;
    bool restingPath(const RouteTap& tap) const;
    void retire(RouteTap& tap);
    void unlink(RouteAggregate& aggregate, bool destroyLinks);

    PipeWireSession& session_;
    PipeWireGraph& graph_;
    RouteTable& table_;
    DeviceNodePool& pool_;
    RouteCapture& capture_;
    StreamMoves& moves_;
    LeftDevices& leftDevices_;
    std::function<void(Clock::time_point)> wakeAt_;
};

}  // namespace quavella
