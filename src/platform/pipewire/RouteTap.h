#pragma once
// A process tap on PipeWire: the processes whose streams it captures into its helper sink, and where it stands.

#include "audio/AudioTypes.h"
#include "platform/pipewire/PipeWireGraph.h"
#include "platform/pipewire/RouteHelper.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quavella {

struct RouteTap {
    AudioObjectID id = 0;
    std::string uuid;
    std::vector<std::string> processKeys;
    PipeWireApplication signature;  // what its streams say of their app: who else is taken in on trust
    std::string appName;
    std::shared_ptr<RouteHelper> helper;
    bool wantLive = false;  // started: streams go in once the path is complete
    bool live = false;
    bool released = false;  // destroyed by the caller: its streams are on their way out
    std::chrono::steady_clock::time_point releasedAt{};
    std::vector<std::uint32_t> departing;  // the streams it held when it was released
    // Released when its app's processes had all ended, and kept with its path to the device, playing the mix
    // it last played, for the app's next start (RouteProgress): a new stream that says what its streams said
    // is taken in at once and heard on the route from its first cycle.
    bool resting = false;
    std::chrono::steady_clock::time_point restingSince{};  // or last took a stream in
    // The system output it rests on, when its device was that: a route that followed the system output is not
    // the app's route any more once the system output has changed.
    std::optional<AudioObjectID> restingOnDefault;

    bool captures(const std::string& processKey) const;
};

}  // namespace quavella
