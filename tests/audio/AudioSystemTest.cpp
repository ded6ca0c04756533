/*
 * Checks the static queries of AudioSystem against two implementations of the audio hardware
 * interface. Most tests put devices and processes into a SimulatedAudioServer, make a property
 * unreadable or a call fail, and compare what the query gives back: a device left out, a fallback
 * value or an empty list. Change notifications travel through a ManualMainQueue, so a test sees
 * none of them before it drains the queue. The last two tests use ScriptedHardware instead, whose
 * answers they write themselves, so that the announced size, the delivered data and the count
 * inside it can disagree.
 */
#include "audio/AudioSystem.h"
#include "platform/fake/ManualMainQueue.h"
#include "platform/sim/SimulatedAudioServer.h"
#include "routes/Uuid.h"

#include <gtest/gtest.h>

#include <functional>

namespace quavella {
namespace {

class AudioSystemTest : public ::testing::Test {
protected:
    // Each number in out and in is the channel count of one stream buffer, so {2, 2, 2} means
    // three stereo buffers. The leading 0 leaves the choice of object ID to the server. The name
    // differs from the UID, which lets a test tell which of the two a query returned.
    AudioObjectID device(const std::string& uid, std::vector<std::uint32_t> out, std::vector<std::uint32_t> in = {}) {
        return server.addDevice(SimDeviceSetup{0, uid, uid + " name", std::move(out), std::move(in)});
    }

    ManualMainQueue queue;
    // Takes the queue by reference, so it has to stay declared after it: members are destroyed in
    // reverse order, and the queue then outlives the server.
    SimulatedAudioServer server{queue};
};

TEST_F(AudioSystemTest, ListsDevicesWithOutputInServerOrder) {
    auto speakers = device("speakers", {2});
    device("microphone", {}, {1});  // input only: not an output device
    auto hdmi = device("hdmi", {2, 2, 2});
    auto silent = device("zero", {0, 0});  // streams without channels

    auto devices = AudioSystem::outputDevices(server);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], (OutputDevice{speakers, "speakers", "speakers name"}));
    EXPECT_EQ(devices[1], (OutputDevice{hdmi, "hdmi", "hdmi name"}));
    // The channels of all buffers are added, 2 + 2 + 2 = 6; counting buffers would give 3.
    EXPECT_EQ(AudioSystem::channelCount(server, hdmi, kAudioObjectPropertyScopeOutput), 6);
    EXPECT_EQ(AudioSystem::channelCount(server, silent, kAudioObjectPropertyScopeOutput), 0);
}

// An aggregate over the speakers has the speakers' output channels, so the channel count alone
// would not keep it out of the list. Its UID carries kAggregateUIDPrefix.
TEST_F(AudioSystemTest, HidesTheRoutesOwnAggregateDevices) {
    device("speakers", {2});
    auto process = server.addProcess(SimProcessSetup{0, 100, "org.example.app", true, SimSignal::constant(0.5f)});
    auto tapDescription = TapDescription::stereoMixdownOfProcesses({process});
    // The aggregate's description names the tap by this UUID, and the server refuses both a tap
    // with an empty UUID and an aggregate whose tap it does not know.
    tapDescription.uuid = randomUUID();
    AudioObjectID tap = 0;
    ASSERT_EQ(server.createProcessTap(tapDescription, tap), 0);
    // The server refuses a description with a key missing or one too many, so the full set is
    // given although the test is about the UID.
    Dictionary description{
        {"name", "Quavella route"},
        {"uid", std::string(AudioSystem::kAggregateUIDPrefix) + randomUUID()},
        {"master", "speakers"},
        {"private", true},
        {"stacked", false},
        {"tapautostart", true},
        {"subdevices", DescriptionArray{Dictionary{{"uid", "speakers"}}}},
        {"taps", DescriptionArray{Dictionary{{"drift", true}, {"uid", tapDescription.uuid}}}},
    };
    AudioObjectID aggregate = 0;
    ASSERT_EQ(server.createAggregateDevice(description, aggregate), 0);

    auto all = AudioSystem::objectIDs(server, kAudioObjectSystemObject, kAudioHardwarePropertyDevices,
                                      kAudioObjectPropertyScopeGlobal);
    EXPECT_EQ(all.size(), 2u);  // the server lists it ...
    auto devices = AudioSystem::outputDevices(server);
    ASSERT_EQ(devices.size(), 1u);  // ... the query does not
    EXPECT_EQ(devices[0].uid, "speakers");
}

