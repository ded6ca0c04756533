/*
 * Reads the text of one desktop entry into a DesktopEntry. parse rejects anything but an
 * application entry that is not hidden, then copies the fields. Exec goes through splitExec first
 * and loses a leading env with its assignments afterwards, so that the first element names the
 * program that the index files the entry under. Optional fields are unset both for a missing key
 * and for an empty value.
 */
#include "platform/linux/DesktopEntry.h"

#include "platform/linux/KeyFileGroup.h"

namespace quavella {
namespace {

bool isEnvironmentAssignment(const std::string& argument) {
    const auto equals = argument.find('=');
    // Without a '/' find gives npos, which is greater than the position of '='. So "A=1" and
    // "A=/x/y" are assignments, while "/opt/a=b" is a path.
    return equals != std::string::npos && equals > 0 && argument.find('/') > equals;
}

bool isEnv(const std::string& program) {
    return program == "env" || program == "/usr/bin/env" || program == "/bin/env";
}

std::optional<std::string> nonEmpty(const std::string* value) {
    if (!value || value->empty()) return std::nullopt;
    return *value;
}

}  // namespace

std::vector<std::string> DesktopEntry::splitExec(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false, quoted = false, fieldCodeOnly = true;
    // A run of blanks calls this repeatedly; inArgument is false after the first call, so no empty
    // arguments arise from it.
    auto finish = [&] {
        // An argument that was nothing but field codes (%U) goes altogether; "%%" leaves a literal "%".
        if (inArgument && !(fieldCodeOnly && current.empty())) arguments.push_back(current);
        current.clear();
        inArgument = false;
        fieldCodeOnly = true;
    };
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') quoted = false;
            else if (c == '\\' && i + 1 < exec.size()) current += exec[++i];
            else current += c;
            // Set for the closing quote as well, which keeps "" as an empty argument.
            fieldCodeOnly = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
            continue;
        }
        inArgument = true;
        if (c == '"') {
            quoted = true;
            continue;
        }
        if (c == '%' && i + 1 < exec.size()) {
            // "--url=%U" gives "--url=", while "%U" alone leaves nothing and is dropped by finish.
            // A lone "%" at the very end does not get here and stays literal.
            if (exec[++i] == '%') {
                current += '%';
                fieldCodeOnly = false;
            }
            continue;  // a field code: the launcher's to fill in, nothing of the program
        }
        current += c;
        fieldCodeOnly = false;
    }
    finish();
    return arguments;
}

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, std::string id, const DesktopLocale& locale) {
    const KeyFileGroup group = KeyFileGroup::read(text, "Desktop Entry");
    const std::string* type = group.value("Type");
    if (!type || *type != "Application" || group.boolean("Hidden")) return std::nullopt;

    DesktopEntry entry;
    entry.id = std::move(id);
    if (const std::string* name = group.localized("Name", locale)) entry.name = *name;
    entry.icon = nonEmpty(group.localized("Icon", locale));
    if (const std::string* exec = group.value("Exec")) {
        entry.exec = splitExec(*exec);
        if (!entry.exec.empty() && isEnv(entry.exec.front())) {
            // "env A=1 firefox %u" arrives as env, A=1, firefox; skip ends at 2 and leaves
            // firefox. When nothing follows the assignments, exec ends up empty, so its users must
            // check before calling front().
            std::size_t skip = 1;
            while (skip < entry.exec.size() && isEnvironmentAssignment(entry.exec[skip])) ++skip;
            entry.exec.erase(entry.exec.begin(), entry.exec.begin() + static_cast<std::ptrdiff_t>(skip));
        }
    }
    entry.tryExec = nonEmpty(group.value("TryExec"));
    entry.startupWMClass = nonEmpty(group.value("StartupWMClass"));
    entry.noDisplay = group.boolean("NoDisplay");
    // The presence of either key counts, whatever its value.
    entry.launchesSandbox = group.value("X-Flatpak") || group.value("X-SnapInstanceName");
    return entry;
}

}  // namespace quavella
