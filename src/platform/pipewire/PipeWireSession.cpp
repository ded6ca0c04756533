#include "platform/pipewire/PipeWireSession.h"

#include "audio/Log.h"
#include "platform/pipewire/BoundedProperties.h"
#include "platform/pipewire/FilterProcessor.h"
#include "platform/pipewire/RealTimeSlot.h"
#include "platform/pipewire/RouteCycle.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <spa/node/command.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace quavella {
namespace {

using namespace std::chrono_literals;

constexpr auto kChangeDebounce = 20ms;     // registry bursts (a node, then its ports) become one change
constexpr auto kReconnectInterval = 500ms;
// The most frames a filter port's buffer holds (PipeWire's DSP ports: 8192 samples).
constexpr std::uint32_t kMaxFrames = 8192;

PipeWireProperties toProperties(const spa_dict* dict) {
    PipeWireProperties props;
    if (!dict) return props;
    const spa_dict_item* item;
    spa_dict_for_each(item, dict) {
        if (item->key && item->value) BoundedProperties::add(props, item->key, item->value);
    }
    return props;
}

pw_properties* toNative(const PipeWireProperties& props) {
    pw_properties* native = pw_properties_new(nullptr, nullptr);
    for (const auto& [key, value] : props) pw_properties_set(native, key.c_str(), value.c_str());
    return native;
}

PipeWireKind kindOf(const char* type) {
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) return PipeWireKind::node;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) return PipeWireKind::port;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) return PipeWireKind::client;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) return PipeWireKind::link;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) return PipeWireKind::metadata;
    return PipeWireKind::other;
}

timespec toTimespec(std::chrono::nanoseconds d) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
    t.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
    return t;
}

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

// A registry object bound for its events: a node or client (full properties, state) or the default metadata.
struct Binding {
    PipeWireSession::Native* native = nullptr;
    std::uint32_t globalID = 0;
    PipeWireKind kind = PipeWireKind::other;
    pw_proxy* proxy = nullptr;
    spa_hook proxyHook{};
    spa_hook objectHook{};

    ~Binding() {
        if (proxy) pw_proxy_destroy(proxy);  // its destroy event unhooks and clears `proxy`
    }
};

struct Created;

// Input ports that a route added to a live filter, and what runs them.
struct InputGroup {
    Created* filter = nullptr;  // the filter's record; null once the filter is gone (its ports went with it)
    FilterProcessor* processor = nullptr;
    std::vector<void*> ports;
    std::vector<const float*> buffers;  // this cycle's, sized once
    std::vector<std::uint32_t> frames;
};

// The groups a filter's cycles run, in order; replaced whole, never changed while published.
struct GroupTable {
    std::vector<InputGroup*> groups;
};

// A server object the utility created: a proxy (node made by a factory, link), a filter, or a group of
// input ports on a filter.
struct Created {
    PipeWireSession::Native* native = nullptr;
    pw_proxy* proxy = nullptr;
    spa_hook proxyHook{};
    pw_filter* filter = nullptr;
    spa_hook filterHook{};
    spa_hook linkHook{};  // links: their state
    bool linkListened = false;
    bool linkReady = false;  // a link's buffers are in place: it carries audio whenever its nodes run
    std::optional<std::uint32_t> boundID;
    int error = 0;
    bool gone = false;

    // Filters: the groups that run every cycle, the output ports they share, and the per-cycle buffer
    // pointers and scratch buffers, sized once at creation.
    RealTimeSlot<GroupTable> running;
    // The graph's clock as the last cycle saw it (monotonic nanoseconds): its start, and how long it lasts.
    std::atomic<std::int64_t> cycleStart{0};
    std::atomic<std::int64_t> cycleLength{0};
    std::unique_ptr<GroupTable> table = std::make_unique<GroupTable>();
    std::vector<void*> outputPorts;
    std::vector<float*> outputBuffers;
    std::vector<std::uint32_t> outputFrames;
    std::vector<std::vector<float>> scratch;
    std::vector<float*> scratchBuffers;
    std::vector<std::uint32_t> scratchFrames;

    // Input groups.
    std::unique_ptr<InputGroup> group;

    void fail(int res) {
        error = res;
        gone = true;
    }

    // Publishes a new list of groups; when it returns, no cycle runs the old one.
    void publish(std::unique_ptr<GroupTable> next) {
        running.replace(next.get());
        table = std::move(next);
    }