TEST_F(AudioSystemTest, UnreadableDevicePropertiesSkipOrFallBack) {
    struct Case {
        const char* name;
        std::uint32_t selector;
        // Whether the device is still in the list once the selector cannot be read.
        bool listed;
    };
    const Case cases[] = {
        {"name falls back to the UID", kAudioObjectPropertyName, true},
        {"UID skips the device", kAudioDevicePropertyDeviceUID, false},
        {"stream configuration skips the device", kAudioDevicePropertyStreamConfiguration, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each row keeps the unreadable property of one row out of the next,
        // and the list holds one device or none.
        ManualMainQueue q;
        SimulatedAudioServer s(q);
        auto id = s.addDevice(SimDeviceSetup{0, "dev", "Device", {2}, {}});
        s.setUnreadable(id, c.selector);
        auto devices = AudioSystem::outputDevices(s);
        ASSERT_EQ(devices.size(), c.listed ? 1u : 0u);
        if (c.listed) {
            // The device is called "Device", so getting "dev" shows that the UID took the place of
            // the name.
            EXPECT_EQ(devices[0].name, "dev");
        }
    }
}

// Unlike a device without a readable UID, a process with nothing readable stays in the list. It
// reports PID -1, no bundle ID and not running, although it was added with 43, an ID and true.
TEST_F(AudioSystemTest, ProcessesKeepEveryEntryWithFallbacks) {
    auto readable = server.addProcess(SimProcessSetup{0, 42, "org.example.player", true, {}});
    auto unreadable = server.addProcess(SimProcessSetup{0, 43, "org.example.other", true, {}});
    for (auto selector : {kAudioProcessPropertyPID, kAudioProcessPropertyBundleID,
                          kAudioProcessPropertyIsRunningOutput})
        server.setUnreadable(unreadable, selector);

    auto list = AudioSystem::processes(server);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].objectID, readable);
    EXPECT_EQ(list[0].pid, 42);
    EXPECT_EQ(list[0].bundleID, "org.example.player");
    EXPECT_TRUE(list[0].isRunningOutput);
    EXPECT_EQ(list[1].objectID, unreadable);
    EXPECT_EQ(list[1].pid, -1);
    EXPECT_EQ(list[1].bundleID, std::nullopt);
    EXPECT_FALSE(list[1].isRunningOutput);
}

