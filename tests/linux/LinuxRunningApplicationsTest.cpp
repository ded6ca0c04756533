#include "platform/linux/LinuxRunningApplications.h"

#include "model/AppResolver.h"
#include "support/FakeDesktopTree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace quavella {
namespace {

using ::testing::ElementsAre;
using quavella::testing::FakeDesktopTree;
using quavella::testing::FakeProcess;

constexpr const char* kSession = "0::/user.slice/user-1000.slice/session-2.scope";

class LinuxRunningApplicationsTest : public ::testing::Test {
protected:
    LinuxRunningApplications& start(const std::string& locale = "en_US.UTF-8") {
        apps_ = std::make_unique<LinuxRunningApplications>(tree_.desktop(locale), streams_);
        return *apps_;
    }
    // One grouping pass over just this process, as the controller's refresh makes it.
    std::optional<AppResolver::Owner> owner(std::int32_t pid) {
        apps_->beginPass();
        return AppResolver::resolveOwner(*apps_, *apps_, pid);
    }
    // Key, name and icon of the process's row; nothing when it is not listed.
    std::vector<std::string> shown(std::int32_t pid) {
        auto o = owner(pid);
        if (!o) return {};
        return {o->key, o->name, o->icon ? o->icon->source : "(no icon)"};
    }
    auto groups(const std::vector<std::int32_t>& pids) {
        std::vector<AudioProcess> processes;
        for (std::int32_t pid : pids) processes.push_back(AudioProcess{AudioObjectID(pid), pid, std::nullopt, true});
        return AppResolver::groupByOwner(*apps_, *apps_, processes);
    }
    void process(std::int32_t pid, const std::string& exe, std::vector<std::string> args = {},
                 std::int32_t parent = 1, const std::string& cgroup = kSession) {
        if (args.empty()) args = {exe};
        tree_.process(pid, FakeProcess{parent, "", exe, std::move(args), cgroup, ""});
    }

