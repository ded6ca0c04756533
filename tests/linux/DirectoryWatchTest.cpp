/*
 * Alters a real temporary tree step by step and polls one DirectoryWatch after each step. Asking
 * changed() also clears the answer, so the steps depend on their order.
 */
#include "platform/linux/DirectoryWatch.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quavella {
namespace {

namespace fs = std::filesystem;

TEST(DirectoryWatch, SeesChangesInTheFoldersTheirSubfoldersAndFoldersThatAppear) {
    testing::TemporaryDirectory root;
    const fs::path present = root.path() / "share/applications";
    const fs::path missing = root.path() / "home/.local/share/applications";
    fs::create_directories(present / "vendor");
    std::ofstream(present / "a.desktop") << "[Desktop Entry]\n";
    // Busy neighbours of a missing folder are no change.
    fs::create_directories(root.path() / "home/.local");
    // The second folder does not exist yet; of its path only home/.local is there. What was
    // created before this line is no change.
    DirectoryWatch watch({present.string(), missing.string()});
    EXPECT_TRUE(watch.usesInotify());
    EXPECT_FALSE(watch.changed());

    std::ofstream(root.path() / "home/.local/recently-used.xbel") << "x";
    fs::create_directories(root.path() / "home/.cache");
    EXPECT_FALSE(watch.changed());

    std::ofstream(present / "vendor/b.desktop") << "[Desktop Entry]\n";
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed()) << "said once";

    std::ofstream(present / "a.desktop", std::ios::app) << "Name=A\n";  // rewritten in place
    EXPECT_TRUE(watch.changed());

    // Only the parent appears here, applications is still missing, and that already counts as a
    // change.
    fs::create_directories(root.path() / "home/.local/share");  // on the way to the missing folder
    EXPECT_TRUE(watch.changed());
}

}  // namespace
}  // namespace quavella
