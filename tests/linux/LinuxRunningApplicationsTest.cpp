#include "platform/linux/LinuxRunningApplications.h"

#include "model/AppResolver.h"
#include "platform/linux/ClientText.h"
#include "platform/linux/LinuxFiles.h"
#include "support/FakeDesktopTree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace quavella {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using quavella::testing::FakeDesktopTree;
using quavella::testing::FakeProcess;

constexpr const char* kSession = "0::/user.slice/user-1000.slice/session-2.scope";

class LinuxRunningApplicationsTest : public ::testing::Test {
protected:
    LinuxRunningApplications& start(const std::string& locale = "en_US.UTF-8") {
        apps_ = std::make_unique<LinuxRunningApplications>(tree_.desktop(locale), streams_, [this] { return now_; });
        return *apps_;
    }
    // The owner once the desktop entries were read again: a second on, a pass that starts the read, the read.
    std::optional<AppResolver::Owner> ownerOnceReadAgain(std::int32_t pid) {
        now_ += DesktopEntryReader::kInterval;
        apps_->beginPass();
        apps_->awaitIndexRead();
        return owner(pid);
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
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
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
    // Without an ID the interpreter's entry still does not claim the module it runs.
    EXPECT_THAT(shown(402), ElementsAre("python3.11/other", "other", LinuxRunningApplications::kGenericIcon));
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

TEST_F(LinuxRunningApplicationsTest, APlainExecutableIsKnownByItsNameOrTheProgramsOwn) {
    process(700, "/usr/local/bin/tool (deleted)");  // replaced by an upgrade while it runs
    process(701, "/usr/local/bin/other");
    streams_.streams[701] = StreamApplication{std::nullopt, std::nullopt, "Other Deluxe", "other-icon", "other"};
    // The executable's own name, in another case, is no name of the program's.
    process(702, "/usr/bin/mpv");
    streams_.streams[702] = StreamApplication{std::nullopt, std::nullopt, "MPV", std::nullopt, "mpv"};
    start();

    EXPECT_THAT(shown(700), ElementsAre("tool", "tool", LinuxRunningApplications::kGenericIcon));
    EXPECT_THAT(shown(701), ElementsAre("other/Other Deluxe", "Other Deluxe", "other-icon"));
    EXPECT_THAT(shown(702), ElementsAre("mpv", "MPV", LinuxRunningApplications::kGenericIcon));
}

// Players built on one library, started from one executable, name themselves: each is an app of its own, under
// the same key after every start; its several processes of one name are one row.
TEST_F(LinuxRunningApplicationsTest, ProgramsThatShareAnExecutableAreKnownByTheirOwnNames) {
    struct Case {
        const char* what;
        std::string executable;
        std::vector<std::string> arguments;
        std::optional<std::string> streamName;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"a pipeline's name", "/usr/bin/gst-launch-1.0", {"gst-launch-1.0", "audiotestsrc", "!", "pipewiresink"},
         "AlphaTone", {"gst-launch-1.0/AlphaTone", "AlphaTone"}},
        {"another pipeline", "/usr/bin/gst-launch-1.0", {"gst-launch-1.0", "filesrc"}, "BetaTone",
         {"gst-launch-1.0/BetaTone", "BetaTone"}},
        {"the library's default name", "/usr/bin/gst-launch-1.0", {"gst-launch-1.0"}, "gst-launch-1.0",
         {"gst-launch-1.0", "gst-launch-1.0"}},
        {"pw-play named by -P", "/usr/bin/pw-cat", {"pw-play", "tone.wav"}, "Tone Player",
         {"pw-cat/Tone Player", "Tone Player"}},
        {"pw-play named after its command", "/usr/bin/pw-cat", {"pw-play", "chime.wav"}, "pw-play",
         {"pw-cat", "pw-play"}},
        {"an ALSA client through pipewire-alsa", "/usr/bin/aplay", {"aplay", "ding.wav"}, "PipeWire ALSA [aplay]",
         {"aplay", "aplay"}},
        {"an ALSA client through the PulseAudio plug-in", "/usr/bin/speaker-test", {"speaker-test"},
         "ALSA plug-in [speaker-test]", {"speaker-test", "speaker-test"}},
        {"an ALSA client that names itself", "/opt/synth/bin/synth-bin", {"synth-bin"}, "PipeWire ALSA [Synth]",
         {"synth-bin/Synth", "Synth"}},
        {"no name", "/usr/bin/ogg123", {"ogg123", "a.ogg"}, std::nullopt, {"ogg123", "ogg123"}},
    };
    std::int32_t pid = 1400;
    for (const Case& c : cases) {
        process(pid, c.executable, c.arguments);
        streams_.streams[pid] = StreamApplication{std::nullopt, std::nullopt, c.streamName, std::nullopt,
                                                  std::string(LinuxFiles::fileName(c.executable))};
        ++pid;
    }
    // A second process of the first pipeline, with the same name: the same row.
    process(pid, cases[0].executable, cases[0].arguments);
    streams_.streams[pid] = streams_.streams[1400];
    start();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        auto o = owner(1400 + std::int32_t(i));
        ASSERT_TRUE(o);
        EXPECT_THAT((std::vector<std::string>{o->key, o->name}), ElementsAreArray(cases[i].shown));
    }
    auto grouped = groups({1400, 1401, 1403, pid});
    ASSERT_EQ(grouped.size(), 3u);
    EXPECT_THAT(grouped.at("gst-launch-1.0/AlphaTone").ids, ElementsAre(1400u, AudioObjectID(pid)));

