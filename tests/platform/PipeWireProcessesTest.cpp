// The backend's process objects, fed by hand: whose process a stream is (the server's word, a PulseAudio
// client's claim only when the kernel bears it out), and how long a process object lives.

#include "platform/pipewire/PipeWireProcesses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace quavella {
namespace {

constexpr std::int32_t kStandIn = -2;

using testing::ElementsAre;

constexpr std::int32_t kSelf = 10;
constexpr std::uint32_t kUser = 1000;
constexpr std::int32_t kPulseDaemon = 20;

class FakeInspector final : public ProcessInspector {
public:
    struct Process {
        std::uint32_t user;
        std::string executable;
    };
    std::map<std::int32_t, Process> processes = {
        {kSelf, {kUser, "quavella"}},
        {kPulseDaemon, {kUser, "pipewire"}},
        {100, {kUser, "pw-cat"}},
        {200, {kUser, "pacat"}},
        {300, {0, "pacat"}},  // another user's
    };
    std::optional<std::uint32_t> owner(std::int32_t pid) const override {
        auto it = processes.find(pid);
        return it == processes.end() ? std::nullopt : std::optional<std::uint32_t>(it->second.user);
    }
    std::optional<std::string> executableName(std::int32_t pid) const override {
        auto it = processes.find(pid);
        return it == processes.end() ? std::nullopt : std::optional<std::string>(it->second.executable);
    }
    std::int32_t selfPID() const override { return kSelf; }
    std::uint32_t selfUser() const override { return kUser; }
};

class PipeWireProcessesTest : public testing::Test {
protected:
    // A client as the registry announces it (the server's pipewire.sec.pid), with its own properties once
    // described.
    void client(std::uint32_t id, std::optional<std::int32_t> secPID, PipeWireProperties own = {}, bool described = true) {
        PipeWireProperties props;
        if (secPID) props["pipewire.sec.pid"] = std::to_string(*secPID);
        graph.add(id, PipeWireKind::client, props);
        if (described) graph.updateInfo(id, own, std::nullopt);
    }
    // A stream as the registry announces it, with its own properties once described.
    std::uint32_t stream(std::uint32_t id, std::uint32_t client, PipeWireProperties own = {}, bool described = true) {
        graph.add(id, PipeWireKind::node, {{"media.class", "Stream/Output/Audio"}, {"client.id", std::to_string(client)}});
        if (described) graph.updateInfo(id, own, std::nullopt);
        return id;
    }
    std::vector<std::int32_t> pids() {
        processes.update(graph);
        std::vector<std::int32_t> result;
        for (const PipeWireProcess* p : processes.list()) result.push_back(p->pid);
        return result;
    }
    PipeWireProperties claim(std::int32_t pid, const std::string& binary) {
        return {{"application.process.id", std::to_string(pid)}, {"application.process.binary", binary}};
    }

    FakeInspector inspector;
    PipeWireGraph graph;
    PipeWireProcesses processes{inspector};
};

TEST_F(PipeWireProcessesTest, AStreamBelongsToTheProcessTheServerVouchesFor) {
    struct Case {
        const char* what;
        std::optional<std::int32_t> secPID;
        PipeWireProperties own;
        std::int32_t expected;  // kStandIn: no process is known, a stand-in no process has
    };
    const Case cases[] = {
        {"a native client, claiming nothing", 100, {}, 100},
        {"a native client claiming the utility's process", 100, claim(kSelf, "quavella"), 100},
        {"a native client claiming another's process", 100, claim(200, "pacat"), 100},
        {"a PulseAudio client: its claim, borne out", kPulseDaemon, claim(200, "pacat"), 200},
        {"a PulseAudio client claiming the utility's process", kPulseDaemon, claim(kSelf, "quavella"), kStandIn},
        {"a PulseAudio client claiming a process that runs another program", kPulseDaemon, claim(100, "pacat"), kStandIn},
        {"a PulseAudio client claiming another user's process", kPulseDaemon, claim(300, "pacat"), kStandIn},
        {"a PulseAudio client claiming a process that is not there", kPulseDaemon, claim(400, "pacat"), kStandIn},
        {"a PulseAudio client claiming the daemon itself", kPulseDaemon, claim(kPulseDaemon, "pipewire"), kStandIn},
        {"a client the server knows no process for", std::nullopt, claim(200, "pacat"), 200},
        {"neither", std::nullopt, {}, kStandIn},
    };
    std::uint32_t id = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        graph = PipeWireGraph();
        client(id, c.secPID, c.own);
        stream(id + 1, id);
        const std::vector<std::int32_t> found = pids();
        ASSERT_EQ(found.size(), 1u);
        if (c.expected == kStandIn) EXPECT_GE(found[0], PipeWireProcesses::kFirstStandInPID);
        else EXPECT_EQ(found[0], c.expected);
        id += 2;
    }
}

