/*
 * Pins down how SimulatedAudioServer behaves: its properties and change notifications, its taps
 * and aggregate devices, the samples a device receives, injected faults, and the end of IO. The
 * fixture plugs in two devices and a playing process and drains the queue, so a test starts with
 * no notification waiting. Sound takes one of two ways: from the process straight to the default
 * device, or through a tap into the IO block of an aggregate, which fills the output of the
 * aggregate's device. Most tests run cycles by hand with runCycles, which makes the samples
 * predictable; where startRealTime drives the cycles, the test has to poll.
 */
#include "audio/AudioSystem.h"
#include "platform/fake/ManualMainQueue.h"
#include "platform/sim/SimulatedAudioServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <cmath>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace quavella {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Each;
using ::testing::FloatEq;
using ::testing::Pointwise;

// Stream configurations are asked for by direction and need the input or output scope; the other
// properties here are read with the global default.
AudioObjectPropertyAddress address(std::uint32_t selector, std::uint32_t scope = kAudioObjectPropertyScopeGlobal) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

// A server with speakers (the default), a headset with two inputs and one playing process.
class SimulatedAudioServerTest : public ::testing::Test {
protected:
    // The speakers come first because the first device with output becomes the default. The
    // player's left and right levels differ (0.2 and 0.6), so swapped or mixed channels show up in
    // the samples. The drain gets rid of the notifications these additions posted.
    SimulatedAudioServerTest() {
        speakers = server.addDevice({0, "speakers", "Speakers", {2}, {}});
        headset = server.addDevice({0, "headset", "Headset", {2}, {2}});
        player = server.addProcess({0, 501, "org.example.player", true, SimSignal::constant(0.2f, 0.6f)});
        queue.drain();
    }

    // A UUID can belong to one live tap only, so a test with two taps has to name them. With the
    // default behaviour the processes are muted in direct playback while an aggregate using the
    // tap runs. The check is an EXPECT because ASSERT macros cannot be used in a function that
    // returns a value.
    AudioObjectID makeTap(std::vector<AudioObjectID> processes, std::string uuid = "TAP-1",
                          TapMuteBehavior mute = TapMuteBehavior::mutedWhenTapped) {
        auto d = TapDescription::stereoMixdownOfProcesses(std::move(processes));
        d.uuid = std::move(uuid);
        d.muteBehavior = mute;
        AudioObjectID tap = 0;
        EXPECT_EQ(server.createProcessTap(d, tap), 0);
        return tap;
    }

    // A description the server accepts, as long as the device and the tap exist and the uid is
    // free. The device is both the master and the only subdevice.
    static Dictionary description(const std::string& device, const std::string& tapUUID,
                                  const std::string& uid = "local.quavella.agg.A") {
        return {
            {"name", "Quavella route"},
            {"uid", uid},
            {"master", device},
            {"private", true},
            {"stacked", false},
            {"tapautostart", true},
            {"subdevices", DescriptionArray{Dictionary{{"uid", device}}}},
            {"taps", DescriptionArray{Dictionary{{"drift", true}, {"uid", tapUUID}}}},
        };
    }

    // The tap has to be created first, and since the description's default uid is used, only one
    // aggregate made this way can be alive at a time.
    AudioObjectID makeAggregate(const std::string& device, const std::string& tapUUID = "TAP-1") {
        AudioObjectID aggregate = 0;
        EXPECT_EQ(server.createAggregateDevice(description(device, tapUUID), aggregate), 0);
        return aggregate;
    }

    // Only registers the block: it is not called before start, and then it runs on the io queue.
    AudioDeviceIOProcID makeIOProc(AudioObjectID device, AudioDeviceIOBlock block) {
        AudioDeviceIOProcID proc = 0;
        EXPECT_EQ(server.createIOProc(device, io, std::move(block), proc), 0);
        EXPECT_NE(proc, 0u);
        return proc;
    }

    // Leaves the output buffers as the server hands them over, which is silent.
    static AudioDeviceIOBlock ignoring() {
        return [](const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*, AudioBufferList*,
                  const AudioTimeStamp*) {};
    }

    // The played frame of a device after one fresh cycle.
    std::vector<float> played(const std::string& uid, std::uint32_t frames = 4) {
        server.runCycles(1, frames);
        // The samples of all channels follow each other frame by frame: 4 stereo frames make 8
        // samples, and the first 2 are frame 0. The device must have been given a cycle, because
        // the range below is taken without looking at its length.
        auto cycle = server.lastCycle(uid);
        std::uint32_t channels = server.outputChannelCount(uid);
        return {cycle.begin(), cycle.begin() + channels};
    }

    std::vector<std::uint32_t> layout(AudioObjectID device, std::uint32_t scope) {
        std::uint32_t size = 0;
        EXPECT_EQ(server.getPropertyDataSize(device, address(kAudioDevicePropertyStreamConfiguration, scope), size), 0);
        // Room for 8 buffers, more than any layout in these tests has; the byte count from the
        // size query goes along as the limit.
        AudioBufferListStorage storage(8);
        EXPECT_EQ(server.getPropertyData(device, address(kAudioDevicePropertyStreamConfiguration, scope), size,
                                         storage.list()),
                  0);
        std::vector<std::uint32_t> channels;
        for (std::uint32_t i = 0; i < storage.list()->mNumberBuffers; ++i) {
            // A configuration describes the layout only, so no sample memory may be attached.
            EXPECT_EQ(storage[i].mData, nullptr);
            channels.push_back(storage[i].mNumberChannels);
        }
        return channels;
    }

