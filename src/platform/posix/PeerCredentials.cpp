/*
 * Asks the kernel who is at the socket's other end and accepts only this process's effective user;
 * a failed query counts as no.
 */
#include "platform/posix/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace quavella::PeerCredentials {

bool isSameUser(int socketDescriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

}  // namespace quavella::PeerCredentials
