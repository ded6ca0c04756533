#pragma once
// What the audio interface's three system listeners watch on PipeWire; a listener fires when its part changes.

#include "audio/AudioTypes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quavella {

struct PipeWireVisibleState {
    struct Device {
        AudioObjectID id;
        std::string uid;
        std::string name;
        std::size_t channels;
        friend bool operator==(const Device&, const Device&) = default;
    };
    struct Process {
        AudioObjectID id;
        bool running;
        friend bool operator==(const Process&, const Process&) = default;
    };
    std::vector<Device> devices;
    AudioObjectID defaultOutput = kAudioObjectUnknown;
    std::vector<Process> processes;
};

}  // namespace quavella
