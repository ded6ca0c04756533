#pragma once
// What the utility reads of one application's desktop entry.

#include "platform/linux/DesktopLocale.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quavella {

struct DesktopEntry {
    std::string id;    // the desktop entry ID without ".desktop": "org.mozilla.firefox", "kde4-konsole"
    std::string name;  // Name, localized for the session's language
    std::optional<std::string> icon;  // a theme icon name or an absolute path
    // Exec split into its arguments, field codes (%U, %f, …) removed; an "env VAR=value" prefix is skipped,
    // so the first argument is the program.
    std::vector<std::string> exec;
    std::optional<std::string> tryExec;
    std::optional<std::string> startupWMClass;
    bool noDisplay = false;
    // Exec starts a Flatpak or Snap sandbox (X-Flatpak, X-SnapInstanceName), not the program itself: such an
    // entry is found by its ID, never by the launcher's executable.
    bool launchesSandbox = false;

    // An application entry of the text; none for another type or an entry that is hidden (deleted).
    static std::optional<DesktopEntry> parse(std::string_view text, std::string id, const DesktopLocale& locale);
    // Exec's quoting: arguments split at spaces, double quotes with \" \` \$ \\ inside, field codes dropped.
    static std::vector<std::string> splitExec(std::string_view exec);
};

}  // namespace quavella
