/*
 * Holds one record per created object under a numeric key, and the handle given back carries that
 * key. Creation registers the record first and then asks the server, so a refusal is also told
 * through the handle. Callbacks for bound, removed and error events and for link states write into
 * the record and then call woke, while filter nodes are asked for their state directly. The
 * callbacks hold a record's raw address, which stays valid because the map owns records through
 * pointers. Dropping a record destroys its server object.
 */
#include "platform/pipewire/PipeWireObjects.h"

#include "audio/Log.h"
#include "platform/pipewire/PipeWireFilterNode.h"
#include "platform/pipewire/PipeWireLoop.h"

#include <pipewire/pipewire.h>
#include <spa/utils/result.h>

#include <cerrno>

namespace quavella {

// One object the utility made: a proxy (a node made by a factory, or a link), a filter node, or a group of
// inputs on a filter node.
struct PipeWireObjects::Record {
    const std::function<void()>* woke = nullptr;
    pw_proxy* proxy = nullptr;
    spa_hook proxyHook{};
    spa_hook linkHook{};  // links: their state
    bool linkListened = false;
    bool linkReady = false;  // a link's buffers are in place: it carries audio whenever its nodes run
    std::optional<std::uint32_t> boundID;
    int error = 0;
    bool gone = false;
    std::unique_ptr<PipeWireFilterNode> filter;
    std::unique_ptr<PipeWireFilterNode::Inputs> inputs;

    void fail(int res) {
        error = res;
        gone = true;
    }

