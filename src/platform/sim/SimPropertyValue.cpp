/*
 * Turns a property request into a tagged value and then into bytes. read tries the ID as the
 * system object, a device, a process and a tap in turn and fills the field that kind names; size
 * and write then go by kind. A buffer list stays a pointer into the device, so reading and writing
 * belong under one hold of the lock. Apart from ID lists, a value is written whole or not at all.
 */
#include "platform/sim/SimPropertyValue.h"

#include <algorithm>
#include <cstring>

namespace quavella {

// Lists are appended to ids, so out should be fresh. An ID that no object has gives the bad-object
// error even when marked unreadable, because the mark is looked at only once the object is found.
OSStatus SimPropertyValue::read(SimObjectStore& objects, AudioObjectID object,
                                const AudioObjectPropertyAddress& a, SimPropertyValue& out, bool honourUnreadable) {
    const std::uint32_t sel = a.mSelector;
    const bool blocked = honourUnreadable && objects.isUnreadable(object, sel);
    if (object == kAudioObjectSystemObject) {
        if (blocked) return kAudioHardwareUnknownPropertyError;
        if (sel == kAudioHardwarePropertyDevices) {
            out.kind = Kind::idList;
            for (auto& d : objects.devices) out.ids.push_back(d->id);
        } else if (sel == kAudioHardwarePropertyDefaultOutputDevice) {
            out.kind = Kind::id;
            out.ids = {objects.defaultOutput};
        } else if (sel == kAudioHardwarePropertyProcessObjectList) {
            out.kind = Kind::idList;
            for (auto& p : objects.processes) out.ids.push_back(p.id);
        } else {
            return kAudioHardwareUnknownPropertyError;
        }
        return kAudioNoError;
    }
    if (SimDevice* d = objects.device(object)) {
        if (blocked) return kAudioHardwareUnknownPropertyError;
        if (sel == kAudioDevicePropertyStreamConfiguration) {
            // Only here does the scope count; the other properties answer the same for any scope.
            if (a.mScope == kAudioObjectPropertyScopeOutput) out.layout = &d->output;
            else if (a.mScope == kAudioObjectPropertyScopeInput) out.layout = &d->input;
            else return kAudioHardwareUnknownPropertyError;
            out.kind = Kind::bufferList;
        } else if (sel == kAudioDevicePropertyDeviceUID) {
            out.kind = Kind::string;
            out.text = d->uid;
        } else if (sel == kAudioObjectPropertyName) {
            out.kind = Kind::string;
            out.text = d->name;
        } else {
            return kAudioHardwareUnknownPropertyError;
        }
        return kAudioNoError;
    }
    if (SimProcess* p = objects.process(object)) {
        if (blocked) return kAudioHardwareUnknownPropertyError;
        if (sel == kAudioProcessPropertyPID) {
            out.kind = Kind::uint32;
            // Same bits in an unsigned type: a pid of -1 would read as 4294967295.
            out.scalar = std::uint32_t(p->pid);
        } else if (sel == kAudioProcessPropertyBundleID && p->bundleID) {
            // Reached only when there is a bundle ID; without one the request ends as an unknown
            // property.
            out.kind = Kind::string;
            out.text = *p->bundleID;
        } else if (sel == kAudioProcessPropertyIsRunningOutput) {
            out.kind = Kind::uint32;
            out.scalar = p->playing ? 1 : 0;
        } else {
            return kAudioHardwareUnknownPropertyError;
        }
        return kAudioNoError;
    }
    if (objects.tap(object)) return kAudioHardwareUnknownPropertyError;  // taps expose nothing the system reads
    return kAudioHardwareBadObjectError;
}

std::uint32_t SimPropertyValue::size() const {
    switch (kind) {
    case Kind::idList: return std::uint32_t(ids.size() * sizeof(AudioObjectID));
    case Kind::id:
    case Kind::uint32: return 4;
    case Kind::string: return sizeof(AudioStringRef);
    case Kind::bufferList: return std::uint32_t(audioBufferListSize(std::uint32_t(layout->size())));
    }
    return 0;
}

OSStatus SimPropertyValue::write(std::uint32_t& ioSize, void* data) const {
    if (kind == Kind::idList) {
        // Three IDs into 10 bytes: 10 / 4 = 2 fit, 8 bytes are copied and ioSize becomes 8. A
        // short buffer is no error for a list.
        std::size_t n = std::min<std::size_t>(ids.size(), ioSize / sizeof(AudioObjectID));
        if (n > 0) std::memcpy(data, ids.data(), n * sizeof(AudioObjectID));
        ioSize = std::uint32_t(n * sizeof(AudioObjectID));
        return kAudioNoError;
    }
    std::uint32_t needed = size();
    // Failing here leaves ioSize as it came, and it happens before the string is allocated, so a
    // short buffer leaks nothing.
    if (ioSize < needed || !data) return kAudioHardwareBadPropertySizeError;
    switch (kind) {
    case Kind::id: std::memcpy(data, ids.data(), 4); break;
    case Kind::uint32: std::memcpy(data, &scalar, 4); break;
    case Kind::string: {
        AudioStringRef ref = new std::string(text);  // the caller owns it
        std::memcpy(data, &ref, sizeof(ref));
        break;
    }
    case Kind::bufferList: {
        AudioBufferListStorage list(std::uint32_t(layout->size()));
        for (std::size_t b = 0; b < layout->size(); ++b) list[std::uint32_t(b)].mNumberChannels = (*layout)[b];
        std::memcpy(data, list.list(), needed);
        break;
    }
    // Handled above; listed so that the switch names every kind.
    case Kind::idList: break;
    }
    ioSize = needed;
    return kAudioNoError;
}

}  // namespace quavella
