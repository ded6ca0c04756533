/*
 * Closes the held descriptor on destruction, skipping the negative value of a failed open.
 */
#include "audio/FileDescriptor.h"

#include <unistd.h>

namespace quavella {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace quavella