    void addGroup(InputGroup& g) {
        auto next = std::make_unique<GroupTable>(*table);
        next->groups.push_back(&g);
        publish(std::move(next));
    }

    void removeGroup(InputGroup& g) {
        auto next = std::make_unique<GroupTable>(*table);
        std::erase(next->groups, &g);
        publish(std::move(next));
    }

    // Stops the cycles and lets the filter go; its ports go with it.
    void destroyFilter() {
        if (!filter) return;
        running.clear();  // no cycle runs any group after this
        for (InputGroup* g : table->groups) g->filter = nullptr;
        table->groups.clear();
        pw_filter_destroy(filter);
    }

    void destroy() {
        if (group && group->filter) {
            Created& owner = *std::exchange(group->filter, nullptr);
            owner.removeGroup(*group);  // no cycle runs the processor after this
            // The filter's own cycle also walks its ports: removing one waits for the data thread to be
            // between cycles (PipeWire removes the port from its real-time side with a blocking call) before
            // freeing it.
            if (owner.filter)
                for (void* port : group->ports) pw_filter_remove_port(port);
        }
        destroyFilter();
        if (proxy) pw_proxy_destroy(proxy);
    }
    ~Created() { destroy(); }
};

struct PipeWireSession::Native {
    explicit Native(Listener& l) : listener(l) {}

    Listener& listener;
    pw_thread_loop* threadLoop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook coreHook{};
    pw_registry* registry = nullptr;
    spa_hook registryHook{};
    spa_source* changeTimer = nullptr;
    spa_source* reconnectTimer = nullptr;
    spa_source* eventsSource = nullptr;  // signalled by every event; runs the listener's eventsHandled once

    PipeWireGraph graph;
    bool connected = false;
    bool everConnected = false;
    bool changePending = false;
    int lastDone = -1;
    std::map<std::uint32_t, std::unique_ptr<Binding>> bindings;  // by global ID
    Binding* metadata = nullptr;
    std::map<std::uint64_t, std::unique_ptr<Created>> created;
    std::uint64_t nextKey = 1;

    pw_loop* loop() const { return pw_thread_loop_get_loop(threadLoop); }

    // A new record of an object the utility creates, and its key.
    Created& newRecord(std::uint64_t& key) {
        auto c = std::make_unique<Created>();
        c->native = this;
        key = nextKey++;
        Created& record = *c;
        created[key] = std::move(c);
        return record;
    }
    // Wakes the calls that wait, and has the listener see the event on the next turn of the loop (never inside
    // the event's own callback, where the object it concerns must not go away).
    void wake() {
        pw_thread_loop_signal(threadLoop, false);
        if (eventsSource) pw_loop_signal_event(loop(), eventsSource);
    }

    void changed() {
        wake();
        if (changePending) return;
        changePending = true;
        timespec value = toTimespec(kChangeDebounce);
        timespec interval{};
        pw_loop_update_timer(loop(), changeTimer, &value, &interval, false);
    }

    void scheduleReconnect(std::chrono::nanoseconds delay) {
        timespec value = toTimespec(delay.count() > 0 ? delay : 1ns);
        timespec interval{};
        pw_loop_update_timer(loop(), reconnectTimer, &value, &interval, false);
    }

    void noteOwnClient() {
        if (!core) return;
        std::uint32_t id = pw_proxy_get_bound_id(reinterpret_cast<pw_proxy*>(pw_core_get_client(core)));
        if (id != SPA_ID_INVALID) graph.setOwnClient(id);
    }

    bool connect();
    void dropConnection();
    void bind(const PipeWireGlobal& global);
    void adopt(Created& c, pw_proxy* proxy);
};

namespace {

// --- Bound objects -------------------------------------------------------------------------------------

void onBindingDestroy(void* data) {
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
    std::optional<std::string> state;
    if (info->change_mask & PW_NODE_CHANGE_MASK_STATE) state = pw_node_state_as_string(info->state);
    PipeWireProperties props;
    if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) props = toProperties(info->props);
    b->native->graph.updateInfo(b->globalID, props, std::move(state));
    if (const PipeWireGlobal* node = b->native->graph.global(b->globalID)) b->native->listener.infoChanged(*node);
    b->native->changed();
}

constexpr pw_node_events kNodeEvents = {
    .version = PW_VERSION_NODE_EVENTS,
    .info = onNodeInfo,
    .param = nullptr,
};

