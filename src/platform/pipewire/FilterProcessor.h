#pragma once
// What one group of a filter node's input ports does with each graph cycle: a route on its device's node.

#include <cstdint>

namespace quavella {

class FilterProcessor {
public:
    // Runs on PipeWire's data thread, inline in the graph cycle: no allocation, lock, system call or
    // logging. One buffer per port, in the order the ports were given, of one channel of 32-bit float samples:
    // its data (null for a port without a buffer this cycle) and how many frames it holds, which can be fewer
    // than the cycle's (an input that delivered less, a buffer smaller than the cycle). The outputs are the
    // node's channels; true when it wrote them, false when it has nothing to play this cycle (they are then
    // left as they were).
    virtual bool process(const float* const* inputs, const std::uint32_t* inputFrames, float* const* outputs,
                         const std::uint32_t* outputFrames) noexcept = 0;

protected:
    ~FilterProcessor() = default;
};

}  // namespace quavella
