/*
 * Forwards the handle's queries to its owner under a key, and lets a move pass both on, so that
 * one handle at a time is left to destroy the object.
 */
#include "platform/pipewire/PipeWireObject.h"

#include "platform/pipewire/PipeWireObjects.h"

#include <utility>

namespace quavella {

PipeWireObject::PipeWireObject(PipeWireObject&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), key_(std::exchange(other.key_, 0)) {}

PipeWireObject& PipeWireObject::operator=(PipeWireObject&& other) noexcept {
    if (this != &other) {
        reset();
        owner_ = std::exchange(other.owner_, nullptr);
        key_ = std::exchange(other.key_, 0);
    }
    return *this;
}

PipeWireObject::~PipeWireObject() { reset(); }

void PipeWireObject::reset() {
    if (!owner_) return;
    // The owner is cleared before the call, so a second reset does nothing.
    std::exchange(owner_, nullptr)->destroy(key_);
}

std::optional<std::uint32_t> PipeWireObject::globalID() const {
    return owner_ ? owner_->globalID(key_) : std::nullopt;
}

int PipeWireObject::error() const { return owner_ ? owner_->error(key_) : 0; }
// An empty handle reports error 0 but gone, so failed() holds and failure() gives -EIO.
bool PipeWireObject::gone() const { return owner_ ? owner_->gone(key_) : true; }
bool PipeWireObject::ready() const { return owner_ && owner_->ready(key_); }
std::optional<GraphCycle> PipeWireObject::cycle() const { return owner_ ? owner_->cycle(key_) : std::nullopt; }

}  // namespace quavella
