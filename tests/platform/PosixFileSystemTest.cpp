/*
 * Exercises PosixFileSystem on the real disk, inside a temporary directory that belongs to the
 * fixture. The calls that change the disk return an optional error: std::nullopt for success,
 * otherwise the system's message text, which the tests compare word for word. File contents and
 * new directories are read back by other means, so a fault in the class cannot hide itself. The
 * last test stands apart from the fixture because it needs the default constructor, which takes
 * its answers from the running process.
 */
#include "platform/posix/PosixFileSystem.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TemporaryDirectory.h"

namespace quavella {
namespace {

class PosixFileSystemTest : public ::testing::Test {
protected:
    std::string contents(const std::string& path) const { return testing::readFile(path); }

    testing::TemporaryDirectory directory;
    // Members initialise in declaration order, so directory has to stay above root, which is built
    // from it.
    std::string root = directory.string();
    PosixFileSystem fs{"/home/someone", "/usr/bin/quavella"};
};

TEST_F(PosixFileSystemTest, ExplicitConstructionReportsWhatItWasGiven) {
    EXPECT_EQ(fs.homeDirectory(), "/home/someone");
    EXPECT_EQ(fs.executablePath(), "/usr/bin/quavella");
}

TEST_F(PosixFileSystemTest, CreateDirectoriesMakesEveryMissingParent) {
    // The repeated path shows that existing directories count as success; the others add a doubled
    // and a trailing slash, and a parent made by the first pass.
    for (const std::string relative : {"/a/b/c", "/a/b/c", "/a//d/", "/a/b"}) {
        EXPECT_EQ(fs.createDirectories(root + relative), std::nullopt) << relative;
        EXPECT_TRUE(std::filesystem::is_directory(root + relative)) << relative;
    }
}

TEST_F(PosixFileSystemTest, CreateDirectoriesFailsWhereAFileIsInTheWay) {
    std::ofstream(root + "/file") << "x";
    EXPECT_EQ(fs.createDirectories(root + "/file"), "Not a directory");
    EXPECT_EQ(fs.createDirectories(root + "/file/below"), "Not a directory");
}

TEST_F(PosixFileSystemTest, WriteFileReplacesLongerContents) {
    const std::string path = root + "/data";
    ASSERT_EQ(fs.writeFile(path, std::string(10000, 'x')), std::nullopt);
    // Five bytes over 10000: without truncation the file would keep 9995 old ones after them.
    EXPECT_EQ(fs.writeFile(path, "short"), std::nullopt);
    EXPECT_EQ(contents(path), "short");
    EXPECT_TRUE(fs.fileExists(path));
    EXPECT_EQ(fs.writeFile(root + "/missing/data", "x"), "No such file or directory");
}

TEST_F(PosixFileSystemTest, ReplaceFileSwapsContentsAndLeavesNothingElse) {
    const std::string path = root + "/entry.desktop";
    ASSERT_EQ(fs.writeFile(path, std::string(10000, 'x')), std::nullopt);
    EXPECT_EQ(fs.replaceFile(path, "new"), std::nullopt);
    EXPECT_EQ(contents(path), "new");
    // One entry is the target itself; a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 1);
    EXPECT_EQ(fs.replaceFile(root + "/missing/entry", "x"), "No such file or directory");
}

TEST_F(PosixFileSystemTest, RemoveItemDeletesAndReportsAMissingFile) {
    const std::string path = root + "/data";
    ASSERT_EQ(fs.writeFile(path, "x"), std::nullopt);
    EXPECT_EQ(fs.removeItem(path), std::nullopt);
    EXPECT_FALSE(fs.fileExists(path));
    EXPECT_EQ(fs.removeItem(path), "No such file or directory");

    // A directory in the item's place goes with its contents.
    ASSERT_EQ(fs.createDirectories(path + "/deeper"), std::nullopt);
    ASSERT_EQ(fs.writeFile(path + "/deeper/file", "x"), std::nullopt);
    EXPECT_EQ(fs.removeItem(path), std::nullopt);
    EXPECT_FALSE(fs.fileExists(path));
}

TEST(PosixFileSystemEnvironmentTest, ReadsHomeAndTheRunningExecutable) {
    const char* saved = std::getenv("HOME");
    // Copied, since setenv may invalidate the pointer getenv returned.
    const std::string savedHome = saved ? saved : "";

    ::setenv("HOME", "/somewhere/else", 1);
    EXPECT_EQ(PosixFileSystem().homeDirectory(), "/somewhere/else");
    ::unsetenv("HOME");
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // With HOME unset, the answer comes from the user's password entry.
    EXPECT_EQ(PosixFileSystem().homeDirectory(), entry->pw_dir);
    if (saved) ::setenv("HOME", savedHome.c_str(), 1);

    const PosixFileSystem running;
    // Holds only while the test binary is called test_platform.
    EXPECT_EQ(std::filesystem::path(running.executablePath()).filename(), "test_platform");
    EXPECT_TRUE(running.fileExists(running.executablePath()));
}

}  // namespace
}  // namespace quavella
