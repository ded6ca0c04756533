/*
 * Finds objects by linear search and hands out their IDs; devices, processes and taps share one ID
 * space. Devices sit behind unique_ptr, so a device pointer survives growth of the list, while a
 * process or tap pointer is good only until its vector next changes. The two default-output
 * methods report a change and leave telling the listeners to the caller.
 */
#include "platform/sim/SimObjectStore.h"

#include <limits>

namespace quavella {
namespace {

// At the top of the range the count restarts just above the system object instead of overflowing
// to 0.
AudioObjectID followingID(AudioObjectID id) {
    return id == std::numeric_limits<AudioObjectID>::max() ? kAudioObjectSystemObject + 1 : id + 1;
}

}  // namespace

SimDevice* SimObjectStore::device(AudioObjectID id) const {
    for (auto& d : devices)
        if (d->id == id) return d.get();
    return nullptr;
}

SimDevice* SimObjectStore::deviceWithUID(std::string_view uid) const {
    for (auto& d : devices)
        if (d->uid == uid) return d.get();
    return nullptr;
}

SimDevice* SimObjectStore::realDeviceWithUID(std::string_view uid) const {
    for (auto& d : devices)
        if (!d->aggregate && d->uid == uid) return d.get();
    return nullptr;
}

SimProcess* SimObjectStore::process(AudioObjectID id) {
    for (auto& p : processes)
        if (p.id == id) return &p;
    return nullptr;
}

SimTap* SimObjectStore::tap(AudioObjectID id) {
    for (auto& t : taps)
        if (t.id == id) return &t;
    return nullptr;
}

SimTap* SimObjectStore::tapWithUUID(std::string_view uuid) {
    for (auto& t : taps)
        if (t.description.uuid == uuid) return &t;
    return nullptr;
}

// Handle and device must both match, so a handle given with another device finds nothing.
std::shared_ptr<SimIOProc> SimObjectStore::ioProc(AudioObjectID device, AudioDeviceIOProcID handle) const {
    for (auto& p : ioProcs)
        if (p->handle == handle && p->device == device) return p;
    return nullptr;
}

bool SimObjectStore::isFreeID(AudioObjectID id) {
    return id != kAudioObjectUnknown && id != kAudioObjectSystemObject && !device(id) && !process(id) && !tap(id);
}

// Fewer objects live than there are IDs, so the search ends within one more step than there are objects.
AudioObjectID SimObjectStore::takeID(AudioObjectID wanted) {
    if (isFreeID(wanted)) {
        // With nextID_ at 2, a wanted 10 moves it to 11; a free ID below nextID_ is granted
        // without moving it.
        if (wanted >= nextID_) nextID_ = followingID(wanted);
        return wanted;
    }
    AudioObjectID id = nextID_;
    while (!isFreeID(id)) id = followingID(id);
    nextID_ = followingID(id);
    return id;
}

bool SimObjectStore::setDefaultOutput(AudioObjectID id) {
    if (id == defaultOutput) return false;
    defaultOutput = id;
    return true;
}

bool SimObjectStore::replaceDefaultIfGone() {
    if (defaultOutput == 0 || device(defaultOutput)) return false;
    // Cleared first, so when no real device has output channels the default ends as 0, which still
    // counts as a change.
    defaultOutput = 0;
    for (auto& d : devices)
        if (!d->aggregate && totalChannels(d->output) > 0) {
            defaultOutput = d->id;
            break;
        }
    return true;
}

void SimObjectStore::setUnreadable(AudioObjectID object, std::uint32_t selector, bool unreadable) {
    if (unreadable) unreadable_.insert({object, selector});
    else unreadable_.erase({object, selector});
}

}  // namespace quavella
