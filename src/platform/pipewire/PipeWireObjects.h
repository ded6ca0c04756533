#pragma once
// The objects the utility creates on the server, each owned by a PipeWireObject handle for as long as it is
// wanted: nodes made by a server factory, links (with their state), filter nodes and the groups of inputs on
// them. What the server says of them (bound, removed, refused, negotiated) is kept here for the handles'
// queries. Everything but destroy() is called with the loop lock held.

#include "platform/pipewire/FilterPort.h"
#include "platform/pipewire/GraphCycle.h"
#include "platform/pipewire/PipeWireGraph.h"
#include "platform/pipewire/PipeWireHandles.h"
#include "platform/pipewire/PipeWireObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quavella {

class FilterProcessor;
class PipeWireLoop;

class PipeWireObjects {
public:
    // `woke` is called on the loop thread whenever the server says something of an object.
    PipeWireObjects(PipeWireLoop& loop, const PipeWireGraph& graph, std::function<void()> woke);
    ~PipeWireObjects();  // destroys every object still held
    PipeWireObjects(const PipeWireObjects&) = delete;
    PipeWireObjects& operator=(const PipeWireObjects&) = delete;

    // Each is made on the core, or is lost at once (-ENOTCONN) without one.
    PipeWireObject createNode(PipeWireCoreHandle* core, const std::string& factory, const PipeWireProperties& props);
    PipeWireObject createLink(PipeWireCoreHandle* core, std::uint32_t outputPort, std::uint32_t inputPort,
                              const PipeWireProperties& extra);
    PipeWireObject createFilter(PipeWireCoreHandle* core, const PipeWireProperties& props,
                                const std::vector<FilterPort>& outputs);
    PipeWireObject addFilterInputs(const PipeWireObject& filter, const std::vector<FilterPort>& inputs,
                                   FilterProcessor& processor);

    // What the utility made lived in the connection that went: all of it is lost, and filter nodes stop.
    void connectionLost();
    // Every object destroyed now, whoever still holds its handle.
    void clear();

    // --- The handles' side ----------------------------------------------------------------------------
    std::optional<std::uint32_t> globalID(std::uint64_t key) const;
    int error(std::uint64_t key) const;
    bool gone(std::uint64_t key) const;
    bool ready(std::uint64_t key) const;
    std::optional<GraphCycle> cycle(std::uint64_t key) const;
    // Takes the lock itself.
    void destroy(std::uint64_t key);

    struct Record;

private:
    Record& newRecord(PipeWireObject& handle);
    const Record* find(std::uint64_t key) const;

    PipeWireLoop& loop_;
    const PipeWireGraph& graph_;
    std::function<void()> woke_;
    std::map<std::uint64_t, std::unique_ptr<Record>> records_;
    std::uint64_t nextKey_ = 1;
};

}  // namespace quavella