void onClientInfo(void* data, const pw_client_info* info) {
    auto* b = static_cast<Binding*>(data);
    if (!(info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS)) return;
    b->native->graph.updateInfo(b->globalID, toProperties(info->props), std::nullopt);
    if (const PipeWireGlobal* client = b->native->graph.global(b->globalID)) b->native->listener.infoChanged(*client);
    b->native->changed();
}

constexpr pw_client_events kClientEvents = {
    .version = PW_VERSION_CLIENT_EVENTS,
    .info = onClientInfo,
    .permissions = nullptr,
};

int onMetadataProperty(void* data, std::uint32_t subject, const char* key, const char* type, const char* value) {
    auto* b = static_cast<Binding*>(data);
    std::optional<std::string> k;
    if (key) k = key;
    std::optional<PipeWireMetadataEntry> entry;
    if (value) entry = PipeWireMetadataEntry{type ? type : "", value};
    b->native->graph.setMetadata(subject, std::move(k), std::move(entry));
    b->native->changed();
    return 0;
}

constexpr pw_metadata_events kMetadataEvents = {
    .version = PW_VERSION_METADATA_EVENTS,
    .property = onMetadataProperty,
};

// --- Registry and core -----------------------------------------------------------------------------------

void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t, const spa_dict* props) {
    auto* n = static_cast<PipeWireSession::Native*>(data);
    PipeWireKind kind = kindOf(type);
    if (kind == PipeWireKind::other) return;
    n->noteOwnClient();
    n->bindings.erase(id);  // a reused ID is a new object
    const PipeWireGlobal& global = n->graph.add(id, kind, toProperties(props));
    n->bind(global);
    if (kind == PipeWireKind::node) n->listener.nodeAppeared(global);
    n->changed();
}

void onGlobalRemove(void* data, std::uint32_t id) {
    auto* n = static_cast<PipeWireSession::Native*>(data);
    auto it = n->bindings.find(id);
    if (it != n->bindings.end()) {
        if (it->second.get() == n->metadata) n->metadata = nullptr;
        n->bindings.erase(it);
    }
    n->graph.remove(id);
    n->changed();
}

constexpr pw_registry_events kRegistryEvents = {
    .version = PW_VERSION_REGISTRY_EVENTS,
    .global = onGlobal,
    .global_remove = onGlobalRemove,
};

void onCoreDone(void* data, std::uint32_t id, int seq) {
    auto* n = static_cast<PipeWireSession::Native*>(data);
    if (id != PW_ID_CORE) return;
    n->lastDone = seq;
    n->wake();
}

void onCoreError(void* data, std::uint32_t id, int, int res, const char* message) {
    auto* n = static_cast<PipeWireSession::Native*>(data);
    if (id == PW_ID_CORE && res == -EPIPE) {
        // The server went away. The core cannot be destroyed inside its own event: do it on the next turn.
        if (n->connected) Log::warning("the PipeWire server went away; waiting for it to come back");
        n->connected = false;
        n->scheduleReconnect(0ns);
        n->wake();
        return;
    }
    if (id == PW_ID_CORE) Log::warning(std::string("PipeWire: ") + (message ? message : spa_strerror(res)));
}

constexpr pw_core_events kCoreEvents = {
    .version = PW_VERSION_CORE_EVENTS,
    .info = nullptr,
    .done = onCoreDone,
    .ping = nullptr,
    .error = onCoreError,
    .remove_id = nullptr,
    .bound_id = nullptr,
    .add_mem = nullptr,
    .remove_mem = nullptr,
};

// --- Created objects ---------------------------------------------------------------------------------------

void onCreatedDestroy(void* data) {
    auto* c = static_cast<Created*>(data);
    if (c->linkListened) spa_hook_remove(&c->linkHook);
    c->linkListened = false;
    spa_hook_remove(&c->proxyHook);
    c->proxy = nullptr;
    c->gone = true;
}

void onCreatedBound(void* data, std::uint32_t globalID) {
    auto* c = static_cast<Created*>(data);
    c->boundID = globalID;
    c->native->wake();
}

void onCreatedRemoved(void* data) {
    auto* c = static_cast<Created*>(data);
    c->gone = true;
    c->native->wake();
}

