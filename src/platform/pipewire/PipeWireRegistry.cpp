/*
 * Listens to the server's registry and keeps the graph in step with it. A new global is added to
 * the graph first and then, if its kind and properties call for it, bound through a proxy whose
 * events bring further detail. Callbacks receive a Native or a Binding as their data pointer,
 * update the graph, and only then tell the observer. Requests to the server go out through the
 * same bound proxies, so they work only for objects that are bound. open() and close() bracket
 * each connection, and the object can be opened again after a close.
 */
#include "platform/pipewire/PipeWireRegistry.h"

#include "platform/pipewire/BoundedProperties.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/node/command.h>

#include <cstring>
#include <map>
#include <utility>

namespace quavella {
namespace {

PipeWireProperties toProperties(const spa_dict* dict) {
    PipeWireProperties props;
    // A null dictionary gives an empty map, and an item lacking its key or value is skipped, as a
    // std::string cannot be built from null.
    if (!dict) return props;
    const spa_dict_item* item;
    spa_dict_for_each(item, dict) {
        if (item->key && item->value) BoundedProperties::add(props, item->key, item->value);
    }
    return props;
}

PipeWireKind kindOf(const char* type) {
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) return PipeWireKind::node;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) return PipeWireKind::port;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) return PipeWireKind::client;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) return PipeWireKind::link;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) return PipeWireKind::metadata;
    return PipeWireKind::other;
}

// A registry object bound for its events: a node or client (full properties, state) or the default metadata.
struct Binding {
    // The event callbacks are handed only the Binding, so this is their way to the graph and the
    // observer.
    PipeWireRegistry::Native* native = nullptr;
    std::uint32_t globalID = 0;
    PipeWireKind kind = PipeWireKind::other;
    pw_proxy* proxy = nullptr;
    // PipeWire links both hooks into the proxy's listener lists and keeps this object's address as
    // callback data, so a Binding must not move in memory while its proxy lives.
    spa_hook proxyHook{};
    spa_hook objectHook{};

    ~Binding() {
        if (proxy) pw_proxy_destroy(proxy);  // its destroy event unhooks and clears `proxy`
    }
};

}  // namespace

struct PipeWireRegistry::Native {
    Native(PipeWireGraph& g, Observer& o) : graph(g), observer(o) {}

    PipeWireGraph& graph;
    Observer& observer;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook registryHook{};
    std::map<std::uint32_t, std::unique_ptr<Binding>> bindings;  // by global ID
    // Borrowed from `bindings`, which owns it; set by bind() for the metadata named "default".
    Binding* metadata = nullptr;

    void bind(const PipeWireGlobal& global);
    void noteOwnClient() {
        if (!core) return;
        // The bound ID stays SPA_ID_INVALID until the server has answered. onGlobal therefore asks
        // again with each global it takes in, and an early call does no harm.
        std::uint32_t id = pw_proxy_get_bound_id(reinterpret_cast<pw_proxy*>(pw_core_get_client(core)));
        if (id != SPA_ID_INVALID) graph.setOwnClient(id);
    }
};

namespace {

// --- Bound objects -------------------------------------------------------------------------------------

void onBindingDestroy(void* data) {
    // Runs when ~Binding destroys the proxy, and also when the library destroys it first. In the
    // second case the Binding stays in the map with a null `proxy`, which keeps its destructor
    // from destroying it twice and is why the request methods test `proxy` before use.
    auto* b = static_cast<Binding*>(data);
    spa_hook_remove(&b->objectHook);
    spa_hook_remove(&b->proxyHook);
    b->proxy = nullptr;
}

constexpr pw_proxy_events kBindingProxyEvents = {
    .version = PW_VERSION_PROXY_EVENTS,
    .destroy = onBindingDestroy,
    .bound = nullptr,
    .removed = nullptr,
    .done = nullptr,
    .error = nullptr,
};

void onNodeInfo(void* data, const pw_node_info* info) {
    auto* b = static_cast<Binding*>(data);
    // An info event carries only what `change_mask` marks as changed. If only the state changed to
    // running, updateInfo gets an empty property map and "running"; if only the properties
    // changed, the state is nullopt.
    std::optional<std::string> state;
    if (info->change_mask & PW_NODE_CHANGE_MASK_STATE) state = pw_node_state_as_string(info->state);
    PipeWireProperties props;
    if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) props = toProperties(info->props);
    b->native->graph.updateInfo(b->globalID, props, std::move(state));
    if (const PipeWireGlobal* node = b->native->graph.global(b->globalID)) b->native->observer.infoChanged(*node);
    b->native->observer.registryChanged();
}

