#include "platform/pipewire/PipeWireFilterNode.h"

#include "audio/Log.h"
#include "platform/pipewire/FilterProcessor.h"
#include "platform/pipewire/RealTimeSlot.h"
#include "platform/pipewire/RouteCycle.h"

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace quavella {
namespace {

// The most frames a filter port's buffer holds (PipeWire's DSP ports: 8192 samples).
constexpr std::uint32_t kMaxFrames = 8192;

pw_properties* toNative(const PipeWireProperties& props) {
    pw_properties* native = pw_properties_new(nullptr, nullptr);
    for (const auto& [key, value] : props) pw_properties_set(native, key.c_str(), value.c_str());
    return native;
}

void* addPort(pw_filter* filter, pw_direction direction, const FilterPort& port) {
    pw_properties* props = pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME,
                                             port.name.c_str(), PW_KEY_AUDIO_CHANNEL, port.channel.c_str(), nullptr);
    return pw_filter_add_port(filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, sizeof(std::uint64_t), props,
                              nullptr, 0);
}

}  // namespace

// Input ports that a route added to a live node, and what runs them.
struct PipeWireFilterNode::Inputs::Group {
    PipeWireFilterNode::Native* node = nullptr;  // null once the node is gone (its ports went with it)
    FilterProcessor* processor = nullptr;
    std::vector<void*> ports;
    std::vector<const float*> buffers;  // this cycle's, sized once
    std::vector<std::uint32_t> frames;
};

namespace {

using Group = PipeWireFilterNode::Inputs::Group;

// The groups the node's cycles run, in order; replaced whole, never changed while published.
struct GroupTable {
    std::vector<Group*> groups;
};

}  // namespace

struct PipeWireFilterNode::Native {
    std::function<void()> changed;
    pw_filter* filter = nullptr;
    spa_hook filterHook{};
    std::optional<std::uint32_t> nodeID;
    int error = 0;
    bool gone = false;

    // The groups that run every cycle, the output ports they share, and the per-cycle buffer pointers and
    // scratch buffers, sized once at creation.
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

    void fail(int res) {
        error = res;
        gone = true;
    }

    // Publishes a new list of groups; when it returns, no cycle runs the old one.
    void publish(std::unique_ptr<GroupTable> next) {
        running.replace(next.get());
        table = std::move(next);
    }

    void addGroup(Group& g) {
        auto next = std::make_unique<GroupTable>(*table);
        next->groups.push_back(&g);
        publish(std::move(next));
    }

    void removeGroup(Group& g) {
        auto next = std::make_unique<GroupTable>(*table);
        std::erase(next->groups, &g);
        publish(std::move(next));
    }

    // Stops the cycles and lets the filter go; its ports go with it.
    void destroy() {
        if (!filter) return;
        running.clear();  // no cycle runs any group after this
        for (Group* g : table->groups) g->node = nullptr;
        table->groups.clear();
        pw_filter_destroy(filter);
    }
};

