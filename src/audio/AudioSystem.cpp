/*
 * Answers questions about devices and processes by reading properties from the audio server anew
 * on each call, with no cache. The list functions first fetch object IDs through objectIDs, then
 * read the properties of each ID one at a time, so an object can vanish in between and its reads
 * then fail. The helpers turn a failed status into an empty optional or null buffer, and the
 * public functions decide whether that means a skipped entry or a fallback value.
 */
#include "audio/AudioSystem.h"

#include <memory>

namespace quavella::AudioSystem {
namespace {

AudioObjectPropertyAddress address(std::uint32_t selector, std::uint32_t scope = kAudioObjectPropertyScopeGlobal) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

// A variable-size property read into a buffer of the size the server reports; nothing on failure.
std::unique_ptr<std::max_align_t[]> readVariable(AudioHardware& hw, AudioObjectID object,
                                                 const AudioObjectPropertyAddress& addr, std::uint32_t& size) {
    size = 0;
    if (hw.getPropertyDataSize(object, addr, size) != kAudioNoError || size == 0) return nullptr;
    // Rounds up to whole max_align_t units: where a unit is 16 bytes, a size of 24 gives (24 + 15)
    // / 16 = 2 units. The alignment lets the caller view the buffer as an AudioBufferList.
    auto buffer = std::make_unique<std::max_align_t[]>((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    // The call replaces size with the bytes written, and the caller must bound its reads by that
    // value.
    if (hw.getPropertyData(object, addr, size, buffer.get()) != kAudioNoError) return nullptr;
    return buffer;
}

// Total channels of a stream configuration; nothing when it cannot be read.
std::optional<std::int64_t> streamChannels(AudioHardware& hw, AudioObjectID object, std::uint32_t scope) {
    std::uint32_t size = 0;
    auto buffer = readVariable(hw, object, address(kAudioDevicePropertyStreamConfiguration, scope), size);
    if (!buffer) return std::nullopt;
    const auto& list = *reinterpret_cast<const AudioBufferList*>(buffer.get());
    // Too short to hold even the record count, which is treated as no channels and not as a failed
    // read.
    if (size < sizeof(std::uint32_t)) return 0;
    // Never trust the count beyond the records that the bytes actually read can hold.
    std::uint64_t fits =
        size < offsetof(AudioBufferList, mBuffers) ? 0 : (size - offsetof(AudioBufferList, mBuffers)) / sizeof(AudioBuffer);
    // With 8 bytes before the records and 16 per record, 40 bytes read give (40 - 8) / 16 = 2, so
    // a claimed count of 5 is cut to 2.
    std::uint64_t count = std::min<std::uint64_t>(list.mNumberBuffers, fits);
    std::int64_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) total += buffersOf(list)[i].mNumberChannels;
    return total;
}

// The server writes a pointer, not characters, so the size passed is that of the reference. A
// success that leaves the reference null also gives nothing.
std::optional<std::string> readString(AudioHardware& hw, AudioObjectID object, std::uint32_t selector) {
    AudioStringRef ref = nullptr;
    std::uint32_t size = sizeof(ref);
    OSStatus status = hw.getPropertyData(object, address(selector), size, &ref);
    std::unique_ptr<std::string> owned(ref);  // the caller owns the reference, whatever the status
    if (status != kAudioNoError || !owned) return std::nullopt;
    return std::move(*owned);
}

// T must have the exact width of the property, since its size is what the server is told it may
// fill.
template <class T>
std::optional<T> readScalar(AudioHardware& hw, AudioObjectID object, std::uint32_t selector) {
    T value{};
    std::uint32_t size = sizeof(T);
    if (hw.getPropertyData(object, address(selector), size, &value) != kAudioNoError) return std::nullopt;
    return value;
}

}  // namespace

std::vector<AudioObjectID> objectIDs(AudioHardware& hw, AudioObjectID object, std::uint32_t selector,
                                     std::uint32_t scope) {
    auto addr = address(selector, scope);
    std::uint32_t size = 0;
    if (hw.getPropertyDataSize(object, addr, size) != kAudioNoError || size == 0) return {};
    // The division drops a trailing partial ID: 10 bytes make room for 2 IDs, and fewer than 4
    // bytes for none.
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (ids.empty()) return {};
    std::uint32_t bytes = std::uint32_t(ids.size() * sizeof(AudioObjectID));
    if (hw.getPropertyData(object, addr, bytes, ids.data()) != kAudioNoError) return {};
    // The list can shrink between the two calls: with room for 3 IDs and 8 bytes written, 2
    // remain. The minimum keeps resize from adding zero IDs if more bytes are reported than fit.
    ids.resize(std::min<std::size_t>(ids.size(), bytes / sizeof(AudioObjectID)));  // only the IDs read
    return ids;
}

std::vector<OutputDevice> outputDevices(AudioHardware& hw) {
    std::vector<OutputDevice> devices;
    for (AudioObjectID id : objectIDs(hw, kAudioObjectSystemObject, kAudioHardwarePropertyDevices,
                                      kAudioObjectPropertyScopeGlobal)) {
        auto channels = streamChannels(hw, id, kAudioObjectPropertyScopeOutput);
        // Devices without output channels, such as pure inputs, are left out along with unreadable
        // ones.
        if (!channels || *channels <= 0) continue;
        auto uid = readString(hw, id, kAudioDevicePropertyDeviceUID);
        if (!uid || uid->starts_with(kAggregateUIDPrefix)) continue;
        auto name = readString(hw, id, kAudioObjectPropertyName);
        // The UID is copied, not moved, because it may be needed a second time as the name.
        devices.push_back({id, *uid, name ? std::move(*name) : *uid});
    }
    return devices;
}

std::vector<AudioProcess> processes(AudioHardware& hw) {
    std::vector<AudioProcess> result;
    for (AudioObjectID id : objectIDs(hw, kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList,
                                      kAudioObjectPropertyScopeGlobal)) {
        AudioProcess p;
        p.objectID = id;
        // Unlike a device, a process with unreadable properties stays in the list, with the
        // fallback for each one that failed.
        p.pid = readScalar<std::int32_t>(hw, id, kAudioProcessPropertyPID).value_or(-1);
        p.bundleID = readString(hw, id, kAudioProcessPropertyBundleID);
        p.isRunningOutput = readScalar<std::uint32_t>(hw, id, kAudioProcessPropertyIsRunningOutput).value_or(0) != 0;
        result.push_back(std::move(p));
    }
    return result;
}

std::int64_t channelCount(AudioHardware& hw, AudioObjectID object, std::uint32_t scope) {
    return streamChannels(hw, object, scope).value_or(0);
}

void listen(AudioHardware& hw, const std::vector<std::uint32_t>& selectors, const std::function<void()>& handler) {
    // Each registration holds its own copy of the handler, so the caller's may go away. The
    // handler is not told which selector changed.
    for (std::uint32_t selector : selectors)
        hw.addPropertyListener(kAudioObjectSystemObject, address(selector), [handler] { handler(); });
}

AudioObjectID defaultOutputDeviceID(AudioHardware& hw) {
    return readScalar<AudioObjectID>(hw, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice)
        .value_or(kAudioObjectUnknown);
}

OSStatus setDefaultOutputDeviceID(AudioHardware& hw, AudioObjectID device) {
    return hw.setPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultOutputDevice),
                              sizeof(device), &device);
}

}  // namespace quavella::AudioSystem
