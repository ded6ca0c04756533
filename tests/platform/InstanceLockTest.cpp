/*
 * Takes the same lock file through several InstanceLock objects to show that one holds it at a
 * time, that its file is made readable and writable by the owner alone, and that a symbolic link
 * at the path makes locking fail with the path named in the message.
 */
#include "platform/posix/InstanceLock.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <sys/stat.h>

namespace quavella::testing {
namespace {

TEST(InstanceLockTest, OneHolderAtATimeUntilItIsGone) {
    TemporaryDirectory folder;
    const std::string path = (folder.path() / "quavella.lock").string();
    auto first = std::make_unique<InstanceLock>(path);
    EXPECT_EQ(first->state(), InstanceLock::State::held);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Both objects live in one process, so the exclusion must work between two locks here and not
    // just between processes.
    EXPECT_EQ(InstanceLock(path).state(), InstanceLock::State::heldElsewhere);
    first.reset();
    EXPECT_EQ(InstanceLock(path).state(), InstanceLock::State::held);
}

TEST(InstanceLockTest, ALinkAtThePathIsNotFollowed) {
    TemporaryDirectory folder;
    const auto path = folder.path() / "quavella.lock";
    std::filesystem::create_symlink(folder.path() / "target", path);
    InstanceLock lock(path.string());
    EXPECT_EQ(lock.state(), InstanceLock::State::failed);
    EXPECT_NE(lock.problem().find(path.string()), std::string::npos) << lock.problem();
    // The link's target did not exist beforehand, so following the link with creation would have
    // left a file here.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "target"));
}

}  // namespace
}  // namespace quavella::testing