constexpr pw_node_events kNodeEvents = {
    .version = PW_VERSION_NODE_EVENTS,
    .info = onNodeInfo,
    .param = nullptr,
};

void onClientInfo(void* data, const pw_client_info* info) {
    auto* b = static_cast<Binding*>(data);
    // Clients have no state to follow, so an event without changed properties ends here and the
    // observer hears nothing.
    if (!(info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS)) return;
    b->native->graph.updateInfo(b->globalID, toProperties(info->props), std::nullopt);
    if (const PipeWireGlobal* client = b->native->graph.global(b->globalID)) b->native->observer.infoChanged(*client);
    b->native->observer.registryChanged();
}

constexpr pw_client_events kClientEvents = {
    .version = PW_VERSION_CLIENT_EVENTS,
    .info = onClientInfo,
    .permissions = nullptr,
};

int onMetadataProperty(void* data, std::uint32_t subject, const char* key, const char* type, const char* value) {
    auto* b = static_cast<Binding*>(data);
    // Null has a meaning in PipeWire's metadata events and must not become an empty string: a null
    // key clears all of the subject's entries, and a null value deletes the one key. Both are
    // passed on as nullopt. A null type beside a real value becomes "".
    std::optional<std::string> k;
    if (key) k = key;
    std::optional<PipeWireMetadataEntry> entry;
    if (value) entry = PipeWireMetadataEntry{type ? type : "", value};
    b->native->graph.setMetadata(subject, std::move(k), std::move(entry));
    b->native->observer.registryChanged();
    return 0;
}

constexpr pw_metadata_events kMetadataEvents = {
    .version = PW_VERSION_METADATA_EVENTS,
    .property = onMetadataProperty,
};

// --- The registry ---------------------------------------------------------------------------------------------

void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t, const spa_dict* props) {
    auto* n = static_cast<PipeWireRegistry::Native*>(data);
    PipeWireKind kind = kindOf(type);
    // Kinds the graph does not model stop here and never enter it. Ports and links do enter it,
    // though bind() leaves them unbound.
    if (kind == PipeWireKind::other) return;
    n->noteOwnClient();
    n->bindings.erase(id);  // a reused ID is a new object
    // Added before binding, because bind() and the observer both work on the graph's own entry.
    const PipeWireGlobal& global = n->graph.add(id, kind, toProperties(props));
    n->bind(global);
    if (kind == PipeWireKind::node) n->observer.nodeAppeared(global);
    n->observer.registryChanged();
}

void onGlobalRemove(void* data, std::uint32_t id) {
    auto* n = static_cast<PipeWireRegistry::Native*>(data);
    // A removal carries only an ID, so this also runs for globals that were never bound; for those
    // there is no binding to drop.
    auto it = n->bindings.find(id);
    if (it != n->bindings.end()) {
        // The borrowed pointer is cleared before its owner is erased, or setMetadata() would reach
        // a destroyed Binding.
        if (it->second.get() == n->metadata) n->metadata = nullptr;
        n->bindings.erase(it);
    }
    n->graph.remove(id);
    n->observer.registryChanged();
}

constexpr pw_registry_events kRegistryEvents = {
    .version = PW_VERSION_REGISTRY_EVENTS,
    .global = onGlobal,
    .global_remove = onGlobalRemove,
};

}  // namespace

