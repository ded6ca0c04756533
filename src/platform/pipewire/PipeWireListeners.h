#pragma once
// Whom the PipeWire backend tells of changes, on the main queue: the audio interface's three system listeners
// (devices, default output, process list), each fired when its part of what they watch changes, an unchanged
// graph waking nobody; and the status listener, when the server is lost, found again, stops or starts
// answering. With the loop lock held.

#include "audio/AudioHardware.h"
#include "audio/MainQueue.h"
#include "platform/pipewire/PipeWireGraph.h"
#include "platform/pipewire/PipeWireStatus.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace quavella {

class PipeWireListeners {
public:
    explicit PipeWireListeners(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

    void add(std::uint32_t selector, AudioObjectPropertyListener listener);
    // What the listeners watch now; the first call only takes it in.
    void watch(PipeWireVisibleState now);
    // Fires the listeners of one selector, whatever changed.
    void fire(std::uint32_t selector) const;

    void setStatusListener(std::function<void(PipeWireStatus)> listener) { statusListener_ = std::move(listener); }
    void setStatus(PipeWireStatus status);
    PipeWireStatus status() const { return status_; }
    // The status as it stands, without telling anyone.
    void startWith(PipeWireStatus status) { status_ = status; }

private:
    struct Registration {
        std::uint32_t selector;
        AudioObjectPropertyListener listener;
    };

    MainQueue& mainQueue_;
    std::vector<Registration> listeners_;
    std::optional<PipeWireVisibleState> watched_;
    std::function<void(PipeWireStatus)> statusListener_;
    PipeWireStatus status_ = PipeWireStatus::running;
};

}  // namespace quavella
