#pragma once
// Moving a stream (its target.object): WirePlumber moves a stream by removing its link before it makes the new
// one, a few milliseconds apart, and a graph cycle that begins in between misses the stream. So a stream that
// plays somewhere is moved early in a cycle of the device its route plays to, when the move is done before the
// next one begins; a stream that plays nowhere yet (a new one) is moved at once, before the session manager
// links it. With the loop lock held.

#include "audio/AudioTypes.h"
#include "platform/pipewire/PipeWireGraph.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace quavella {

class PipeWireSession;
struct DeviceNode;

class StreamMoves {
public:
    using Clock = std::chrono::steady_clock;

    // `wakeAt` has the routes look again no later than then (a move waiting for its cycle).
    StreamMoves(PipeWireSession& session, std::function<void(Clock::time_point)> wakeAt);

    // Moves the stream to the target (none: wherever the session manager sends it), timed by the clock of the
    // device node its route plays to, when it has one.
    void move(std::uint32_t streamGlobalID, const std::optional<PipeWireMetadataEntry>& target, const DeviceNode* clock);
    // Makes the moves that are due by now (all of them: Clock::time_point::max()).
    void moveDue(Clock::time_point now);
    // When the next waiting move is due.
    std::optional<Clock::time_point> nextDue() const;
    void clear();

private:
    struct Pending {
        AudioObjectID objectID;  // the stream's node, to tell a reused global ID
        std::optional<PipeWireMetadataEntry> target;
        Clock::time_point due;
    };

    PipeWireSession& session_;
    PipeWireGraph& graph_;
    std::function<void(Clock::time_point)> wakeAt_;
    std::map<std::uint32_t, Pending> pending_;  // by the stream's global ID
};

}  // namespace quavella
