// The real utility on the demo world, with a private session bus, configuration and runtime folder,
// driven only by `quavella ctl`: what status reports, what the preference file keeps, what fails.

#include "EndToEnd.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace quavella::testing {
namespace {

using Json = nlohmann::json;

// Starts the utility and sends it one short-lived ctl process after another, then checks the exit
// status, the two output streams and the preference file. What the utility holds is read back
// through status --json, and what it keeps is read from disk. The file may lag behind a change, so
// checks on it poll until they hold or time runs out. Tests that prepare a preference file write
// it before launch(), and some tests run with no instance at all.
constexpr const char* kMusic = "org.example.Music";

// The temporary stream is closed at the end of the statement, so the text is on disk on return. In
// a missing folder nothing is written, so callers create it first.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Result {
    int status = -1;
    std::string out;
    std::string err;
    // Includes starting the process, not just the request.
    qint64 ms = 0;
};

class CtlEndToEnd : public EndToEnd {
protected:
    Result run(const QStringList& args, QProcessEnvironment env) {
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        process.start(QUAVELLA_EXECUTABLE, args);
        // Blocks without running this thread's events, so the answer has to come from another
        // process.
        process.waitForFinished(15'000);
        // A crash becomes -1, which no test expects, so it cannot pass for an ordinary failure
        // with status 1 or 2.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString(),
                timer.elapsed()};
    }
    Result ctl(const QStringList& args) { return run(QStringList{"ctl"} + args, environment()); }
    // A failed assertion ends this helper, not the test that called it.
    void ok(const QStringList& args) {
        const Result r = ctl(args);
        ASSERT_EQ(r.status, 0) << args.join(' ').toStdString() << ": " << r.err;
    }

