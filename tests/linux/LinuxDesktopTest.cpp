#include "platform/linux/LinuxDesktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quavella {
namespace {

using ::testing::ElementsAre;

TEST(LinuxDesktop, ApplicationFoldersInTheOrderThatWinsAnEntryID) {
    EXPECT_THAT(LinuxDesktop::applicationFolders("/home/u/.local/share/",
                                                 "/usr/share/gnome:/usr/local/share/:/usr/share"),
                ElementsAre("/home/u/.local/share/applications", "/usr/share/gnome/applications",
                            "/usr/local/share/applications", "/usr/share/applications",
                            "/home/u/.local/share/flatpak/exports/share/applications",
                            "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"));
    // Relative and empty parts are ignored; Flatpak's exports, when listed, stay where they are listed.
    EXPECT_THAT(LinuxDesktop::applicationFolders("relative/share", "::/var/lib/flatpak/exports/share:"),
                ElementsAre("/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"));
    // No data folder at all: the XDG defaults.
    EXPECT_THAT(LinuxDesktop::applicationFolders("", "relative"),
                ElementsAre("/usr/local/share/applications", "/usr/share/applications",
                            "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"));
}

}  // namespace
}  // namespace quavella
