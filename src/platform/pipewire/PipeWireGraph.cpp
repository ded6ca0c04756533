/*
 * Holds the mirrored objects in one map by global ID, with indexes beside it that are worked out
 * from their properties. The name and class indexes hold object IDs, which nodesByObjectID_ turns
 * back into global IDs; the port and link indexes hold global IDs directly. A global must leave
 * the indexes under the same properties it entered them with, so add, updateInfo and remove go
 * through index and unindex in a fixed order around each change. Pointers handed out lead into the
 * graph's own maps and last until the object or entry is removed or the graph is cleared.
 */
#include "platform/pipewire/PipeWireGraph.h"

#include <spa/utils/json.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace quavella {

namespace {

// A node or port ID as a property gives it; none when it names no global.
std::optional<std::uint32_t> globalIDIn(const PipeWireGlobal& g, std::string_view key) {
    auto value = g.number(key);
    // Checked before narrowing: -1 would turn into 4294967295 and 4294967296 into 0, and either
    // could pass for a real ID.
    if (!value || *value < 0 || *value > std::int64_t(UINT32_MAX)) return std::nullopt;
    return std::uint32_t(*value);
}

}  // namespace

// Only the exact text "true" makes a monitor port; a missing port.monitor means an ordinary one. A
// port that lacks its node or direction has no group, so ports() cannot find it until updateInfo
// brings them.
std::optional<PipeWireGraph::PortGroup> PipeWireGraph::portGroupOf(const PipeWireGlobal& port) {
    auto node = globalIDIn(port, "node.id");
    const std::string* direction = port.prop("port.direction");
    if (!node || !direction) return std::nullopt;
    const std::string* monitor = port.prop("port.monitor");
    return PortGroup{*node, *direction, monitor && *monitor == "true"};
}

// A missing property only leaves the object out of that one index. Whatever is filed here must be
// computed the same way in unindex, or it could not be taken out again.
void PipeWireGraph::index(const PipeWireGlobal& g) {
    switch (g.kind) {
    case PipeWireKind::node:
        if (const std::string* name = g.prop("node.name")) nodesByName_[*name].insert(g.objectID);
        if (const std::string* cls = mediaClass(g)) nodesByClass_[*cls].insert(g.objectID);
        break;
    case PipeWireKind::port:
        if (auto group = portGroupOf(g)) ports_[*group].emplace(portOrder(g), g.globalID);
        break;
    case PipeWireKind::link:
        // A link without an input node is filed too, with an empty value that linksBetween and
        // linkedInputs pass over.
        if (auto output = globalIDIn(g, "link.output.node")) linksFrom_[*output][g.globalID] = g.number("link.input.node");
        break;
    default:
        break;
    }
}

// Works the keys out again from the current properties, so it has to run before they change. If
// port.id went from 0 to 3 first, this would look for (3, ID) and leave (0, ID) behind, and
// ports() would then list the port twice, or fail in at() once the port was removed.
void PipeWireGraph::unindex(const PipeWireGlobal& g) {
    // Takes a global ID or object ID out of a map of sets, and the set with it once it is empty.
    auto take = [](auto& map, const auto& key, const auto& value) {
        auto it = map.find(key);
        if (it == map.end()) return;
        it->second.erase(value);
        // nodeNamed reads the first element of a set without checking, so no empty set may stay in
        // the map.
        if (it->second.empty()) map.erase(it);
    };
    switch (g.kind) {
    case PipeWireKind::node:
        if (const std::string* name = g.prop("node.name")) take(nodesByName_, *name, g.objectID);
        if (const std::string* cls = mediaClass(g)) take(nodesByClass_, *cls, g.objectID);
        break;
    case PipeWireKind::port:
        if (auto group = portGroupOf(g)) take(ports_, *group, std::pair(portOrder(g), g.globalID));
        break;
    case PipeWireKind::link:
        if (auto output = globalIDIn(g, "link.output.node")) take(linksFrom_, *output, g.globalID);
        break;
    default:
        break;
    }
}

// One counter serves every graph in the process, which is what keeps versions of different graphs
// apart. Relaxed order is enough, since only the number itself has to be unique.
std::uint64_t PipeWireGraph::nextVersion() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

