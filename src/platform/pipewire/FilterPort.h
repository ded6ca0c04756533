#pragma once
// A port of one of the utility's filter nodes: one channel of 32-bit float samples.

#include <string>

namespace quavella {

struct FilterPort {
    std::string name;     // port.name
    std::string channel;  // audio.channel, e.g. "FL"
};

}  // namespace quavella
