#pragma once
// Streams into the routes' helpers and back out. A live tap captures every playback stream of its processes:
// those playing when it goes live, and each new one from the loop thread the moment the registry announces it
// (or its client says whose it is), before the session manager links it elsewhere. A stream of a new process
// that says exactly what a live tap's streams say is taken in on trust, until the controller's next pass over
// the process list shows whether a route claims it. A stream goes back where it was going when no route
// claims it any more. With the loop lock held.

#include "platform/pipewire/HeldStream.h"

#include <cstdint>

namespace quavella {

class LeftDevices;
class PipeWireGraph;
class PipeWireProcesses;
class PipeWireSession;
class RouteTable;
class StreamMoves;
struct PipeWireGlobal;
struct RouteTap;

class RouteCapture {
public:
    RouteCapture(PipeWireSession& session, const PipeWireProcesses& processes, RouteTable& table, StreamMoves& moves,
                 LeftDevices& leftDevices);

    // A new tap with its helper: streams of its processes that began moments ago go in already.
    void takeNew(RouteTap& tap);
    // The tap's path is complete: its processes' streams go in now.
    void goLive(RouteTap& tap);
    // Whether every stream the tap holds is linked to its helper.
    bool allIn(const RouteTap& tap) const;
    // Whether every stream a released tap held is heard elsewhere now (or has ended).
    bool departed(const RouteTap& tap) const;
    // What a retiring tap still holds that no other route claims goes back (a stream that could not be moved
    // elsewhere).
    void returnUnclaimed(const RouteTap& tap);
    // Held streams whose tap is released and that no route being built or playing claims go back.
    void finishReleases();
    // Every held stream back where it was going, at once.
    void returnAll();
    // Streams that ended are held no more (PipeWire soon gives their IDs to others).
    void forgetEnded();

    // The registry's news, on the loop thread.
    void nodeAppeared(const PipeWireGlobal& node);
    void infoChanged(const PipeWireGlobal& object);

    // The controller read the process list. True when streams are held on trust: settle(listing) is to run once
    // the main loop's turn is over, when whatever the controller made of the list is known.
    bool processesListed(std::uint64_t& listing);
    // Streams taken in on trust before that listing that no route has claimed since are not the app's.
    void settle(std::uint64_t listing);

private:
    void capture(std::uint32_t streamGlobalID, RouteTap& tap, bool provisional);
    void restore(HeldStream& stream);

    PipeWireSession& session_;
    PipeWireGraph& graph_;
    const PipeWireProcesses& processes_;
    RouteTable& table_;
    StreamMoves& moves_;
    LeftDevices& leftDevices_;
    std::uint64_t listings_ = 0;  // how often the process list was read
};

}  // namespace quavella
