#include "platform/posix/AutostartLoginItemService.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

namespace quavella {

namespace {

constexpr std::string_view kReservedCharacters = " \t\n\"'\\><~|&;$*?#()`";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool hiddenEntry(std::istream& in) {
    bool inMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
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

AutostartLoginItemService::AutostartLoginItemService(std::string configDirectory, std::string executablePath)
    : autostartDirectory_(configDirectory + "/autostart"),
      entryPath_(autostartDirectory_ + "/quavella.desktop"),
      executablePath_(std::move(executablePath)) {}

std::unique_ptr<AutostartLoginItemService> AutostartLoginItemService::fromEnvironment() {
    // The base-directory rules ignore a relative XDG_CONFIG_HOME.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string configDirectory = configHome && configHome[0] == '/'
                                      ? std::string(configHome)
                                      : PosixFileSystem::environmentHomeDirectory() + "/.config";
    return std::make_unique<AutostartLoginItemService>(std::move(configDirectory),
                                                       PosixFileSystem::runningExecutablePath());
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
        if (c == '%') argument += '%';
        argument += c;
    }
    if (argument.find_first_of(kReservedCharacters) != std::string::npos) {
        std::string quoted = "\"";
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        argument = quoted + '"';
    }
    std::string value;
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

std::optional<std::string> AutostartLoginItemService::registerItem() {
    // Without a known executable the entry would start nothing while reading as enabled.
    if (executablePath_.empty()) return std::string(std::strerror(ENOENT));
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Quavella\n"
        "Exec=" + execValue(executablePath_) + "\n"
        "X-GNOME-Autostart-enabled=true\n"
        "NoDisplay=true\n";
    if (auto error = files_.createDirectories(autostartDirectory_)) return error;
    return files_.replaceFile(entryPath_, entry);
}

std::optional<std::string> AutostartLoginItemService::unregisterItem() { return files_.removeItem(entryPath_); }

}  // namespace quavella
