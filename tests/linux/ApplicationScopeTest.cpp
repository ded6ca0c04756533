/*
 * Checks how systemd unit names and the text of a process's cgroup file are turned into an
 * application's identity. Unit names go straight to fromUnit, while cgroup text goes to
 * fromCgroup, which has to find the unit in the path first. Both return an optional that is empty
 * when no application is recognized.
 */
#include "platform/linux/ApplicationScope.h"

#include <gtest/gtest.h>

namespace quavella {
namespace {

TEST(ApplicationScope, ReadsTheApplicationOfADesktopOrSnapUnit) {
    using Kind = ApplicationScope::Kind;
    struct Case {
        const char* unit;
        bool application;
        // The defaults let a rejected row consist of just the unit and false; the loop never reads
        // the other fields for it.
        Kind kind = Kind::desktop;
        const char* id = "";
        const char* snapApp = "";
    };
    // The launcher in front and the instance part behind are not in the ID:
    // app-gnome-firefox-3456.scope gives firefox. In a unit name \x2d stands for a hyphen that
    // belongs to the ID, so it must not be taken for a separator.
    const Case cases[] = {
        {"app-gnome-org.gnome.Maps-4021.scope", true, Kind::desktop, "org.gnome.Maps"},
        {"app-gnome-firefox-3456.scope", true, Kind::desktop, "firefox"},
        {"app-flatpak-org.mozilla.firefox-12345.scope", true, Kind::desktop, "org.mozilla.firefox"},
        {"app-org.kde.dolphin-0b1c2d.scope", true, Kind::desktop, "org.kde.dolphin"},  // no launcher
        {"app-org.kde.konsole@12ab.service", true, Kind::desktop, "org.kde.konsole"},
        {R"(app-gnome-org.gnome.Evolution\x2dalarm\x2dnotify@autostart.service)", true, Kind::desktop,
         "org.gnome.Evolution-alarm-notify"},
        {"snap.firefox.firefox-1b4e28ba-2fa1-11d2-883f-0016d3cca427.scope", true, Kind::snap, "firefox", "firefox"},
        {"snap.spotify.spotify.service", true, Kind::snap, "spotify", "spotify"},
        {"snap.lxd.hook.configure-1b4e28ba-2fa1-11d2-883f-0016d3cca427.scope", false},
        {"app.slice", false},
        {"app-org.gnome.Terminal.slice", false},
        {"session-2.scope", false},
        {"vte-spawn-6d4e1c1a.scope", false},
        {"pipewire.service", false},
        {"app-.scope", false},
    };
    for (const Case& c : cases) {
        auto scope = ApplicationScope::fromUnit(c.unit);
        // Stops the test on a mismatch, so the checks below dereference only a filled optional.
        ASSERT_EQ(scope.has_value(), c.application) << c.unit;
        if (!scope) continue;
        EXPECT_EQ(scope->unit, c.unit);
        EXPECT_EQ(scope->kind, c.kind) << c.unit;
        EXPECT_EQ(scope->applicationID, c.id) << c.unit;
        EXPECT_EQ(scope->snapApp, c.snapApp) << c.unit;
    }
}

TEST(ApplicationScope, TheInnermostApplicationUnitOfTheCgroupCounts) {
    // cgroup v2; the terminal's slice is no application, the scope below it is none either.
    EXPECT_EQ(ApplicationScope::fromCgroup("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                           "app-gnome-org.gnome.Maps-4021.scope\n")
                  ->applicationID,
              "org.gnome.Maps");
    EXPECT_FALSE(ApplicationScope::fromCgroup("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                              "app-org.gnome.Terminal.slice/vte-spawn-6d4e.scope\n"));
    // A process in a sub-group of its scope.
    EXPECT_EQ(ApplicationScope::fromCgroup("0::/user.slice/app-gnome-steam-77.scope/game\n")->applicationID, "steam");
    // cgroup v1: systemd's named hierarchy, whatever the controllers' lines say.
    EXPECT_EQ(ApplicationScope::fromCgroup("12:cpu,cpuacct:/\n1:name=systemd:/user.slice/app-gnome-vlc-9.scope\n")
                  ->applicationID,
              "vlc");
    // The root group and empty text name no unit, and both give an empty result.
    EXPECT_FALSE(ApplicationScope::fromCgroup("0::/\n"));
    EXPECT_FALSE(ApplicationScope::fromCgroup(""));
}

}  // namespace
}  // namespace quavella
