#pragma once

#include "audio/AudioTypes.h"

#include <cstddef>
#include <functional>
#include <string>

namespace quavella {

// One device that can play sound.
struct OutputDevice {
    AudioObjectID id = 0;
    std::string uid;
    std::string name;  // the UID when the name cannot be read

    friend bool operator==(const OutputDevice&, const OutputDevice&) = default;
};

}  // namespace quavella

template <>
struct std::hash<quavella::OutputDevice> {
    std::size_t operator()(const quavella::OutputDevice& d) const noexcept {
        std::size_t h = std::hash<std::uint32_t>{}(d.id);
        h = h * 31 + std::hash<std::string>{}(d.uid);
        return h * 31 + std::hash<std::string>{}(d.name);
    }
};
