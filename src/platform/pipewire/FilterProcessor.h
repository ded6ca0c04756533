#pragma once
// What a filter node of the utility does with each graph cycle.

#include <cstdint>

namespace quavella {

class FilterProcessor {
public:
    // Runs on PipeWire's data thread, inline in the graph cycle: no allocation, lock, system call or
    // logging. One pointer per port, in the order the ports were given; null for a port without a buffer
    // this cycle. Each buffer holds `frames` 32-bit float samples of one channel.
    virtual void process(const float* const* inputs, float* const* outputs, std::uint32_t frames) noexcept = 0;

protected:
    ~FilterProcessor() = default;
};

}  // namespace quavella
