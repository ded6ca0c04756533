#pragma once
// A server object the utility created (a node, a link, a filter node, a group of inputs on a filter node):
// destroying the handle destroys the object, with the loop lock held or not. Move-only. Its queries need the
// lock.

#include "platform/pipewire/GraphCycle.h"

#include <cerrno>
#include <cstdint>
#include <optional>

namespace quavella {

class PipeWireObjects;

class PipeWireObject {
public:
    PipeWireObject() = default;
    PipeWireObject(PipeWireObject&& other) noexcept;
    PipeWireObject& operator=(PipeWireObject&& other) noexcept;
    ~PipeWireObject();

    explicit operator bool() const { return owner_ != nullptr; }
    // The global ID once the server has bound it (for a filter node: its node's).
    std::optional<std::uint32_t> globalID() const;
    int error() const;   // a negative errno the server reported for it; 0 when none
    bool gone() const;   // the server removed it, or it was lost with the connection
    bool ready() const;  // a link: negotiated, its buffers in place (it carries audio when its nodes run)
    std::optional<GraphCycle> cycle() const;  // a filter node: the last cycle it ran in
    bool failed() const { return error() != 0 || gone(); }
    // What a call that needed it fails with: the server's error for it, else -EIO.
    int failure() const { return error() != 0 ? error() : -EIO; }
    void reset();

private:
    friend class PipeWireObjects;
    PipeWireObject(PipeWireObjects* owner, std::uint64_t key) : owner_(owner), key_(key) {}
    PipeWireObjects* owner_ = nullptr;
    std::uint64_t key_ = 0;
};

}  // namespace quavella
