#pragma once
// The property listeners registered with the simulated server. A change collects the listeners it fires while
// the server's lock is held; they are posted to the main queue once it is released.

#include "audio/AudioHardware.h"
#include "audio/MainQueue.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quavella {

class SimListenerTable {
public:
    using Fired = std::vector<AudioObjectPropertyListener>;

    void add(AudioObjectID object, std::uint32_t selector, AudioObjectPropertyListener listener);
    // Every registration for this property, once each, in registration order.
    void fire(AudioObjectID object, std::uint32_t selector, Fired& out) const;
    std::size_t size() const { return registrations_.size(); }

    static void deliver(MainQueue& queue, Fired& fired);

private:
    struct Registration {
        AudioObjectID object = 0;
        std::uint32_t selector = 0;
        AudioObjectPropertyListener listener;
    };
    std::vector<Registration> registrations_;
};

}  // namespace quavella
