#pragma once
// One IO proc's share of a cycle: its buffer lists and where its output goes.

#include "platform/sim/SimBufferSet.h"
#include "platform/sim/SimIOProc.h"

#include <memory>

namespace quavella {

struct SimIOJob {
    std::shared_ptr<SimIOProc> proc;
    AudioObjectID target = 0;  // the real device the output adds to
    std::vector<std::uint32_t> outputLayout;
    SimBufferSet input;
    SimBufferSet output;
    AudioTimeStamp time;
};

}  // namespace quavella
