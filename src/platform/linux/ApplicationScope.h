#pragma once
// The systemd unit that a desktop or snapd started an application in, as a process's cgroup names it:
// "app-gnome-org.gnome.Maps-4021.scope", "app-org.kde.dolphin@1a2b.service", "snap.firefox.firefox-<uuid>.scope".

#include <optional>
#include <string>
#include <string_view>

namespace quavella {

struct ApplicationScope {
    enum class Kind { desktop, snap };

    std::string unit;  // the unit's name, the same for every process of one application instance
    Kind kind = Kind::desktop;
    // desktop: the application ID (its desktop entry ID), systemd's escapes undone. snap: the snap's name.
    std::string applicationID;
    std::string snapApp;  // snap: the app of the snap ("firefox" of snap.firefox.firefox)

    // The innermost application unit of a /proc/PID/cgroup text (cgroup v2, else systemd's v1 hierarchy).
    static std::optional<ApplicationScope> fromCgroup(std::string_view cgroup);
    // One unit name; none when it is no application unit (slices, session scopes, plain services).
    static std::optional<ApplicationScope> fromUnit(std::string_view unit);

    friend bool operator==(const ApplicationScope&, const ApplicationScope&) = default;
};

}  // namespace quavella
