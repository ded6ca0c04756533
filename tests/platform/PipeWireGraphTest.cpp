// The registry mirror of the PipeWire backend, fed by hand: object IDs, what counts as a device or a
// process, ports, the default output, application properties and what the listeners watch.

#include "platform/pipewire/PipeWireGraph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quavella {
namespace {

using testing::ElementsAre;

// Fills a graph with the few properties each test needs. sink() and stream() hand back the graph's
// own entry, from which a test reads the object ID that the graph assigned.
class PipeWireGraphTest : public testing::Test {
protected:
    // The fixed keys are assigned over extra, so a caller can add properties such as client.id but
    // cannot change the class, name or description through it.
    const PipeWireGlobal& sink(std::uint32_t id, const std::string& name, PipeWireProperties extra = {}) {
        extra["media.class"] = "Audio/Sink";
        extra["node.name"] = name;
        extra["node.description"] = name + " description";
        return graph.add(id, PipeWireKind::node, extra);
    }
    const PipeWireGlobal& stream(std::uint32_t id, PipeWireProperties extra = {}) {
        extra["media.class"] = "Stream/Output/Audio";
        return graph.add(id, PipeWireKind::node, extra);
    }
    // An ordinary port gets no port.monitor key at all, so the graph must take its absence as "not
    // a monitor".
    void port(std::uint32_t id, std::uint32_t node, const char* direction, int portID, bool monitor = false) {
        PipeWireProperties props = {{"node.id", std::to_string(node)}, {"port.direction", direction},
                                    {"port.id", std::to_string(portID)}};
        if (monitor) props["port.monitor"] = "true";
        graph.add(id, PipeWireKind::port, props);
    }
    // Keeps the order of the nodes, so ElementsAre on the result also checks the order in which
    // the graph lists them.
    std::vector<AudioObjectID> ids(const std::vector<const PipeWireGlobal*>& nodes) {
        std::vector<AudioObjectID> result;
        for (const PipeWireGlobal* n : nodes) result.push_back(n->objectID);
        return result;
    }

    PipeWireGraph graph;
};

// PipeWire reuses a removed object's global ID; the interface's object ID of the new object is new.
TEST_F(PipeWireGraphTest, AReusedGlobalIDNeverGivesAnOldObjectID) {
    // The ID is copied out at once, since the entry behind the returned reference is removed on
    // the next line.
    const AudioObjectID first = sink(40, "speakers").objectID;
    graph.remove(40);
    const AudioObjectID second = sink(40, "headphones").objectID;
    EXPECT_NE(first, second);
    EXPECT_EQ(graph.node(first), nullptr);
    ASSERT_NE(graph.node(second), nullptr);
    EXPECT_EQ(*graph.node(second)->prop("node.name"), "headphones");
    // The smaller of the two must still lie above the system object's ID, so neither can be
    // mistaken for it.
    EXPECT_GT(std::min(first, second), kAudioObjectSystemObject);
}

// The utility's own nodes are those its connection made, whatever anyone names theirs.
TEST_F(PipeWireGraphTest, DevicesAndStreamsLeaveOutTheUtilitysOwnNodes) {
    graph.add(10, PipeWireKind::client, {});
    graph.setOwnClient(10);
    const AudioObjectID speakers = sink(41, "speakers").objectID;
    sink(42, "local.quavella.tap.1234", {{"client.id", "10"}});  // a route's helper
    const AudioObjectID lookalike = sink(43, "local.quavella.tap.5678", {{"client.id", "11"}}).objectID;
    const AudioObjectID usb = sink(44, "usb").objectID;
    // A source is neither an output device nor an output stream, so it must turn up in neither
    // list. The same goes for the input stream 53 below.
    graph.add(45, PipeWireKind::node, {{"media.class", "Audio/Source"}, {"node.name", "mic"}});
    const AudioObjectID player = stream(50, {{"client.id", "11"}}).objectID;
    stream(51, {{"client.id", "10"}});
    const AudioObjectID named = stream(52, {{"client.id", "11"}, {"node.name", "local.quavella.tap.x"}}).objectID;
    graph.add(53, PipeWireKind::node, {{"media.class", "Stream/Input/Audio"}});

    // Nodes 41 and 44 carry no client.id and are listed all the same: a node is left out for
    // belonging to client 10, not for lacking a known owner.
    EXPECT_THAT(ids(graph.devices()), ElementsAre(speakers, lookalike, usb));
    EXPECT_THAT(ids(graph.streams()), ElementsAre(player, named));
}

TEST_F(PipeWireGraphTest, PortsComeInPortOrderAndMonitorsApart) {
    sink(41, "speakers");
    // Global IDs run against port numbers on purpose: port 0 has global ID 62 and port 1 has 60.
    // The expected order 62, 60 therefore shows sorting by port.id, not by global ID or order of
    // arrival.
    port(60, 41, "in", 1);
    port(61, 41, "out", 1, true);
    port(62, 41, "in", 0);
    port(63, 41, "out", 0, true);
    port(64, 99, "in", 2);  // another node's
    EXPECT_THAT(ids(graph.ports(41, "in")), ElementsAre(0u, 0u));  // ports have no object IDs
    auto in = graph.ports(41, "in");
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0]->globalID, 62u);
    EXPECT_EQ(in[1]->globalID, 60u);
    auto monitors = graph.ports(41, "out", true);
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0]->globalID, 63u);
    // Monitors are returned only when asked for, and both "out" ports of this sink are monitors,
    // so nothing is left here.
    EXPECT_TRUE(graph.ports(41, "out").empty());
}