const PipeWireGlobal& PipeWireGraph::add(std::uint32_t globalID, PipeWireKind kind, PipeWireProperties props) {
    remove(globalID);  // a reused ID is a new object
    changed();
    PipeWireGlobal& g = globals_[globalID];
    g.globalID = globalID;
    g.kind = kind;
    g.props = std::move(props);
    // Stamped on every object, those announced on connecting included; forgetAppearances() is what
    // resets the latter.
    g.appeared = std::chrono::steady_clock::now();
    if (kind == PipeWireKind::node) {
        // Needed before index(), which files the node under this ID.
        g.objectID = allocateObjectID();
        nodesByObjectID_[g.objectID] = globalID;
    }
    index(g);
    return g;
}

// An unknown ID changes nothing, not even the version. A node's ports and links are globals of
// their own and stay until they are removed themselves.
void PipeWireGraph::remove(std::uint32_t globalID) {
    auto it = globals_.find(globalID);
    if (it == globals_.end()) return;
    changed();
    // Must come before the erase, because the index keys are read from the properties that go with
    // the global.
    unindex(it->second);
    if (it->second.objectID != 0) nodesByObjectID_.erase(it->second.objectID);
    if (defaultMetadata_ == globalID) {
        defaultMetadata_.reset();
        metadata_.clear();
    }
    globals_.erase(it);
}

void PipeWireGraph::updateInfo(std::uint32_t globalID, const PipeWireProperties& props,
                               std::optional<std::string> state) {
    auto it = globals_.find(globalID);
    if (it == globals_.end()) return;
    changed();
    if (!props.empty()) {
        // Taken out under the old properties and put back under the merged ones, so a renamed node
        // moves to its new name. An event without properties skips this, yet still marks the
        // object as described.
        unindex(it->second);
        for (const auto& [key, value] : props) it->second.props[key] = value;
        index(it->second);
    }
    it->second.described = true;
    if (state) it->second.state = std::move(*state);
}

void PipeWireGraph::setMetadata(std::uint32_t subject, std::optional<std::string> key,
                                std::optional<PipeWireMetadataEntry> entry) {
    changed();
    if (!key) {
        metadata_.erase(subject);
        return;
    }
    if (entry) {
        metadata_[subject][*key] = std::move(*entry);
        return;
    }
    auto it = metadata_.find(subject);
    if (it == metadata_.end()) return;
    it->second.erase(*key);
    // A subject goes with its last key, so metadata_ keeps no empty subjects.
    if (it->second.empty()) metadata_.erase(it);
}

// Puts the times back to the default that stands for "not known". The version stays the same, so
// whoever compares versions does not notice this.
void PipeWireGraph::forgetAppearances() {
    for (auto& [id, g] : globals_) g.appeared = {};
}

void PipeWireGraph::clear() {
    changed();
    globals_.clear();
    nodesByObjectID_.clear();
    nodesByName_.clear();
    nodesByClass_.clear();
    ports_.clear();
    linksFrom_.clear();
    metadata_.clear();
    ownClient_.reset();
    defaultMetadata_.reset();
}

void PipeWireGraph::setOwnClient(std::optional<std::uint32_t> clientGlobalID) {
    // isOwn() depends on this ID, and so do the device and stream lists; a new value therefore
    // counts as a change of the graph, the same value does not.
    if (ownClient_ == clientGlobalID) return;
    changed();
    ownClient_ = clientGlobalID;
}

void PipeWireGraph::setDefaultMetadata(std::uint32_t globalID) {
    changed();
    defaultMetadata_ = globalID;
}

const PipeWireGlobal* PipeWireGraph::global(std::uint32_t globalID) const {
    auto it = globals_.find(globalID);
    return it == globals_.end() ? nullptr : &it->second;
}

const PipeWireGlobal* PipeWireGraph::node(AudioObjectID objectID) const {
    auto it = nodesByObjectID_.find(objectID);
    return it == nodesByObjectID_.end() ? nullptr : global(it->second);
}

// The first node of that name to appear.
const PipeWireGlobal* PipeWireGraph::nodeNamed(std::string_view name) const {
    auto it = nodesByName_.find(name);
    // Object IDs are handed out in rising order, so the smallest in the set is the earliest node:
    // of 5 and 9 it is 5, and 9 once 5 is gone.
    return it == nodesByName_.end() ? nullptr : node(*it->second.begin());
}

