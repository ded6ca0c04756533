// An app as the desktop knows it, on the suite's PipeWire and the real utility: a player started from a
// desktop entry is listed by that entry's name and ID, and the volume stored under that ID applies again
// after the utility and the player have both restarted.

#include "pipewire/PipeWireDaemons.h"
#include "pipewire/PipeWireEndToEnd.h"

#include "model/SettingsDocument.h"
#include "platform/posix/FilePreferenceStore.h"
#include "support/TemporaryDirectory.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <thread>
#include <fstream>

namespace quavella::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kEntryID = "org.example.TunePlayer";
constexpr const char* kEntryName = "Tune Player";

// A desktop session of the test's own: an applications folder with one entry for pw-play, a session bus
// for `quavella ctl`, and a named pipe that the signal is written into, for the player to read as its file.
class DesktopSession {
public:
    DesktopSession() {
        fs::create_directories(share() / "applications");
        std::ofstream(share() / "applications" / (std::string(kEntryID) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << kEntryName
            << "\nName[de]=Liedspieler\nIcon=org.example.TunePlayer\nExec=pw-play --volume=1 %f\n";
        bus_ = Subprocess({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress()});
        ready_ = eventually([&] { return fs::exists(root_.path() / "bus"); });
    }

    bool ready() const { return ready_; }
    fs::path share() const { return root_.path() / "share"; }
    std::string busAddress() const { return "unix:path=" + (root_.path() / "bus").string(); }

    // The player, as a launcher starts it from the entry; its process group goes with the handle.
    Subprocess launchPlayer() {
        const fs::path signal = root_.path() / ("signal-" + std::to_string(++launches_) + ".wav");
        ::mkfifo(signal.c_str(), 0600);
        writers_.emplace_back(std::vector<std::string>{
            "sh", "-c", "exec sox -q -n -r 48000 -c 2 -e signed -b 16 -t wav '" + signal.string() +
                            "' synth 600 sine 1000 sine 1000 remix 1v0.8 2v0.4"});
        return Subprocess({"gio", "launch", (share() / "applications" / (std::string(kEntryID) + ".desktop")).string(),
                           signal.string()});
    }

    // The tray utility on the suite's PipeWire, with these applications folders and this bus.
    Subprocess startUtility() const {
        return PipeWireEndToEnd::startUtility(
            {"DBUS_SESSION_BUS_ADDRESS=" + busAddress(), "XDG_DATA_DIRS=" + share().string(), "LC_ALL=C.UTF-8"});
    }

    // `quavella ctl ARGS` against the running utility: its output, nothing when it failed.
    std::optional<std::string> ctl(std::vector<std::string> args) const {
        std::vector<std::string> command = {"env", "DBUS_SESSION_BUS_ADDRESS=" + busAddress(), PipeWireSuite::utility,
                                            "ctl"};
        command.insert(command.end(), args.begin(), args.end());
        return Subprocess::output(command);
    }

    // The app that the running utility lists under this key, as `quavella ctl status --json` shows it.
    std::optional<Json> listed(const std::string& key) const {
        auto status = ctl({"status", "--json"});
        if (!status) return std::nullopt;
        const Json document = Json::parse(*status, nullptr, false);
        if (!document.is_object()) return std::nullopt;
        for (const Json& app : document.value("apps", Json::array()))
            if (app.value("key", "") == key) return app;
        return std::nullopt;
    }

private:
    TemporaryDirectory root_;
    Subprocess bus_;
    bool ready_ = false;
    int launches_ = 0;
    std::vector<Subprocess> writers_;
};

// The settings that the utility keeps in the suite's configuration folder.
SettingsMap storedSettings() {
    FilePreferenceStore store(FilePreferenceStore::defaultDirectory());
    auto bytes = store.dataForKey(AudioController::kAppSettingsKey);
    if (!bytes) return {};
    return SettingsDocument::parse(std::string(bytes->begin(), bytes->end())).value_or(SettingsMap{});
}

// Every test here runs the real utility.
class PipeWireDesktopApp : public PipeWireEndToEnd {
protected:
    void SetUp() override {
        PipeWireEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        QUAVELLA_NEED_UTILITY();
        ASSERT_TRUE(desktop.ready()) << "no session bus";
        storeSettings({});
    }

    DesktopSession desktop;
};

TEST_F(PipeWireDesktopApp, APlayerFromADesktopEntryKeepsItsNameKeyAndVolumeAcrossRestarts) {
    SinkMonitor& monitor = addSpeakers();

    Subprocess player = desktop.launchPlayer();
    EXPECT_TRUE(world.expectPeaks(monitor, {kLeft, kRight}, 0.01f, 10000ms)) << "the player plays";
    {
        Subprocess utility = desktop.startUtility();
        // pw-play names no application; the entry that starts its executable does.
        std::optional<Json> app;
        ASSERT_TRUE(eventually([&] { return (app = desktop.listed(kEntryID)).has_value(); }, 10000ms))
            << desktop.ctl({"status"}).value_or("(no status)");
        EXPECT_EQ(app->value("name", ""), kEntryName);
        ASSERT_TRUE(desktop.ctl({"set", kEntryID, "--volume", "50%"}));
        EXPECT_TRUE(world.expectPeaks(monitor, {kLeft / 2, kRight / 2}));
        EXPECT_EQ(utility.stop(SIGTERM), 0);
    }
    EXPECT_TRUE(world.expectPeaks(monitor, {kLeft, kRight})) << "plays normally once the utility has quit";
    const SettingsMap stored = storedSettings();
    ASSERT_EQ(stored.count(kEntryID), 1u) << "the setting is stored under the entry's ID";
    EXPECT_FLOAT_EQ(stored.at(kEntryID).volume, 0.5f);

    // Another day: the player runs again (another process) and so does the utility, which applies the stored
    // volume with no word from anyone.
    player.stop();
    player = desktop.launchPlayer();
    EXPECT_TRUE(world.expectPeaks(monitor, {kLeft, kRight}, 0.01f, 10000ms));
    Subprocess utility = desktop.startUtility();
    EXPECT_TRUE(world.expectPeaks(monitor, {kLeft / 2, kRight / 2}, 0.01f, 10000ms)) << "the stored volume applies";
    auto app = desktop.listed(kEntryID);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->value("name", ""), kEntryName);
    EXPECT_EQ(app->value("volume", 0.0), 0.5);
    EXPECT_EQ(utility.stop(SIGTERM), 0);
}

// PipeWire stops answering for eight seconds (SIGSTOP): every `quavella ctl status` answers within 300 ms, and
// a volume set meanwhile is heard within two seconds of the server's return.
TEST_F(PipeWireDesktopApp, TheUtilityAnswersWhileTheServerIsStopped) {
    SinkMonitor& monitor = addSpeakers();
    world.playTone("application.id=org.example.Stopped application.name=Stopped", 0.8f, 0.8f);
    Subprocess utility = desktop.startUtility();
    ASSERT_TRUE(eventually([&] { return desktop.listed("org.example.Stopped").has_value(); }, 10000ms));

    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
    };
    suiteDaemons().freezeServer(true);
    struct Thaw {
        ~Thaw() { suiteDaemons().freezeServer(false); }  // whatever fails here, the next test has a server
    } thaw;
    const auto frozen = Clock::now();
    std::vector<long> answers;
    bool changed = false;
    while (Clock::now() - frozen < 8s) {
        // The change is kept and reported as not made yet (its route cannot be built meanwhile): either way an
        // answer, and soon.
        const auto asked = Clock::now();
        if (changed) desktop.ctl({"status"});
        else desktop.ctl({"set", "org.example.Stopped", "--volume", "50%"});
        answers.push_back(since(asked));
        changed = true;
        std::this_thread::sleep_for(250ms);
    }
    suiteDaemons().freezeServer(false);
    const auto resumed = Clock::now();
    const bool heard = eventually([&] {
        const std::vector<float> peaks = monitor.peaks();
        monitor.resetPeaks();
        return std::fabs(peaks[0] - 0.4f) < 0.01f;
    }, 10000ms);
    const long heardAfter = since(resumed);

    std::string text;
    long slowest = 0;  // of the statuses; the change, which waited for the server once, comes first
    for (std::size_t i = 0; i < answers.size(); ++i) {
        text += " " + std::to_string(answers[i]);
        if (i > 0) slowest = std::max(slowest, answers[i]);
    }
    std::cout << "quavella ctl while the server was stopped answered in (ms):" << text << "; the change made meanwhile heard "
              << heardAfter << " ms after the server resumed\n";
    EXPECT_LE(slowest, 300) << text;
    EXPECT_LE(answers.front(), 600) << "the change waited for the server for more than its quarter of a second";
    EXPECT_TRUE(heard);
    EXPECT_LE(heardAfter, 2000);
    EXPECT_EQ(utility.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace quavella::testing