void PipeWireRegistry::Native::bind(const PipeWireGlobal& global) {
    // Untyped because each interface has its own event struct. `events`, `type` and `version` must
    // be set together for the same interface, as the library calls through the table according to
    // the type bound.
    const void* events = nullptr;
    const char* type = nullptr;
    std::uint32_t version = 0;
    switch (global.kind) {
    case PipeWireKind::node: {
        // Only devices and streams need more than the registry tells: full properties and the state.
        const std::string* cls = global.prop("media.class");
        // Returning early is not an error: the node stays in the graph with the properties the
        // registry gave, but it gets no info events and cannot be suspended.
        if (!cls || (*cls != "Audio/Sink" && *cls != "Stream/Output/Audio")) return;
        events = &kNodeEvents;
        type = PW_TYPE_INTERFACE_Node;
        version = PW_VERSION_NODE;
        break;
    }
    case PipeWireKind::client:
        events = &kClientEvents;
        type = PW_TYPE_INTERFACE_Client;
        version = PW_VERSION_CLIENT;
        break;
    case PipeWireKind::metadata: {
        const std::string* name = global.prop("metadata.name");
        if (!name || *name != "default") return;
        events = &kMetadataEvents;
        type = PW_TYPE_INTERFACE_Metadata;
        version = PW_VERSION_METADATA;
        break;
    }
    default:
        return;
    }
    auto b = std::make_unique<Binding>();
    b->native = this;
    b->globalID = global.globalID;
    b->kind = global.kind;
    b->proxy = static_cast<pw_proxy*>(pw_registry_bind(registry, global.globalID, type, version, 0));
    // On failure the Binding is dropped before any hook is attached, and the graph entry remains.
    if (!b->proxy) return;
    // Both listeners keep the raw address. It stays valid when `b` moves into the map below, since
    // only the unique_ptr moves and not the Binding.
    pw_proxy_add_listener(b->proxy, &b->proxyHook, &kBindingProxyEvents, b.get());
    pw_proxy_add_object_listener(b->proxy, &b->objectHook, events, b.get());
    if (global.kind == PipeWireKind::metadata) {
        metadata = b.get();
        graph.setDefaultMetadata(global.globalID);
    }
    bindings[global.globalID] = std::move(b);
}

PipeWireRegistry::PipeWireRegistry(PipeWireGraph& graph, Observer& observer)
    : native_(std::make_unique<Native>(graph, observer)) {}

PipeWireRegistry::~PipeWireRegistry() { close(); }

void PipeWireRegistry::open(PipeWireCoreHandle* core) {
    Native& n = *native_;
    n.core = reinterpret_cast<pw_core*>(core);
    n.registry = pw_core_get_registry(n.core, PW_VERSION_REGISTRY, 0);
    // Native lives on the heap behind `native_`, so its address can serve as listener data for as
    // long as the registry is open.
    pw_registry_add_listener(n.registry, &n.registryHook, &kRegistryEvents, &n);
}

void PipeWireRegistry::close() {
    Native& n = *native_;
    // Taken down in the reverse of the order it was built: the borrowed pointer, the bound
    // proxies, the registry, then the core. The registry's hook is removed by hand because no
    // destroy listener does it here. A second close() finds nothing left to do, so the destructor
    // may follow an explicit one.
    n.metadata = nullptr;
    n.bindings.clear();
    if (n.registry) {
        spa_hook_remove(&n.registryHook);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(n.registry));
        n.registry = nullptr;
    }
    n.core = nullptr;
}

void PipeWireRegistry::noteOwnClient() { native_->noteOwnClient(); }

bool PipeWireRegistry::setMetadata(std::uint32_t subject, const std::string& key,
                                   const std::optional<PipeWireMetadataEntry>& entry) {
    Native& n = *native_;
    // True means only that the request was sent. The graph is not touched here; it changes when
    // the server reports the entry back through onMetadataProperty.
    if (!n.metadata || !n.metadata->proxy) return false;
    auto* metadata = reinterpret_cast<pw_metadata*>(n.metadata->proxy);
    if (entry) pw_metadata_set_property(metadata, subject, key.c_str(), entry->type.c_str(), entry->value.c_str());
    else pw_metadata_set_property(metadata, subject, key.c_str(), nullptr, nullptr);
    return true;
}

void PipeWireRegistry::suspendNode(std::uint32_t globalID) {
    Native& n = *native_;
    auto it = n.bindings.find(globalID);
    // Only nodes bind() accepted can be found here; for any other ID the call quietly does
    // nothing.
    if (it == n.bindings.end() || !it->second->proxy || it->second->kind != PipeWireKind::node) return;
    // SPA_NODE_COMMAND_INIT's fields, without its compound literal.
    spa_command command{};
    // A pod's size counts its body without the pod header, hence the size of the body struct and
    // not of the whole command.
    command.pod = spa_pod{sizeof(spa_command_body), SPA_TYPE_Object};
    command.body.body = spa_pod_object_body{SPA_TYPE_COMMAND_Node, SPA_NODE_COMMAND_Suspend};
    pw_node_send_command(reinterpret_cast<pw_node*>(it->second->proxy), &command);
}

}  // namespace quavella
