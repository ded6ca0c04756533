#include "platform/posix/ExecutablePath.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace quavella::testing {
namespace {

namespace fs = std::filesystem;

// A copy of sleep(1) running from the path, as the utility runs from its installed path.
class RunningCopy {
public:
    explicit RunningCopy(const fs::path& path) {
        fs::copy_file("/bin/sleep", path);
        fs::permissions(path, fs::perms::owner_all);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(path.c_str(), "quavella", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~RunningCopy() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // What the kernel reports as its executable.
    std::string reported() const {
        const fs::path self = fs::read_symlink("/proc/self/exe");
        for (int i = 0; i < 100; ++i) {  // until exec has happened
            std::error_code error;
            const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error);
            if (!error && exe != self) return exe.string();
            ::usleep(10'000);
        }
        return {};
    }

private:
    pid_t pid_ = -1;
};

TEST(ExecutablePathTest, AProgramUpgradedWhileRunningIsFoundAtItsInstalledPath) {
    TemporaryDirectory folder;
    const fs::path installed = folder.path() / "quavella";
    RunningCopy running(installed);
    ASSERT_EQ(running.reported(), installed.string());
    EXPECT_EQ(ExecutablePath::installed(running.reported()).path, installed.string());

    // What a package upgrade does: the new file is written beside the old one and renamed over it.
    fs::copy_file("/bin/sleep", folder.path() / "quavella.new");
    fs::permissions(folder.path() / "quavella.new", fs::perms::owner_all);
    fs::rename(folder.path() / "quavella.new", installed);
    ASSERT_EQ(running.reported(), installed.string() + " (deleted)");
    const ExecutablePath::Checked upgraded = ExecutablePath::installed(running.reported());
    EXPECT_EQ(upgraded.path, installed.string());
    EXPECT_EQ(upgraded.problem, "");

    // Removed by an uninstall: there is nothing to start.
    fs::remove(installed);
    const ExecutablePath::Checked removed = ExecutablePath::installed(running.reported());
    EXPECT_EQ(removed.path, "");
    EXPECT_EQ(removed.problem, "the program is no longer at " + installed.string() + " (it was removed while running)");
}

TEST(ExecutablePathTest, OnlyAnExecutableFileCounts) {
    TemporaryDirectory folder;
    const fs::path named = folder.path() / "odd (deleted)";  // a real name with the kernel's suffix
    fs::copy_file("/bin/sleep", named);
    EXPECT_EQ(ExecutablePath::installed(named.string()).path, named.string());

    fs::create_directory(folder.path() / "folder");
    fs::copy_file("/bin/sleep", folder.path() / "plain");
    fs::permissions(folder.path() / "plain", fs::perms::owner_read | fs::perms::owner_write);
    for (const fs::path& path : {folder.path() / "folder", folder.path() / "plain", folder.path() / "missing"}) {
        EXPECT_EQ(ExecutablePath::installed(path.string()).path, "") << path;
    }
    EXPECT_EQ(ExecutablePath::installed("").problem, "the program's own path is unknown");
}

}  // namespace
}  // namespace quavella::testing