// Two PulseAudio clients whose claims fail are two processes, never one, and neither is the daemon's: each has
// a stand-in process ID of its own, which it keeps while it is connected.
TEST_F(PipeWireProcessesTest, ClientsWhoseProcessIsUnknownAreProcessesOfTheirOwn) {
    client(30, kPulseDaemon, claim(kSelf, "quavella"));
    client(31, kPulseDaemon, claim(100, "pacat"));
    client(32, kPulseDaemon, claim(200, "pacat"));
    stream(40, 30);
    stream(41, 31);
    stream(42, 32);
    const std::vector<std::int32_t> first = pids();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_GE(first[0], PipeWireProcesses::kFirstStandInPID);
    EXPECT_GE(first[1], PipeWireProcesses::kFirstStandInPID);
    EXPECT_NE(first[0], first[1]);
    EXPECT_EQ(first[2], 200);
    EXPECT_NE(processes.ofStream(40), processes.ofStream(41));

    stream(43, 31);  // a second stream of one of them
    EXPECT_EQ(pids(), first);
}

// A stream is listed once its own properties have come: the registry's announcement does not say what its app is
// known by, and the app would keep the key it was first resolved with.
TEST_F(PipeWireProcessesTest, AStreamIsListedOnceItsPropertiesHaveCome) {
    client(30, 100);
    stream(40, 30, {}, false);
    EXPECT_THAT(pids(), ElementsAre());
    graph.updateInfo(40, {{"application.id", "org.example.Player"}}, std::nullopt);
    EXPECT_THAT(pids(), ElementsAre(100));
    EXPECT_EQ(graph.application(*graph.global(processes.list().front()->streams.front())).applicationID,
              "org.example.Player");
}

// Until a PulseAudio client's own properties come, its streams are nobody's: listed once they are.
TEST_F(PipeWireProcessesTest, AStreamWaitsForItsClientToSayWhoItIs) {
    client(30, kPulseDaemon, {}, false);
    stream(40, 30);
    EXPECT_TRUE(pids().empty());
    graph.updateInfo(30, claim(200, "pacat"), std::nullopt);
    EXPECT_THAT(pids(), ElementsAre(200));
}

// A process object holds all the process's streams and keeps its ID while they come and go, as long as the
// process stays connected; it goes with the process. The utility's own streams are no process.
TEST_F(PipeWireProcessesTest, AProcessObjectLivesAsLongAsTheProcessPlaysOrStaysConnected) {
    graph.add(5, PipeWireKind::client, {{"pipewire.sec.pid", std::to_string(kSelf)}});
    graph.setOwnClient(5);
    stream(39, 5);
    client(30, 100);
    stream(40, 30);
    EXPECT_THAT(pids(), ElementsAre(100));
    const AudioObjectID id = processes.list().front()->objectID;

    stream(41, 30);  // a second stream of the same process
    graph.updateInfo(41, {}, std::string("running"));
    processes.update(graph);
    ASSERT_EQ(processes.list().size(), 1u);
    EXPECT_EQ(processes.list().front()->objectID, id);
    EXPECT_THAT(processes.list().front()->streams, ElementsAre(40u, 41u));
    EXPECT_TRUE(processes.running(graph, *processes.list().front()));

    graph.remove(40);
    graph.remove(41);  // between two tracks
    processes.update(graph);
    ASSERT_EQ(processes.list().size(), 1u);
    EXPECT_EQ(processes.list().front()->objectID, id);
    EXPECT_FALSE(processes.running(graph, *processes.list().front()));

    stream(42, 30);
    processes.update(graph);
    EXPECT_EQ(processes.ofStream(42)->objectID, id);

    graph.remove(42);
    graph.remove(30);  // the process disconnected
    EXPECT_TRUE(pids().empty());
    client(31, 100);
    stream(43, 31);
    processes.update(graph);
    ASSERT_EQ(processes.list().size(), 1u);
    EXPECT_NE(processes.list().front()->objectID, id) << "a process object's ID is never used again";
}

// The application behind a process ID, as the Linux running applications ask for it: what its process object's
// first stream says. Nothing for an ID that no process object has, or for a process between two tracks.
TEST_F(PipeWireProcessesTest, TheApplicationOfAProcessIDIsWhatItsStreamsSay) {
    client(30, 100, {{"application.name", "Player"}});
    client(31, kPulseDaemon, claim(200, "pacat"));
    graph.updateInfo(31, {{"application.name", "Pulse Player"}}, std::nullopt);
    stream(40, 30);
    stream(41, 31);
    stream(42, 30);
    processes.update(graph);
    ASSERT_TRUE(processes.applicationOf(graph, 100));
    EXPECT_EQ(processes.applicationOf(graph, 100)->name, "Player");
    EXPECT_EQ(processes.applicationOf(graph, 200)->name, "Pulse Player");
    EXPECT_FALSE(processes.applicationOf(graph, kPulseDaemon)) << "the daemon plays for others";
    EXPECT_FALSE(processes.applicationOf(graph, 300));
    EXPECT_EQ(processes.withKey("pid:200"), processes.ofStream(41));

    graph.remove(40);
    graph.remove(42);
    processes.update(graph);
    EXPECT_FALSE(processes.applicationOf(graph, 100)) << "no stream to tell";
    EXPECT_EQ(processes.ofStream(40), nullptr);
}

}  // namespace
}  // namespace quavella