    // The same program started again is the same app.
    tree_.removeProcess(1403);
    streams_.streams.erase(1403);
    groups({});
    groups({});
    process(1500, "/usr/bin/pw-cat", {"pw-play", "tone.wav"});
    streams_.streams[1500] = StreamApplication{std::nullopt, std::nullopt, "Tone Player", std::nullopt, "pw-cat"};
    EXPECT_EQ(owner(1500)->key, "pw-cat/Tone Player");
}

// An interpreter runs many programs: its own entry never claims them. A script is known by an entry that starts
// it, else by its own name, else by its file name; its workers are its row, another script it starts is not.
TEST_F(LinuxRunningApplicationsTest, ScriptsOfOneInterpreterAreAppsOfTheirOwn) {
    const std::string python = tree_.program("python3.11");
    tree_.program("python3", python);
    tree_.entry("system", "python3.11.desktop",
                FakeDesktopTree::application("Python (v3.11)", "python3.11", "Icon=python3.11\n"));
    tree_.entry("system", "org.example.Radio.desktop",
                FakeDesktopTree::application("Radio", "python3 /usr/share/radio/radio.py %U", "Icon=radio\n"));
    tree_.entry("system", "org.example.Clock.desktop",
                FakeDesktopTree::application("Talking Clock", "/usr/share/clock/clock.py"));  // run by its #! line
    process(1600, python, {"python3", "alpha.py"});
    streams_.streams[1600] = StreamApplication{std::nullopt, std::nullopt, "Script Alpha", std::nullopt, "python3.11"};
    process(1601, python, {"python3", "/home/u/beta.py"});
    streams_.streams[1601] = StreamApplication{std::nullopt, std::nullopt, "Script Beta", std::nullopt, "python3.11"};
    process(1602, python, {"python3", "-u", "/home/u/gamma.py"});
    streams_.streams[1602] = StreamApplication{std::nullopt, std::nullopt, "python3.11", std::nullopt, "python3.11"};
    process(1603, python, {"python3", "/usr/share/radio/radio.py", "stream.m3u"});
    process(1604, python, {"python3", "/usr/share/clock/clock.py"});
    process(1605, python, {"python3"});  // the interpreter alone
    // Scripts that say their name only through the ALSA plug-in.
    process(1606, python, {"python3", "/home/u/delta.py"});
    streams_.streams[1606] =
        StreamApplication{std::nullopt, std::nullopt, "PipeWire ALSA [python3]", std::nullopt, "python3.11"};
    // The first script's worker, and another script it started.
    process(1607, python, {"python3", "-c", "from multiprocessing.spawn import spawn_main"}, 1600);
    process(1608, python, {"python3", "/home/u/other.py"}, 1600);
    start();

    EXPECT_THAT(shown(1600), ElementsAre("python3.11/Script Alpha", "Script Alpha", LinuxRunningApplications::kGenericIcon));
    EXPECT_THAT(shown(1601), ElementsAre("python3.11/Script Beta", "Script Beta", LinuxRunningApplications::kGenericIcon));
    EXPECT_THAT(shown(1602), ElementsAre("python3.11/gamma.py", "gamma.py", LinuxRunningApplications::kGenericIcon));
    EXPECT_THAT(shown(1603), ElementsAre("org.example.Radio", "Radio", "radio"));
    EXPECT_THAT(shown(1604), ElementsAre("org.example.Clock", "Talking Clock", LinuxRunningApplications::kGenericIcon));
    EXPECT_THAT(shown(1605), ElementsAre("python3.11", "Python (v3.11)", "python3.11"));
    EXPECT_THAT(shown(1606), ElementsAre("python3.11/delta.py", "delta.py", LinuxRunningApplications::kGenericIcon));

    apps_->beginPass();
    EXPECT_EQ(apps_->responsibleFor(1607), 1600);
    EXPECT_EQ(apps_->responsibleFor(1608), 0);
    EXPECT_EQ(owner(1608)->key, "python3.11/other.py");
}

