#pragma once
// What PipeWire's registry holds, mirrored in plain values: nodes, ports, clients, links and the "default"
// metadata, each node with an object ID of the audio interface. PipeWire reuses its global IDs; the object
// IDs handed out here are never reused, so an ID the controller still holds can never come to mean another
// object. The connection feeds it on PipeWire's loop thread; readers hold the loop lock.
//
// Every look-up is indexed as the graph changes (nodes by object ID, name and media class, ports by node and
// direction, links by the node they leave): reading it costs what is read, never a walk over every object.

#include "audio/AudioTypes.h"
#include "platform/pipewire/PipeWireApplication.h"
#include "platform/pipewire/PipeWireGlobal.h"
#include "platform/pipewire/PipeWireMetadataEntry.h"
#include "platform/pipewire/PipeWireVisibleState.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quavella {

class PipeWireGraph {
public:
    // Every node the utility makes is named with this prefix. What makes a node the utility's own is the
    // client that made it, though: anyone can choose a name.
    static constexpr std::string_view kOwnNodePrefix = "local.quavella.";
    // A route's helper sink, and the filter node that carries every route to one device (followed by the
    // device's node.name).
    static constexpr std::string_view kTapNodePrefix = "local.quavella.tap.";
    static constexpr std::string_view kDeviceNodePrefix = "local.quavella.out.";
    static constexpr std::string_view kDefaultSinkKey = "default.audio.sink";
    static constexpr std::string_view kConfiguredSinkKey = "default.configured.audio.sink";

    // --- Fed by the connection ----------------------------------------------------------------------
    const PipeWireGlobal& add(std::uint32_t globalID, PipeWireKind kind, PipeWireProperties props);
    void remove(std::uint32_t globalID);
    // An info event: its properties replace the known ones (the registry's stay unless overwritten).
    void updateInfo(std::uint32_t globalID, const PipeWireProperties& props, std::optional<std::string> state);
    // No entry deletes the key; no key deletes every key of the subject.
    void setMetadata(std::uint32_t subject, std::optional<std::string> key, std::optional<PipeWireMetadataEntry> entry);
    void clear();  // the connection is gone; object IDs go on counting
    // What the server held when the utility connected began at no time it knows: none of it is new.
    void forgetAppearances();
    void setOwnClient(std::optional<std::uint32_t> clientGlobalID);

    // A fresh object ID for something the utility creates (taps, aggregates).
    AudioObjectID allocateObjectID() { return nextObjectID_++; }
    // Changes with every change of what the graph holds, and differs between graphs: whoever works something
    // out of the graph can tell that nothing has changed since.
    std::uint64_t version() const { return version_; }

    // --- Reads -----------------------------------------------------------------------------------------
    const PipeWireGlobal* global(std::uint32_t globalID) const;
    const PipeWireGlobal* node(AudioObjectID objectID) const;
    const PipeWireGlobal* nodeNamed(std::string_view name) const;

    // Audio/Sink nodes that are not the utility's own, in the order they appeared.
    std::vector<const PipeWireGlobal*> devices() const;
    // Client playback streams (Stream/Output/Audio) that are not the utility's own, in the order they appeared.
    std::vector<const PipeWireGlobal*> streams() const;
    bool isDevice(const PipeWireGlobal& node) const;
    bool isStream(const PipeWireGlobal& node) const;
    // Made by the utility's own connection.
    bool isOwn(const PipeWireGlobal& node) const;
    const PipeWireGlobal* clientOf(const PipeWireGlobal& node) const;

    // A node's ports of one direction ("in" or "out"), in port order; monitor ports are asked for separately.
    std::vector<const PipeWireGlobal*> ports(std::uint32_t nodeGlobalID, std::string_view direction,
                                             bool monitor = false) const;
    // Links from any port of one node to any port of another.
    std::size_t linksBetween(std::uint32_t outputNode, std::uint32_t inputNode) const;
    // The nodes that one node's output ports are linked to.
    std::vector<std::uint32_t> linkedInputs(std::uint32_t outputNode) const;

    const PipeWireMetadataEntry* metadata(std::uint32_t subject, std::string_view key) const;
    // Every subject with this key, and the entry.
    std::vector<std::pair<std::uint32_t, PipeWireMetadataEntry>> metadataWithKey(std::string_view key) const;
    // The "default" metadata object: its entries are the ones mirrored here; they go with it.
    void setDefaultMetadata(std::uint32_t globalID);
    bool hasDefaultMetadata() const { return defaultMetadata_.has_value(); }

    // The sink named by default.audio.sink, when it is one of the devices.
    std::optional<AudioObjectID> defaultOutput() const;
    // A node property, else the same property of the node's client.
    const std::string* applicationProperty(const PipeWireGlobal& node, std::string_view key) const;
    PipeWireApplication application(const PipeWireGlobal& node) const;

    // Devices as the interface lists them (with at least one playback port) and the default.
    PipeWireVisibleState visibleState() const;

    // The name inside a metadata value of the form {"name": "…"}; nothing for any other value.
    static std::optional<std::string> nameInJSON(std::string_view json);
    static std::string nameAsJSON(std::string_view name);

private:
    const std::string* mediaClass(const PipeWireGlobal& node) const { return node.prop("media.class"); }
    // The indexes hold what a global's properties say; they are taken out before its properties change.
    void index(const PipeWireGlobal& g);
    void unindex(const PipeWireGlobal& g);

    // A node's ports of one direction, in port order (port.id, then the global ID).
    struct PortGroup {
        std::uint32_t node;
        std::string direction;
        bool monitor;
        friend auto operator<=>(const PortGroup&, const PortGroup&) = default;
    };
    static std::optional<PortGroup> portGroupOf(const PipeWireGlobal& port);
    static std::int64_t portOrder(const PipeWireGlobal& port) { return port.number("port.id").value_or(0); }
    static std::uint64_t nextVersion();
    void changed() { version_ = nextVersion(); }

    std::map<std::uint32_t, PipeWireGlobal> globals_;        // by global ID
    std::map<AudioObjectID, std::uint32_t> nodesByObjectID_;  // in the order they appeared
    std::map<std::string, std::set<AudioObjectID>, std::less<>> nodesByName_;   // node.name
    std::map<std::string, std::set<AudioObjectID>, std::less<>> nodesByClass_;  // media.class
    std::map<PortGroup, std::set<std::pair<std::int64_t, std::uint32_t>>> ports_;
    // Links by their output node: link global ID -> the input node, as the link gives it.
    std::map<std::uint32_t, std::map<std::uint32_t, std::optional<std::int64_t>>> linksFrom_;
    std::map<std::uint32_t, std::map<std::string, PipeWireMetadataEntry, std::less<>>> metadata_;
    std::optional<std::uint32_t> ownClient_;
    std::optional<std::uint32_t> defaultMetadata_;
    AudioObjectID nextObjectID_ = 2;  // 0 is no object, 1 the system object
    std::uint64_t version_ = nextVersion();
};

}  // namespace quavella
