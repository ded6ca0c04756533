/*
 * Opens the file and makes one non-blocking flock attempt, whose result settles the state for the
 * object's life; the descriptor is kept only while the lock is held.
 */
#include "platform/posix/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quavella {

InstanceLock::InstanceLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        problem_ = path + ": " + std::strerror(errno);
        return;
    }
    int locked;
    do locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        state_ = State::held;
    } else if (errno == EWOULDBLOCK) {
        // Another open of the file has the lock, which is no failure, so problem_ stays empty.
        state_ = State::heldElsewhere;
    } else {
        problem_ = path + ": " + std::strerror(errno);
    }
    if (state_ != State::held) {
        ::close(fd_);
        fd_ = -1;
    }
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace quavella
