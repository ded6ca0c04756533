#pragma once
// Stateless queries over the audio server's object tree. No function reports an
// error: a failed read gives an empty list, a skipped entry, 0 or a fallback.

#include "audio/AudioHardware.h"
#include "audio/AudioProcess.h"
#include "audio/OutputDevice.h"

#include <functional>
#include <string_view>
#include <vector>

namespace quavella::AudioSystem {

// UID prefix of the routes' own aggregate devices, which are never listed.
inline constexpr std::string_view kAggregateUIDPrefix = "local.quavella.agg.";

std::vector<AudioObjectID> objectIDs(AudioHardware& hw, AudioObjectID object, std::uint32_t selector,
                                     std::uint32_t scope);
std::vector<OutputDevice> outputDevices(AudioHardware& hw);
std::vector<AudioProcess> processes(AudioHardware& hw);
std::int64_t channelCount(AudioHardware& hw, AudioObjectID object, std::uint32_t scope);
void listen(AudioHardware& hw, const std::vector<std::uint32_t>& selectors, const std::function<void()>& handler);

// The default output device's ID; 0 when the read fails.
AudioObjectID defaultOutputDeviceID(AudioHardware& hw);
// Makes the device the default output; the status is the caller's to ignore.
OSStatus setDefaultOutputDeviceID(AudioHardware& hw, AudioObjectID device);

}  // namespace quavella::AudioSystem