void onCreatedError(void* data, int, int res, const char* message) {
    auto* c = static_cast<Created*>(data);
    c->error = res;
    Log::warning(std::string("PipeWire refused an object of the utility: ") + (message ? message : spa_strerror(res)));
    c->native->wake();
}

void onCreatedLinkInfo(void* data, const pw_link_info* info) {
    auto* c = static_cast<Created*>(data);
    if (!(info->change_mask & PW_LINK_CHANGE_MASK_STATE)) return;
    c->linkReady = info->state >= PW_LINK_STATE_PAUSED;
    if (info->state == PW_LINK_STATE_ERROR) c->error = -EIO;
    c->native->wake();
}

constexpr pw_link_events kCreatedLinkEvents = {
    .version = PW_VERSION_LINK_EVENTS,
    .info = onCreatedLinkInfo,
};

constexpr pw_proxy_events kCreatedProxyEvents = {
    .version = PW_VERSION_PROXY_EVENTS,
    .destroy = onCreatedDestroy,
    .bound = onCreatedBound,
    .removed = onCreatedRemoved,
    .done = nullptr,
    .error = onCreatedError,
};

void onFilterDestroy(void* data) {
    auto* c = static_cast<Created*>(data);
    spa_hook_remove(&c->filterHook);
    c->filter = nullptr;
    c->gone = true;
}

void onFilterStateChanged(void* data, pw_filter_state, pw_filter_state state, const char* error) {
    auto* c = static_cast<Created*>(data);
    switch (state) {
    case PW_FILTER_STATE_PAUSED:
    case PW_FILTER_STATE_STREAMING:
        if (std::uint32_t id = pw_filter_get_node_id(c->filter); id != SPA_ID_INVALID) c->boundID = id;
        break;
    case PW_FILTER_STATE_ERROR:
        c->error = -EIO;
        Log::warning(std::string("a PipeWire filter of the utility failed: ") + (error ? error : "unknown error"));
        break;
    case PW_FILTER_STATE_UNCONNECTED:
        if (c->boundID) c->gone = true;
        break;
    case PW_FILTER_STATE_CONNECTING:
        break;
    }
    c->native->wake();
}

// This cycle's buffer of a port and the frames it holds: never more than the buffer has room for (an input:
// than it delivered), whatever the cycle's length.
float* portBuffer(void* port, bool output, std::uint32_t frames, std::uint32_t& held) {
    held = 0;
    pw_buffer* buffer = pw_filter_dequeue_buffer(port);
    if (!buffer) return nullptr;
    spa_data& d = buffer->buffer->datas[0];
    auto* data = static_cast<std::uint8_t*>(d.data);
    if (data && output) {
        held = std::min<std::uint32_t>(frames, d.maxsize / sizeof(float));
        d.chunk->offset = 0;
        d.chunk->size = held * sizeof(float);
        d.chunk->stride = sizeof(float);
        d.chunk->flags = 0;
    } else if (data) {
        const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
        data += offset;
        held = std::min<std::uint32_t>(frames, size / sizeof(float));
    }
    pw_filter_queue_buffer(port, buffer);
    return reinterpret_cast<float*>(data);
}

// The real-time path: inline in the graph cycle, on the data thread. Every group runs in turn, its output
// summed into the shared output ports; buffer pointers and scratch in vectors sized at creation; no
// allocation, lock or system call.
void onFilterProcess(void* data, spa_io_position* position) {
    auto* c = static_cast<Created*>(data);
    const std::uint32_t frames = position ? static_cast<std::uint32_t>(position->clock.duration) : 0;
    if (position && position->clock.rate.denom > 0) {
        c->cycleStart.store(std::int64_t(position->clock.nsec), std::memory_order_relaxed);
        c->cycleLength.store(std::int64_t(position->clock.duration * SPA_NSEC_PER_SEC * position->clock.rate.num /
                                          position->clock.rate.denom),
                             std::memory_order_relaxed);
    }
    const auto channels = static_cast<std::uint32_t>(c->outputPorts.size());
    for (std::uint32_t i = 0; i < channels; ++i)
        c->outputBuffers[i] = portBuffer(c->outputPorts[i], true, frames, c->outputFrames[i]);
    bool mixed = false;
    c->running.visit(
        [&](GroupTable& table) {
            for (InputGroup* g : table.groups) {
                for (std::size_t i = 0; i < g->ports.size(); ++i)
                    g->buffers[i] = portBuffer(g->ports[i], false, frames, g->frames[i]);
                mixed = mixRouteCycle(mixed, channels, c->outputBuffers.data(), c->outputFrames.data(),
                                      c->scratchBuffers.data(), c->scratchFrames.data(), kMaxFrames,
                                      [&](float* const* outputs, const std::uint32_t* outputFrames) {
                                          return g->processor->process(g->buffers.data(), g->frames.data(),
                                                                       outputs, outputFrames);
                                      });
            }
        },
        [] {});
    if (mixed) return;
    for (std::uint32_t i = 0; i < channels; ++i)
        if (c->outputBuffers[i]) std::memset(c->outputBuffers[i], 0, sizeof(float) * c->outputFrames[i]);
}

