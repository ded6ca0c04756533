/*
 * Checks the two forms of a status report: the JSON made from a controller, and the text table
 * made from that JSON. The table works from the JSON text alone, so most of its cases are written
 * by hand and need no controller. The JSON keeps values exact and marks absent ones as null; the
 * table turns them into words, rounded percentages, aligned columns and visible escapes.
 */
#include "control/ControlActions.h"
#include "control/StatusDocument.h"

#include "support/ControllerWorld.h"

#include <gtest/gtest.h>

namespace quavella {
namespace {

using testing::ControllerWorld;

// Compares the whole document, so the order of the fields and the way numbers are written are part
// of what is held fixed.
TEST(StatusDocument, HoldsEveryFieldWithNullsForWhatIsAbsent) {
    ControllerWorld w;
    w.device("speakers");
    w.device("headset", {2}, {2});
    w.app(200, "org.example.Music", "Music");
    w.app(300, "org.example.Radio", "Radio", false);
    w.app(400, "org.example.Podcasts", "Podcasts");
    // Registers process 400 again, now with an icon, so that one listed app has an icon name and
    // the other shows null.
    w.apps.set(400, RunningApplication{"/Applications/Podcasts.app", "org.example.Podcasts", "Podcasts",
                                       AppIcon{"multimedia-player"}});
    w.start();
    // Gives the music app a value other than the default in each field, while Podcasts keeps the
    // defaults. Its null output stands for following the system output.
    ControlActions::setApp(*w.controller, "music", {{"volume", "55%"}, {"mute", "on"}, {"output", "headset"},
                                                    {"channels", "right"}});

    // The volume must read 0.55: the stored float widened to a double would print as
    // 0.550000011920929.
    EXPECT_EQ(StatusDocument::json(*w.controller, "demo"),
              R"({"backend":"demo","devices":[{"uid":"speakers","name":"speakers name"},)"
              R"({"uid":"headset","name":"headset name"}],"defaultOutputUID":"speakers","apps":[)"
              R"({"key":"org.example.Music","name":"Music","icon":null,"isPlaying":true,"volume":0.55,"muted":true,)"
              R"("output":"headset","channels":"right"},)"
              R"({"key":"org.example.Podcasts","name":"Podcasts","icon":"multimedia-player","isPlaying":true,)"
              R"("volume":1.0,"muted":false,"output":null,"channels":"stereo"}],"keepOutput":true,"preferredOutputUID":"speakers",)"
              R"("launchAtLogin":false,"lastError":null})")
        << "the radio was never seen playing, so it is not listed";

    // No devices at all: no default, while the preference stays.
    w.server.removeDevice(w.server.deviceWithUID("speakers").value());
    w.server.removeDevice(w.server.deviceWithUID("headset").value());
    // The controller learns of the removed devices through queued work, so the document is made
    // after the queue has run.
    w.queue.drain();
    const std::string json = StatusDocument::json(*w.controller, "pipewire");
    for (const char* part : {R"("backend":"pipewire")", R"("devices":[])", R"("defaultOutputUID":null)",
                             R"("preferredOutputUID":"speakers")"})
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
}

TEST(StatusDocument, TableShowsDevicesAppsAndTheError) {
    // Written by hand to reach cases in the table: an output that is no listed device, a volume of
    // null, a volume written as the integer 1, and apps without an icon field.
    const std::string json =
        R"({"backend":"demo","devices":[{"uid":"BuiltInSpeakers","name":"Built-in Speakers"},)"
        R"({"uid":"USBHeadset","name":"USB Headset"}],"defaultOutputUID":"BuiltInSpeakers","apps":[)"
        R"({"key":"org.example.Music","name":"Music","isPlaying":true,"volume":0.555,"muted":true,)"
        R"("output":"USBHeadset","channels":"left"},)"
        R"({"key":"pid:42","name":"Ōkami","isPlaying":false,"volume":1,"muted":false,"output":"Gone",)"
        R"("channels":"stereo"},)"
        R"({"key":"org.example.Radio","name":"Radio","isPlaying":true,"volume":null,"muted":false,"output":null,)"
        R"("channels":"stereo"}],)"
        R"("keepOutput":true,"preferredOutputUID":"USBHeadset","launchAtLogin":false,)"
        R"("lastError":"Couldn't create audio route."})";
    // 0.555 is 55.5 percent and rounds up to 56%. A listed output shows its name, an unlisted one
    // its UID as a disconnected device. "Ōkami" takes six bytes but five columns, and lines up
    // with "Music" because the padding counts characters, not bytes.
    const auto table = StatusDocument::table(json);
    ASSERT_TRUE(table);
    EXPECT_EQ(*table,
              "Backend          demo\n"
              "System output    Built-in Speakers (BuiltInSpeakers)\n"
              "Keep output      on, preferred USBHeadset\n"
              "Launch at login  off\n"
              "\n"
              "DEVICE             UID\n"
              "Built-in Speakers  BuiltInSpeakers  (system output)\n"
              "USB Headset        USBHeadset\n"
              "\n"
              "APP    KEY                VOLUME  MUTE  OUTPUT                      CHANNELS  PLAYING\n"
              "Music  org.example.Music  56%     on    USB Headset                 left      yes\n"
              "Ōkami  pid:42             100%    off   Disconnected device (Gone)  stereo    no\n"
              "Radio  org.example.Radio  --%     off   System output               stereo    yes\n"
              "\n"
              "Last error: Couldn't create audio route.\n");
    // Text that is not JSON, or JSON that is not an object, gives no table. An empty object does
    // give one, with a fallback for each missing field.
    EXPECT_FALSE(StatusDocument::table("not json"));
    EXPECT_FALSE(StatusDocument::table("[1, 2]"));
    EXPECT_EQ(*StatusDocument::table("{}"),
              "Backend          unknown\nSystem output    none\nKeep output      off\nLaunch at login  off\n\n"
              "No output devices.\n\nNo apps: play some audio and they show up here.\n");
}

// Names come from other programs: the table shows what would colour the terminal, ring its bell or turn the line
// around as escapes, while the JSON keeps them exactly (escaped as JSON does).
TEST(StatusDocument, TheTableShowsEveryStoredVolumeAsThePanelDoes) {
    // A hand-edited store may hold any float; the percentage rule is the panel's, with a readable bound where a
    // 64-bit percentage ends (the table once printed 1e30 as "-9223372036854775808%").
    const struct {
        // Halves round away from zero: 0.125 is 12.5 percent and shows as 13%, 0.005 shows as 1%.
        // The digits for 1e15 come from single precision: the nearest float is 999999986991104,
        // and a hundred times that rounds to 99999998430674944.
        double volume;
        const char* shown;
    } cases[] = {{0.125, "13%"}, {0.005, "1%"}, {1.5, "150%"}, {2.5, "250%"}, {-0.5, "-50%"},
                 {1e15, "99999998430674944%"}, {1e30, ">9999%"}, {-1e30, "<-9999%"}};
    for (const auto& c : cases) {
        // std::to_string writes six decimals and no exponent, enough for 0.005 and still valid
        // JSON for 1e30.
        const std::string json = R"({"backend":"demo","devices":[],"defaultOutputUID":null,"apps":[)"
                                 R"({"key":"k","name":"App","isPlaying":true,"volume":)" +
                                 std::to_string(c.volume) +
                                 R"(,"muted":false,"output":null,"channels":"stereo"}],"keepOutput":false,)"
                                 R"("preferredOutputUID":null,"launchAtLogin":false,"lastError":null})";
        const auto table = StatusDocument::table(json);
        ASSERT_TRUE(table) << json;
        // The name and key before the value and the space after it pin both ends, so a longer
        // number that merely contains the expected one does not pass.
        EXPECT_NE(table->find(std::string("App  k    ") + c.shown + " "), std::string::npos) << *table;
    }
}

// One name holds an escape sequence and a bell, the other starts with U+202E, which reverses the
// direction of the text after it.
TEST(StatusDocument, TheTableEscapesControlAndBidiCharacters) {
    ControllerWorld w;
    w.device("speakers");
    w.app(200, "org.example.Red", "\x1b[31mred\a");
    w.app(300, "org.example.Turn", "\xe2\x80\xae" "gnp.exe");
    w.start();
    const std::string json = StatusDocument::json(*w.controller, "demo");
    // JSON requires control characters to be escaped but not U+202E, so the latter stays in the
    // document as its three raw bytes.
    EXPECT_NE(json.find(R"("name":"\u001b[31mred\u0007")"), std::string::npos) << json;
    EXPECT_NE(json.find("\xe2\x80\xae" "gnp.exe"), std::string::npos) << json;

    const auto table = StatusDocument::table(json);
    ASSERT_TRUE(table);
    // The double backslashes stand for one printed backslash. The escaped name is 15 characters,
    // the widest in its column, and just two spaces follow it, so widths are measured after
    // escaping.
    EXPECT_NE(table->find("\\x1b[31mred\\x07  org.example.Red"), std::string::npos) << *table;
    EXPECT_NE(table->find("\\u202egnp.exe"), std::string::npos) << *table;
    // The cast matters where char is signed: bytes of UTF-8 text above 0x7f would be negative
    // there and fail the comparison.
    for (char c : *table) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    EXPECT_EQ(table->find("\xe2\x80\xae"), std::string::npos);
}

}  // namespace
}  // namespace quavella
