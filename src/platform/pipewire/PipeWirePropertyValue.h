#pragma once
// A property's value as the audio interface hands it out on PipeWire: a list of object IDs (cut to the room the
// caller gave), a 32-bit scalar, a string (which the caller then owns) or a buffer list of one-channel buffers.

#include "audio/AudioHardware.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quavella {

struct PipeWirePropertyValue {
    enum class Kind { ids, scalar, string, bufferList } kind = Kind::scalar;
    std::vector<AudioObjectID> ids;
    std::uint32_t scalar = 0;
    std::string text;
    std::uint32_t buffers = 0;  // one-channel buffers

    std::uint32_t size() const;
    // Into the caller's `ioSize` bytes at `data`; `ioSize` becomes what was written.
    OSStatus write(std::uint32_t& ioSize, void* data) const;
};

}  // namespace quavella