    Json status() {
        const Result r = ctl({"status", "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        // With exceptions off, output that is not JSON gives a discarded value, and the
        // comparisons fail instead of a throw ending the test.
        return Json::parse(r.out, nullptr, false);
    }
    Json app(const std::string& key = kMusic) {
        const Json now = status();
        for (const Json& a : now["apps"])
            if (a["key"] == key) return a;
        // An app that is not listed becomes JSON null. Looking up "volume" in that gives null
        // again, which equals no number.
        return nullptr;
    }

    // The preference file as it is on disk, with the settings document as it is written there: plain JSON.
    Json stored() const {
        Json file = Json::parse(readFile(preferences()), nullptr, false);
        // Text that does not parse, such as a file caught half written, counts as an empty object,
        // so the callers can look up keys without a throw.
        if (!file.is_object()) return Json::object();
        // Unwraps {"type": "data", "json": {...}} to the inner object. A record with no json
        // member, as in the base64 form, becomes null and looks like no settings.
        if (file.contains("appSettings")) file["appSettings"] = file["appSettings"].value("json", Json());
        return file;
    }
    std::filesystem::path preferences() const { return config() / "quavella" / "preferences.json"; }
    // Waits a little for the file to say so: writing it may lag behind the change.
    bool storedSoon(const std::function<bool(const Json&)>& holds) const {
        // Up to 100 looks with 20 ms between them, about two seconds. The first look comes before
        // any sleep, so a file that is ready costs no time.
        for (int i = 0; i < 100; ++i) {
            if (holds(stored())) return true;
            QThread::msleep(20);
        }
        return false;
    }
    // Passes null when the app has no record. A predicate that reads a member therefore has to ask
    // is_object() first, while one that expects the record to be gone asks is_null().
    bool storedMusic(const std::function<bool(const Json&)>& holds) const {
        return storedSoon([&](const Json& file) {
            const Json* entry = file.contains("appSettings") && file["appSettings"].contains(kMusic)
                                    ? &file["appSettings"][kMusic]
                                    : nullptr;
            return holds(entry ? *entry : Json());
        });
    }
};

TEST_F(CtlEndToEnd, WithoutAnInstanceItSaysSoWithinASecond) {
    // One command that reads, one that changes and one that opens the panel: each has to notice
    // the missing instance.
    for (const QStringList& args : {QStringList{"status"}, QStringList{"set", "music", "--volume", "+5%"},
                                    QStringList{"show"}}) {
        const Result r = ctl(args);
        EXPECT_EQ(r.status, 1) << args.join(' ').toStdString();
        EXPECT_EQ(r.err, "Quavella is not running\n");
        EXPECT_LT(r.ms, 1000);
    }
    QProcessEnvironment noBus = environment();
    // Here the bus itself cannot be reached, a different failure from a bus on which nobody
    // answers. Only the start of the message is compared.
    noBus.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const Result r = run({"ctl", "status"}, noBus);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Quavella is not running")) << r.err;
    EXPECT_LT(r.ms, 1000);
    // Status 2, not 1: the arguments are checked before the instance is looked for.
    EXPECT_EQ(ctl({"set", "music", "--volume", "loud"}).status, 2) << "a usage error is one, running or not";
}

TEST_F(CtlEndToEnd, VolumeSetsStepsAndClampsAndIsStored) {
    ASSERT_TRUE(launch()) << "the utility never answered";
    // Each row starts from the result of the row before. "+5%" adds 5 points, so 0.5 becomes 0.55
    // and not 0.525. "200%" stops at 1.5, where "+10%" changes nothing, and "-500%" stops at 0.
    const struct {
        const char* value;
        double expected;
    } steps[] = {{"0.5", 0.5}, {"+5%", 0.55}, {"-0.1", 0.45}, {"200%", 1.5}, {"+10%", 1.5},
                 {"-500%", 0.0}, {"35%", 0.35}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.value);
        ok({"set", "music", "--volume", step.value});
        // Exact, unlike the check on the file: status has to give 0.55 itself, not the widened
        // float.
        EXPECT_EQ(app()["volume"], step.expected);
        // The file keeps the float's exact value (0.550000011920929 for 0.55).
        EXPECT_TRUE(storedMusic([&](const Json& e) {
            return e.is_object() && std::abs(e["volume"].get<double>() - step.expected) < 1e-6;
        })) << stored().dump();
    }
    // Back at 100% the app has nothing to keep.
    ok({"set", "org.example.Music", "--volume", "100%"});
    EXPECT_EQ(app()["volume"], 1.0);
    EXPECT_TRUE(storedMusic([](const Json& e) { return e.is_null(); })) << stored().dump();
}

TEST_F(CtlEndToEnd, MuteOutputAndChannelsAreStoredAndReported) {
    ASSERT_TRUE(launch()) << "the utility never answered";
    ok({"set", "music", "--mute", "toggle"});
    EXPECT_EQ(app()["muted"], true);
    // The second toggle brings mute back to off, which shows that toggle works in both directions.
    // The other two options stay changed, so the record remains.
    ok({"set", "music", "--mute", "toggle", "--output", "USBHeadset", "--channels", "left"});
    Json music = app();
    EXPECT_EQ(music["muted"], false);
    EXPECT_EQ(music["output"], "USBHeadset");
    EXPECT_EQ(music["channels"], "left");
    EXPECT_TRUE(storedMusic([](const Json& e) {
        // The file stores channels as a number, 1 for left and 2 for right, where status gives the
        // name.
        return e.is_object() && e["muted"] == false && e["deviceUID"] == "USBHeadset" && e["channels"] == 1;
    })) << stored().dump();

    // The name matches whatever its case. "system" means no device of the app's own: null in the
    // status, and no deviceUID key in the file.
    ok({"set", "MUSIC", "--channels", "right", "--output", "system", "--mute", "on"});
    music = app();
    EXPECT_EQ(music["output"], nullptr);
    EXPECT_EQ(music["channels"], "right");
    EXPECT_EQ(music["muted"], true);
    EXPECT_TRUE(storedMusic([](const Json& e) {
        return e.is_object() && !e.contains("deviceUID") && e["channels"] == 2 && e["muted"] == true;
    })) << stored().dump();

    // The first letters of the name are enough. With this the last two settings are back at their
    // defaults, and the whole record has to go.
    ok({"set", "mu", "--channels", "stereo", "--mute", "off"});
    EXPECT_EQ(app()["channels"], "stereo");
    EXPECT_TRUE(storedMusic([](const Json& e) { return e.is_null(); })) << stored().dump();
}

TEST_F(CtlEndToEnd, SystemOutputKeepResetAndLaunchAtLogin) {
    ASSERT_TRUE(launch()) << "the utility never answered";
    ok({"output", "USBHeadset"});
    Json s = status();
    EXPECT_EQ(s["defaultOutputUID"], "USBHeadset");
    EXPECT_EQ(s["preferredOutputUID"], "USBHeadset");
    // Plain settings are wrapped too, with their content under "value". If the key is missing, the
    // lookup on the null default gives null and the poll goes on.
    EXPECT_TRUE(
        storedSoon([](const Json& f) { return f.value("preferredOutputUID", Json())["value"] == "USBHeadset"; }));

    ok({"keep", "off"});
    EXPECT_EQ(status()["keepOutput"], false);
    EXPECT_TRUE(storedSoon([](const Json& f) { return f.value("keepOutput", Json())["value"] == false; }));
    // The output changes while keep is off. After switching it on again the preferred device must
    // be this one, not the USBHeadset recorded earlier.
    ok({"output", "HDMIDisplay"});
    ok({"keep", "on"});
    s = status();
    EXPECT_EQ(s["keepOutput"], true);
    EXPECT_EQ(s["preferredOutputUID"], "HDMIDisplay");

    // Two apps with a different setting each, so resetting just one app or just the volumes would
    // not pass.
    ok({"set", "music", "--volume", "20%"});
    ok({"set", "video", "--channels", "left"});
    ok({"reset-apps"});
    // Kept in a variable because looping directly over status()["apps"] would leave the loop with
    // a reference into a destroyed temporary.
    const Json afterReset = status();
    for (const Json& a : afterReset["apps"]) {
        EXPECT_EQ(a["volume"], 1.0) << a.dump();
        EXPECT_EQ(a["channels"], "stereo") << a.dump();
    }
    // The key itself has to go; an empty settings object left behind would fail.
    EXPECT_TRUE(storedSoon([](const Json& f) { return !f.contains("appSettings"); })) << stored().dump();

    const std::filesystem::path entry = config() / "autostart" / "quavella.desktop";
    ok({"launch-at-login", "on"});
    EXPECT_EQ(status()["launchAtLogin"], true);
    // The newline right after the path means that the entry starts the executable with no
    // arguments.
    EXPECT_NE(readFile(entry).find(std::string("Exec=") + QUAVELLA_EXECUTABLE + "\n"), std::string::npos)
        << readFile(entry);
    ok({"launch-at-login", "off"});
    EXPECT_EQ(status()["launchAtLogin"], false);
    // Switching off removes the entry instead of marking it as disabled.
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(CtlEndToEnd, FailedRequestsSayWhyAndChangeNothing) {
    ASSERT_TRUE(launch()) << "the utility never answered";
    ok({"set", "music", "--volume", "60%"});
    const Json before = status();
    // Waits until the file holds 0.6. A snapshot taken sooner could miss this write, and the last
    // comparison would then fail for no good reason.
    ASSERT_TRUE(storedMusic([](const Json& e) {
        return e.is_object() && std::abs(e["volume"].get<double>() - 0.6) < 1e-6;
    })) << stored().dump();
    const Json storedBefore = stored();
    // Status 1 is a request that names an unknown app or device, 2 a wrong command line. Rows that
    // pair a valid 50% with a bad option show that nothing is applied in part: the volume has to
    // stay at 60%. Control characters in a name come back as visible text, so the escape byte is
    // printed as \x1b.
    const struct {
        QStringList args;
        int status;
        const char* message;  // the start of standard error
    } cases[] = {
        {{"set", "spotify", "--volume", "50%"}, 1, "Unknown app \"spotify\"; the apps are Music (org.example.Music)"},
        {{"set", "music", "--volume", "50%", "--output", "Bluetooth"}, 1,
         "Unknown device \"Bluetooth\"; the devices are BuiltInSpeakers"},
        {{"output", "Bluetooth"}, 1, "Unknown device \"Bluetooth\""},
        {{"set", "music", "--volume", "50%", "--mute", "maybe"}, 2, "quavella ctl: --mute takes on, off or toggle"},
        {{"set", "music", "--volume"}, 2, "quavella ctl: --volume needs a value"},
        {{"set", "music", "--volume", "5"}, 2, "quavella ctl: --volume takes a number from 0 to 1.5 or a percentage"},
        {{"set", "\x1b[31mred\a", "--volume", "50%"}, 1, "Unknown app \"\\x1b[31mred\\x07\""},
        {{"set", "music"}, 2, "quavella ctl: set needs at least one of"},
        {{"set", "music", "--balance", "0"}, 2, "quavella ctl: unknown option --balance"},
        {{"keep", "maybe"}, 2, "quavella ctl: keep takes on or off"},
        {{"louder"}, 2, "quavella ctl: unknown command \"louder\" (see quavella ctl --help)"},
        {{}, 2, "quavella ctl: a command is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = ctl(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
        // Counts newlines, so both a missing one at the end and a message spread over several
        // lines fail.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line";
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(status(), before);
    // Polling can show that a change arrives, but not that none will. Only once the utility has
    // ended is the file final.
    ASSERT_TRUE(stopUtility());  // it writes what it still has to on quitting
    EXPECT_EQ(stored(), storedBefore);
}

// A settings document the utility cannot use (one record mended wrongly by hand) loads nothing, and is not lost:
// before the first change replaces it, it is kept beside the preference file.
TEST_F(CtlEndToEnd, SettingsThatCannotBeUsedLoadNothingAndAreKeptBesideTheFile) {
    // The record for music is sound; the channels value 3 in the other one spoils the document.
    const Json broken = {{kMusic, {{"volume", 0.3}}}, {"org.example.Video", {{"channels", 3}}}};
    std::filesystem::create_directories(preferences().parent_path());
    writeFile(preferences(), Json{{"appSettings", {{"type", "data"}, {"json", broken}}}}.dump());
    ASSERT_TRUE(launch()) << "the utility never answered";
    // 1.0 and not 0.3: the sound record is not picked out of the broken document.
    EXPECT_EQ(app()["volume"], 1.0) << "nothing is loaded from it";
    ok({"set", "music", "--volume", "50%"});
    // 0.5 has an exact float form, so this needs no tolerance.
    EXPECT_TRUE(storedMusic([](const Json& e) { return e.is_object() && e["volume"] == 0.5; })) << stored().dump();
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(preferences().parent_path()))
        if (entry.path().filename().string().starts_with("preferences.json.replaced-")) copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    // The copy has to hold the whole document, the sound record as well as the broken one.
    EXPECT_EQ(Json::parse(readFile(copies[0]), nullptr, false)["appSettings"]["json"], broken);
}

// Earlier versions stored the settings base64-encoded: they are read, and written again as plain JSON.
TEST_F(CtlEndToEnd, SettingsInTheEarlierBase64FormAreReadAndWrittenAsJSON) {
    const std::string settings = Json{{kMusic, {{"volume", 0.3}}}}.dump();
    // The JSON text is encoded as a whole, so the record holds one string in place of an object.
    const std::string encoded = QByteArray::fromStdString(settings).toBase64().toStdString();
    std::filesystem::create_directories(preferences().parent_path());
    writeFile(preferences(), Json{{"appSettings", {{"type", "data"}, {"base64", encoded}}}}.dump());
    ASSERT_TRUE(launch()) << "the utility never answered";
    EXPECT_EQ(app()["volume"], 0.3);
    // Changes something other than the volume, so the 0.3 in the new file can only come from the
    // old record.
    ok({"set", "music", "--mute", "on"});
    // stored() reads just the json member, so this holds only after the record has been rewritten.
    // On failure the raw file is printed, since stored() would hide a record still in base64.
    EXPECT_TRUE(storedMusic([](const Json& e) {
        return e.is_object() && std::abs(e["volume"].get<double>() - 0.3) < 1e-6 && e["muted"] == true;
    })) << readFile(preferences());
}

TEST_F(CtlEndToEnd, HelpAndVersionNeedNoInstance) {
    // There is no launch() in this test, so an answer that needed the utility would fail.
    const Result help = run({"--help"}, environment());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("quavella ctl COMMAND"), std::string::npos) << help.out;
    const Result ctlHelp = ctl({"--help"});
    EXPECT_EQ(ctlHelp.status, 0);
    EXPECT_NE(ctlHelp.out.find("quavella ctl set firefox --volume +5%"), std::string::npos) << ctlHelp.out;
    // Both spellings must print the same line.
    for (const QStringList& args : {QStringList{"--version"}, QStringList{"ctl", "--version"}}) {
        const Result version = run(args, environment());
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "quavella " QUAVELLA_VERSION "\n");
    }
}

// In the user's language only the help is translated: what scripts read stays English.
TEST_F(CtlEndToEnd, InGermanOnlyTheHelpIsTranslated) {
    ASSERT_TRUE(launch()) << "the utility never answered";
    QProcessEnvironment german = environment();
    german.insert("LANG", "de_DE.UTF-8");
    const auto inGerman = [&](const QStringList& args) { return run(QStringList{"ctl"} + args, german); };
    // Two commands that read and two that fail: none changes the state, so the English and the
    // German run see the same utility and their output can be compared whole.
    for (const QStringList& args : {QStringList{"status", "--json"}, QStringList{"status"}, QStringList{"louder"},
                                    QStringList{"set", "music", "--mute", "maybe"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Result english = ctl(args);
        const Result translated = inGerman(args);
        EXPECT_EQ(translated.status, english.status);
        EXPECT_EQ(translated.out, english.out);
        EXPECT_EQ(translated.err, english.err);
    }
    // Both help texts are checked, that of ctl and that of the utility itself.
    EXPECT_TRUE(inGerman({"--help"}).out.starts_with("Aufruf: quavella ctl BEFEHL [ARGUMENTE]\n"));
    EXPECT_TRUE(run({"--help"}, german).out.starts_with("Aufruf: quavella [--backend=pipewire|demo|auto]\n"));
}

}  // namespace
}  // namespace quavella::testing