constexpr pw_filter_events kFilterEvents = {
    .version = PW_VERSION_FILTER_EVENTS,
    .destroy = onFilterDestroy,
    .state_changed = onFilterStateChanged,
    .io_changed = nullptr,
    .param_changed = nullptr,
    .add_buffer = nullptr,
    .remove_buffer = nullptr,
    .process = onFilterProcess,
    .drained = nullptr,
    .command = nullptr,
};

// --- Timers -----------------------------------------------------------------------------------------------

void onChangeTimer(void* data, std::uint64_t) {
    auto* n = static_cast<PipeWireSession::Native*>(data);
    n->changePending = false;
    n->listener.graphChanged();
}

void onEvents(void* data, std::uint64_t) {
    static_cast<PipeWireSession::Native*>(data)->listener.eventsHandled();
}

void onReconnectTimer(void* data, std::uint64_t) {
    auto* n = static_cast<PipeWireSession::Native*>(data);
    if (n->core && n->connected) return;
    n->dropConnection();
    if (!n->connect()) n->scheduleReconnect(kReconnectInterval);
}

}  // namespace

void PipeWireSession::Native::bind(const PipeWireGlobal& global) {
    const void* events = nullptr;
    const char* type = nullptr;
    std::uint32_t version = 0;
    switch (global.kind) {
    case PipeWireKind::node: {
        // Only devices and streams need more than the registry tells: full properties and the state.
        const std::string* cls = global.prop("media.class");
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
    if (!b->proxy) return;
    pw_proxy_add_listener(b->proxy, &b->proxyHook, &kBindingProxyEvents, b.get());
    pw_proxy_add_object_listener(b->proxy, &b->objectHook, events, b.get());
    if (global.kind == PipeWireKind::metadata) {
        metadata = b.get();
        graph.setDefaultMetadata(global.globalID);
    }
    bindings[global.globalID] = std::move(b);
}

bool PipeWireSession::Native::connect() {
    core = pw_context_connect(context, nullptr, 0);
    if (!core) return false;
    lastDone = -1;  // a new connection numbers its round trips afresh
    pw_core_add_listener(core, &coreHook, &kCoreEvents, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &registryHook, &kRegistryEvents, this);
    connected = true;
    if (everConnected) {
        Log::info("connected to the PipeWire server again");
        listener.connectionChanged(true);
    }
    everConnected = true;
    changed();
    return true;
}

void PipeWireSession::Native::dropConnection() {
    if (!core) return;
    // What the utility made lived in the old connection: mark it lost; filters stop here.
    for (auto& [key, c] : created) {
        c->gone = true;
        c->destroyFilter();
    }
    metadata = nullptr;
    bindings.clear();
    if (registry) {
        spa_hook_remove(&registryHook);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        registry = nullptr;
    }
    spa_hook_remove(&coreHook);
    pw_core_disconnect(core);  // destroys the remaining proxies, whose destroy events clear our pointers
    core = nullptr;
    connected = false;
    graph.clear();
    changed();
    listener.connectionChanged(false);
}

void PipeWireSession::Native::adopt(Created& c, pw_proxy* proxy) {
    c.proxy = proxy;
    if (!proxy) {
        c.error = -errno;
        c.gone = true;
        return;
    }
    pw_proxy_add_listener(proxy, &c.proxyHook, &kCreatedProxyEvents, &c);
}

// --- PipeWireSession ---------------------------------------------------------------------------------------

PipeWireSession::Lock::Lock(PipeWireSession& session) : session_(session) {
    pw_thread_loop_lock(session_.native_->threadLoop);
}

PipeWireSession::Lock::~Lock() { pw_thread_loop_unlock(session_.native_->threadLoop); }

PipeWireSession::Object::Object(Object&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)), key_(std::exchange(other.key_, 0)) {}

PipeWireSession::Object& PipeWireSession::Object::operator=(Object&& other) noexcept {
    if (this != &other) {
        reset();
        session_ = std::exchange(other.session_, nullptr);
        key_ = std::exchange(other.key_, 0);
    }
    return *this;
}

PipeWireSession::Object::~Object() { reset(); }

void PipeWireSession::Object::reset() {
    if (!session_) return;
    std::exchange(session_, nullptr)->destroyObject(key_);
}

std::optional<std::uint32_t> PipeWireSession::Object::globalID() const {
    if (!session_) return std::nullopt;
    auto it = session_->native_->created.find(key_);
    return it == session_->native_->created.end() ? std::nullopt : it->second->boundID;
}

int PipeWireSession::Object::error() const {
    if (!session_) return 0;
    auto it = session_->native_->created.find(key_);
    return it == session_->native_->created.end() ? 0 : it->second->error;
}

bool PipeWireSession::Object::ready() const {
    if (!session_) return false;
    auto it = session_->native_->created.find(key_);
    return it != session_->native_->created.end() && it->second->linkReady && !it->second->gone;
}

std::optional<PipeWireSession::Cycle> PipeWireSession::Object::cycle() const {
    if (!session_) return std::nullopt;
    auto it = session_->native_->created.find(key_);
    if (it == session_->native_->created.end() || !it->second->filter) return std::nullopt;
    const std::int64_t start = it->second->cycleStart.load(std::memory_order_relaxed);
    const std::int64_t length = it->second->cycleLength.load(std::memory_order_relaxed);
    if (start <= 0 || length <= 0) return std::nullopt;
    return Cycle{std::chrono::nanoseconds(start), std::chrono::nanoseconds(length)};
}

bool PipeWireSession::Object::gone() const {
    if (!session_) return true;
    auto it = session_->native_->created.find(key_);
    return it == session_->native_->created.end() || it->second->gone;
}

PipeWireSession::PipeWireSession(Listener& listener, std::chrono::milliseconds timeout)
    : native_(std::make_unique<Native>(listener)) {
    initialiseOnce();
    Native& n = *native_;
    n.threadLoop = pw_thread_loop_new("quavella-pipewire", nullptr);
    // The real-time configuration gives the data thread, where the routes' filters run, real-time
    // scheduling when the system permits it.
    n.context = pw_context_new(pw_thread_loop_get_loop(n.threadLoop),
                               pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    n.changeTimer = pw_loop_add_timer(n.loop(), onChangeTimer, &n);
    n.reconnectTimer = pw_loop_add_timer(n.loop(), onReconnectTimer, &n);
    n.eventsSource = pw_loop_add_event(n.loop(), onEvents, &n);
    pw_thread_loop_start(n.threadLoop);

    Lock lock(*this);
    if (!n.connect()) {
        n.scheduleReconnect(kReconnectInterval);
        return;
    }
    // Two round trips: the registry's globals, then what binding them sent (properties, states, metadata).
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (int i = 0; i < 2; ++i) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !roundTrip(left)) break;
    }
    n.noteOwnClient();
}

