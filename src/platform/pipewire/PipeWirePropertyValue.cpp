/*
 * Turns a property value into the bytes a caller receives: size() gives the full size, and write()
 * copies the value out. A list of IDs may be cut short, while the other kinds are written whole or
 * not at all.
 */
#include "platform/pipewire/PipeWirePropertyValue.h"

#include "audio/AudioBufferList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quavella {

std::uint32_t PipeWirePropertyValue::size() const {
    switch (kind) {
    case Kind::ids: return std::uint32_t(ids.size() * sizeof(AudioObjectID));
    case Kind::scalar: return sizeof(std::uint32_t);
    case Kind::string: return sizeof(AudioStringRef);
    case Kind::bufferList: return std::uint32_t(audioBufferListSize(buffers));
    }
    return 0;
}

OSStatus PipeWirePropertyValue::write(std::uint32_t& ioSize, void* data) const {
    if (kind == Kind::ids) {
        // Whole IDs only: with four-byte IDs, three of them and room for 10 bytes, two are copied
        // and `ioSize` becomes 8.
        std::size_t n = std::min<std::size_t>(ids.size(), ioSize / sizeof(AudioObjectID));
        if (n > 0 && data) std::memcpy(data, ids.data(), n * sizeof(AudioObjectID));
        ioSize = std::uint32_t(n * sizeof(AudioObjectID));
        return kAudioNoError;
    }
    const std::uint32_t needed = size();
    // Tested before the switch, so no string is allocated that could not be handed over.
    if (ioSize < needed || !data) return -EINVAL;
    switch (kind) {
    case Kind::scalar: std::memcpy(data, &scalar, sizeof(scalar)); break;
    case Kind::string: {
        AudioStringRef ref = new std::string(text);  // the caller owns it
        // The pointer itself is copied out, not the characters.
        std::memcpy(data, &ref, sizeof(ref));
        break;
    }
    case Kind::bufferList: {
        AudioBufferListStorage list(buffers);
        for (std::uint32_t b = 0; b < buffers; ++b) list[b].mNumberChannels = 1;
        std::memcpy(data, list.list(), needed);
        break;
    }
    case Kind::ids: break;
    }
    ioSize = needed;
    return kAudioNoError;
}

}  // namespace quavella