// The look-ups are indexed as the graph changes: what they find follows renames, moved ports, links going and a
// global ID that comes back as another kind of object, exactly as a walk over every object would.
TEST_F(PipeWireGraphTest, LookUpsFollowTheGraphAsItChanges) {
    const AudioObjectID first = sink(41, "speakers").objectID;
    const AudioObjectID second = sink(42, "speakers").objectID;
    ASSERT_NE(graph.nodeNamed("speakers"), nullptr);
    EXPECT_EQ(graph.nodeNamed("speakers")->objectID, first) << "the first of that name";
    graph.updateInfo(41, {{"node.name", "headphones"}}, std::nullopt);
    // Node 42 had the name all along, hidden behind 41. Once 41 is renamed the look-up must reach
    // it, so the index has to remember every holder of a name and not just the first.
    EXPECT_EQ(graph.nodeNamed("speakers")->objectID, second);
    EXPECT_EQ(graph.nodeNamed("headphones")->objectID, first);
    graph.remove(42);
    EXPECT_EQ(graph.nodeNamed("speakers"), nullptr);

    graph.updateInfo(41, {{"media.class", "Audio/Source"}}, std::nullopt);
    EXPECT_TRUE(graph.devices().empty()) << "no longer a sink";
    graph.updateInfo(41, {{"media.class", "Audio/Sink"}}, std::nullopt);
    // Leaving the sink class and coming back keeps the object ID, because global 41 itself was
    // never removed.
    EXPECT_THAT(ids(graph.devices()), ElementsAre(first));

    port(60, 41, "in", 0);
    port(61, 43, "in", 0);
    // Only the two changed keys are passed. The port is still found among the "in" ports
    // afterwards, so an update merges into the known properties and does not replace them.
    graph.updateInfo(61, {{"node.id", "41"}, {"port.id", "1"}}, std::nullopt);  // another node's port, moved over
    auto in = graph.ports(41, "in");
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[1]->globalID, 61u);
    EXPECT_TRUE(graph.ports(43, "in").empty());

    // Nodes 44, 50 and 51 are never added in this test: the link look-ups work from the IDs in the
    // links' own properties.
    auto link = [&](std::uint32_t id, const char* output, const char* input) {
        graph.add(id, PipeWireKind::link, {{"link.output.node", output}, {"link.input.node", input}});
    };
    link(70, "50", "41");
    link(71, "50", "41");
    link(72, "50", "44");
    link(73, "51", "41");
    // Links 70 and 71 both run from 50 to 41, so the count is 2, while linkedInputs names 41 once.
    // Link 73 starts at 51 and adds to neither result.
    EXPECT_EQ(graph.linksBetween(50, 41), 2u);
    EXPECT_THAT(graph.linkedInputs(50), ElementsAre(41u, 44u));
    graph.remove(70);
    EXPECT_EQ(graph.linksBetween(50, 41), 1u);
    // No remove comes first, so add itself must take the old link out of the indexes. The count
    // from 50 to 41 drops from 1 to 0, and the new port becomes the third input of 41.
    port(71, 41, "in", 2);  // the link's global ID given to a port
    EXPECT_EQ(graph.linksBetween(50, 41), 0u);
    EXPECT_THAT(graph.linkedInputs(50), ElementsAre(44u));
    EXPECT_EQ(graph.ports(41, "in").size(), 3u);

    graph.clear();
    EXPECT_EQ(graph.nodeNamed("headphones"), nullptr);
    EXPECT_TRUE(graph.ports(41, "in").empty());
    EXPECT_TRUE(graph.linkedInputs(50).empty());
    EXPECT_TRUE(graph.devices().empty());
}