    ManualMainQueue queue;
    // Like the main queue, declared before the server and so destroyed after it: the server still
    // refers to both while it goes away.
    SerialQueue io{"local.quavella.io", QueuePriority::normal};
    SimulatedAudioServer server{queue};
    AudioObjectID speakers = 0, headset = 0, player = 0;
};

TEST_F(SimulatedAudioServerTest, ListenersAreDeliveredThroughTheMainQueueOncePerRegistration) {
    std::map<std::uint32_t, int> calls;
    // The device list is registered twice. Each registration gets its own delivery, which is why a
    // device change counts 2 in the table and a change of the default or of the processes counts
    // 1.
    for (std::uint32_t selector : {kAudioHardwarePropertyDevices, kAudioHardwarePropertyDevices,
                                   kAudioHardwarePropertyDefaultOutputDevice, kAudioHardwarePropertyProcessObjectList})
        ASSERT_EQ(server.addPropertyListener(kAudioObjectSystemObject, address(selector), [&, selector] {
            ++calls[selector];
        }), 0);
    EXPECT_EQ(server.listenerCount(), 4u);

    AudioObjectID aggregate = 0;
    struct Change {
        const char* what;
        std::function<void()> make;
        int devices, defaults, processes;  // deliveries per selector
    };
    // The rows run in order on one server and build on each other: the headset made default in the
    // third row is the one unplugged in the last, and the aggregate destroyed in one row comes
    // from the row before. Setting the default that is already set must stay silent.
    const Change changes[] = {
        {"plug", [&] { server.addDevice({0, "hdmi", "HDMI", {6}, {}}); }, 2, 0, 0},
        {"same default", [&] { server.setDefaultOutput(speakers); }, 0, 0, 0},
        {"new default", [&] {
             // Goes through the property interface, unlike the row before; a change made this way
             // must be announced too.
             AudioObjectID id = headset;
             EXPECT_EQ(server.setPropertyData(kAudioObjectSystemObject,
                                              address(kAudioHardwarePropertyDefaultOutputDevice), 4, &id), 0);
         }, 0, 1, 0},
        {"process", [&] { server.addProcess({0, 777, std::nullopt, false, {}}); }, 0, 0, 1},
        {"quit", [&] { server.removeProcess(player); }, 0, 0, 1},
        {"aggregate", [&] {
             // The player has quit in the row before, so the tap is made for no process at all,
             // which the server accepts. The aggregate counts as a device, hence one device change
             // for this row.
             makeTap({});
             aggregate = makeAggregate("speakers");
         }, 2, 0, 0},
        {"aggregate gone", [&] { EXPECT_EQ(server.destroyAggregateDevice(aggregate), 0); }, 2, 0, 0},
        {"unplug default", [&] { server.removeDevice(headset); }, 2, 1, 0},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        // Needed for the emptiness check below: reading calls[...] at the end of a row inserts
        // zero entries, which would make the map non-empty in the next one.
        calls.clear();
        change.make();
        EXPECT_TRUE(calls.empty()) << "delivered inside the change";
        queue.drain();
        EXPECT_EQ(calls[kAudioHardwarePropertyDevices], change.devices);
        EXPECT_EQ(calls[kAudioHardwarePropertyDefaultOutputDevice], change.defaults);
        EXPECT_EQ(calls[kAudioHardwarePropertyProcessObjectList], change.processes);
    }
}

TEST_F(SimulatedAudioServerTest, FirstPluggedDeviceWithOutputBecomesTheDefault) {
    // The fixture's server already has a default, so the test needs one that starts without
    // devices.
    ManualMainQueue q;
    SimulatedAudioServer fresh{q};
    int defaults = 0;
    fresh.addPropertyListener(kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultOutputDevice),
                              [&] { ++defaults; });
    // Has no output, so it must not become the default even though it is the first device.
    fresh.addDevice({0, "mic", "Microphone", {}, {1}});
    EXPECT_EQ(fresh.defaultOutput(), 0u);
    AudioObjectID first = fresh.addDevice({0, "a", "A", {2}, {}});
    fresh.addDevice({0, "b", "B", {2}, {}});
    q.drain();
    EXPECT_EQ(fresh.defaultOutput(), first);
    // One notification for three devices: the microphone could not become the default, and the
    // second output device does not take over from the first.
    EXPECT_EQ(defaults, 1);
}

TEST_F(SimulatedAudioServerTest, PropertyReadsAndTheirErrors) {
    std::uint32_t size = 0;
    EXPECT_EQ(server.getPropertyDataSize(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), size), 0);
    // Two devices at 4 bytes per object ID.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(AudioSystem::defaultOutputDeviceID(server), speakers);
    auto processes = AudioSystem::processes(server);
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].pid, 501);
    EXPECT_EQ(processes[0].bundleID, "org.example.player");
    EXPECT_TRUE(processes[0].isRunningOutput);
    EXPECT_THAT(layout(headset, kAudioObjectPropertyScopeInput), ElementsAre(2u));
    // A device without inputs answers with an empty buffer list, not with an error.
    EXPECT_THAT(layout(speakers, kAudioObjectPropertyScopeInput), ElementsAre());

    struct Case {
        const char* what;
        AudioObjectID object;
        AudioObjectPropertyAddress addr;
        // The room offered to the read, not the size of the value.
        std::uint32_t bytes;
        OSStatus expected;
    };
    // Each row has a single thing wrong. A string is handed over as a pointer, so 8 bytes are
    // enough for one on a 64-bit platform: the rows offering 8 fail because of the object or the
    // selector, and the UID read into 4 bytes fails for lack of room.
    const Case cases[] = {
        {"unknown object", 999, address(kAudioDevicePropertyDeviceUID), 8, kAudioHardwareBadObjectError},
        {"unknown selector", speakers, address(fourCC("zzzz")), 8, kAudioHardwareUnknownPropertyError},
        {"process property of a device", speakers, address(kAudioProcessPropertyPID), 4,
         kAudioHardwareUnknownPropertyError},
        {"string into 4 bytes", speakers, address(kAudioDevicePropertyDeviceUID), 4,
         kAudioHardwareBadPropertySizeError},
        {"default into 2 bytes", kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultOutputDevice), 2,
         kAudioHardwareBadPropertySizeError},
        {"buffer list into 4 bytes", headset,
         address(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput), 4,
         kAudioHardwareBadPropertySizeError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        alignas(16) unsigned char buffer[64] = {};
        // The call takes the size by reference and may write to it, so the constant table entry is
        // copied.
        std::uint32_t bytes = c.bytes;
        EXPECT_EQ(server.getPropertyData(c.object, c.addr, bytes, buffer), c.expected);
    }
}

