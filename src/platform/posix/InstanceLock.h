#pragma once
// An exclusive lock on a file, held until the object is destroyed or the process ends (the system
// releases it however the process ends, so a crash leaves no stale lock).

#include <string>

namespace quavella {

class InstanceLock {
public:
    enum class State { held, heldElsewhere, failed };

    // Tries once, without waiting. The file is created (mode 0600) when missing; a link is not followed.
    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }
    const std::string& problem() const { return problem_; }  // why it failed

private:
    int fd_ = -1;
    State state_ = State::failed;
    std::string problem_;
};

}  // namespace quavella
