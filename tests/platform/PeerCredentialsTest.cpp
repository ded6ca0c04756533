/*
 * Checks whether the process at the other end of a Unix socket is recognised as the same user. One
 * test asks from both ends of a socket pair; the other forks a child that listens as user 12345
 * while the parent, as root, connects to it. A pipe carries one byte from child to parent once the
 * child is listening, so the parent does not connect too early.
 */
#include "platform/posix/PeerCredentials.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quavella::testing {
namespace {

TEST(PeerCredentialsTest, APeerOfThisProcessIsTheSameUser) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(PeerCredentials::isSameUser(pair[0]));
    EXPECT_TRUE(PeerCredentials::isSameUser(pair[1]));
    ::close(pair[0]);
    ::close(pair[1]);
    // A descriptor whose peer cannot be looked up counts as a different user.
    EXPECT_FALSE(PeerCredentials::isSameUser(-1));
}

// Seen from the side that connects: the listener started listening as another user.
TEST(PeerCredentialsTest, AListenerOfAnotherUserIsNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to listen as another user";
    TemporaryDirectory folder;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folder.path() / "peer.sock").c_str());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {  // only system calls from here on
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        // The group changes first, because after setuid the child no longer has the right to
        // change it. listen comes last because the kernel records the listener's credentials at
        // that call; listening before the switch would show root to the parent.
        if (::setgid(12345) != 0 || ::setuid(12345) != 0 || ::listen(fd, 1) != 0) ::_exit(3);
        (void)::write(ready[1], "r", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        char ignored;
        (void)::read(peer, &ignored, 1);  // until the test closes its end
        ::_exit(0);
    }
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(PeerCredentials::isSameUser(fd));
    ::close(fd);
    int status = 0;
    // Closing the connection above ends the child's read, which lets it exit; waiting before that
    // close would hang.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace quavella::testing
