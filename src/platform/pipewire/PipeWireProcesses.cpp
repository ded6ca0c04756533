/*
 * Groups playback streams into process objects by the owner of the client they belong to. update()
 * works out an owner for each described stream, matches the resulting groups to the known
 * processes by key, so that these keep their object IDs, then adds new ones and rebuilds the
 * indexes. The lookups read what the last update() left behind, while running() and
 * applicationOf() also consult the graph. Client owners are cached with the properties they came
 * from, because working them out means inspecting processes.
 */
#include "platform/pipewire/PipeWireProcesses.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace quavella {
namespace {

std::optional<std::int32_t> positiveNumber(const std::string* text) {
    if (!text) return std::nullopt;
    std::int32_t value = 0;
    // The whole text has to be a positive number in range: "1234" gives 1234, while "12a", "0",
    // "-5" and "99999999999" give none.
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || value <= 0) return std::nullopt;
    return value;
}

std::optional<std::string> copy(const std::string* text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

std::optional<PipeWireProcesses::Owner> PipeWireProcesses::decide(const PipeWireGlobal& client) const {
    const auto secPID = positiveNumber(client.prop("pipewire.sec.pid"));
    // The server's word, unless the process it names is a PipeWire daemon playing for others (pipewire-pulse
    // runs the pipewire executable).
    if (secPID) {
        const auto executable = inspector_.executableName(*secPID);
        // If the executable's name cannot be read, the process is not taken for a daemon and the
        // server's ID stands.
        const bool daemon = executable && (*executable == "pipewire" || *executable == "pipewire-pulse");
        if (!daemon) return Owner{"pid:" + std::to_string(*secPID), *secPID};
    }
    // The claims checked below may not have arrived yet; no answer now means the client can be
    // asked about again later.
    if (!client.described) return std::nullopt;
    const auto claimed = positiveNumber(client.prop("application.process.id"));
    const std::string* binary = client.prop("application.process.binary");
    // The 0 used for a missing server ID never matches, since claimed is positive. Where there is
    // one, this bars the daemon's own ID as a claim.
    if (claimed && binary && *claimed != inspector_.selfPID() && *claimed != secPID.value_or(0) &&
        inspector_.owner(*claimed) == inspector_.selfUser() && inspector_.executableName(*claimed) == *binary)
        return Owner{"pid:" + std::to_string(*claimed), *claimed};
    return Owner{"client:" + std::to_string(client.globalID), -1};
}

std::optional<PipeWireProcesses::Owner> PipeWireProcesses::ownerOfClient(const PipeWireGlobal& client) const {
    ClientRecord seen{copy(client.prop("pipewire.sec.pid")), copy(client.prop("application.process.id")),
                      copy(client.prop("application.process.binary")), client.described, std::nullopt};
    auto it = clients_.find(client.globalID);
    // An owner once found is kept while these four inputs stay equal, even if its process has
    // exited since; an undecided one is worked out again.
    if (it != clients_.end() && it->second.owner && it->second.secPID == seen.secPID &&
        it->second.claimedPID == seen.claimedPID && it->second.binary == seen.binary &&
        it->second.described == seen.described)
        return it->second.owner;
    seen.owner = decide(client);
    // Carried over so that a client whose properties change keeps the number it was given.
    if (it != clients_.end()) seen.standIn = it->second.standIn;
    if (seen.owner && seen.owner->pid <= 0) {
        if (seen.standIn == 0) {
            seen.standIn = nextStandIn_;
            nextStandIn_ = nextStandIn_ == INT32_MAX ? kFirstStandInPID : nextStandIn_ + 1;
        }
        seen.owner->pid = seen.standIn;
    }
    clients_[client.globalID] = seen;
    return seen.owner;
}

std::optional<PipeWireProcesses::Owner> PipeWireProcesses::ownerOfStream(const PipeWireGraph& graph,
                                                                         const PipeWireGlobal& stream) const {
    const PipeWireGlobal* client = graph.clientOf(stream);
    return client ? ownerOfClient(*client) : std::nullopt;
}

void PipeWireProcesses::update(PipeWireGraph& graph) {
    if (updatedFor_ == graph.version()) return;
    updatedFor_ = graph.version();
    // The server can give a freed global ID to another object, so records of departed clients must
    // not linger.
    std::erase_if(clients_, [&](const auto& entry) {
        const PipeWireGlobal* g = graph.global(entry.first);
        return !g || g->kind != PipeWireKind::client;
    });
    std::map<std::string, PipeWireProcess> now;
    for (const PipeWireGlobal* stream : graph.streams()) {
        // Listed once its own properties have come: what its app is known by (application.id, the portal's
        // word) is not in the registry's announcement, and a process resolved without it would keep a wrong
        // key, and miss its settings, for its whole life.
        if (!stream->described) continue;
        auto owner = ownerOfStream(graph, *stream);
        if (!owner) continue;
        PipeWireProcess& p = now[owner->key];
        p.key = owner->key;
        p.pid = owner->pid;
        p.streams.push_back(stream->globalID);
        // Two streams of client 56 enter it twice here; the merge and the sort below take out the
        // repeats.
        if (auto client = stream->number("client.id")) p.clients.push_back(std::uint32_t(*client));
    }
    for (auto it = processes_.begin(); it != processes_.end();) {
        PipeWireProcess& known = it->second;
        auto found = now.find(known.key);
        if (found != now.end()) {
            known.pid = found->second.pid;
            known.streams = std::move(found->second.streams);
            // Added to rather than replaced, so a client whose streams have ended still holds the
            // process while it is connected.
            for (std::uint32_t c : found->second.clients)
                if (std::find(known.clients.begin(), known.clients.end(), c) == known.clients.end())
                    known.clients.push_back(c);
            now.erase(found);
        } else {
            known.streams.clear();
        }
        std::erase_if(known.clients, [&](std::uint32_t c) {
            const PipeWireGlobal* g = graph.global(c);
            return !g || g->kind != PipeWireKind::client;
        });
        // With client 56 connected and no stream, the process stays; once 56 leaves, it is erased.
        if (known.streams.empty() && known.clients.empty()) it = processes_.erase(it);
        else ++it;
    }
    // New ones, in the order of their first stream.
    std::vector<PipeWireProcess*> added;
    for (auto& [key, p] : now) added.push_back(&p);
    // The map is ordered by key text, where "pid:1234" comes before "pid:900", hence the sort.
    // Each entry has a first stream, since it was made for one.
    std::sort(added.begin(), added.end(), [&](const PipeWireProcess* a, const PipeWireProcess* b) {
        return graph.global(a->streams.front())->objectID < graph.global(b->streams.front())->objectID;
    });
    for (PipeWireProcess* p : added) {
        std::sort(p->clients.begin(), p->clients.end());
        p->clients.erase(std::unique(p->clients.begin(), p->clients.end()), p->clients.end());
        p->objectID = graph.allocateObjectID();
        processes_.emplace(p->objectID, std::move(*p));
    }
    reindex();
}

void PipeWireProcesses::reindex() {
    byKey_.clear();
    byStream_.clear();
    byPID_.clear();
    for (const auto& [id, p] : processes_) {
        byKey_.emplace(p.key, id);
        for (std::uint32_t stream : p.streams) byStream_.emplace(stream, id);
        byPID_[p.pid].insert(id);
    }
}

void PipeWireProcesses::clear() {
    processes_.clear();
    clients_.clear();
    reindex();
    // Without this, an update() for the same graph version would return early and leave the lists
    // empty.
    updatedFor_.reset();
}

std::vector<const PipeWireProcess*> PipeWireProcesses::list() const {
    std::vector<const PipeWireProcess*> result;
    for (const auto& [id, p] : processes_) result.push_back(&p);
    return result;
}

const PipeWireProcess* PipeWireProcesses::find(AudioObjectID objectID) const {
    auto it = processes_.find(objectID);
    return it == processes_.end() ? nullptr : &it->second;
}

const PipeWireProcess* PipeWireProcesses::withKey(const std::string& key) const {
    auto it = byKey_.find(key);
    return it == byKey_.end() ? nullptr : find(it->second);
}

const PipeWireProcess* PipeWireProcesses::ofStream(std::uint32_t streamGlobalID) const {
    auto it = byStream_.find(streamGlobalID);
    return it == byStream_.end() ? nullptr : find(it->second);
}

std::optional<PipeWireApplication> PipeWireProcesses::applicationOf(const PipeWireGraph& graph, std::int32_t pid) const {
    auto ids = byPID_.find(pid);
    if (ids == byPID_.end()) return std::nullopt;
    // Lowest object ID first; a process between two tracks has no stream to ask and is passed
    // over.
    for (AudioObjectID id : ids->second)
        if (const PipeWireProcess* p = find(id); p && !p->streams.empty())
            if (const PipeWireGlobal* stream = graph.global(p->streams.front())) return graph.application(*stream);
    return std::nullopt;
}

bool PipeWireProcesses::running(const PipeWireGraph& graph, const PipeWireProcess& process) const {
    // One running stream is enough, and a stream the graph no longer holds does not count.
    return std::any_of(process.streams.begin(), process.streams.end(), [&](std::uint32_t id) {
        const PipeWireGlobal* stream = graph.global(id);
        return stream && stream->state == "running";
    });
}

std::vector<PipeWireVisibleState::Process> PipeWireProcesses::visible(const PipeWireGraph& graph) const {
    std::vector<PipeWireVisibleState::Process> result;
    for (const auto& [id, p] : processes_) result.push_back({id, running(graph, p)});
    return result;
}

}  // namespace quavella
