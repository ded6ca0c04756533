#pragma once
// The server's registry, mirrored into the graph as it changes: every global as it comes and goes; devices,
// playback streams and clients bound for their full properties and (nodes) their state; the "default" metadata
// bound for its entries, which are written through it. Opened on each new connection, closed before the
// connection goes. Runs on the loop thread, and is called with the loop lock held.

#include "platform/pipewire/PipeWireGraph.h"
#include "platform/pipewire/PipeWireHandles.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quavella {

class PipeWireRegistry {
public:
    // What the registry's events tell, on the loop thread, once the graph has taken them in.
    class Observer {
    public:
        // A node the registry announced, with only the registry's few properties.
        virtual void nodeAppeared(const PipeWireGlobal& node) = 0;
        // An info event of a node or client: its full properties, its state.
        virtual void infoChanged(const PipeWireGlobal& object) = 0;
        // After each of those, and after every other change of the graph.
        virtual void registryChanged() = 0;

    protected:
        ~Observer() = default;
    };

    PipeWireRegistry(PipeWireGraph& graph, Observer& observer);
    ~PipeWireRegistry();
    PipeWireRegistry(const PipeWireRegistry&) = delete;
    PipeWireRegistry& operator=(const PipeWireRegistry&) = delete;

    // Starts listening on a new connection's registry; close() lets go of it and of every binding.
    void open(PipeWireCoreHandle* core);
    void close();

    // Tells the graph which client is the utility's own connection, once the server has said.
    void noteOwnClient();
    // Writes one entry of the "default" metadata; no entry deletes it. False when there is no metadata.
    bool setMetadata(std::uint32_t subject, const std::string& key, const std::optional<PipeWireMetadataEntry>& entry);
    // Asks the server to suspend a node (a device the registry announced).
    void suspendNode(std::uint32_t globalID);

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

}  // namespace quavella
