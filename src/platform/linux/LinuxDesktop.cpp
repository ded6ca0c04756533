/*
 * Gathers from the environment what the adapter needs to find applications. fromEnvironment()
 * settles the data home first and hands it with XDG_DATA_DIRS to applicationFolders(), which turns
 * data folders into an ordered list without duplicates. Unset and empty variables are treated
 * alike throughout.
 */
#include "platform/linux/LinuxDesktop.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace quavella {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Empty parts are dropped, so callers may use front() on each result. "/usr/share/::/opt" gives
// "/usr/share" and "/opt"; a lone "/" keeps its slash.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto colon = list.find(':', start);
        std::string part = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        while (part.size() > 1 && part.back() == '/') part.pop_back();
        if (!part.empty()) parts.push_back(std::move(part));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return parts;
}

std::string homeDirectory() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    // The passwd record belongs to the C library and may be overwritten by a later call, so the
    // path is copied into the returned string.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

}  // namespace

// The order is the precedence. For "/home/u/.local/share" and an empty list it gives the
// applications folders of that data home, /usr/local/share, /usr/share, the user's Flatpak exports
// and the system's, then snapd's.
std::vector<std::string> LinuxDesktop::applicationFolders(const std::string& dataHome, const std::string& dataDirs) {
    // Relative folders are ignored: XDG data folders are absolute paths or nothing.
    std::string home = dataHome;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home.empty() || home.front() != '/') home.clear();
    std::vector<std::string> data;
    if (!home.empty()) data.push_back(home);
    std::vector<std::string> system = split(dataDirs);
    // The XDG default (/usr/local/share, /usr/share) also stands for a list without one absolute folder.
    if (std::none_of(system.begin(), system.end(), [](const std::string& d) { return d.front() == '/'; }))
        system = {"/usr/local/share", "/usr/share"};
    data.insert(data.end(), system.begin(), system.end());
    // Flatpak and snapd put their exports on XDG_DATA_DIRS from a login script; a session started without it
    // still shows their applications.
    if (!home.empty()) data.push_back(home + "/flatpak/exports/share");
    data.push_back("/var/lib/flatpak/exports/share");

    std::vector<std::string> folders;
    auto add = [&folders](std::string folder) {
        // The first place of a folder counts: one already named in XDG_DATA_DIRS keeps its earlier
        // rank when it is added again below.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    };
    // A list that mixes absolute and relative folders passes the test above, so the relative ones
    // are left out here.
    for (const std::string& d : data)
        if (d.front() == '/') add(d + "/applications");
    // Already an applications folder, so no suffix is added.
    add("/var/lib/snapd/desktop/applications");
    return folders;
}

LinuxDesktop LinuxDesktop::fromEnvironment() {
    LinuxDesktop desktop;
    std::string dataHome = environment("XDG_DATA_HOME");
    if (dataHome.empty() || dataHome.front() != '/') {
        const std::string home = homeDirectory();
        // Without a home folder the data home stays empty, and applicationFolders() then leaves
        // out both per-user folders.
        dataHome = home.empty() ? std::string() : home + "/.local/share";
    }
    desktop.applicationDirectories = applicationFolders(dataHome, environment("XDG_DATA_DIRS"));
    desktop.locale = DesktopLocale::fromEnvironment();
    desktop.searchPath = split(environment("PATH"));
    desktop.ownPID = static_cast<std::int32_t>(getpid());
    return desktop;
}

}  // namespace quavella