namespace {

using Native = PipeWireFilterNode::Native;

void onFilterDestroy(void* data) {
    auto* n = static_cast<Native*>(data);
    spa_hook_remove(&n->filterHook);
    n->filter = nullptr;
    n->gone = true;
}

void onFilterStateChanged(void* data, pw_filter_state, pw_filter_state state, const char* error) {
    auto* n = static_cast<Native*>(data);
    switch (state) {
    case PW_FILTER_STATE_PAUSED:
    case PW_FILTER_STATE_STREAMING:
        if (std::uint32_t id = pw_filter_get_node_id(n->filter); id != SPA_ID_INVALID) n->nodeID = id;
        break;
    case PW_FILTER_STATE_ERROR:
        n->error = -EIO;
        Log::warning(std::string("a PipeWire filter of the utility failed: ") + (error ? error : "unknown error"));
        break;
    case PW_FILTER_STATE_UNCONNECTED:
        if (n->nodeID) n->gone = true;
        break;
    case PW_FILTER_STATE_CONNECTING:
        break;
    }
    n->changed();
}

// --- The real-time path ----------------------------------------------------------------------------------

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

// Inline in the graph cycle, on the data thread. Every group runs in turn, its output summed into the shared
// output ports; buffer pointers and scratch in vectors sized at creation; no allocation, lock or system call.
void onFilterProcess(void* data, spa_io_position* position) {
    auto* n = static_cast<Native*>(data);
    const std::uint32_t frames = position ? static_cast<std::uint32_t>(position->clock.duration) : 0;
    if (position && position->clock.rate.denom > 0) {
        n->cycleStart.store(std::int64_t(position->clock.nsec), std::memory_order_relaxed);
        n->cycleLength.store(std::int64_t(position->clock.duration * SPA_NSEC_PER_SEC * position->clock.rate.num /
                                          position->clock.rate.denom),
                             std::memory_order_relaxed);
    }
    const auto channels = static_cast<std::uint32_t>(n->outputPorts.size());
    for (std::uint32_t i = 0; i < channels; ++i)
        n->outputBuffers[i] = portBuffer(n->outputPorts[i], true, frames, n->outputFrames[i]);
    bool mixed = false;
    n->running.visit(
        [&](GroupTable& table) {
            for (Group* g : table.groups) {
                for (std::size_t i = 0; i < g->ports.size(); ++i)
                    g->buffers[i] = portBuffer(g->ports[i], false, frames, g->frames[i]);
                mixed = mixRouteCycle(mixed, channels, n->outputBuffers.data(), n->outputFrames.data(),
                                      n->scratchBuffers.data(), n->scratchFrames.data(), kMaxFrames,
                                      [&](float* const* outputs, const std::uint32_t* outputFrames) {
                                          return g->processor->process(g->buffers.data(), g->frames.data(),
                                                                       outputs, outputFrames);
                                      });
            }
        },
        [] {});
    if (mixed) return;
    for (std::uint32_t i = 0; i < channels; ++i)
        if (n->outputBuffers[i]) std::memset(n->outputBuffers[i], 0, sizeof(float) * n->outputFrames[i]);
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

}  // namespace

// --- The node ----------------------------------------------------------------------------------------------

PipeWireFilterNode::PipeWireFilterNode(PipeWireCoreHandle* core, const PipeWireProperties& props,
                                       const std::vector<FilterPort>& outputs, std::function<void()> changed)
    : native_(std::make_unique<Native>()) {
    Native& n = *native_;
    n.changed = std::move(changed);
    auto name = props.find(PW_KEY_NODE_NAME);
    n.filter = pw_filter_new(reinterpret_cast<pw_core*>(core), name == props.end() ? "quavella" : name->second.c_str(),
                             toNative(props));
    if (!n.filter) {
        n.fail(-errno);
        return;
    }
    pw_filter_add_listener(n.filter, &n.filterHook, &kFilterEvents, &n);
    for (const FilterPort& port : outputs) n.outputPorts.push_back(addPort(n.filter, PW_DIRECTION_OUTPUT, port));
    n.outputBuffers.assign(outputs.size(), nullptr);
    n.outputFrames.assign(outputs.size(), 0);
    n.scratch.assign(outputs.size(), std::vector<float>(kMaxFrames));
    for (std::vector<float>& buffer : n.scratch) n.scratchBuffers.push_back(buffer.data());
    n.scratchFrames.assign(outputs.size(), 0);
    n.running.set(n.table.get());
    if (int res = pw_filter_connect(n.filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0); res < 0) n.fail(res);
}

PipeWireFilterNode::~PipeWireFilterNode() { native_->destroy(); }

void PipeWireFilterNode::stop() {
    native_->gone = true;
    native_->destroy();
}

std::optional<std::uint32_t> PipeWireFilterNode::nodeID() const { return native_->nodeID; }
int PipeWireFilterNode::error() const { return native_->error; }
bool PipeWireFilterNode::gone() const { return native_->gone; }

std::optional<GraphCycle> PipeWireFilterNode::cycle() const {
    if (!native_->filter) return std::nullopt;
    const std::int64_t start = native_->cycleStart.load(std::memory_order_relaxed);
    const std::int64_t length = native_->cycleLength.load(std::memory_order_relaxed);
    if (start <= 0 || length <= 0) return std::nullopt;
    return GraphCycle{std::chrono::nanoseconds(start), std::chrono::nanoseconds(length)};
}

std::unique_ptr<PipeWireFilterNode::Inputs> PipeWireFilterNode::addInputs(const std::vector<FilterPort>& ports,
                                                                          FilterProcessor& processor, int& error) {
    Native& n = *native_;
    error = 0;
    if (!n.filter || n.gone) {
        error = -ENOTCONN;
        return nullptr;
    }
    auto group = std::make_unique<Group>();
    group->processor = &processor;
    for (const FilterPort& port : ports) {
        void* added = addPort(n.filter, PW_DIRECTION_INPUT, port);
        if (!added) {
            error = errno ? -errno : -ENOMEM;
            for (void* p : group->ports) pw_filter_remove_port(p);
            return nullptr;
        }
        group->ports.push_back(added);
    }
    group->buffers.assign(group->ports.size(), nullptr);
    group->frames.assign(group->ports.size(), 0);
    group->node = &n;
    n.addGroup(*group);
    return std::unique_ptr<Inputs>(new Inputs(std::move(group)));
}

PipeWireFilterNode::Inputs::Inputs(std::unique_ptr<Group> group) : group_(std::move(group)) {}

PipeWireFilterNode::Inputs::~Inputs() {
    if (!group_->node) return;
    Native& node = *std::exchange(group_->node, nullptr);
    node.removeGroup(*group_);  // no cycle runs the processor after this
    // The node's own cycle also walks its ports: removing one waits for the data thread to be between cycles
    // (PipeWire removes the port from its real-time side with a blocking call) before freeing it.
    if (node.filter)
        for (void* port : group_->ports) pw_filter_remove_port(port);
}

}  // namespace quavella