PipeWireSession::~PipeWireSession() {
    Native& n = *native_;
    {
        Lock lock(*this);
        n.created.clear();
        n.metadata = nullptr;
        n.bindings.clear();
        if (n.registry) {
            spa_hook_remove(&n.registryHook);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(n.registry));
            n.registry = nullptr;
        }
        if (n.core) {
            spa_hook_remove(&n.coreHook);
            pw_core_disconnect(n.core);
            n.core = nullptr;
        }
        pw_loop_destroy_source(n.loop(), n.changeTimer);
        pw_loop_destroy_source(n.loop(), n.reconnectTimer);
        pw_loop_destroy_source(n.loop(), std::exchange(n.eventsSource, nullptr));
    }
    pw_thread_loop_stop(n.threadLoop);
    pw_context_destroy(n.context);
    pw_thread_loop_destroy(n.threadLoop);
}

bool PipeWireSession::connected() const { return native_->connected; }
const PipeWireGraph& PipeWireSession::graph() const { return native_->graph; }
PipeWireGraph& PipeWireSession::graph() { return native_->graph; }

bool PipeWireSession::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    Native& n = *native_;
    timespec deadline{};
    pw_thread_loop_get_time(n.threadLoop, &deadline,
                            std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count());
    while (!done()) {
        if (pw_thread_loop_timed_wait_full(n.threadLoop, &deadline) != 0) return done();
    }
    return true;
}