    FakeDesktopTree tree_;
    testing::FakeStreams streams_;
    std::unique_ptr<LinuxRunningApplications> apps_;
};

TEST_F(LinuxRunningApplicationsTest, AFlatpakIsItsApplicationIDFromTheSandboxOrThePortal) {
    tree_.entry("system", "org.mozilla.firefox.desktop",
                FakeDesktopTree::application("Firefox", "/usr/bin/flatpak run org.mozilla.firefox @@u %u @@",
                                             "Icon=org.mozilla.firefox\nX-Flatpak=org.mozilla.firefox\n"));
    // A host entry for the same executable path does not win over the sandbox's own ID.
    tree_.entry("system", "firefox.desktop", FakeDesktopTree::application("Host Firefox", "/app/lib/firefox/firefox"));
    tree_.process(200, FakeProcess{1, "", "/app/lib/firefox/firefox", {"/app/lib/firefox/firefox"},
                                   "0::/user.slice/app-flatpak-org.mozilla.firefox-77.scope", "org.mozilla.firefox"});
    // No .flatpak-info to read (another user's sandbox root), but the portal vouched for the stream.
    process(201, "/app/bin/chat");
    streams_.streams[201] = StreamApplication{"org.example.Chat", std::nullopt, "Chat", "chat-icon", "chat"};
    start();

    EXPECT_THAT(shown(200), ElementsAre("org.mozilla.firefox", "Firefox", "org.mozilla.firefox"));
    // A sandbox without a desktop entry here keeps its own ID; name and icon come from the stream.
    EXPECT_THAT(shown(201), ElementsAre("org.example.Chat", "Chat", "chat-icon"));
}

TEST_F(LinuxRunningApplicationsTest, TheScopeADesktopLaunchedItInNamesItsEntry) {
    tree_.entry("system", "org.example.Maps.desktop",
                FakeDesktopTree::application("Maps", "gjs -m /usr/share/maps/main.js", "Icon=org.example.Maps\n"));
    tree_.entry("system", "gjs.desktop", FakeDesktopTree::application("GJS Console", "/usr/bin/gjs"));
    tree_.entry("system", "spotify_spotify.desktop",
                FakeDesktopTree::application("Spotify", "/snap/bin/spotify", "X-SnapInstanceName=spotify\n"));
    process(300, "/usr/bin/gjs", {"gjs", "-m", "/usr/share/maps/main.js"}, 1,
            "0::/user.slice/user@1000.service/app.slice/app-gnome-org.example.Maps-4021.scope");
    process(301, "/snap/spotify/70/usr/share/spotify/spotify", {}, 1,
            "0::/user.slice/user@1000.service/app.slice/"
            "snap.spotify.spotify-1b4e28ba-2fa1-11d2-883f-0016d3cca427.scope");
    // A D-Bus activation's unit names no entry: the executable decides.
    process(302, "/usr/bin/gjs", {"gjs"}, 1, R"(0::/user.slice/app-dbus\x2d:1.2\x2dorg.example.Daemon@0.service)");
    start();

    EXPECT_THAT(shown(300), ElementsAre("org.example.Maps", "Maps", "org.example.Maps"));
    EXPECT_THAT(shown(301), ElementsAre("spotify_spotify", "Spotify", LinuxRunningApplications::kGenericIcon));
    EXPECT_THAT(shown(302), ElementsAre("gjs", "GJS Console", LinuxRunningApplications::kGenericIcon));
}

TEST_F(LinuxRunningApplicationsTest, TheStreamsApplicationIDIsTheApplication) {
    tree_.entry("system", "org.example.Radio.desktop", FakeDesktopTree::application("Radio", "radio", "Icon=radio\n"));
    process(400, "/usr/bin/python3.11", {"python3", "-m", "radio"});
    streams_.streams[400] =
        StreamApplication{std::nullopt, "org.example.Radio", "radio.py", std::nullopt, "python3.11"};
    // Without an entry of that ID the application's own ID is the key, before an entry of the interpreter.
    tree_.entry("system", "python3.11.desktop", FakeDesktopTree::application("Python (v3.11)", "/usr/bin/python3.11"));
    process(401, "/usr/bin/python3.11", {"python3", "-m", "podcasts"});
    streams_.streams[401] =
        StreamApplication{std::nullopt, "org.example.Podcasts", "Podcasts", "podcasts", "python3.11"};
    process(402, "/usr/bin/python3.11", {"python3", "-m", "other"});
    start();

    EXPECT_THAT(shown(400), ElementsAre("org.example.Radio", "Radio", "radio"));
    EXPECT_THAT(shown(401), ElementsAre("org.example.Podcasts", "Podcasts", "podcasts"));
    EXPECT_THAT(shown(402), ElementsAre("python3.11", "Python (v3.11)", LinuxRunningApplications::kGenericIcon));
}

TEST_F(LinuxRunningApplicationsTest, AnEntryStartsTheExecutableThroughTheSearchPathAndItsArguments) {
    // bin/player is a link to the real binary, which is what /proc shows as the executable.
    const std::string real = tree_.program("player-bin");
    tree_.program("player", real);
    tree_.entry("system", "org.example.Player.desktop",
                FakeDesktopTree::application("Player", "player --fullscreen %U", "Icon=/opt/player/icon.png\n"));
    tree_.entry("system", "org.example.PlayerWork.desktop",
                FakeDesktopTree::application("Player (work)", "player --profile work %U"));
    tree_.entry("system", "kde4/tool.desktop", FakeDesktopTree::application("Tool", "\"/opt/Some Tool/tool\" -x"));
    process(500, real, {"player", "--fullscreen", "song.ogg"});
    process(501, real, {"player", "--profile", "work"});
    process(502, "/opt/Some Tool/tool");
    start();

    EXPECT_THAT(shown(500), ElementsAre("org.example.Player", "Player", "/opt/player/icon.png"));
    EXPECT_THAT(shown(501),
                ElementsAre("org.example.PlayerWork", "Player (work)", LinuxRunningApplications::kGenericIcon));
    EXPECT_EQ(owner(502)->key, "kde4-tool");  // an entry in a subfolder: its ID names the folder
}

TEST_F(LinuxRunningApplicationsTest, StartupWMClassNamesTheExecutable) {
    tree_.entry("system", "code.desktop",
                FakeDesktopTree::application("Visual Editor", "/opt/editor/bin/launch.sh --no-sandbox %F",
                                             "StartupWMClass=Code\nIcon=code\n"));
    process(600, "/opt/editor/code");
    start();

    EXPECT_THAT(shown(600), ElementsAre("code", "Visual Editor", "code"));
}

TEST_F(LinuxRunningApplicationsTest, APlainExecutableIsKnownByItsName) {
    process(700, "/usr/local/bin/tool (deleted)");  // replaced by an upgrade while it runs
    process(701, "/usr/local/bin/other");
    streams_.streams[701] = StreamApplication{std::nullopt, std::nullopt, "Other Deluxe", "other-icon", "other"};
    start();

    EXPECT_THAT(shown(700), ElementsAre("tool", "tool", LinuxRunningApplications::kGenericIcon));
    // A name is no identity: the key stays the executable's.
    EXPECT_THAT(shown(701), ElementsAre("other", "Other Deluxe", "other-icon"));
}

TEST_F(LinuxRunningApplicationsTest, NamesAreInTheSessionsLanguage) {
    tree_.entry("system", "org.example.Player.desktop",
                FakeDesktopTree::application("Player", "/opt/player/player", "Name[de]=Spieler\nName[fr]=Lecteur\n"));
    process(800, "/opt/player/player");
    start("de_DE.UTF-8");
    EXPECT_EQ(owner(800)->name, "Spieler");
    start("fr_CA.UTF-8");
    EXPECT_EQ(owner(800)->name, "Lecteur");
}

// A browser's audio plays from a helper that a sandbox helper started from the browser; a content process
// shares its executable. All of them are the browser's row; a program the browser merely started is not.
TEST_F(LinuxRunningApplicationsTest, HelpersGroupUnderTheApplicationResponsibleForThem) {
    tree_.entry("system", "chromium.desktop",
                FakeDesktopTree::application("Chromium", "/usr/lib/chromium/chromium %U"));
    const std::string chromium = "/usr/lib/chromium/chromium";
    process(900, chromium, {chromium});
    process(901, "/usr/lib/chromium/chrome-sandbox", {"chrome-sandbox", chromium, "--type=zygote"}, 900);
    process(902, chromium, {chromium, "--type=zygote"}, 901);
    process(903, chromium, {chromium, "--type=utility", "--utility-sub-type=audio.mojom.AudioService"}, 902);
    process(904, chromium, {chromium, "--incognito"}, 900);  // same executable
    process(905, "/usr/bin/pw-cat", {"pw-play", "ding.wav"}, 900);
    start();

    apps_->beginPass();
    EXPECT_EQ(apps_->responsibleFor(903), 900);
    EXPECT_EQ(apps_->responsibleFor(904), 900);
    EXPECT_EQ(apps_->responsibleFor(900), 0);
    EXPECT_EQ(apps_->responsibleFor(905), 0);

    auto grouped = groups({903, 900, 904, 905});
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped.at("chromium").owner.name, "Chromium");
    EXPECT_THAT(grouped.at("chromium").ids, ElementsAre(903u, 900u, 904u));
    EXPECT_THAT(grouped.at("pw-cat").ids, ElementsAre(905u));
}

