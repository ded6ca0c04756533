#include "audio/Log.h"
#include "platform/posix/InstanceLock.h"
#include "support/TemporaryDirectory.h"
#include "ui/shell/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quavella::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 12345;

// The instance folder inside a private scratch folder, as it would be inside XDG_RUNTIME_DIR, with
// the log's warnings captured.
class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest() {
        Log::setSink([this](Log::Level level, std::string_view line) {
            if (level == Log::Level::warning) warnings.emplace_back(line);
        });
    }
    ~SingleInstanceTest() override { Log::setSink({}); }

    QString folder() const { return QString::fromStdString(folderPath().string()); }
    fs::path folderPath() const { return scratch.path() / "quavella"; }

    TemporaryDirectory scratch;
    std::vector<std::string> warnings;
};

TEST_F(SingleInstanceTest, SecondLaunchAsksTheFirstToShow) {
    SingleInstance first(folder());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance second(folder());
    EXPECT_EQ(second.claim(), SingleInstance::Claim::anotherRuns);
    EXPECT_TRUE(shown.wait(2000));
    EXPECT_EQ(shown.count(), 1);

    struct stat info {};
    ASSERT_EQ(::lstat(folderPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(SingleInstanceTest, TheRequestCarriesTheLaunchersActivationToken) {
    SingleInstance first(folder());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    // The launcher's token travels with the request; one that cannot be a token does not.
    const struct {
        const char* environment;
        const char* received;
    } launches[] = {
        {nullptr, ""},
        {"5f3e9a0c-sway-activation_17", "5f3e9a0c-sway-activation_17"},
        {"two words", ""},
        {"line\nbreak", ""},
    };
    for (const auto& launch : launches) {
        SCOPED_TRACE(launch.environment ? launch.environment : "(none)");
        if (launch.environment) {
            qputenv("XDG_ACTIVATION_TOKEN", launch.environment);
        } else {
            qunsetenv("XDG_ACTIVATION_TOKEN");
        }
        SingleInstance second(folder());
        EXPECT_EQ(second.claim(), SingleInstance::Claim::anotherRuns);
        ASSERT_TRUE(shown.wait(2000));
        EXPECT_EQ(shown.takeFirst().value(0).toString(), QString::fromLatin1(launch.received));
    }
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

TEST_F(SingleInstanceTest, WhatAnEndedInstanceLeftIsTakenOver) {
    {
        SingleInstance ended(folder());
        ASSERT_EQ(ended.claim(), SingleInstance::Claim::first);
    }  // its lock file stays, unlocked
    QFile(QString::fromStdString((folderPath() / "quavella.sock").string())).open(QIODevice::WriteOnly);
    SingleInstance next(folder());
    EXPECT_EQ(next.claim(), SingleInstance::Claim::first);
    SingleInstance later(folder());
    EXPECT_EQ(later.claim(), SingleInstance::Claim::anotherRuns);
}

// A Unix-domain socket listening at the path, in plain system calls (no event loop needed); -1 on failure.
int listenAt(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What one peer sends before it closes the connection.
std::string receiveOne(int listening) {
    const int peer = ::accept(listening, nullptr, nullptr);
    std::string received;
    char buffer[64];
    for (ssize_t n; peer >= 0 && (n = ::read(peer, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    if (peer >= 0) ::close(peer);
    return received;
}

// True when a connection waits on the listening socket.
bool someoneConnected(int listening) {
    pollfd waiting{listening, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1;
}

// The first instance holds the lock but does not listen yet: a later launch keeps trying, then hands over.
TEST_F(SingleInstanceTest, ALaunchWhileTheFirstIsStartingWaitsForItToListen) {
    ASSERT_EQ(::mkdir(folderPath().c_str(), 0700), 0);
    InstanceLock firstLock((folderPath() / "quavella.lock").string());
    ASSERT_EQ(firstLock.state(), InstanceLock::State::held);
    std::string received;
    std::thread first([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int listening = listenAt(folderPath() / "quavella.sock");
        if (listening < 0) return;
        received = receiveOne(listening);
        ::close(listening);
    });
    SingleInstance later(folder());
    const SingleInstance::Claim claimed = later.claim();
    first.join();
    EXPECT_EQ(claimed, SingleInstance::Claim::anotherRuns);
    EXPECT_EQ(received, "show\n");
}

// Nothing private can be made of the folder: the launch does not run (it could be a second instance), says
// why, and speaks to no socket there.
TEST_F(SingleInstanceTest, AFolderThatIsNotPrivateIsNotUsed) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& folder, const fs::path& scratch);
    };
    const Case cases[] = {
        {"open to others", [](const fs::path& f, const fs::path&) { ::mkdir(f.c_str(), 0700), ::chmod(f.c_str(), 0755); }},
        {"a link to a private folder",
         [](const fs::path& f, const fs::path& s) {
             ::mkdir((s / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(s / "elsewhere", f);
         }},
        {"a file", [](const fs::path& f, const fs::path&) { QFile(QString::fromStdString(f.string())).open(QIODevice::WriteOnly); }},
        {"private, in a folder anyone may write to",
         [](const fs::path& f, const fs::path& s) { ::chmod(s.c_str(), 0777), ::mkdir(f.c_str(), 0700); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory scratchOfCase;
        const fs::path caseFolder = scratchOfCase.path() / "quavella";
        c.make(caseFolder, scratchOfCase.path());
        const int squatter = fs::is_directory(caseFolder) ? listenAt(caseFolder / "quavella.sock") : -1;
        warnings.clear();

        SingleInstance launch(QString::fromStdString(caseFolder.string()));
        EXPECT_EQ(launch.claim(), SingleInstance::Claim::cannotCheck);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("Not starting"), std::string::npos) << warnings[0];
        if (squatter >= 0) {
            EXPECT_FALSE(someoneConnected(squatter));
            ::close(squatter);
        }
    }
}

// Another user made the folder first and listens in it.
TEST_F(SingleInstanceTest, AFolderOfAnotherUserIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder to another user";
    ASSERT_EQ(::mkdir(folderPath().c_str(), 0700), 0);
    const int squatter = listenAt(folderPath() / "quavella.sock");
    ASSERT_GE(squatter, 0);
    ASSERT_EQ(::chown(folderPath().c_str(), kOtherUser, kOtherUser), 0);

    SingleInstance launch(folder());
    EXPECT_EQ(launch.claim(), SingleInstance::Claim::cannotCheck);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("belongs to another user"), std::string::npos) << warnings[0];
    EXPECT_FALSE(someoneConnected(squatter));
    ::close(squatter);
}

// Only a peer of the same user is listened to, even if the folder were reachable to others.
TEST_F(SingleInstanceTest, APeerOfAnotherUserIsNotListenedTo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another user";
    SingleInstance first(folder());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(folderPath().c_str(), 0711), 0);
    ASSERT_EQ(::chmod((folderPath() / "quavella.sock").c_str(), 0777), 0);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folderPath() / "quavella.sock").c_str());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {  // only system calls from here on
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        ::_exit(::write(fd, "show\n", 5) == 5 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // A launch of its own user after it (known by its token) is still listened to; by the time its request is
    // heard, the other user's connection, which came first, has been dealt with.
    ASSERT_EQ(::chmod(folderPath().c_str(), 0700), 0);
    qputenv("XDG_ACTIVATION_TOKEN", "same-user");
    SingleInstance sameUser(folder());
    EXPECT_EQ(sameUser.claim(), SingleInstance::Claim::anotherRuns);
    qunsetenv("XDG_ACTIVATION_TOKEN");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty() && shown.last().at(0) == "same-user"; }, 2000));
    EXPECT_EQ(shown.count(), 1) << "the other user's request was heard";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("another user"), std::string::npos) << warnings[0];
}

// Restores an environment variable when it goes out of scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value)
        : name_(name), old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        if (value) qputenv(name, QByteArray::fromStdString(*value));
        else qunsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) qputenv(name_, *old_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

// The case of the report: with no runtime folder, another user could make the folder in the shared temporary
// folder first, and the launch then ran without the check. Now the folder is in the user's own cache, and a
// second launch there finds the first. A runtime folder that is not private counts as none.
TEST_F(SingleInstanceTest, WithoutAPrivateRuntimeFolderTheCheckLivesInTheUsersCache) {
    const fs::path home = scratch.path() / "home";
    const fs::path shared = scratch.path() / "tmp";
    fs::create_directories(home);
    fs::create_directories(shared / "open-runtime");
    fs::permissions(shared / "open-runtime", fs::perms::all);
    // Where the temporary-folder fallback would look, taken by someone else.
    QFile(QString::fromStdString((shared / ("quavella-runtime-" + std::to_string(::geteuid()))).string()))
        .open(QIODevice::WriteOnly);
    const ScopedVariable temporary("TMPDIR", shared.string());
    const ScopedVariable homeVariable("HOME", home.string());
    const ScopedVariable cacheVariable("XDG_CACHE_HOME", std::nullopt);
    const std::optional<std::string> runtimes[] = {std::nullopt, (shared / "open-runtime").string()};
    for (const std::optional<std::string>& runtime : runtimes) {
        SCOPED_TRACE(runtime.value_or("(no XDG_RUNTIME_DIR)"));
        const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", runtime);
        const fs::path expected = home / ".cache" / "quavella";
        EXPECT_EQ(SingleInstance::defaultFolder().toStdString(), expected.string());

        SingleInstance first;
        ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
        QSignalSpy shown(&first, &SingleInstance::showRequested);
        SingleInstance second;
        EXPECT_EQ(second.claim(), SingleInstance::Claim::anotherRuns);
        EXPECT_TRUE(shown.wait(2000));
        struct stat info {};
        ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
}

// A connected Unix-domain socket to the path that sends nothing, or -1.
int connectSilently(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // The backlog fills while the instance has not accepted yet: let it accept, and try again.
    for (int tries = 0; tries < 1000; ++tries) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        if (errno != EAGAIN) break;
        QCoreApplication::processEvents();
    }
    ::close(fd);
    return -1;
}

// True when the other end has closed the connection.
bool closedByPeer(int fd) {
    pollfd state{fd, POLLIN, 0};
    if (::poll(&state, 1, 0) != 1) return false;
    char byte;
    return (state.revents & POLLHUP) != 0 || ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// A program of the user's that opens connections and says nothing holds only a few of the instance's
// descriptors, and not for ever; a later launch still gets through.
TEST_F(SingleInstanceTest, SilentPeersAreFewAndDroppedAfterAWhile) {
    {
        SingleInstance first(folder());
        ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
        QSignalSpy shown(&first, &SingleInstance::showRequested);
        std::vector<int> silent;
        for (int i = 0; i < 300; ++i) {
            const int fd = connectSilently(folderPath() / "quavella.sock");
            ASSERT_GE(fd, 0) << "connection " << i;
            silent.push_back(fd);
        }
        // A later launch, after all of them (from a thread of its own, as this one must accept them): once it
        // is heard, every silent one was accepted.
        SingleInstance::Claim claimed = SingleInstance::Claim::first;
        std::thread launch([&] { claimed = SingleInstance(folder()).claim(); });
        const bool heard = shown.wait(5000);
        launch.join();
        EXPECT_EQ(claimed, SingleInstance::Claim::anotherRuns);
        ASSERT_TRUE(heard);
        const auto held = std::count_if(silent.begin(), silent.end(), [](int fd) { return !closedByPeer(fd); });
        EXPECT_LE(held, static_cast<long>(SingleInstance::kMaxPeers));
        for (int fd : silent) ::close(fd);
    }

    SingleInstance first(folder(), nullptr, std::chrono::milliseconds(200));
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    const int fd = connectSilently(folderPath() / "quavella.sock");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(QTest::qWaitFor([fd] { return closedByPeer(fd); }, 5000)) << "still held";
    ::close(fd);
}

}  // namespace
}  // namespace quavella::testing