    // A group's inputs go before the node they are on would; a proxy's object is destroyed with it.
    ~Record() {
        inputs.reset();
        filter.reset();
        // Destroying the proxy runs onCreatedDestroy on this record, so it has to happen while the
        // record's fields still exist.
        if (proxy) pw_proxy_destroy(proxy);
    }
};

namespace {

using Record = PipeWireObjects::Record;

pw_properties* toNative(const PipeWireProperties& props) {
    pw_properties* native = pw_properties_new(nullptr, nullptr);
    for (const auto& [key, value] : props) pw_properties_set(native, key.c_str(), value.c_str());
    return native;
}

void onCreatedDestroy(void* data) {
    auto* c = static_cast<Record*>(data);
    // The hooks lie inside the record and must leave the listener lists before it goes; the link
    // hook is taken out only if it was added.
    if (c->linkListened) spa_hook_remove(&c->linkHook);
    c->linkListened = false;
    spa_hook_remove(&c->proxyHook);
    // A null proxy keeps the record's destructor from destroying it a second time.
    c->proxy = nullptr;
    c->gone = true;
}

void onCreatedBound(void* data, std::uint32_t globalID) {
    auto* c = static_cast<Record*>(data);
    c->boundID = globalID;
    (*c->woke)();
}

void onCreatedRemoved(void* data) {
    auto* c = static_cast<Record*>(data);
    c->gone = true;
    (*c->woke)();
}

void onCreatedError(void* data, int, int res, const char* message) {
    auto* c = static_cast<Record*>(data);
    // gone stays as it was; failed() already holds through the non-zero error.
    c->error = res;
    Log::warning(std::string("PipeWire refused an object of the utility: ") + (message ? message : spa_strerror(res)));
    (*c->woke)();
}

void onCreatedLinkInfo(void* data, const pw_link_info* info) {
    auto* c = static_cast<Record*>(data);
    // Info events also come for other changes, such as the format, and then say nothing new about
    // the state.
    if (!(info->change_mask & PW_LINK_CHANGE_MASK_STATE)) return;
    // PipeWire orders link states from error through init and allocating to paused and active, so
    // this holds for the last two and turns false again if the link fails.
    c->linkReady = info->state >= PW_LINK_STATE_PAUSED;
    if (info->state == PW_LINK_STATE_ERROR) c->error = -EIO;
    (*c->woke)();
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

// A proxy the server is to make the object of; none (errno says why) means it was refused at once.
void adopt(Record& c, void* proxy) {
    c.proxy = static_cast<pw_proxy*>(proxy);
    if (!c.proxy) {
        c.error = -errno;
        c.gone = true;
        return;
    }
    pw_proxy_add_listener(c.proxy, &c.proxyHook, &kCreatedProxyEvents, &c);
}

// Asks a server factory for an object; its proxy stands for it from now on.
void create(Record& c, PipeWireCoreHandle* core, const char* factory, const char* type, std::uint32_t version,
            const PipeWireProperties& props) {
    pw_properties* native = toNative(props);
    adopt(c, pw_core_create_object(reinterpret_cast<pw_core*>(core), factory, type, version, &native->dict, 0));
    // The call has read the dictionary by the time it returns, so the native copy is freed here
    // whether or not a proxy came back.
    pw_properties_free(native);
}

}  // namespace

PipeWireObjects::PipeWireObjects(PipeWireLoop& loop, const PipeWireGraph& graph, std::function<void()> woke)
    : loop_(loop), graph_(graph), woke_(std::move(woke)) {}

PipeWireObjects::~PipeWireObjects() { clear(); }

PipeWireObjects::Record& PipeWireObjects::newRecord(PipeWireObject& handle) {
    loop_.assertLocked();
    auto record = std::make_unique<Record>();
    record->woke = &woke_;
    // Keys count up from 1 and are not handed out again, so a handle whose record is gone finds
    // nothing rather than a newer object.
    const std::uint64_t key = nextKey_++;
    Record& r = *record;
    records_[key] = std::move(record);
    handle = PipeWireObject(this, key);
    return r;
}

const PipeWireObjects::Record* PipeWireObjects::find(std::uint64_t key) const {
    loop_.assertLocked();
    auto it = records_.find(key);
    return it == records_.end() ? nullptr : it->second.get();
}

PipeWireObject PipeWireObjects::createNode(PipeWireCoreHandle* core, const std::string& factory,
                                           const PipeWireProperties& props) {
    PipeWireObject handle;
    Record& c = newRecord(handle);
    if (!core) {
        c.fail(-ENOTCONN);
        return handle;
    }
    create(c, core, factory.c_str(), PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, props);
    return handle;
}

PipeWireObject PipeWireObjects::createLink(PipeWireCoreHandle* core, std::uint32_t outputPort, std::uint32_t inputPort,
                                           const PipeWireProperties& extra) {
    PipeWireProperties props = extra;
    // A port on node 30 gives "30"; one the graph does not hold, or one without node.id, gives an
    // empty string.
    auto nodeOf = [&](std::uint32_t port) {
        const PipeWireGlobal* p = graph_.global(port);
        auto node = p ? p->number("node.id") : std::nullopt;
        return node ? std::to_string(*node) : std::string();
    };
    // Set after the copy of extra, so these four win over entries of the same name in it.
    props[PW_KEY_LINK_OUTPUT_NODE] = nodeOf(outputPort);
    props[PW_KEY_LINK_OUTPUT_PORT] = std::to_string(outputPort);
    props[PW_KEY_LINK_INPUT_NODE] = nodeOf(inputPort);
    props[PW_KEY_LINK_INPUT_PORT] = std::to_string(inputPort);
    PipeWireObject handle;
    Record& c = newRecord(handle);
    if (!core) {
        c.fail(-ENOTCONN);
        return handle;
    }
    create(c, core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, props);
    if (c.proxy) {
        pw_proxy_add_object_listener(c.proxy, &c.linkHook, &kCreatedLinkEvents, &c);
        c.linkListened = true;
    }
    return handle;
}

PipeWireObject PipeWireObjects::createFilter(PipeWireCoreHandle* core, const PipeWireProperties& props,
                                             const std::vector<FilterPort>& outputs) {
    PipeWireObject handle;
    Record& c = newRecord(handle);
    if (!core) {
        c.fail(-ENOTCONN);
        return handle;
    }
    c.filter = std::make_unique<PipeWireFilterNode>(core, props, outputs, woke_);
    return handle;
}

PipeWireObject PipeWireObjects::addFilterInputs(const PipeWireObject& filter, const std::vector<FilterPort>& inputs,
                                                FilterProcessor& processor) {
    PipeWireObject handle;
    Record& record = newRecord(handle);
    // An empty handle, or one from another PipeWireObjects, counts as not found, since its key
    // would mean nothing in this map.
    auto owner = filter.owner_ == this ? records_.find(filter.key_) : records_.end();
    if (owner == records_.end() || !owner->second->filter || owner->second->gone) {
        record.fail(-ENOTCONN);
        return handle;
    }
    PipeWireFilterNode& node = *owner->second->filter;
    int error = 0;
    record.inputs = node.addInputs(inputs, processor, error);
    if (!record.inputs) {
        record.fail(error);
        return handle;
    }
    record.boundID = node.nodeID();
    return handle;
}

void PipeWireObjects::connectionLost() {
    loop_.assertLocked();
    for (auto& [key, c] : records_) {
        // The records stay, so handles still get answers: gone for each, with errors reported
        // earlier kept.
        c->gone = true;
        if (c->filter) c->filter->stop();
    }
}

// Handles still held keep their keys; their queries then find no record, and destroying them
// erases nothing.
void PipeWireObjects::clear() {
    loop_.assertLocked();
    records_.clear();  // each record's destructor destroys its server object
}

std::optional<std::uint32_t> PipeWireObjects::globalID(std::uint64_t key) const {
    const Record* c = find(key);
    if (!c) return std::nullopt;
    return c->filter ? c->filter->nodeID() : c->boundID;
}

int PipeWireObjects::error(std::uint64_t key) const {
    const Record* c = find(key);
    if (!c) return 0;
    // A failure noted in the record comes before the filter node's own, which is asked for only
    // when there is none.
    if (c->error != 0 || !c->filter) return c->error;
    return c->filter->error();
}

bool PipeWireObjects::gone(std::uint64_t key) const {
    const Record* c = find(key);
    return !c || c->gone || (c->filter && c->filter->gone());
}

bool PipeWireObjects::ready(std::uint64_t key) const {
    const Record* c = find(key);
    // connectionLost() leaves linkReady as it was, so the gone check is what stops a lost link
    // from counting as ready.
    return c && c->linkReady && !c->gone;
}

std::optional<GraphCycle> PipeWireObjects::cycle(std::uint64_t key) const {
    const Record* c = find(key);
    return c && c->filter ? c->filter->cycle() : std::nullopt;
}

void PipeWireObjects::destroy(std::uint64_t key) {
    // Handles may be dropped on any thread; the lock is recursive, so this also works for a caller
    // already holding it.
    PipeWireLoop::Lock lock(loop_);
    records_.erase(key);  // the record's destructor destroys the server object
}

}  // namespace quavella
