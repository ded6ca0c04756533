/*
 * Tests the service that starts the program at login through a desktop entry in the autostart
 * folder. The fixture gives each test a scratch folder with a config path that does not exist yet,
 * and helpers that make a program file and read the written entry back. Tests register, then
 * compare the status, the file and the returned text, where nullopt means success. execArguments
 * parses the Exec line independently of the service, so a mistake in its escaping cannot cancel
 * itself out. The last test covers how the config folder is found from the environment.
 */
#include "platform/posix/AutostartLoginItemService.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "support/TemporaryDirectory.h"

namespace quavella {
namespace {

// Reads an Exec value back as a launcher does, strictly: string escapes, then quoting, then field codes.
// Nothing when the value is malformed (an unknown escape, an unclosed quote, a reserved character
// outside quotes, a field code other than %%).
std::optional<std::vector<std::string>> execArguments(std::string_view value) {
    // String escapes are undone over the whole value before any quoting is looked at, as they are
    // the outer layer. A backslash in a path therefore stands as four in the file: this pass
    // leaves two, and the quoting pass leaves one.
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A raw control byte is malformed, since a newline or tab has to arrive as an escape. The
        // cast keeps the bytes of UTF-8 characters, negative where char is signed, from passing as
        // control bytes.
        if (static_cast<unsigned char>(value[i]) < 0x20 || value[i] == 0x7f) return std::nullopt;
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        // Steps onto the escaped character; a backslash that ends the value has none.
        if (++i == value.size()) return std::nullopt;
        switch (value[i]) {
            case 's': unescaped += ' '; break;
            case 'n': unescaped += '\n'; break;
            case 't': unescaped += '\t'; break;
            case 'r': unescaped += '\r'; break;
            case '\\': unescaped += '\\'; break;
            default: return std::nullopt;
        }
    }
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < unescaped.size();) {
        if (unescaped[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        if (unescaped[i] == '"') {
            // Runs to the closing quote. A backslash may only precede a double quote, a backtick,
            // a dollar sign or another backslash; i then stands on that character, which is
            // appended as it is. Reaching the end first means the quote was never closed.
            for (++i;; ++i) {
                if (i == unescaped.size()) return std::nullopt;
                if (unescaped[i] == '"') break;
                if (unescaped[i] == '\\') {
                    if (++i == unescaped.size() || std::string_view("\"`$\\").find(unescaped[i]) == std::string_view::npos)
                        return std::nullopt;
                }
                argument += unescaped[i];
            }
            ++i;
        } else {
            for (; i < unescaped.size() && unescaped[i] != ' '; ++i) {
                if (kReserved.find(unescaped[i]) != std::string_view::npos) return std::nullopt;
                argument += unescaped[i];
            }
        }
        std::string expanded;
        for (std::size_t k = 0; k < argument.size(); ++k) {
            // The ++k moves onto the second character of the pair, so "100%%" becomes "100%". A
            // single % at the end, or a code such as %u, makes the value malformed.
            if (argument[k] == '%' && (++k == argument.size() || argument[k] != '%')) return std::nullopt;
            expanded += argument[k];
        }
        arguments.push_back(expanded);
    }
    return arguments;
}

class AutostartLoginItemServiceTest : public ::testing::Test {
protected:
    std::string entry() const { return testing::readFile(config + "/autostart/quavella.desktop"); }

    // The Exec line of the written entry, without its key.
    std::string execLine() const {
        // A newline in a path is written as an escape, so the whole value sits on one line.
        // Without an Exec line the result is empty.
        std::istringstream in(entry());
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("Exec=")) return line.substr(5);
        return {};
    }

    // An executable file at the path under the scratch folder, made with its folders.
    std::string program(const std::string& relative = "bin/quavella") const {
        const std::filesystem::path path = root + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its mode is set.
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }

    // Gives 0 for a path that cannot be read, which matches none of the modes the tests expect.
    static unsigned mode(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
    }

    // Declared before root and config, whose initialisers depend on it: members are initialised in
    // this order.
    testing::TemporaryDirectory directory;
    std::string root = directory.string();
    std::string config = root + "/nested/config";
};

TEST_F(AutostartLoginItemServiceTest, RegisterWritesTheEntryAndReadsAsEnabled) {
    const std::string quavella = program();
    AutostartLoginItemService service(config, quavella);
    // No folder exists at this point, and that has to read as not registered rather than as an
    // error.
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);