TEST_F(LinuxRunningApplicationsTest, TheWalkNeverLeavesASandboxOrAScope) {
    const std::string app = "/usr/bin/app";
    tree_.process(1000, FakeProcess{1, "", app, {app}, kSession, ""});
    tree_.process(1001, FakeProcess{1000, "", app, {app}, kSession, "org.example.App"});  // same exe, sandboxed
    tree_.process(1002, FakeProcess{1000, "", app, {app}, "0::/app-gnome-org.example.App-1.scope", ""});
    tree_.process(1003, FakeProcess{1002, "", app, {app}, "0::/app-gnome-org.example.App-2.scope", ""});
    // The utility's own process is nobody's parent application.
    tree_.process(1004, FakeProcess{FakeDesktopTree::kOwnPID, "", "/usr/bin/quavella", {"quavella"}, kSession, ""});
    tree_.process(FakeDesktopTree::kOwnPID, FakeProcess{1, "", "/usr/bin/quavella", {"quavella"}, kSession, ""});
    // Inside one sandbox the walk goes up to the sandbox's first process; the player's stream speaks for it.
    tree_.process(1005, FakeProcess{1, "bwrap", "/usr/bin/bwrap", {"bwrap"}, kSession, "org.example.Game"});
    tree_.process(1006, FakeProcess{1005, "", "/app/bin/game", {"/app/bin/game"}, kSession, "org.example.Game"});
    streams_.streams[1006] = StreamApplication{std::nullopt, std::nullopt, "Game", "game", "game"};
    start();

    apps_->beginPass();
    for (std::int32_t pid : {1001, 1002, 1003, 1004}) EXPECT_EQ(apps_->responsibleFor(pid), 0) << pid;
    EXPECT_EQ(apps_->responsibleFor(1006), 1005);
    EXPECT_THAT(shown(1006), ElementsAre("org.example.Game", "Game", "game"));
    EXPECT_FALSE(apps_->applicationWithPID(FakeDesktopTree::kOwnPID));
    EXPECT_EQ(owner(1004)->key, "quavella");  // another instance, say: it is listed on its own
}