TEST_F(SimulatedAudioServerTest, UnreadablePropertiesFailBothSizeAndData) {
    // One property of each shape: an ID list, a single ID, strings and a number, spread over the
    // system object, a device and a process.
    const std::pair<AudioObjectID, std::uint32_t> properties[] = {
        {kAudioObjectSystemObject, kAudioHardwarePropertyDevices},
        {kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice},
        {speakers, kAudioObjectPropertyName},
        {player, kAudioProcessPropertyBundleID},
        {player, kAudioProcessPropertyPID},
    };
    for (auto [object, selector] : properties) {
        SCOPED_TRACE(selector);
        server.setUnreadable(object, selector);
        std::uint32_t size = 0;
        EXPECT_EQ(server.getPropertyDataSize(object, address(selector), size), kAudioHardwareUnknownPropertyError);
        alignas(16) unsigned char buffer[64] = {};
        // The argument carries the room in and the byte count out, so it is set again before each
        // read.
        size = sizeof(buffer);
        EXPECT_EQ(server.getPropertyData(object, address(selector), size, buffer), kAudioHardwareUnknownPropertyError);
        // Turning the property readable again must bring the value back, so the failure above was
        // the switch and nothing lasting.
        server.setUnreadable(object, selector, false);
        size = sizeof(buffer);
        AudioStringRef* ref = reinterpret_cast<AudioStringRef*>(buffer);
        EXPECT_EQ(server.getPropertyData(object, address(selector), size, buffer), 0);
        // A string read hands the caller an object it has to delete. It is recognised by its size,
        // that of a pointer; the default device and the PID take 4 bytes. The device list needs
        // the exception because its two 4-byte IDs also make 8 bytes, and deleting them as a
        // pointer would crash.
        if (size == sizeof(AudioStringRef) && selector != kAudioHardwarePropertyDevices) delete *ref;
    }
    // The queries fall back as they are meant to.
    server.setUnreadable(speakers, kAudioObjectPropertyName);
    EXPECT_EQ(AudioSystem::outputDevices(server)[0].name, "speakers");
}

TEST_F(SimulatedAudioServerTest, WritingTheDefaultOutput) {
    // id is a parameter and lives for the whole call, so passing its address is enough. The size
    // can be chosen to try a wrong one.
    auto write = [&](AudioObjectID id, std::uint32_t bytes = 4) {
        return server.setPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultOutputDevice),
                                      bytes, &id);
    };
    AudioObjectID mic = server.addDevice({0, "mic", "Microphone", {}, {1}});
    EXPECT_EQ(write(999), kAudioHardwareBadDeviceError);
    // The player is a live object but no device, and gives the same error as an ID that does not
    // exist. The microphone below is a device without output and gives a different one.
    EXPECT_EQ(write(player), kAudioHardwareBadDeviceError);
    EXPECT_EQ(write(mic), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(write(headset, 2), kAudioHardwareBadPropertySizeError);
    // None of the four refused writes may have moved the default.
    EXPECT_EQ(server.defaultOutput(), speakers);
    EXPECT_EQ(write(headset), 0);
    EXPECT_EQ(server.defaultOutput(), headset);
    // A valid device ID of the right size, so the refusal is about the property: the device list
    // cannot be written.
    AudioObjectID devices[] = {speakers};
    EXPECT_EQ(server.setPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), 4, devices),
              kAudioHardwareIllegalOperationError);
}