    EXPECT_EQ(service.registerItem(), std::nullopt);

    EXPECT_EQ(service.status(), LoginItemStatus::enabled);
    EXPECT_EQ(service.entryPath(), config + "/autostart/quavella.desktop");
    EXPECT_EQ(entry(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Quavella\n"
              "Exec=" + quavella + "\n"
              "X-GNOME-Autostart-enabled=true\n"
              "NoDisplay=true\n");
    // The temporary file of the atomic write is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config + "/autostart"), {}), 1);
}

// The base-directory rules: a folder that has to be made is made with mode 0700; one that is there
// already keeps its own.
TEST_F(AutostartLoginItemServiceTest, FoldersItMakesArePrivate) {
    ::chmod(root.c_str(), 0755);
    AutostartLoginItemService service(config, program());
    ASSERT_EQ(service.registerItem(), std::nullopt);
    EXPECT_EQ(mode(root + "/nested"), 0700u);
    EXPECT_EQ(mode(config), 0700u);
    EXPECT_EQ(mode(config + "/autostart"), 0700u);
    // Set to 0755 at the start, so that a service that also changed existing folders to 0700 would
    // be noticed here.
    EXPECT_EQ(mode(root), 0755u);
}

TEST_F(AutostartLoginItemServiceTest, ExecQuotesAndEscapesThePath) {
    // Each pair is a path and its Exec value. A percent sign is doubled but needs no quotes;
    // spaces and shell characters need the quotes. Inside them a dollar sign becomes \$ for the
    // quoting and then \\$ for the string layer. A newline is escaped in the string layer only, so
    // it has a single backslash.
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
}

// What lands in the file reads back, by the rules launchers follow, as exactly the program's path.
TEST_F(AutostartLoginItemServiceTest, AnyPathAnEntryCanCarryReadsBackExactly) {
    // The external validator is an extra check, made only where it is installed; the test does not
    // depend on it.
    const bool validator = std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0;
    for (const std::string relative : {"My Apps/quavella", "a&b;c/q", "\"$x`/q", "back\\slash/q", "100%/q",
                                       "line\nbreak/q", "tab\tand\rreturn/q", "Jos\u00e9 \u266b/q", "'(*?#)~|<>/q"}) {
        SCOPED_TRACE(relative);
        // The file has to exist, as registering refuses a program that is gone. All names share
        // one config folder, so each registration also replaces the entry before it.
        const std::string path = program(relative);
        AutostartLoginItemService service(config, path);
        ASSERT_EQ(service.registerItem(), std::nullopt);
        // Comparing with a list of one also catches a path that falls apart into several
        // arguments.
        EXPECT_EQ(execArguments(execLine()), std::vector<std::string>{path}) << execLine();
        if (validator) {
            const std::string command = "desktop-file-validate '" + service.entryPath() + "' >/dev/null";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
    }
}

// A path no entry can carry is refused with a clear message, and nothing is written.
TEST_F(AutostartLoginItemServiceTest, APathAnEntryCannotCarryFailsAndWritesNothing) {
    // The last three are byte sequences that UTF-8 forbids: a lead byte without its continuation
    // bytes, a slash encoded in two bytes instead of one, and a UTF-16 surrogate.
    const std::pair<std::string, std::string> cases[] = {
        {"control\x01char/q", "it contains a control character"},
        {"delete\x7f/q", "it contains a control character"},
        {"latin1-\xe9/q", "it is not valid UTF-8"},
        {"overlong-\xc0\xaf/q", "it is not valid UTF-8"},
        {"surrogate-\xed\xa0\x80/q", "it is not valid UTF-8"},
    };
    for (const auto& [relative, why] : cases) {
        SCOPED_TRACE(relative);
        AutostartLoginItemService service(config, program(relative));
        EXPECT_EQ(service.registerItem(), "the program's path cannot be written in an autostart entry: " + why);
        EXPECT_FALSE(std::filesystem::exists(service.entryPath()));
        EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
    }
}

// After a package upgrade the kernel reports the running program as "<path> (deleted)".
TEST_F(AutostartLoginItemServiceTest, AProgramReplacedWhileRunningIsStartedFromItsInstalledPath) {
    const std::string quavella = program();
    std::string reported = quavella + " (deleted)";
    // The service gets a function here instead of a fixed path, standing in for what the kernel
    // reports. No file has the name with the suffix, while the one without it exists, so the
    // latter is written.
    AutostartLoginItemService service(config, [&reported] { return reported; });
    ASSERT_EQ(service.registerItem(), std::nullopt);
    EXPECT_EQ(execLine(), quavella);

    // Removed, not replaced: nothing to start, so no entry.
    ASSERT_EQ(service.unregisterItem(), std::nullopt);
    std::filesystem::remove(quavella);
    // The same service and the same reported path now fail, so the file is looked for at each
    // registration and not only at the first.
    EXPECT_EQ(service.registerItem(),
              "the program is no longer at " + quavella + " (it was removed while running)");
    EXPECT_FALSE(std::filesystem::exists(service.entryPath()));
}

TEST_F(AutostartLoginItemServiceTest, HiddenInTheMainGroupReadsAsNotRegistered) {
    // Spaces around the equals sign are accepted, while a commented line or a Hidden key in
    // another group has no effect. An entry without Exec still reads as enabled, so the status
    // does not depend on that key.
    const std::pair<std::string, LoginItemStatus> cases[] = {
        {"[Desktop Entry]\nExec=q\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nHidden = true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\n#Hidden=true\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=q\n[Desktop Action x]\nHidden=true\n", LoginItemStatus::enabled},
    };
    AutostartLoginItemService service(config, program());
    // The entries are written by hand here, before any registration could have made the folder.
    // Opening the stream truncates the file, so no case sees the text of the previous one.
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
    AutostartLoginItemService service(config, program());
    ASSERT_EQ(service.registerItem(), std::nullopt);

    EXPECT_EQ(service.unregisterItem(), std::nullopt);
    EXPECT_EQ(service.status(), LoginItemStatus::notRegistered);
    // A second removal is reported with the system's text for a missing file instead of passing as
    // success.
    EXPECT_EQ(service.unregisterItem(), "No such file or directory");
}

TEST_F(AutostartLoginItemServiceTest, RegisterFailuresCarryTheSystemsText) {
    std::ofstream(root + "/plain") << "a file, not a folder";
    // The config path is a regular file, so no autostart folder can be made below it. The status
    // still has to be a plain answer.
    AutostartLoginItemService blocked(root + "/plain", program());
    EXPECT_EQ(blocked.registerItem(), "Not a directory");
    EXPECT_EQ(blocked.status(), LoginItemStatus::notRegistered);

    // An unknown executable would give an entry that starts nothing.
    AutostartLoginItemService unknown(config, "");
    EXPECT_EQ(unknown.registerItem(), "the program's own path is unknown");
    EXPECT_FALSE(std::filesystem::exists(unknown.entryPath()));
}

TEST(AutostartEnvironmentTest, ConfigDirectoryComesFromTheEnvironment) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied before the first setenv, which may invalidate what getenv returned. After that the
    // two pointers serve only to tell whether a variable was set.
    const std::string config = savedConfig ? savedConfig : "", home = savedHome ? savedHome : "";

    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(AutostartLoginItemService::fromEnvironment()->entryPath(), "/xdg/autostart/quavella.desktop");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // A relative XDG_CONFIG_HOME is ignored as if it were unset, and the folder falls back to
    // .config under HOME. Nothing is created, so /home/u need not exist.
    EXPECT_EQ(AutostartLoginItemService::fromEnvironment()->entryPath(), "/home/u/.config/autostart/quavella.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartLoginItemService::fromEnvironment()->entryPath(), "/home/u/.config/autostart/quavella.desktop");

    // The environment is shared by all tests of the process. A variable that was unset is unset
    // again, not left empty.
    savedConfig ? ::setenv("XDG_CONFIG_HOME", config.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace quavella
