/*
 * Compares each visible state with the one before and posts the listeners registered for every
 * part that differs; a changed status goes to the status listener in the same way.
 */
#include "platform/pipewire/PipeWireListeners.h"

namespace quavella {

void PipeWireListeners::add(std::uint32_t selector, AudioObjectPropertyListener listener) {
    listeners_.push_back({selector, std::move(listener)});
}

void PipeWireListeners::watch(PipeWireVisibleState now) {
    if (!watched_) {
        watched_ = std::move(now);
        return;
    }
    // The differences are noted before the new state is moved into watched_, and fired only once
    // it is there.
    std::vector<std::uint32_t> changed;
    if (now.devices != watched_->devices) changed.push_back(kAudioHardwarePropertyDevices);
    if (now.defaultOutput != watched_->defaultOutput) changed.push_back(kAudioHardwarePropertyDefaultOutputDevice);
    if (now.processes != watched_->processes) changed.push_back(kAudioHardwarePropertyProcessObjectList);
    watched_ = std::move(now);
    // Device changes first, as a real server reports an unplug.
    for (std::uint32_t selector : changed) fire(selector);
}

void PipeWireListeners::fire(std::uint32_t selector) const {
    for (const Registration& r : listeners_)
        if (r.selector == selector) mainQueue_.post(r.listener);
}

void PipeWireListeners::setStatus(PipeWireStatus status) {
    if (status == status_) return;
    status_ = status;
    // The task holds its own copy of the listener, so replacing the listener later does not affect
    // a status already posted.
    if (statusListener_) mainQueue_.post([l = statusListener_, status] { l(status); });
}

}  // namespace quavella