TEST_F(LinuxRunningApplicationsTest, AProcessThatCannotBeReadIsListedByTheNameOfItsExecutableWhenKnown) {
    streams_.streams[1100] = StreamApplication{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "mpv"};
    streams_.streams[1101] = StreamApplication{};
    start();

    EXPECT_THAT(shown(1100), ElementsAre("mpv", "mpv", LinuxRunningApplications::kGenericIcon));
    // Another user's process: no executable to read; the client's name for it wins over the kernel's short one.
    tree_.process(1103, FakeProcess{1, "Chrome_ChildIOT", "", {}, kSession, ""});
    tree_.process(1104, FakeProcess{1, "speaker-test", "", {}, kSession, ""});
    streams_.streams[1103] = StreamApplication{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "chat-client"};
    EXPECT_THAT(shown(1103), ElementsAre("chat-client", "chat-client", LinuxRunningApplications::kGenericIcon));
    EXPECT_THAT(shown(1104), ElementsAre("speaker-test", "speaker-test", LinuxRunningApplications::kGenericIcon));
    EXPECT_FALSE(owner(1101));  // nothing to know it by
    EXPECT_FALSE(owner(1102));
    EXPECT_TRUE(groups({1101, 1102}).empty());
}

// Refreshes ask for the same processes every 2 seconds: /proc and the desktop entries are read once.
TEST_F(LinuxRunningApplicationsTest, ProcessesAndEntriesAreReadOnceWhileNothingChanges) {
    tree_.entry("system", "org.example.Player.desktop", FakeDesktopTree::application("Player", "/opt/player/player"));
    process(1200, "/opt/player/player");
    process(1201, "/opt/player/player", {"/opt/player/player", "--type=renderer"}, 1200);
    start();
    EXPECT_EQ(apps_->indexReads(), 1u);

    groups({1200, 1201});
    const std::size_t reads = apps_->processReads();
    const int streamQuestions = streams_.asked;
    for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(groups({1200, 1201}).size(), 1u);
    EXPECT_EQ(apps_->processReads(), reads);
    EXPECT_EQ(streams_.asked, streamQuestions);
    EXPECT_EQ(apps_->indexReads(), 1u);

    // A process that no pass asked for is forgotten: its ID may be a new process's next time.
    groups({});
    groups({});
    tree_.process(1200, FakeProcess{1, "", "/usr/bin/other", {"other"}, kSession, ""});
    EXPECT_EQ(groups({1200}).begin()->first, "other");
}

TEST_F(LinuxRunningApplicationsTest, EntriesAreReadAgainWhenTheirFoldersChange) {
    std::filesystem::remove_all(tree_.path("home/applications"));  // a first session: no folder yet
    process(1300, "/opt/game/game");
    start();
    EXPECT_EQ(owner(1300)->name, "game");

    tree_.entry("home", "org.example.Game.desktop", FakeDesktopTree::application("Game", "/opt/game/game"));
    EXPECT_EQ(owner(1300)->name, "Game");
    EXPECT_EQ(apps_->indexReads(), 2u);

    tree_.entry("home", "org.example.Game.desktop",
                FakeDesktopTree::application("Game", "/opt/game/game", "Name[en]=The Game\n"));
    EXPECT_EQ(owner(1300)->name, "The Game");
    tree_.entry("system", "org.example.Game.desktop", FakeDesktopTree::application("Lower", "/opt/game/game"));
    EXPECT_EQ(owner(1300)->name, "The Game") << "the home folder's entry wins";
    EXPECT_EQ(owner(1300)->name, "The Game");
    EXPECT_EQ(apps_->indexReads(), 4u) << "one read per change, none while nothing changes";
}

}  // namespace
}  // namespace quavella
