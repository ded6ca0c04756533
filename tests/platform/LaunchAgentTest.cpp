/*
 * Exercises installing and removing the login agent at two levels. The fixture's tests run against
 * PosixFileSystem in a temporary home directory and read back what landed on disk. The step test
 * puts a recording file system in its place, to see the order of the calls and where install
 * stops. Both install and uninstall return nullopt on success and a message on failure, so a
 * comparison with a string checks the failure text.
 */
#include "platform/launchagent/LaunchAgent.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/posix/PosixFileSystem.h"
#include "support/PlistReader.h"
#include "support/TemporaryDirectory.h"

namespace quavella {
namespace {

std::string readAll(const std::string& path) { return testing::readFile(path); }

// A real file system rooted in a fresh home directory, removed afterwards.
class LaunchAgentTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory directory;
    // Built from directory, so it must stay declared after it: members are initialised in
    // declaration order.
    std::string home = directory.string();
};

TEST_F(LaunchAgentTest, InstallWritesTheFourEntriesAndCreatesTheDirectories) {
    // The ampersand, angle brackets and quotes have a meaning in XML. The parsed file must give
    // back this exact path, which it does only if they were escaped.
    const std::string executable = "/opt/Q & A/<bin> \"x\"";
    PosixFileSystem fs(home, executable);
    ASSERT_FALSE(LaunchAgent::installed(fs));

    EXPECT_EQ(LaunchAgent::install(fs), std::nullopt);

    EXPECT_EQ(LaunchAgent::path(fs), home + "/Library/LaunchAgents/local.quavella.Quavella.plist");
    EXPECT_TRUE(LaunchAgent::installed(fs));
    const auto parsed = test::PlistReader::parse(readAll(LaunchAgent::path(fs)));
    ASSERT_TRUE(parsed) << readAll(LaunchAgent::path(fs));
    // The whole dictionary is compared, so an extra key fails the test just as a missing one does.
    const Dictionary expected{
        {"Label", "local.quavella.Quavella"},
        {"ProgramArguments", DescriptionArray{executable}},
        {"RunAtLoad", true},
        {"LimitLoadToSessionType", "Aqua"},
    };
    EXPECT_EQ(*parsed, DescriptionValue(expected));
}

TEST_F(LaunchAgentTest, InstallAgainRewritesTheFile) {
    PosixFileSystem fs(home, "/usr/bin/quavella");
    ASSERT_EQ(LaunchAgent::install(fs), std::nullopt);
    const std::string first = readAll(LaunchAgent::path(fs));
    // The unnamed stream closes at the end of this statement, so all 8192 bytes are in the file
    // before install runs again.
    std::ofstream(LaunchAgent::path(fs)) << std::string(8192, 'x');  // longer than the agent: must be cut

    EXPECT_EQ(LaunchAgent::install(fs), std::nullopt);
    EXPECT_EQ(readAll(LaunchAgent::path(fs)), first);
}

TEST_F(LaunchAgentTest, UninstallRemovesTheFileAndReportsAMissingOne) {
    PosixFileSystem fs(home, "/usr/bin/quavella");
    ASSERT_EQ(LaunchAgent::install(fs), std::nullopt);

    EXPECT_EQ(LaunchAgent::uninstall(fs), std::nullopt);
    EXPECT_FALSE(LaunchAgent::installed(fs));
    // The second removal finds nothing and passes on the system's text for that, so a missing file
    // is told apart from a removed one.
    EXPECT_EQ(LaunchAgent::uninstall(fs), "No such file or directory");
}

TEST_F(LaunchAgentTest, InstallReportsTheSystemsTextWhenTheDirectoryCannotBeMade) {
    // A regular file in the place of a parent directory fails for every user, root included, which
    // a test built on permissions would not.
    std::ofstream(home + "/Library") << "a file where the folder belongs";
    PosixFileSystem fs(home, "/usr/bin/quavella");

    EXPECT_EQ(LaunchAgent::install(fs), "Not a directory");
    EXPECT_FALSE(LaunchAgent::installed(fs));
}

// Records the calls, so the order of the steps and the stop at the first failure are visible.
class RecordingFileSystem final : public FileSystem {
public:
    std::string homeDirectory() const override { return "/home/u"; }
    std::string executablePath() const override { return executable; }
    bool fileExists(const std::string&) const override { return false; }
    std::optional<std::string> removeItem(const std::string& path) override {
        calls.push_back("remove " + path);
        return std::nullopt;
    }
    std::optional<std::string> createDirectories(const std::string& path) override {
        calls.push_back("mkdir " + path);
        return directoryFailure;
    }
    std::optional<std::string> writeFile(const std::string& path, const std::string& bytes) override {
        calls.push_back("write " + path);
        // Kept even when writeFailure is set, so the test can look at the bytes of a write that
        // was reported as failed.
        written = bytes;
        return writeFailure;
    }

    std::string executable;
    std::optional<std::string> directoryFailure;
    std::optional<std::string> writeFailure;
    std::vector<std::string> calls;
    std::string written;
};

TEST(LaunchAgentStepsTest, InstallTakesTheExecutableNowAndStopsAtTheFirstFailure) {
    const std::string file = "/home/u/Library/LaunchAgents/local.quavella.Quavella.plist";
    RecordingFileSystem fs;
    ASSERT_EQ(LaunchAgent::install(fs), std::nullopt);
    EXPECT_EQ(fs.calls, (std::vector<std::string>{"mkdir /home/u/Library/LaunchAgents", "write " + file}));
    EXPECT_EQ(test::PlistReader::parse(fs.written), DescriptionValue(LaunchAgent::contents("")));

    // The same object now names another executable, and the written contents must follow: the path
    // is asked for at each install.
    fs.executable = "/new/quavella";
    fs.writeFailure = "Disk full";
    EXPECT_EQ(LaunchAgent::install(fs), "Disk full");
    EXPECT_EQ(test::PlistReader::parse(fs.written), DescriptionValue(LaunchAgent::contents("/new/quavella")));

    fs.calls.clear();
    fs.directoryFailure = "Permission denied";
    EXPECT_EQ(LaunchAgent::install(fs), "Permission denied");
    EXPECT_EQ(fs.calls, std::vector<std::string>{"mkdir /home/u/Library/LaunchAgents"});

    // A path no property list can carry fails before anything is touched.
    fs.calls.clear();
    fs.executable = "/opt/q\x01/quavella";
    // directoryFailure is still set from the step before, so getting this message instead of
    // "Permission denied" shows that the path is checked ahead of the first file system call.
    EXPECT_EQ(LaunchAgent::install(fs),
              "the program's path cannot be written in a property list: it contains a character XML cannot carry");
    // The byte 0xE9 opens a three-byte UTF-8 sequence, but a slash follows where a continuation
    // byte must stand, so the path is malformed.
    fs.executable = "/opt/caf\xe9/quavella";
    EXPECT_EQ(LaunchAgent::install(fs), "the program's path cannot be written in a property list: it is not valid UTF-8");
    EXPECT_TRUE(fs.calls.empty());
}

}  // namespace
}  // namespace quavella
