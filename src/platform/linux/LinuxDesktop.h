#pragma once
// Where the Linux adapter finds what it reads: the /proc tree, the applications folders in the order that
// wins an entry ID, the session's language, the executable search path, and the utility's own process.

#include "platform/linux/DesktopLocale.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quavella {

struct LinuxDesktop {
    std::string procRoot = "/proc";
    std::vector<std::string> applicationDirectories;
    DesktopLocale locale;
    std::vector<std::string> searchPath;
    std::int32_t ownPID = 0;

    // From the environment: $XDG_DATA_HOME (else ~/.local/share) and $XDG_DATA_DIRS (else /usr/local/share and
    // /usr/share), then Flatpak's exports (per user and system-wide) and snapd's folder unless already named;
    // LC_ALL, LC_MESSAGES, LANG and LANGUAGE; PATH; getpid().
    static LinuxDesktop fromEnvironment();
    // The applications folders of the data folders given, in order, each once, with Flatpak's and Snap's.
    static std::vector<std::string> applicationFolders(const std::string& dataHome, const std::string& dataDirs);
};

}  // namespace quavella
