#pragma once
// One process object of the audio interface on PipeWire: a client process with all its playback streams.

#include "audio/AudioTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quavella {

struct PipeWireProcess {
    AudioObjectID objectID = 0;  // never reused
    std::string key;             // "pid:1234", or "client:56" for a client whose process is unknown
    std::int32_t pid = -1;       // a stand-in (kFirstStandInPID on) when no process is known
    std::vector<std::uint32_t> streams;  // the playback streams' global IDs, in the order they appeared
    std::vector<std::uint32_t> clients;  // connected clients whose streams it held
};

}  // namespace quavella