// While the utility's own client is unknown no node counts as its own, so devices() and streams()
// leave none out on that ground.
bool PipeWireGraph::isOwn(const PipeWireGlobal& node) const {
    auto client = node.number("client.id");
    return ownClient_ && client && *client == *ownClient_;
}

bool PipeWireGraph::isDevice(const PipeWireGlobal& node) const {
    const std::string* cls = mediaClass(node);
    return node.kind == PipeWireKind::node && cls && *cls == "Audio/Sink" && !isOwn(node);
}

bool PipeWireGraph::isStream(const PipeWireGlobal& node) const {
    const std::string* cls = mediaClass(node);
    return node.kind == PipeWireKind::node && cls && *cls == "Stream/Output/Audio" && !isOwn(node);
}

std::vector<const PipeWireGlobal*> PipeWireGraph::devices() const {
    std::vector<const PipeWireGlobal*> result;
    // The set's order by object ID gives the order of appearance. isDevice() is still asked,
    // because the class index does not know whose a node is.
    if (auto sinks = nodesByClass_.find("Audio/Sink"); sinks != nodesByClass_.end())
        for (AudioObjectID id : sinks->second)
            if (const PipeWireGlobal* g = node(id); g && isDevice(*g)) result.push_back(g);
    return result;
}

std::vector<const PipeWireGlobal*> PipeWireGraph::streams() const {
    std::vector<const PipeWireGlobal*> result;
    if (auto streams = nodesByClass_.find("Stream/Output/Audio"); streams != nodesByClass_.end())
        for (AudioObjectID id : streams->second)
            if (const PipeWireGlobal* g = node(id); g && isStream(*g)) result.push_back(g);
    return result;
}

std::vector<const PipeWireGlobal*> PipeWireGraph::ports(std::uint32_t nodeGlobalID, std::string_view direction,
                                                        bool monitor) const {
    std::vector<const PipeWireGlobal*> result;
    auto group = ports_.find(PortGroup{nodeGlobalID, std::string(direction), monitor});
    if (group == ports_.end()) return result;
    result.reserve(group->second.size());
    // The set sorts port.id as a number, so port 10 follows port 2. at() relies on remove() having
    // taken every departed port out of the index.
    for (const auto& [order, id] : group->second) result.push_back(&globals_.at(id));
    return result;
}

std::size_t PipeWireGraph::linksBetween(std::uint32_t outputNode, std::uint32_t inputNode) const {
    auto links = linksFrom_.find(outputNode);
    if (links == linksFrom_.end()) return 0;
    return std::size_t(std::count_if(links->second.begin(), links->second.end(),
                                     [&](const auto& link) { return link.second == std::int64_t(inputNode); }));
}

// Several links to one node give one entry: inputs 40, 40 and 51 become 40 and 51, in the order of
// the links' global IDs.
std::vector<std::uint32_t> PipeWireGraph::linkedInputs(std::uint32_t outputNode) const {
    std::vector<std::uint32_t> nodes;
    auto links = linksFrom_.find(outputNode);
    if (links == linksFrom_.end()) return nodes;
    for (const auto& [id, input] : links->second)
        if (input && std::find(nodes.begin(), nodes.end(), std::uint32_t(*input)) == nodes.end())
            nodes.push_back(std::uint32_t(*input));
    return nodes;
}

const PipeWireMetadataEntry* PipeWireGraph::metadata(std::uint32_t subject, std::string_view key) const {
    auto it = metadata_.find(subject);
    if (it == metadata_.end()) return nullptr;
    auto entry = it->second.find(key);
    return entry == it->second.end() ? nullptr : &entry->second;
}

std::vector<std::pair<std::uint32_t, PipeWireMetadataEntry>> PipeWireGraph::metadataWithKey(
    std::string_view key) const {
    std::vector<std::pair<std::uint32_t, PipeWireMetadataEntry>> result;
    for (const auto& [subject, entries] : metadata_)
        if (auto it = entries.find(key); it != entries.end()) result.emplace_back(subject, it->second);
    return result;
}

// Subject 0 carries the entries that concern the whole graph. The entry gives a name, not an ID,
// so the result follows whichever node is first under that name now, and is nothing when that node
// is no device.
std::optional<AudioObjectID> PipeWireGraph::defaultOutput() const {
    const PipeWireMetadataEntry* entry = metadata(0, kDefaultSinkKey);
    if (!entry) return std::nullopt;
    auto name = nameInJSON(entry->value);
    if (!name) return std::nullopt;
    const PipeWireGlobal* sink = nodeNamed(*name);
    if (!sink || !isDevice(*sink)) return std::nullopt;
    return sink->objectID;
}