TEST_F(PipeWireGraphTest, TheDefaultOutputIsTheDeviceNamedInTheMetadata) {
    graph.add(10, PipeWireKind::client, {});
    graph.setOwnClient(10);
    const AudioObjectID speakers = sink(41, "speakers").objectID;
    // This sink does exist under the name that a case below uses, so the empty result there comes
    // from its owner and not from a missing node.
    sink(42, "local.quavella.tap.1", {{"client.id", "10"}});
    struct Case {
        const char* value;
        std::optional<AudioObjectID> expected;
    };
    const Case cases[] = {
        {R"({"name":"speakers"})", speakers},
        {R"({ "name": "speakers" })", speakers},
        {R"({"name":"gone"})", std::nullopt},
        {R"({"name":"local.quavella.tap.1"})", std::nullopt},  // never one of the utility's own
        {R"({"name":7})", std::nullopt},
        {"speakers", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case overwrites the value of the one before under the same subject and key. A value
        // that names no usable device must give nothing, rather than leave the earlier answer
        // standing.
        graph.setMetadata(0, std::string(PipeWireGraph::kDefaultSinkKey), PipeWireMetadataEntry{"Spa:String:JSON", c.value});
        EXPECT_EQ(graph.defaultOutput(), c.expected) << c.value;
    }
    // An entry of nullopt deletes the key, and with it the default output.
    graph.setMetadata(0, std::string(PipeWireGraph::kDefaultSinkKey), std::nullopt);
    EXPECT_FALSE(graph.defaultOutput());
    // The quotes inside the name must be escaped on the way out and restored on the way in, or the
    // JSON string would end early.
    EXPECT_EQ(PipeWireGraph::nameInJSON(PipeWireGraph::nameAsJSON("a \"quoted\" name")), "a \"quoted\" name");
}

TEST_F(PipeWireGraphTest, MetadataGoesWithItsSubjectAndWithTheMetadataObject) {
    graph.add(30, PipeWireKind::metadata, {{"metadata.name", "default"}});
    graph.setDefaultMetadata(30);
    // Subjects 50 and 51 are never added as objects, so the graph must keep metadata for IDs it
    // has not seen announced.
    graph.setMetadata(50, std::string("target.object"), PipeWireMetadataEntry{"Spa:String", "a"});
    graph.setMetadata(50, std::string("target.node"), PipeWireMetadataEntry{"Spa:Id", "7"});
    graph.setMetadata(51, std::string("target.object"), PipeWireMetadataEntry{"Spa:String", "b"});
    EXPECT_EQ(graph.metadataWithKey("target.object").size(), 2u);

    graph.setMetadata(50, std::nullopt, std::nullopt);  // every key of the subject
    EXPECT_EQ(graph.metadata(50, "target.node"), nullptr);
    ASSERT_NE(graph.metadata(51, "target.object"), nullptr);
    EXPECT_EQ(graph.metadata(51, "target.object")->value, "b");

    // Global 30 is the object set as the default metadata, so removing it drops the entries of
    // every subject, including the one for 51 that the step before had spared.
    graph.remove(30);
    EXPECT_FALSE(graph.hasDefaultMetadata());
    EXPECT_EQ(graph.metadata(51, "target.object"), nullptr);
}

TEST_F(PipeWireGraphTest, ApplicationPropertiesComeFromTheStreamElseItsClient) {
    graph.add(20, PipeWireKind::client, {{"application.process.id", "4242"}, {"application.name", "pw-cat"},
                                         {"application.process.binary", "pw-cat"}});
    // This reference is used after another stream has been added, so entries must stay where they
    // are while the graph grows.
    const PipeWireGlobal& native = stream(50, {{"client.id", "20"}, {"application.name", "Player"},
                                               {"application.icon-name", "audio-player"}});
    // Client 21 is never added, so everything known about this stream has to come from its own
    // properties.
    const PipeWireGlobal& pulse = stream(51, {{"client.id", "21"}, {"application.process.id", "77"},
                                              {"application.id", "org.example.Pulse"}});

    PipeWireApplication app = graph.application(native);
    EXPECT_EQ(app.identity, "pw-cat");  // no application.id: the process binary
    // Both the stream and its client give an application.name; the stream's "Player" wins over the
    // client's "pw-cat".
    EXPECT_EQ(app.name, "Player");
    EXPECT_EQ(app.iconName, "audio-player");
    EXPECT_EQ(graph.application(pulse).identity, "org.example.Pulse");
}

// The server writes the portal's application ID on a sandboxed client and refuses a client's own pipewire.*
// keys; on a stream, the same key is only what the client claims.
TEST_F(PipeWireGraphTest, ThePortalsApplicationIDIsTakenFromTheClientOnly) {
    graph.add(20, PipeWireKind::client, {{"application.process.id", "4242"},
                                         {"pipewire.access.portal.app_id", "org.example.Sandboxed"}});
    graph.add(21, PipeWireKind::client, {{"application.process.id", "4343"}});
    const PipeWireGlobal& sandboxed = stream(50, {{"client.id", "20"}, {"application.id", "org.example.Claimed"}});
    const PipeWireGlobal& claiming =
        stream(51, {{"client.id", "21"}, {"pipewire.access.portal.app_id", "org.example.Forged"},
                    {"application.process.binary", "player"}});

    PipeWireApplication app = graph.application(sandboxed);
    EXPECT_EQ(app.portalAppID, "org.example.Sandboxed");
    // The claimed ID stays in a field of its own next to the portal's, so a caller can tell which
    // of the two the server vouches for.
    EXPECT_EQ(app.applicationID, "org.example.Claimed");
    PipeWireApplication forged = graph.application(claiming);
    EXPECT_FALSE(forged.portalAppID);
    // The forged value is not passed on as an ordinary application ID either; of what the stream
    // says, the process binary is what remains.
    EXPECT_FALSE(forged.applicationID);
    EXPECT_EQ(forged.processBinary, "player");
}

TEST_F(PipeWireGraphTest, TheVisibleStateChangesWithPortsAndNames) {
    const AudioObjectID speakers = sink(41, "speakers").objectID;
    // A sink without input ports is left out of the visible state, although devices() does list
    // such a sink.
    EXPECT_TRUE(graph.visibleState().devices.empty()) << "no ports yet, so no output device";

    port(60, 41, "in", 0);
    // Held by value as a snapshot: one input port gives one channel, and the state after the
    // second port is compared with it.
    PipeWireVisibleState withPort = graph.visibleState();
    ASSERT_EQ(withPort.devices.size(), 1u);
    EXPECT_EQ(withPort.devices[0].channels, 1u);
    port(61, 41, "in", 1);
    EXPECT_NE(graph.visibleState().devices, withPort.devices);

    // The visible name follows node.description; node.name stays as it was, since other look-ups
    // go by it.
    graph.updateInfo(41, {{"node.description", "Loud speakers"}}, std::nullopt);
    EXPECT_EQ(graph.visibleState().devices[0].name, "Loud speakers");
    EXPECT_EQ(*graph.node(speakers)->prop("node.name"), "speakers");  // the registry's properties stay
}

}  // namespace
}  // namespace quavella
