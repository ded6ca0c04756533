#pragma once
// The audio interface's process objects on PipeWire: one per client process, holding all its playback
// streams. A stream's process is the one the server vouches for (pipewire.sec.pid of its client, set from
// the socket's credentials). Only a client that the server knows no better than as one of its own daemons
// (pipewire-pulse, which plays for every PulseAudio client) is taken at its word, application.process.id,
// and only for a running process of the utility's user whose executable is the one the client names, never
// for the utility itself. A client that no process is known for is a process object of its own, with a
// stand-in process ID above the kernel's range (which no process has): the daemon's ID would make every such
// client one application, and the running applications then know it by its streams alone.
//
// Fed on PipeWire's loop thread; read with the loop lock held.

#include "audio/AudioTypes.h"
#include "platform/pipewire/PipeWireGraph.h"
#include "platform/pipewire/PipeWireProcess.h"
#include "platform/pipewire/ProcessInspector.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quavella {

class PipeWireProcesses {
public:
    // Linux never hands out a process ID above 2^22 (PID_MAX_LIMIT); stand-ins start well above it.
    static constexpr std::int32_t kFirstStandInPID = 0x40000000;

    explicit PipeWireProcesses(const ProcessInspector& inspector) : inspector_(inspector) {}

    struct Owner {
        std::string key;
        std::int32_t pid = -1;
        friend bool operator==(const Owner&, const Owner&) = default;
    };
    // Whose a client's streams are; none while that cannot be told yet (the client's own properties have not
    // come, and the server's word does not settle it).
    std::optional<Owner> ownerOfClient(const PipeWireGlobal& client) const;
    std::optional<Owner> ownerOfStream(const PipeWireGraph& graph, const PipeWireGlobal& stream) const;

    // Takes in the graph as it is: a process object appears with its first described stream, and goes when it has
    // neither streams nor connected clients that had any (a player between two tracks stays one process).
    // Nothing to do when the graph has not changed since.
    void update(PipeWireGraph& graph);
    void clear();

    std::vector<const PipeWireProcess*> list() const;  // in the order they appeared
    const PipeWireProcess* find(AudioObjectID objectID) const;
    const PipeWireProcess* withKey(const std::string& key) const;
    const PipeWireProcess* ofStream(std::uint32_t streamGlobalID) const;
    // The application behind the streams of a process ID: the first of its process objects that has a stream.
    std::optional<PipeWireApplication> applicationOf(const PipeWireGraph& graph, std::int32_t pid) const;
    bool running(const PipeWireGraph& graph, const PipeWireProcess& process) const;
    // What the interface's listeners watch: each process object and whether it plays.
    std::vector<PipeWireVisibleState::Process> visible(const PipeWireGraph& graph) const;

private:
    // What a client's owner was worked out from, so that it is worked out again only when that changes.
    struct ClientRecord {
        std::optional<std::string> secPID, claimedPID, binary;
        bool described = false;
        std::optional<Owner> owner;
        std::int32_t standIn = 0;  // the client's stand-in process ID once it needed one; kept for its life
    };
    std::optional<Owner> decide(const PipeWireGlobal& client) const;

    const ProcessInspector& inspector_;
    mutable std::map<std::uint32_t, ClientRecord> clients_;  // by the client's global ID
    mutable std::int32_t nextStandIn_ = kFirstStandInPID;
    void reindex();

    std::map<AudioObjectID, PipeWireProcess> processes_;
    // Indexes of processes_, made again whenever it changes.
    std::map<std::string, AudioObjectID, std::less<>> byKey_;
    std::map<std::uint32_t, AudioObjectID> byStream_;
    std::map<std::int32_t, std::set<AudioObjectID>> byPID_;
    std::optional<std::uint64_t> updatedFor_;  // the graph's version last taken in
};

}  // namespace quavella
