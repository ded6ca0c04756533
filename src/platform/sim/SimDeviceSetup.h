#pragma once
// A device to plug into the simulated server.

#include "audio/AudioTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quavella {

struct SimDeviceSetup {
    AudioObjectID id = 0;  // 0: the server assigns one
    std::string uid;
    std::string name;
    std::vector<std::uint32_t> outputChannels;  // channels per output stream buffer
    std::vector<std::uint32_t> inputChannels;   // channels per input stream buffer
};

}  // namespace quavella
