#pragma once
// What the routes on PipeWire hold: their taps, their aggregates (and those the caller destroyed that are still
// going), and the streams in their helpers; with the look-ups the routes' parts share. Plain data, used with the
// loop lock held.

#include "audio/AudioTypes.h"
#include "platform/pipewire/HeldStream.h"
#include "platform/pipewire/PipeWireGraph.h"
#include "platform/pipewire/PipeWireProcesses.h"
#include "platform/pipewire/RouteAggregate.h"
#include "platform/pipewire/RouteTap.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quavella {

class RouteTable {
public:
    explicit RouteTable(const PipeWireProcesses& processes) : processes_(processes) {}

    std::map<AudioObjectID, std::unique_ptr<RouteTap>> taps;
    std::map<AudioObjectID, std::unique_ptr<RouteAggregate>> aggregates;
    std::vector<std::unique_ptr<RouteAggregate>> retiring;  // destroyed by the caller, still playing or unlinking
    std::map<std::uint32_t, HeldStream> held;               // streams in a helper, by global ID

    // A tap the caller has not destroyed.
    RouteTap* tap(AudioObjectID id);
    RouteAggregate* aggregate(AudioObjectID id);
    // The live tap that captures this process.
    RouteTap* liveTapFor(const std::string& processKey);
    // A released tap, not yet retired, that captured one of this tap's processes (the app's route that went in
    // this turn of the main loop: a rebuild), holds one of their streams, or rests for an app that says what
    // this tap's streams say (the app started again).
    RouteTap* releasedTapSharing(const RouteTap& tap);
    // The streams the tap holds in its helper, and whether it holds any.
    std::vector<std::uint32_t> streamsOf(const RouteTap& tap) const;
    bool holdsStreams(const RouteTap& tap) const;
    // Whether none of the tap's processes is running any more.
    bool processesGone(const RouteTap& tap) const;
    // The tap being built or playing that takes this stream when it goes live.
    const RouteTap* claimantFor(const HeldStream& stream) const;
    // The node of the device a tap's route plays to (its aggregate's, or the one it had).
    const DeviceNode* deviceNodeOf(AudioObjectID tap) const;
    // Whether a helper sink of this name is one of the taps'.
    bool ownsSink(const std::string& nodeName) const;
    // Whether this stream (this node, not another that has its global ID now) is in a helper.
    bool isHeld(const PipeWireGlobal& stream) const;

private:
    const PipeWireProcesses& processes_;
};

}  // namespace quavella
