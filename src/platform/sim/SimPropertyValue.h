#pragma once
// A property of the simulated server's objects as the audio interface hands it out: read from the objects,
// sized, and written into the caller's buffer in the interface's encoding.

#include "audio/AudioHardware.h"
#include "platform/sim/SimObjectStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quavella {

class SimPropertyValue {
public:
    enum class Kind { idList, id, uint32, string, bufferList };

    // The property's current value; honourUnreadable false for calls that only need it to exist.
    static OSStatus read(SimObjectStore& objects, AudioObjectID object, const AudioObjectPropertyAddress& address,
                         SimPropertyValue& out, bool honourUnreadable = true);

    std::uint32_t size() const;
    // Writes the value; lists are cut to the whole IDs that fit, like the real server does.
    OSStatus write(std::uint32_t& ioSize, void* data) const;

    Kind kind = Kind::uint32;
    std::vector<AudioObjectID> ids;  // idList, id
    std::uint32_t scalar = 0;        // uint32 (also pid)
    std::string text;
    const std::vector<std::uint32_t>* layout = nullptr;  // bufferList: the device's, valid while locked
};

}  // namespace quavella