// Every Windows program runs in Wine's executable; each is an app of its own, by its entry or its .exe.
TEST_F(LinuxRunningApplicationsTest, WindowsProgramsAreKnownByTheirExe) {
    const std::string wine = "/usr/lib/wine/wine64-preloader";
    tree_.entry("home", "wine-Programs-Tone.desktop",
                FakeDesktopTree::application("Tone Maker", "env WINEPREFIX=/home/u/.wine wine "
                                                           "/home/u/.wine/drive_c/Games/wtone.exe",
                                             "Icon=1A2B_wtone.0\n"));
    tree_.entry("system", "wine.desktop", FakeDesktopTree::application("Wine Windows Program Loader", "wine start /unix %f"));
    process(1700, wine, {R"(C:\Games\wtone.exe)"});
    streams_.streams[1700] = StreamApplication{std::nullopt, std::nullopt, "wtone.exe", std::nullopt, "wine64-preloader"};
    process(1701, wine, {R"(C:\Games\wtoneB.exe)"});
    streams_.streams[1701] = StreamApplication{std::nullopt, std::nullopt, "wtoneB.exe", std::nullopt, "wine64-preloader"};
    process(1702, wine, {R"(Z:\home\u\chime.exe)", "--quiet"});
    // A launcher's game: a program of its own.
    process(1703, wine, {R"(C:\Games\launcher.exe)"});
    process(1704, wine, {R"(C:\Games\game.exe)"}, 1703);
    start();

    EXPECT_THAT(shown(1700), ElementsAre("wine-Programs-Tone", "Tone Maker", "1A2B_wtone.0"));
    EXPECT_THAT(shown(1701), ElementsAre("wine64-preloader/wtoneB.exe", "wtoneB.exe",
                                         LinuxRunningApplications::kGenericIcon));
    EXPECT_THAT(shown(1702), ElementsAre("wine64-preloader/chime.exe", "chime.exe",
                                         LinuxRunningApplications::kGenericIcon));
    apps_->beginPass();
    EXPECT_EQ(apps_->responsibleFor(1704), 0);
    EXPECT_EQ(owner(1704)->key, "wine64-preloader/game.exe");
}