TEST_F(SimulatedAudioServerTest, ProcessTapValidation) {
    // Returns the status instead of expecting success as makeTap does, so that refusals can be
    // compared.
    auto make = [&](std::vector<AudioObjectID> processes, std::string uuid) {
        auto d = TapDescription::stereoMixdownOfProcesses(std::move(processes));
        d.uuid = std::move(uuid);
        AudioObjectID tap = 0;
        return server.createProcessTap(d, tap);
    };
    AudioObjectID tap = makeTap({player}, "TAP-1");
    EXPECT_NE(tap, 0u);
    EXPECT_EQ(server.tapDescription(tap)->processes, std::vector<AudioObjectID>{player});
    EXPECT_EQ(make({player}, "TAP-1"), kAudioHardwareIllegalOperationError);  // UUID in use
    EXPECT_EQ(make({player}, ""), kAudioHardwareIllegalOperationError);
    // One unknown process is enough to refuse the whole tap, even next to a valid one.
    EXPECT_EQ(make({player, 999}, "TAP-2"), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(server.liveTaps(), 1u);
    EXPECT_EQ(server.destroyProcessTap(tap), 0);
    EXPECT_EQ(server.destroyProcessTap(tap), kAudioHardwareBadObjectError);
    EXPECT_EQ(make({player}, "TAP-1"), 0);  // free again, under a new ID
}

TEST_F(SimulatedAudioServerTest, RefusesBrokenAggregateDescriptions) {
    makeTap({player}, "TAP-1");
    AudioObjectID mic = server.addDevice({0, "mic", "Microphone", {}, {1}});
    (void)mic;
    // Gives the rows about a live aggregate's uid and an aggregate as master something to collide
    // with.
    AudioObjectID existing = makeAggregate("speakers");
    using Edit = std::function<void(Dictionary&)>;
    // Each edit breaks one thing in a description that is otherwise accepted. The edits use at(),
    // which throws when the key is absent, so a renamed key would stop the test rather than turn a
    // row into a second "extra key".
    const std::pair<const char*, Edit> broken[] = {
        {"missing key", [](Dictionary& d) { d.erase("stacked"); }},
        {"extra key", [](Dictionary& d) { d.emplace("clock", "x"); }},
        {"name not a string", [](Dictionary& d) { d.at("name") = true; }},
        {"private not a bool", [](Dictionary& d) { d.at("private") = "yes"; }},
        {"empty uid", [](Dictionary& d) { d.at("uid") = ""; }},
        {"uid of a live aggregate", [](Dictionary& d) { d.at("uid") = "local.quavella.agg.A"; }},
        {"uid of a device", [](Dictionary& d) { d.at("uid") = "headset"; }},
        {"unknown master", [](Dictionary& d) { d.at("master") = "nowhere"; }},
        {"master is an aggregate", [](Dictionary& d) { d.at("master") = "local.quavella.agg.A"; }},
        {"no subdevice", [](Dictionary& d) { d.at("subdevices") = DescriptionArray{}; }},
        {"two subdevices", [](Dictionary& d) {
             d.at("subdevices") = DescriptionArray{Dictionary{{"uid", "speakers"}}, Dictionary{{"uid", "headset"}}};
         }},
        {"unknown subdevice", [](Dictionary& d) { d.at("subdevices") = DescriptionArray{Dictionary{{"uid", "x"}}}; }},
        {"subdevice not a dictionary", [](Dictionary& d) { d.at("subdevices") = DescriptionArray{"speakers"}; }},
        {"taps not an array", [](Dictionary& d) { d.at("taps") = Dictionary{}; }},
        {"unknown tap", [](Dictionary& d) {
             d.at("taps") = DescriptionArray{Dictionary{{"drift", true}, {"uid", "TAP-9"}}};
         }},
        {"tap without drift", [](Dictionary& d) { d.at("taps") = DescriptionArray{Dictionary{{"uid", "TAP-1"}}}; }},
        {"drift not a bool", [](Dictionary& d) {
             d.at("taps") = DescriptionArray{Dictionary{{"drift", "true"}, {"uid", "TAP-1"}}};
         }},
    };
    for (const auto& [what, edit] : broken) {
        SCOPED_TRACE(what);
        // Valid before the edit: the headset and the tap exist, the uid is free, and a tap may
        // serve several aggregates, as TAP-1 does in the layout test below. A refusal therefore
        // comes from the edit.
        Dictionary d = description("headset", "TAP-1", "local.quavella.agg.B");
        edit(d);
        AudioObjectID id = 0;
        EXPECT_EQ(server.createAggregateDevice(d, id), kAudioHardwareIllegalOperationError);
        // A refused call leaves the caller's ID untouched.
        EXPECT_EQ(id, 0u);
    }
    // After all the refusals the first aggregate is the only one, with its description unchanged.
    EXPECT_THAT(server.aggregateIDs(), ElementsAre(existing));
    EXPECT_EQ(server.aggregateDescription(existing), description("speakers", "TAP-1"));
}

TEST_F(SimulatedAudioServerTest, AggregateLayoutsFollowTheSubDeviceAndAddTheTap) {
    AudioObjectID hdmi = server.addDevice({0, "hdmi", "HDMI", {2, 4}, {}});
    makeTap({player}, "TAP-1");
    makeTap({player}, "TAP-2");
    struct Case {
        const char* device;
        const char* tap;
        std::vector<std::uint32_t> input, output;
    };
    // Inputs are the device's own buffers followed by one stereo buffer for the tap: the headset
    // gives {2} + {2}, a device without inputs just the tap's {2}. Outputs keep the device's
    // buffers as they are, so HDMI stays {2, 4} and is not merged into one of 6.
    const Case cases[] = {
        {"speakers", "TAP-1", {2}, {2}},
        {"headset", "TAP-1", {2, 2}, {2}},
        {"hdmi", "TAP-2", {2}, {2, 4}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        AudioObjectID id = 0;
        // The three aggregates are alive together, so each takes its own uid from the counter.
        ASSERT_EQ(server.createAggregateDevice(
                      description(c.device, c.tap, "local.quavella.agg." + std::to_string(n++)), id), 0);
        EXPECT_EQ(layout(id, kAudioObjectPropertyScopeInput), c.input);
        EXPECT_EQ(layout(id, kAudioObjectPropertyScopeOutput), c.output);
    }
    (void)hdmi;
}

TEST_F(SimulatedAudioServerTest, CallbackGetsDeviceInputsAsZerosThenTheTapMixdown) {
    AudioObjectID other = server.addProcess({0, 502, "org.example.other", true, SimSignal::constant(0.1f, -0.1f)});
    // Tapped but not playing: its 0.5 must not appear in the mixdown.
    AudioObjectID quiet = server.addProcess({0, 503, "org.example.quiet", false, SimSignal::constant(0.5f)});
    makeTap({player, other, quiet});
    AudioObjectID aggregate = makeAggregate("headset");
    std::vector<std::uint32_t> inChannels, outChannels;
    std::vector<float> inSamples, outSamples;
    // Copies what it sees into the test's vectors, which are looked at after the cycle. Clearing
    // them first keeps the vectors to a single cycle.
    auto proc = makeIOProc(aggregate, [&](const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                                          AudioBufferList* out, const AudioTimeStamp*) {
        EXPECT_TRUE(io.isCurrent());
        inChannels.clear();
        inSamples.clear();
        for (std::uint32_t b = 0; b < in->mNumberBuffers; ++b) {
            const auto& buffer = buffersOf(*in)[b];
            inChannels.push_back(buffer.mNumberChannels);
            const float* data = static_cast<const float*>(buffer.mData);
            // The byte size covers all channels of the buffer: 2 frames of 2 channels are 16
            // bytes, so 4 floats.
            inSamples.insert(inSamples.end(), data, data + buffer.mDataByteSize / 4);
        }
        outChannels.clear();
        outSamples.clear();
        for (std::uint32_t b = 0; b < out->mNumberBuffers; ++b) {
            auto& buffer = buffersOf(*out)[b];
            outChannels.push_back(buffer.mNumberChannels);
            float* data = static_cast<float*>(buffer.mData);
            outSamples.insert(outSamples.end(), data, data + buffer.mDataByteSize / 4);
        }
    });
    ASSERT_EQ(server.start(aggregate, proc), 0);
    // Returns after the block has run on the io queue, so the vectors can be read below without a
    // lock.
    server.runCycles(1, 2);
    EXPECT_THAT(inChannels, ElementsAre(2u, 2u));
    // Two frames of the headset's microphones, then two of the tap: L = 0.2 + 0.1, R = 0.6 - 0.1.
    EXPECT_THAT(inSamples, ElementsAre(0, 0, 0, 0, FloatEq(0.3f), FloatEq(0.5f), FloatEq(0.3f), FloatEq(0.5f)));
    EXPECT_THAT(outChannels, ElementsAre(2u));
    // Output buffers arrive zeroed, so a block may add to them or leave them alone without playing
    // old samples.
    EXPECT_THAT(outSamples, ElementsAre(0, 0, 0, 0));
}

TEST_F(SimulatedAudioServerTest, DirectPlaybackFollowsTheDefaultDevicesLayout) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> layout;
        std::vector<float> frame;
    };
    // The player sends 0.2 left and 0.6 right. Mono gets the average, (0.2 + 0.6) / 2 = 0.4; a
    // wider device gets the pair in its first two channels and silence in the rest; two mono
    // buffers take one side each.
    const Case cases[] = {
        {"mono", {1}, {0.4f}},
        {"stereo", {2}, {0.2f, 0.6f}},
        {"six channels", {6}, {0.2f, 0.6f, 0, 0, 0, 0}},
        {"two mono buffers", {1, 1}, {0.2f, 0.6f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AudioObjectID id = server.addDevice({0, c.what, c.what, c.layout, {}});
        // Has to be set by hand, since a newly plugged device does not replace an existing
        // default.
        server.setDefaultOutput(id);
        EXPECT_THAT(played(c.what), ElementsAreArray(c.frame));
        // The signal is constant, so the peak of each channel equals its sample in any frame.
        EXPECT_THAT(server.peaks(c.what), ElementsAreArray(c.frame));
        EXPECT_THAT(server.lastCycle("speakers"), Each(0.0f));  // only the default plays
    }
    // The device of the last row is still the default, so the silence comes from the process
    // having stopped.
    server.setProcessPlaying(player, false);
    EXPECT_THAT(played("two mono buffers"), Each(0.0f));
}

TEST_F(SimulatedAudioServerTest, PeaksShowANaNThatWasPlayed) {
    // Only the left channel is NaN. Comparisons with NaN are false, so a peak kept by a simple
    // greater-than test would lose it; the right channel must still report its own 0.5.
    server.setProcessSignal(player, SimSignal::constant(std::numeric_limits<float>::quiet_NaN(), 0.5f));
    server.runCycles(1, 16);
    auto peaks = server.peaks("speakers");
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_TRUE(std::isnan(peaks[0]));
    EXPECT_EQ(peaks[1], 0.5f);
}

TEST_F(SimulatedAudioServerTest, SineKeepsItsPhaseAcrossCycles) {
    server.setProcessSignal(player, SimSignal::sine(0.5f, 1000));
    // lastCycle holds only the second of the two cycles, that is frames 50 to 99, or 100 samples
    // in stereo.
    server.runCycles(2, 50);
    auto split = server.lastCycle("speakers");

    // The same sine played in a single cycle of 100 frames on a second server. Neither server has
    // run a cycle before, so both begin at the same phase.
    ManualMainQueue q;
    SimulatedAudioServer whole{q};
    whole.addDevice({0, "speakers", "Speakers", {2}, {}});
    whole.addProcess({0, 501, std::nullopt, true, SimSignal::sine(0.5f, 1000)});
    whole.runCycles(1, 100);
    auto one = whole.lastCycle("speakers");
    ASSERT_EQ(split.size(), 100u);
    // Sample 100 + i of the long cycle belongs to frame 50 onwards, the same moment as sample i of
    // the split run. A sine restarted with each cycle would differ here. The small tolerance
    // allows for rounding.
    for (std::size_t i = 0; i < split.size(); ++i) EXPECT_NEAR(split[i], one[100 + i], 1e-5f) << i;
    // The samples need not hit the crest of the wave exactly, hence the wider tolerance.
    EXPECT_NEAR(server.peaks("speakers")[0], 0.5f, 0.01f);
}

TEST_F(SimulatedAudioServerTest, TappedProcessIsSilentOnlyWhileItsAggregateRuns) {
    AudioObjectID bystander = server.addProcess({0, 600, "org.example.other", true, SimSignal::constant(0.1f)});
    AudioObjectID tap = makeTap({player});
    AudioObjectID aggregate = makeAggregate("speakers");
    auto proc = makeIOProc(aggregate, [](const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                                         AudioBufferList* out, const AudioTimeStamp*) {
        // Adds a marker and never copies the tap, so while the aggregate runs the player can be
        // heard only if direct playback still lets it through.
        float* data = static_cast<float*>(buffersOf(*out)[0].mData);
        data[0] += 0.25f;  // a marker in frame 0, left
    });
    // 0.2 + 0.1 on the left and 0.6 + 0.1 on the right.
    const std::vector<float> direct = {0.3f, 0.7f};  // player plus bystander
    EXPECT_THAT(played("speakers"), Pointwise(FloatEq(), direct));  // created, not started

    ASSERT_EQ(server.start(aggregate, proc), 0);
    // Starting twice succeeds and is not counted: the single stop further down ends the IO.
    EXPECT_EQ(server.start(aggregate, proc), 0);
    EXPECT_TRUE(server.isRunning(aggregate));
    // Left is 0.1 from the bystander plus the 0.25 marker, right the bystander alone. The untapped
    // process goes on playing directly while the player's 0.2 and 0.6 are gone.
    EXPECT_THAT(played("speakers"), ElementsAre(FloatEq(0.35f), FloatEq(0.1f)));  // bystander + marker

    ASSERT_EQ(server.stop(aggregate, proc), 0);
    // Stopping is enough to bring the player back; the tap and the aggregate still exist.
    EXPECT_THAT(played("speakers"), Pointwise(FloatEq(), direct));

    ASSERT_EQ(server.start(aggregate, proc), 0);
    ASSERT_EQ(server.destroyAggregateDevice(aggregate), 0);  // stops its IO first
    // The IOProc goes with its aggregate, without a destroyIOProc call.
    EXPECT_EQ(server.liveIOProcs(), 0u);
    EXPECT_THAT(played("speakers"), Pointwise(FloatEq(), direct));
    // The tap is not owned by the aggregate and still has to be destroyed on its own.
    EXPECT_EQ(server.destroyProcessTap(tap), 0);
    (void)bystander;
}

TEST_F(SimulatedAudioServerTest, UnmutedTapLeavesDirectPlaybackAlone) {
    makeTap({player}, "TAP-1", TapMuteBehavior::unmuted);
    AudioObjectID aggregate = makeAggregate("speakers");
    ASSERT_EQ(server.start(aggregate, makeIOProc(aggregate, ignoring())), 0);
    // The block writes nothing, so this is the player's direct sound. With the muting default of
    // makeTap the same setup would be silent.
    EXPECT_THAT(played("speakers"), ElementsAre(0.2f, 0.6f));
}

TEST_F(SimulatedAudioServerTest, IOProcErrors) {
    AudioDeviceIOProcID proc = 0;
    EXPECT_EQ(server.createIOProc(999, io, ignoring(), proc), kAudioHardwareBadObjectError);
    proc = makeIOProc(speakers, ignoring());
    // The three methods share a signature, so they can be looped over as member pointers. proc + 1
    // is an ID that was not given out.
    for (auto call : {&SimulatedAudioServer::start, &SimulatedAudioServer::stop, &SimulatedAudioServer::destroyIOProc})
        EXPECT_EQ((server.*call)(speakers, proc + 1), kAudioHardwareBadObjectError);
    EXPECT_EQ((server.start)(headset, proc), kAudioHardwareBadObjectError);  // belongs to another device
    // IOProcs work on a plain device too, not just on an aggregate. Destroying one frees its ID,
    // so the second attempt fails.
    EXPECT_EQ(server.destroyIOProc(speakers, proc), 0);
    EXPECT_EQ(server.destroyIOProc(speakers, proc), kAudioHardwareBadObjectError);
    EXPECT_EQ(server.destroyAggregateDevice(speakers), kAudioHardwareBadObjectError);  // not an aggregate
}

TEST_F(SimulatedAudioServerTest, UnpluggingTheDefaultMovesItAndStopsAggregatesOnIt) {
    server.addDevice({0, "mic", "Microphone", {}, {1}});
    makeTap({player});
    AudioObjectID aggregate = makeAggregate("speakers");
    // Atomic because the block counts on the io queue's thread while the test reads on its own.
    std::atomic<int> callbacks = 0;
    ASSERT_EQ(server.start(aggregate, makeIOProc(aggregate, [&](auto...) { ++callbacks; })), 0);
    server.runCycles(1, 4);
    ASSERT_EQ(callbacks, 1);

    server.removeDevice(speakers);
    EXPECT_EQ(server.defaultOutput(), headset);  // not the microphone, not the aggregate
    server.runCycles(2, 4);
    // The aggregate has lost its device, so the two cycles after the unplugging no longer reach
    // its block.
    EXPECT_EQ(callbacks, 1);
    EXPECT_THAT(server.aggregateIDs(), ElementsAre(aggregate));  // kept until destroyed
    // Four stereo frames of the player's direct sound: with the aggregate stopped, the tap no
    // longer mutes it, and it follows the default to the headset.
    EXPECT_THAT(server.lastCycle("headset"), ElementsAre(0.2f, 0.6f, 0.2f, 0.6f, 0.2f, 0.6f, 0.2f, 0.6f));

    server.removeDevice(headset);
    // The microphone is still plugged in, but with no output left anywhere the default becomes 0.
    EXPECT_EQ(server.defaultOutput(), 0u);
    EXPECT_EQ(AudioSystem::defaultOutputDeviceID(server), 0u);
    server.runCycles(1, 4);  // nothing to play to
}

TEST(SimulatedAudioServerIDs, NewIDsAreUnusedOnesAlsoPastTheTopOfTheRange) {
    ManualMainQueue q;
    SimulatedAudioServer server{q};
    constexpr AudioObjectID top = std::numeric_limits<AudioObjectID>::max();
    AudioObjectID low = server.addDevice({0, "low", "Low", {2}, {}});
    // Asks for a particular ID, one below the highest there is, so that the next automatic IDs run
    // into the end of the range.
    AudioObjectID high = server.addDevice({top - 1, "high", "High", {2}, {}});
    ASSERT_EQ(high, top - 1);
    std::vector<AudioObjectID> ids{low, high};
    // The first of these gets the top ID; the others find nothing above it and have to be given
    // unused lower ones.
    for (int i = 0; i < 3; ++i) ids.push_back(server.addDevice({0, "d" + std::to_string(i), "D", {2}, {}}));
    ids.push_back(server.addProcess({0, 501, "org.example.player", true, {}}));
    ids.push_back(server.addDevice({top, "taken", "Taken", {2}, {}}));  // wanted, but already given
    // ids[5] is the process: two named devices and three numbered ones come before it.
    auto tap = TapDescription::stereoMixdownOfProcesses({ids[5]});
    tap.uuid = "TAP-1";
    // emplace_back appends a zero and returns a reference to it, which the call then fills with
    // the tap's ID.
    ASSERT_EQ(server.createProcessTap(tap, ids.emplace_back()), 0);

    // The automatic ID after top - 1 is top itself, which is why the later request for top cannot
    // be met and gets another ID.
    EXPECT_EQ(ids[2], top);
    EXPECT_EQ(std::set<AudioObjectID>(ids.begin(), ids.end()).size(), ids.size());
    // When numbering starts again from below, 0 and the system object's own ID must be skipped.
    for (AudioObjectID id : ids) EXPECT_GT(id, kAudioObjectSystemObject);

    // Unplugging one device leaves every other in place.
    server.removeDevice(ids[3]);
    q.drain();
    std::vector<AudioObjectID> listed;
    for (const OutputDevice& d : AudioSystem::outputDevices(server)) listed.push_back(d.id);
    // ids[3] was unplugged, and ids[5] and ids[7] are the process and the tap, which are no
    // devices. The order is that of plugging in, not of the numbers.
    EXPECT_THAT(listed, ElementsAre(ids[0], ids[1], ids[2], ids[4], ids[6]));
}

TEST_F(SimulatedAudioServerTest, FaultsFailWithoutEffectAndTheJournalRecordsEveryCall) {
    // Taps no process, which keeps the test independent of the player.
    auto tapOf = [](std::string uuid) {
        auto d = TapDescription::stereoMixdownOfProcesses({});
        d.uuid = std::move(uuid);
        return d;
    };
    AudioObjectID tap = 0;
    // Fails the next two creations with status -1; the third goes through to the server.
    server.failNext(SimCall::createProcessTap, -1, 2);
    EXPECT_EQ(server.createProcessTap(tapOf("A"), tap), -1);
    EXPECT_EQ(server.createProcessTap(tapOf("A"), tap), -1);
    EXPECT_EQ(server.liveTaps(), 0u);
    // The same UUID works now, so the failed attempts did not claim it.
    EXPECT_EQ(server.createProcessTap(tapOf("A"), tap), 0);

    // Holds until clearFaults, however many calls are made, and the tap stays alive meanwhile.
    server.failAlways(SimCall::destroyProcessTap, -50);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(server.destroyProcessTap(tap), -50);
    EXPECT_EQ(server.liveTaps(), 1u);
    server.clearFaults();
    EXPECT_EQ(server.destroyProcessTap(tap), 0);
    std::uint32_t size = 0;
    // An error of the server's own, not an injected one; the journal has to record it as well.
    EXPECT_EQ(server.getPropertyDataSize(999, address(kAudioHardwarePropertyDevices), size),
              kAudioHardwareBadObjectError);

    std::vector<std::tuple<SimCall, AudioObjectID, OSStatus>> entries;
    for (const auto& e : server.journal()) entries.emplace_back(e.call, e.object, e.status);
    using E = std::tuple<SimCall, AudioObjectID, OSStatus>;
    // A failed creation is recorded with object 0, as no tap came to be, while a failed
    // destruction names the tap it was aimed at.
    const E failedTap{SimCall::createProcessTap, 0, -1}, failedDestroy{SimCall::destroyProcessTap, tap, -50};
    // Exactly these eight calls in order. The devices and the process the fixture added, and the
    // switching of faults, leave no entry.
    EXPECT_THAT(entries, ElementsAre(failedTap, failedTap, E{SimCall::createProcessTap, tap, 0}, failedDestroy,
                                     failedDestroy, failedDestroy, E{SimCall::destroyProcessTap, tap, 0},
                                     E{SimCall::getPropertyDataSize, 999, kAudioHardwareBadObjectError}));
    server.clearJournal();
    EXPECT_TRUE(server.journal().empty());
}

TEST_F(SimulatedAudioServerTest, CallNamesRoundTrip) {
    // Relies on destroyProcessTap being the last value of the enum; a call added after it would
    // not be covered by this loop.
    for (int i = 0; i <= int(SimCall::destroyProcessTap); ++i)
        EXPECT_EQ(simCallNamed(simCallName(SimCall(i))), SimCall(i));
    EXPECT_EQ(simCallName(SimCall::createAggregateDevice), "createAggregateDevice");
    EXPECT_EQ(simCallNamed("launch"), std::nullopt);
}

// After each way of ending IO returns, no callback runs any more: with the real-time drivers, and with
// deterministic cycles run from another thread.
class SimulatedAudioServerStopTest : public SimulatedAudioServerTest,
                                     public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(SimulatedAudioServerStopTest, NoCallbackRunsAfterItReturns) {
    auto [how, realTime] = GetParam();
    makeTap({player});
    AudioObjectID aggregate = makeAggregate("speakers");
    std::atomic<int> callbacks = 0;
    std::atomic<bool> inside = false;
    // The flag is up for the whole block and the sleep makes the block last, so an ending that
    // returns too early is likely to fall inside it. The count rises only at the end, so a block
    // finishing late shows there too.
    auto proc = makeIOProc(aggregate, [&](auto...) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++callbacks;
        inside = false;
    });
    std::atomic<bool> driving = true;
    std::thread cycles;
    if (realTime) server.startRealTime(std::chrono::microseconds(500), 64);
    ASSERT_EQ(server.start(aggregate, proc), 0);
    // Without real time, another thread runs the cycles, so the IO is ended while a cycle may be
    // under way on that thread.
    if (!realTime)
        cycles = std::thread([&] {
            while (driving) server.runCycles(1, 64);
        });
    while (callbacks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // As a std::string it is compared by its text; comparing the const char* would compare
    // addresses.
    const std::string way = how;
    OSStatus status = 0;
    if (way == "stop") status = server.stop(aggregate, proc);
    if (way == "destroyIOProc") status = server.destroyIOProc(aggregate, proc);
    if (way == "destroyAggregateDevice") status = server.destroyAggregateDevice(aggregate);
    // Returns no status, so status keeps its 0 for the check below.
    if (way == "stopRealTime") server.stopRealTime();
    EXPECT_EQ(status, 0);
    // Has to come straight after the call: a block still in its sleep would have the flag set.
    EXPECT_FALSE(inside);
    int seen = callbacks;
    // Much longer than the 2 ms a block takes, so further callbacks would have time to be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(callbacks, seen);
    // Has to precede the join, because the thread loops for as long as this is true.
    driving = false;
    if (cycles.joinable()) cycles.join();
    // Runs for every combination, also when real time was never started or has already been
    // stopped, so the call has to accept both.
    server.stopRealTime();
}

// stopRealTime is paired only with real time: it would not hold back the thread that calls
// runCycles, and callbacks would go on.
INSTANTIATE_TEST_SUITE_P(Ways, SimulatedAudioServerStopTest,
                         ::testing::Values(std::tuple{"stop", true}, std::tuple{"destroyIOProc", true},
                                           std::tuple{"destroyAggregateDevice", true},
                                           std::tuple{"stopRealTime", true}, std::tuple{"stop", false},
                                           std::tuple{"destroyIOProc", false},
                                           std::tuple{"destroyAggregateDevice", false}));

TEST_F(SimulatedAudioServerTest, RealTimePlaysTheRouteOutputIntoItsDevice) {
    makeTap({player});
    AudioObjectID aggregate = makeAggregate("headset");
    // Makes the player's direct path end at the same device as the route, so a missing mute would
    // add to the result: 0.2 + 0.1 on the left instead of 0.1.
    server.setDefaultOutput(headset);
    auto proc = makeIOProc(aggregate, [](const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                                         AudioBufferList* out, const AudioTimeStamp*) {
        // Copy the tap's channels (after the two microphones) to the output, like a route does.
        const float* tap = static_cast<const float*>(buffersOf(*in)[1].mData);
        float* data = static_cast<float*>(buffersOf(*out)[0].mData);
        // The count comes from the output buffer. It also fits the tap, because the headset's
        // output and the tap are both stereo and cover the same frames.
        for (std::uint32_t i = 0; i < buffersOf(*out)[0].mDataByteSize / 4; ++i) data[i] = tap[i] * 0.5f;
    });
    server.startRealTime(std::chrono::microseconds(500), 32);
    ASSERT_EQ(server.start(aggregate, proc), 0);  // started while real time runs: gets its own driver
    // Real time offers no moment at which a given cycle is known to be done, so the test polls,
    // and the limit lets it fail instead of hanging when no sound arrives.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<float> frame;
    while (std::chrono::steady_clock::now() < deadline) {
        auto cycle = server.lastCycle("headset");
        // There may be no cycle yet; the minimum keeps the range inside an empty result, and the
        // size check below then tries again.
        frame.assign(cycle.begin(), cycle.begin() + std::min<std::size_t>(2, cycle.size()));
        if (frame.size() == 2 && frame[0] > 0.05f) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_THAT(frame, ElementsAre(FloatEq(0.1f), FloatEq(0.3f)));  // muted directly, half gain through the route
    server.stopRealTime();
}

}  // namespace
}  // namespace quavella