TEST_F(AudioSystemTest, FailedListReadsGiveEmptyLists) {
    device("speakers", {2});
    server.addProcess(SimProcessSetup{0, 42, "org.example.player", true, {}});
    // A list is read in two steps, size and then data, and either may fail. The fault is armed
    // again before the second query because the first one uses it up. One device and one process
    // exist, so an empty list can only come from the fault.
    for (SimCall call : {SimCall::getPropertyDataSize, SimCall::getPropertyData}) {
        server.failNext(call, kAudioHardwareUnspecifiedError);
        EXPECT_TRUE(AudioSystem::outputDevices(server).empty());
        server.failNext(call, kAudioHardwareUnspecifiedError);
        EXPECT_TRUE(AudioSystem::processes(server).empty());
    }
    // The speakers are the default by now, so the unknown ID comes from the failed read and not
    // from a missing default.
    server.setUnreadable(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    EXPECT_EQ(AudioSystem::defaultOutputDeviceID(server), kAudioObjectUnknown);
}

TEST_F(AudioSystemTest, ChannelCountSumsTheScopesBuffers) {
    // One stereo output buffer and two mono input buffers: both scopes add up to 2, by different
    // layouts.
    auto headset = device("headset", {2}, {1, 1});
    EXPECT_EQ(AudioSystem::channelCount(server, headset, kAudioObjectPropertyScopeInput), 2);
    EXPECT_EQ(AudioSystem::channelCount(server, headset, kAudioObjectPropertyScopeOutput), 2);
    server.setUnreadable(headset, kAudioDevicePropertyStreamConfiguration);
    EXPECT_EQ(AudioSystem::channelCount(server, headset, kAudioObjectPropertyScopeInput), 0);
}

TEST_F(AudioSystemTest, EachSelectorGetsItsOwnListener) {
    int devicesChanged = 0, defaultChanged = 0;
    // An empty selector list registers nothing, so this callback must not run during the device
    // changes below.
    AudioSystem::listen(server, {}, [] { FAIL() << "nothing registered"; });
    EXPECT_EQ(server.listenerCount(), 0u);
    AudioSystem::listen(server, {kAudioHardwarePropertyDevices}, [&] { ++devicesChanged; });
    AudioSystem::listen(server, {kAudioHardwarePropertyDefaultOutputDevice}, [&] { ++defaultChanged; });
    EXPECT_EQ(server.listenerCount(), 2u);

    auto first = device("first", {2});  // the first device also becomes the default
    EXPECT_EQ(devicesChanged + defaultChanged, 0) << "delivered through the main queue, not inside the change";
    queue.drain();
    EXPECT_EQ(devicesChanged, 1);
    EXPECT_EQ(defaultChanged, 1);

    auto second = device("second", {2});
    // Plugging in the second device leaves the default alone, so the second default notification
    // comes from this write. Both changes wait for one drain, and each counter still rises by just
    // one.
    AudioSystem::setDefaultOutputDeviceID(server, second);
    queue.drain();
    EXPECT_EQ(devicesChanged, 2);
    EXPECT_EQ(defaultChanged, 2);
    EXPECT_EQ(AudioSystem::defaultOutputDeviceID(server), second);
    (void)first;
}

// A server that answers reads from a script, to show what no well-behaved server does.
class ScriptedHardware : public AudioHardware {
public:
    // A test sets both functions before it runs a query; calling an empty std::function throws.
    // Each writes the byte count it answers with to its size argument.
    std::function<OSStatus(const AudioObjectPropertyAddress&, std::uint32_t&)> size;
    std::function<OSStatus(const AudioObjectPropertyAddress&, std::uint32_t&, void*)> data;

    OSStatus getPropertyDataSize(AudioObjectID, const AudioObjectPropertyAddress& a, std::uint32_t& s) override {
        return size(a, s);
    }
    OSStatus getPropertyData(AudioObjectID, const AudioObjectPropertyAddress& a, std::uint32_t& s, void* d) override {
        return data(a, s, d);
    }
    // The tests with this class only read, so the calls from here on answer with an error and do
    // nothing.
    OSStatus setPropertyData(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t, const void*) override {
        return kAudioHardwareIllegalOperationError;
    }
    OSStatus addPropertyListener(AudioObjectID, const AudioObjectPropertyAddress&, AudioObjectPropertyListener) override {
        return kAudioHardwareIllegalOperationError;
    }
    OSStatus createProcessTap(const TapDescription&, AudioObjectID&) override { return -1; }
    OSStatus createAggregateDevice(const Dictionary&, AudioObjectID&) override { return -1; }
    OSStatus createIOProc(AudioObjectID, SerialQueue&, AudioDeviceIOBlock, AudioDeviceIOProcID&) override {
        return -1;
    }
    OSStatus start(AudioObjectID, AudioDeviceIOProcID) override { return -1; }
    OSStatus stop(AudioObjectID, AudioDeviceIOProcID) override { return -1; }
    OSStatus destroyIOProc(AudioObjectID, AudioDeviceIOProcID) override { return -1; }
    OSStatus destroyAggregateDevice(AudioObjectID) override { return -1; }
    OSStatus destroyProcessTap(AudioObjectID) override { return -1; }
};

TEST(AudioSystemWithAnOddServer, AListThatShrankBetweenSizeAndReadGivesOnlyTheIDsRead) {
    ScriptedHardware hw;
    hw.size = [](const AudioObjectPropertyAddress&, std::uint32_t& s) {
        s = 3 * sizeof(AudioObjectID);
        return kAudioNoError;
    };
    hw.data = [](const AudioObjectPropertyAddress&, std::uint32_t& s, void* d) {
        static_cast<AudioObjectID*>(d)[0] = 7;  // one process ended meanwhile: one ID fewer
        static_cast<AudioObjectID*>(d)[1] = 9;
        // Size promised 3 IDs (12 bytes), the read delivers 2 (8 bytes). The result has to be cut
        // to the second figure, or it would end in an ID that was never read.
        s = 2 * sizeof(AudioObjectID);
        return kAudioNoError;
    };
    EXPECT_EQ(AudioSystem::objectIDs(hw, kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList,
                                     kAudioObjectPropertyScopeGlobal),
              (std::vector<AudioObjectID>{7, 9}));
}

TEST(AudioSystemWithAnOddServer, AStreamConfigurationTooShortForItsCountReadsOnlyWhatItHolds) {
    ScriptedHardware hw;
    hw.size = [](const AudioObjectPropertyAddress&, std::uint32_t& s) {
        s = 4;  // room for the count, none for a record
        return kAudioNoError;
    };
    hw.data = [](const AudioObjectPropertyAddress&, std::uint32_t& s, void* d) {
        *static_cast<std::uint32_t*>(d) = 64;  // claims 64 buffers
        s = 4;
        return kAudioNoError;
    };
    // Going by the claimed 64 buffers would read far past the 4 bytes received. The count has to
    // be limited by the bytes held, which leaves no whole record and a sum of 0.
    EXPECT_EQ(AudioSystem::channelCount(hw, 5, kAudioObjectPropertyScopeOutput), 0);
}

}  // namespace
}  // namespace quavella