// Names, icons and IDs are another program's text: shown and stored without control characters, at a length a
// row can hold; an icon name that does not fit names no icon.
TEST_F(LinuxRunningApplicationsTest, WhatAClientNamesIsCleanedAndCut) {
    process(1800, "/usr/bin/pw-cat", {"pw-play"});
    streams_.streams[1800] = StreamApplication{std::nullopt, std::nullopt, "\x1b[31mred\a" + std::string(64 << 10, 'x'),
                                               std::string(300, 'i'), "pw-cat"};
    process(1801, "/usr/bin/pw-cat", {"pw-play"});
    streams_.streams[1801] = StreamApplication{std::nullopt, "org.example.\nBell" + std::string(64 << 10, 'b'),
                                               "Bell\tPlayer", "bell\x07", "pw-cat"};
    tree_.entry("system", "org.example.Odd.desktop",
                FakeDesktopTree::application("Odd\x1b]0;title\x07 \xff Player", "/opt/odd/odd"));
    process(1802, "/opt/odd/odd");
    start();

    auto red = owner(1800);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->name, "[31mred" + std::string(ClientText::kLongest - 7, 'x'));
    EXPECT_EQ(red->key, ("pw-cat/" + red->name).substr(0, ClientText::kLongest));
    EXPECT_EQ(red->icon->source, LinuxRunningApplications::kGenericIcon);

    auto bell = owner(1801);
    ASSERT_TRUE(bell);
    EXPECT_EQ(bell->key, "org.example.Bell" + std::string(ClientText::kLongest - 16, 'b'));
    EXPECT_EQ(bell->name, "BellPlayer");
    EXPECT_EQ(bell->icon->source, LinuxRunningApplications::kGenericIcon);

    EXPECT_EQ(owner(1802)->name, "Odd]0;title \xef\xbf\xbd Player");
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
    EXPECT_EQ(ownerOnceReadAgain(1300)->name, "Game");
    EXPECT_EQ(apps_->indexReads(), 2u);

    tree_.entry("home", "org.example.Game.desktop",
                FakeDesktopTree::application("Game", "/opt/game/game", "Name[en]=The Game\n"));
    EXPECT_EQ(ownerOnceReadAgain(1300)->name, "The Game");
    tree_.entry("system", "org.example.Game.desktop", FakeDesktopTree::application("Lower", "/opt/game/game"));
    EXPECT_EQ(ownerOnceReadAgain(1300)->name, "The Game") << "the home folder's entry wins";
    EXPECT_EQ(ownerOnceReadAgain(1300)->name, "The Game");
    EXPECT_EQ(apps_->indexReads(), 4u) << "one read per change, none while nothing changes";
}

// A folder that changes all the time (an installer, a sync tool) is read at most once a second, in the
// background: a pass goes on with the entries it has and takes the new ones in whole once they are read.
TEST_F(LinuxRunningApplicationsTest, AFolderThatKeepsChangingIsReadAtMostOnceASecondInTheBackground) {
    using namespace std::chrono_literals;
    process(1900, "/opt/game/game");
    tree_.entry("home", "org.example.Game.desktop", FakeDesktopTree::application("Game", "/opt/game/game"));
    start();

    for (int step = 1; step <= 60; ++step) {  // three seconds, a change every 50 ms and a pass after each
        tree_.entry("home", "org.example.Game.desktop",
                    FakeDesktopTree::application("Game " + std::to_string(step), "/opt/game/game"));
        now_ += 50ms;
        ASSERT_TRUE(owner(1900));
    }
    apps_->awaitIndexRead();
    apps_->beginPass();
    EXPECT_GE(apps_->indexReads(), 2u);
    EXPECT_LE(apps_->indexReads(), 4u) << "the first read and at most one a second";
    EXPECT_EQ(ownerOnceReadAgain(1900)->name, "Game 60") << "the last change is read too";

    tree_.entry("home", "org.example.Game.desktop", FakeDesktopTree::application("Game Renamed", "/opt/game/game"));
    now_ += DesktopEntryReader::kInterval;
    EXPECT_EQ(owner(1900)->name, "Game 60") << "the pass that starts a read does not wait for it";
    apps_->awaitIndexRead();
    EXPECT_EQ(owner(1900)->name, "Game Renamed");
}

}  // namespace
}  // namespace quavella