bool PipeWireSession::roundTrip(std::chrono::milliseconds timeout) {
    Native& n = *native_;
    const int seq = sync();
    if (seq < 0) return false;
    return waitUntil([&] { return !n.connected || synced(seq); }, timeout) && n.connected;
}

int PipeWireSession::sync() {
    Native& n = *native_;
    if (!n.core || !n.connected) return -1;
    const int seq = pw_core_sync(n.core, PW_ID_CORE, 0);
    return seq < 0 ? -1 : seq;
}

// The core's answers come in the order they were asked for, and their sequence numbers grow.
bool PipeWireSession::synced(int sequence) const { return sequence >= 0 && native_->lastDone >= sequence; }

PipeWireSession::Timer::Timer(PipeWireSession& session, std::function<void()> fire)
    : session_(session), fire_(std::move(fire)) {
    Lock lock(session_);
    source_ = pw_loop_add_timer(session_.native_->loop(), &Timer::onFire, this);
}

PipeWireSession::Timer::~Timer() {
    Lock lock(session_);
    pw_loop_destroy_source(session_.native_->loop(), static_cast<spa_source*>(source_));
}

void PipeWireSession::Timer::onFire(void* data, std::uint64_t) { static_cast<Timer*>(data)->fire_(); }

void PipeWireSession::Timer::arm(std::chrono::nanoseconds delay) {
    timespec value = toTimespec(delay.count() > 0 ? delay : std::chrono::nanoseconds(1));
    timespec interval{};
    pw_loop_update_timer(session_.native_->loop(), static_cast<spa_source*>(source_), &value, &interval, false);
}


void PipeWireSession::suspendNode(std::uint32_t globalID) {
    Native& n = *native_;
    auto it = n.bindings.find(globalID);
    if (it == n.bindings.end() || !it->second->proxy || it->second->kind != PipeWireKind::node) return;
    // SPA_NODE_COMMAND_INIT's fields, without its compound literal.
    spa_command command{};
    command.pod = spa_pod{sizeof(spa_command_body), SPA_TYPE_Object};
    command.body.body = spa_pod_object_body{SPA_TYPE_COMMAND_Node, SPA_NODE_COMMAND_Suspend};
    pw_node_send_command(reinterpret_cast<pw_node*>(it->second->proxy), &command);
}

PipeWireSession::Object PipeWireSession::createNode(const std::string& factory, const PipeWireProperties& props) {
    Native& n = *native_;
    std::uint64_t key = 0;
    Created& c = n.newRecord(key);
    if (n.core && n.connected) {
        pw_properties* native = toNative(props);
        n.adopt(c, static_cast<pw_proxy*>(pw_core_create_object(n.core, factory.c_str(), PW_TYPE_INTERFACE_Node,
                                                                 PW_VERSION_NODE, &native->dict, 0)));
        pw_properties_free(native);
    } else {
        c.fail(-ENOTCONN);
    }
    return Object(this, key);
}

PipeWireSession::Object PipeWireSession::createLink(std::uint32_t outputPort, std::uint32_t inputPort,
                                                    const PipeWireProperties& extra) {
    Native& n = *native_;
    PipeWireProperties props = extra;
    auto nodeOf = [&](std::uint32_t port) {
        const PipeWireGlobal* p = n.graph.global(port);
        auto node = p ? p->number("node.id") : std::nullopt;
        return node ? std::to_string(*node) : std::string();
    };
    props[PW_KEY_LINK_OUTPUT_NODE] = nodeOf(outputPort);
    props[PW_KEY_LINK_OUTPUT_PORT] = std::to_string(outputPort);
    props[PW_KEY_LINK_INPUT_NODE] = nodeOf(inputPort);
    props[PW_KEY_LINK_INPUT_PORT] = std::to_string(inputPort);
    std::uint64_t key = 0;
    Created& c = n.newRecord(key);
    if (n.core && n.connected) {
        pw_properties* native = toNative(props);
        n.adopt(c, static_cast<pw_proxy*>(pw_core_create_object(n.core, "link-factory", PW_TYPE_INTERFACE_Link,
                                                                 PW_VERSION_LINK, &native->dict, 0)));
        pw_properties_free(native);
        if (c.proxy) {
            pw_proxy_add_object_listener(c.proxy, &c.linkHook, &kCreatedLinkEvents, &c);
            c.linkListened = true;
        }
    } else {
        c.fail(-ENOTCONN);
    }
    return Object(this, key);
}

