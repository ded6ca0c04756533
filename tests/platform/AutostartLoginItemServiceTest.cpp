#include "platform/posix/AutostartLoginItemService.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TemporaryDirectory.h"

namespace quavella {
namespace {

class AutostartLoginItemServiceTest : public ::testing::Test {
protected:
    std::string entry() const { return testing::readFile(config + "/autostart/quavella.desktop"); }

    testing::TemporaryDirectory directory;
    std::string root = directory.string();
    std::string config = root + "/nested/config";
};

TEST_F(AutostartLoginItemServiceTest, RegisterWritesTheEntryAndReadsAsEnabled) {
    AutostartLoginItemService service(config, "/usr/bin/quavella");
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);

    EXPECT_EQ(service.registerItem(), std::nullopt);

    EXPECT_EQ(service.status(), LoginItemStatus::enabled);
    EXPECT_EQ(service.entryPath(), config + "/autostart/quavella.desktop");
    EXPECT_EQ(entry(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Quavella\n"
              "Exec=/usr/bin/quavella\n"
              "X-GNOME-Autostart-enabled=true\n"
              "NoDisplay=true\n");
    // The temporary file of the atomic write is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config + "/autostart"), {}), 1);
}

TEST_F(AutostartLoginItemServiceTest, ExecQuotesAndEscapesThePath) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/quavella", "/usr/bin/quavella"},
        {"/opt/100%/quavella", "/opt/100%%/quavella"},
        {"/opt/My Apps/quavella", "\"/opt/My Apps/quavella\""},
        {"/opt/a&b;c/q", "\"/opt/a&b;c/q\""},
        {"/opt/\"$x`/q", "\"/opt/\\\\\"\\\\$x\\\\`/q\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/line\nbreak", "\"/opt/line\\nbreak\""},
    };
    for (const auto& [path, exec] : cases) {
        EXPECT_EQ(AutostartLoginItemService::execValue(path), exec) << path;
    }
    // The escaped value is what lands in the file.
    AutostartLoginItemService service(config, "/opt/My Apps/quavella");
    ASSERT_EQ(service.registerItem(), std::nullopt);
    EXPECT_NE(entry().find("\nExec=\"/opt/My Apps/quavella\"\n"), std::string::npos);
}

TEST_F(AutostartLoginItemServiceTest, HiddenInTheMainGroupReadsAsNotRegistered) {
    const std::pair<std::string, LoginItemStatus> cases[] = {
        {"[Desktop Entry]\nExec=q\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nHidden = true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\n#Hidden=true\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=q\n[Desktop Action x]\nHidden=true\n", LoginItemStatus::enabled},
    };
    AutostartLoginItemService service(config, "/usr/bin/quavella");
    std::filesystem::create_directories(config + "/autostart");
    for (const auto& [text, status] : cases) {
        std::ofstream(service.entryPath()) << text;
        EXPECT_EQ(service.status(), status) << text;
    }
    // Registering replaces a hidden entry with a live one.
    EXPECT_EQ(service.registerItem(), std::nullopt);
    EXPECT_EQ(service.status(), LoginItemStatus::enabled);
}

TEST_F(AutostartLoginItemServiceTest, UnregisterRemovesTheEntryAndReportsAMissingOne) {
    AutostartLoginItemService service(config, "/usr/bin/quavella");
    ASSERT_EQ(service.registerItem(), std::nullopt);

    EXPECT_EQ(service.unregisterItem(), std::nullopt);
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(service.unregisterItem(), "No such file or directory");
}

TEST_F(AutostartLoginItemServiceTest, RegisterFailuresCarryTheSystemsText) {
    std::ofstream(root + "/plain") << "a file, not a folder";
    AutostartLoginItemService blocked(root + "/plain", "/usr/bin/quavella");
    EXPECT_EQ(blocked.registerItem(), "Not a directory");
    EXPECT_EQ(blocked.status(), LoginItemStatus::notRegistered);

    // An unknown executable would give an entry that starts nothing.
    AutostartLoginItemService unknown(config, "");
    EXPECT_EQ(unknown.registerItem(), "No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(unknown.entryPath()));
}

TEST(AutostartEnvironmentTest, ConfigDirectoryComesFromTheEnvironment) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string config = savedConfig ? savedConfig : "", home = savedHome ? savedHome : "";

    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(AutostartLoginItemService::fromEnvironment()->entryPath(), "/xdg/autostart/quavella.desktop");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(AutostartLoginItemService::fromEnvironment()->entryPath(), "/home/u/.config/autostart/quavella.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartLoginItemService::fromEnvironment()->entryPath(), "/home/u/.config/autostart/quavella.desktop");

    savedConfig ? ::setenv("XDG_CONFIG_HOME", config.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace quavella
