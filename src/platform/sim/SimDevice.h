#pragma once
// A device of the simulated server: a plugged-in one, or an aggregate a client made of one of them and taps.

#include "audio/AudioTypes.h"
#include "audio/DescriptionValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quavella {

struct SimDevice {
    AudioObjectID id = 0;
    std::string uid;
    std::string name;
    std::vector<std::uint32_t> output;  // channels per buffer
    std::vector<std::uint32_t> input;
    bool aggregate = false;
    // Aggregates only: the description, the sub-device that plays, and the taps behind the trailing inputs.
    Dictionary description;
    AudioObjectID subDevice = 0;
    std::vector<AudioObjectID> taps;
    // What the device played; real devices only.
    std::vector<float> mix;  // the cycle being built
    std::vector<float> lastCycle;
    std::vector<float> peaks;
};

// The channels of a stream configuration, all buffers together.
inline std::uint32_t totalChannels(const std::vector<std::uint32_t>& layout) {
    std::uint32_t total = 0;
    for (std::uint32_t channels : layout) total += channels;
    return total;
}

}  // namespace quavella