const PipeWireGlobal* PipeWireGraph::clientOf(const PipeWireGlobal& node) const {
    auto client = node.number("client.id");
    if (!client || *client < 0) return nullptr;
    const PipeWireGlobal* c = global(static_cast<std::uint32_t>(*client));
    // The number comes from a property, so the global found under it may be of another kind.
    return c && c->kind == PipeWireKind::client ? c : nullptr;
}

const std::string* PipeWireGraph::applicationProperty(const PipeWireGlobal& node, std::string_view key) const {
    // A property the node has wins even when it is empty; application() then treats the empty text
    // as absent instead of asking the client.
    if (const std::string* own = node.prop(key)) return own;
    const PipeWireGlobal* client = clientOf(node);
    return client ? client->prop(key) : nullptr;
}

PipeWireApplication PipeWireGraph::application(const PipeWireGlobal& node) const {
    auto text = [&](std::string_view key) -> std::optional<std::string> {
        const std::string* value = applicationProperty(node, key);
        if (!value || value->empty()) return std::nullopt;
        return *value;
    };
    PipeWireApplication app;
    app.applicationID = text("application.id");
    app.processBinary = text("application.process.binary");
    app.identity = app.applicationID ? app.applicationID : app.processBinary;
    app.name = text("application.name");
    app.iconName = text("application.icon-name");
    // Read from the client alone; a node that sets this property itself has no effect here.
    if (const PipeWireGlobal* client = clientOf(node))
        if (const std::string* portal = client->prop("pipewire.access.portal.app_id"); portal && !portal->empty())
            app.portalAppID = *portal;
    return app;
}

// Fills in the devices and the default only; the state's process list is left as it was
// constructed.
PipeWireVisibleState PipeWireGraph::visibleState() const {
    PipeWireVisibleState state;
    for (const PipeWireGlobal* d : devices()) {
        // A sink without playback ports yet is no output device to anyone: it shows with its ports.
        const std::size_t channels = ports(d->globalID, "in").size();
        if (channels == 0) continue;
        const std::string* name = d->prop("node.name");
        const std::string* description = d->prop("node.description");
        state.devices.push_back({d->objectID, name ? *name : std::string(), description ? *description : std::string(),
                                 channels});
    }
    state.defaultOutput = defaultOutput().value_or(kAudioObjectUnknown);
    return state;
}

std::optional<std::string> PipeWireGraph::nameInJSON(std::string_view json) {
    spa_json document;
    spa_json object;
    spa_json_init(&document, json.data(), json.size());
    if (spa_json_enter_object(&document, &object) <= 0) return std::nullopt;
    char key[64];
    while (spa_json_get_string(&object, key, sizeof(key)) > 0) {
        const char* value = nullptr;
        // Takes the value along with its key even when the key is not wanted, so that the next
        // read starts at a key again.
        const int length = spa_json_next(&object, &value);
        if (length <= 0) return std::nullopt;
        if (std::strcmp(key, "name") != 0) continue;
        if (!spa_json_is_string(value, length)) return std::nullopt;
        std::string name(static_cast<std::size_t>(length) + 1, '\0');  // unescaping never lengthens it
        if (spa_json_parse_stringn(value, length, name.data(), int(name.size())) <= 0) return std::nullopt;
        // Cuts off the unused rest: "abc" with its quotes is 5 long, the buffer 6, the name 3.
        name.resize(std::strlen(name.c_str()));
        return name;
    }
    return std::nullopt;
}

std::string PipeWireGraph::nameAsJSON(std::string_view name) {
    const std::string text(name);
    // The first call writes nothing and returns the length needed, quotes included; one more byte
    // takes the terminator, which is dropped afterwards. For the name a that is 3, then 4, then 3
    // again, giving {"name":"a"}.
    std::string encoded(static_cast<std::size_t>(spa_json_encode_string(nullptr, 0, text.c_str())) + 1, '\0');
    spa_json_encode_string(encoded.data(), int(encoded.size()), text.c_str());
    encoded.resize(encoded.size() - 1);
    return "{\"name\":" + encoded + "}";
}

}  // namespace quavella