namespace {

void* addFilterPort(pw_filter* filter, pw_direction direction, const PipeWireSession::FilterPort& port) {
    pw_properties* props = pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME,
                                             port.name.c_str(), PW_KEY_AUDIO_CHANNEL, port.channel.c_str(), nullptr);
    return pw_filter_add_port(filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, sizeof(std::uint64_t), props,
                              nullptr, 0);
}

}  // namespace

PipeWireSession::Object PipeWireSession::createFilter(const PipeWireProperties& props,
                                                      const std::vector<FilterPort>& outputs) {
    Native& n = *native_;
    std::uint64_t key = 0;
    Created& filter = n.newRecord(key);
    Object handle(this, key);
    if (!n.core || !n.connected) {
        filter.fail(-ENOTCONN);
        return handle;
    }
    auto name = props.find(PW_KEY_NODE_NAME);
    filter.filter = pw_filter_new(n.core, name == props.end() ? "quavella" : name->second.c_str(), toNative(props));
    if (!filter.filter) {
        filter.fail(-errno);
        return handle;
    }
    pw_filter_add_listener(filter.filter, &filter.filterHook, &kFilterEvents, &filter);
    for (const FilterPort& port : outputs) filter.outputPorts.push_back(addFilterPort(filter.filter, PW_DIRECTION_OUTPUT, port));
    filter.outputBuffers.assign(outputs.size(), nullptr);
    filter.outputFrames.assign(outputs.size(), 0);
    filter.scratch.assign(outputs.size(), std::vector<float>(kMaxFrames));
    for (std::vector<float>& buffer : filter.scratch) filter.scratchBuffers.push_back(buffer.data());
    filter.scratchFrames.assign(outputs.size(), 0);
    filter.running.set(filter.table.get());
    if (int res = pw_filter_connect(filter.filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0); res < 0) filter.fail(res);
    return handle;
}

PipeWireSession::Object PipeWireSession::addFilterInputs(const Object& filter, const std::vector<FilterPort>& inputs,
                                                         FilterProcessor& processor) {
    Native& n = *native_;
    std::uint64_t key = 0;
    Created& record = n.newRecord(key);
    Object handle(this, key);
    auto owner = filter.session_ == this ? n.created.find(filter.key_) : n.created.end();
    if (owner == n.created.end() || !owner->second->filter || owner->second->gone) {
        record.fail(-ENOTCONN);
        return handle;
    }
    Created& node = *owner->second;
    record.group = std::make_unique<InputGroup>();
    InputGroup& group = *record.group;
    group.processor = &processor;
    for (const FilterPort& port : inputs) {
        void* added = addFilterPort(node.filter, PW_DIRECTION_INPUT, port);
        if (!added) {
            for (void* p : group.ports) pw_filter_remove_port(p);
            group.ports.clear();
            record.fail(errno ? -errno : -ENOMEM);
            return handle;
        }
        group.ports.push_back(added);
    }
    group.buffers.assign(group.ports.size(), nullptr);
    group.frames.assign(group.ports.size(), 0);
    group.filter = &node;
    node.addGroup(group);
    record.boundID = node.boundID;
    return handle;
}

bool PipeWireSession::setMetadata(std::uint32_t subject, const std::string& key,
                                  const std::optional<PipeWireMetadataEntry>& entry) {
    Native& n = *native_;
    if (!n.metadata || !n.metadata->proxy || !n.connected) return false;
    auto* metadata = reinterpret_cast<pw_metadata*>(n.metadata->proxy);
    if (entry) pw_metadata_set_property(metadata, subject, key.c_str(), entry->type.c_str(), entry->value.c_str());
    else pw_metadata_set_property(metadata, subject, key.c_str(), nullptr, nullptr);
    return true;
}

void PipeWireSession::destroyObject(std::uint64_t key) {
    Lock lock(*this);
    native_->created.erase(key);  // the record's destructor destroys the server object
}

}  // namespace quavella
