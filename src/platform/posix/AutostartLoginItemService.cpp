/*
 * Starts the program at login through a desktop entry in the user's autostart folder. Registering
 * resolves and checks the program's path, encodes it for the Exec line and writes the entry;
 * unregistering removes the file. No state is cached: status() reads the file each time, so
 * changes made by other programs count. The methods that change something return an error text, or
 * nothing on success.
 */
#include "platform/posix/AutostartLoginItemService.h"

#include "model/Utf8.h"
#include "platform/posix/ExecutablePath.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace quavella {

namespace {

// One of these anywhere in the argument means that it has to be quoted. The percent sign is not
// among them, as doubling it is enough.
constexpr std::string_view kReservedCharacters = " \t\n\"'\\><~|&;$*?#()`";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    // A line holding only a carriage return has first at 0 and last at npos, so the length wraps
    // to 0 and the result is empty.
    return text.substr(first, last - first + 1);
}

bool hiddenEntry(std::istream& in) {
    bool inMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            // Each group header decides anew, so a Hidden key in another group, such as an
            // action's, does not count.
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        if (!inMainGroup || equals == std::string_view::npos) continue;
        if (trimmed(text.substr(0, equals)) == "Hidden" && trimmed(text.substr(equals + 1)) == "true") return true;
    }
    return false;
}

}  // namespace

// The path is asked for at each registration, not here, so it is the one that holds at that time.
AutostartLoginItemService::AutostartLoginItemService(std::string configDirectory,
                                                     std::function<std::string()> executablePath)
    : autostartDirectory_(configDirectory + "/autostart"),
      entryPath_(autostartDirectory_ + "/quavella.desktop"),
      executablePath_(std::move(executablePath)) {}

AutostartLoginItemService::AutostartLoginItemService(std::string configDirectory, std::string executablePath)
    : AutostartLoginItemService(std::move(configDirectory),
                                [path = std::move(executablePath)] { return path; }) {}

std::unique_ptr<AutostartLoginItemService> AutostartLoginItemService::fromEnvironment() {
    // The base-directory rules ignore a relative XDG_CONFIG_HOME.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // An empty variable fails the test for a leading slash as well, and so falls back to the home
    // folder.
    std::string configDirectory = configHome && configHome[0] == '/'
                                      ? std::string(configHome)
                                      : PosixFileSystem::environmentHomeDirectory() + "/.config";
    return std::make_unique<AutostartLoginItemService>(std::move(configDirectory),
                                                       &PosixFileSystem::runningExecutablePath);
}

LoginItemStatus AutostartLoginItemService::status() const {
    std::ifstream in(entryPath_);
    // An entry the session cannot read starts nothing either.
    if (!in) return LoginItemStatus::notRegistered;
    return hiddenEntry(in) ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
}

std::string AutostartLoginItemService::execValue(const std::string& executablePath) {
    // Exec is parsed in three layers: string escapes, then quoting, then field codes. Encode in reverse.
    std::string argument;
    for (char c : executablePath) {
        // A single percent sign would start a field code, so "50%" becomes "50%%".
        if (c == '%') argument += '%';
        argument += c;
    }
    if (argument.find_first_of(kReservedCharacters) != std::string::npos) {
        std::string quoted = "\"";
        for (char c : argument) {
            // These four keep a special meaning inside double quotes, so each gets a backslash.
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        argument = quoted + '"';
    }
    std::string value;
    // Backslashes added by the quoting are doubled here, so this step must come last: /opt/a$b is
    // first quoted as "/opt/a\$b", then written as "/opt/a\\$b".
    for (char c : argument) {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default: value += c; break;
        }
    }
    return value;
}

std::string AutostartLoginItemService::unwritablePath(const std::string& executablePath) {
    // Decoding comes first, so that the control characters are looked for among whole code points.
    const auto characters = Utf8::decode(executablePath);
    if (!characters) return "it is not valid UTF-8";
    // Tab, line feed and carriage return have escapes; no other control character may appear.
    for (char32_t c : *characters)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return "it contains a control character";
    // An empty text means that the path can be written.
    return {};
}

std::optional<std::string> AutostartLoginItemService::registerItem() {
    // An entry that starts nothing, or that launchers reject, must not read as enabled.
    const ExecutablePath::Checked program = ExecutablePath::installed(executablePath_());
    if (!program.problem.empty()) return program.problem;
    // The path tested is the one that goes into the entry, as installed() returned it.
    if (const std::string why = unwritablePath(program.path); !why.empty())
        return "the program's path cannot be written in an autostart entry: " + why;
    // NoDisplay is a different key from Hidden, so status() reads this entry as enabled.
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Quavella\n"
        "Exec=" + execValue(program.path) + "\n"
        "X-GNOME-Autostart-enabled=true\n"
        "NoDisplay=true\n";
    // The base-directory rules make missing folders private to the user.
    if (auto error = files_.createPrivateDirectories(autostartDirectory_)) return error;
    return files_.replaceFile(entryPath_, entry);
}

std::optional<std::string> AutostartLoginItemService::unregisterItem() { return files_.removeItem(entryPath_); }

}  // namespace quavella
