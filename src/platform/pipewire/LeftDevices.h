#pragma once
// Devices that a route emptied: when a route takes the last stream off a device, the device goes idle and
// WirePlumber 0.4.13 arms its suspend timer for it; a device removed before that timer fires crashes
// WirePlumber when it does. A device that a route emptied and that goes idle within a short while is suspended
// at once, which clears that timer. With the loop lock held.

#include <chrono>
#include <cstdint>
#include <map>

namespace quavella {

class PipeWireSession;
class PipeWireGraph;
struct PipeWireGlobal;

class LeftDevices {
public:
    using Clock = std::chrono::steady_clock;

    explicit LeftDevices(PipeWireSession& session);

    // A stream is about to leave whatever device it plays to now.
    void streamLeaving(std::uint32_t streamGlobalID);
    // A route's links to the device went.
    void emptied(std::uint32_t deviceGlobalID, Clock::time_point now);
    // A device's info event: suspended now if a route emptied it and it went idle.
    void infoChanged(const PipeWireGlobal& device);
    void expire(Clock::time_point now);
    void clear();

private:
    PipeWireSession& session_;
    PipeWireGraph& graph_;
    std::map<std::uint32_t, Clock::time_point> devices_;  // until when each is suspended once idle, by global ID
};

}  // namespace quavella
