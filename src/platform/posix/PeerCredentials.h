#pragma once
// Who is at the other end of a connected local socket.

namespace quavella::PeerCredentials {

// True when the peer of the connected Unix-domain socket runs as this process's user. For the side
// that connected, the peer is whoever listened, as they were when they started listening.
bool isSameUser(int socketDescriptor);

}  // namespace quavella::PeerCredentials
