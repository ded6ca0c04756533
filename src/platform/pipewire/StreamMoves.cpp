/*
 * Writes a stream's target either at once or shortly after the device's next cycle begins. A move
 * that must wait is kept by global ID, and wakeAt_ asks for a later look, when moveDue() writes
 * it. nextDue() gives the earliest move still waiting, or nothing.
 */
#include "platform/pipewire/StreamMoves.h"

#include "platform/pipewire/DeviceNode.h"
#include "platform/pipewire/PipeWireSession.h"

#include <string>

namespace quavella {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTargetKey = "target.object";
// A move waiting for the next cycle is made this long after it began.
constexpr auto kMoveOffset = 1ms;

}  // namespace

StreamMoves::StreamMoves(PipeWireSession& session, std::function<void(Clock::time_point)> wakeAt)
    : session_(session), graph_(session.graph()), wakeAt_(std::move(wakeAt)) {}

void StreamMoves::move(std::uint32_t streamGlobalID, const std::optional<PipeWireMetadataEntry>& target,
                       const DeviceNode* clock) {
    const PipeWireGlobal* node = graph_.global(streamGlobalID);
    if (!node) return;
    // A newer move replaces a waiting one, whose old target would otherwise be written over it
    // later.
    pending_.erase(streamGlobalID);
    const auto cycle = clock ? clock->filter.cycle() : std::nullopt;
    if (!cycle || graph_.linkedInputs(streamGlobalID).empty()) {
        session_.setMetadata(streamGlobalID, std::string(kTargetKey), target);
        return;
    }
    const auto now = Clock::now();
    const auto sinceStart = std::chrono::nanoseconds(now.time_since_epoch()) - cycle->start;
    // A start still ahead of now counts as the beginning of the cycle, which moves the stream at
    // once.
    const auto intoCycle = sinceStart.count() > 0 ? sinceStart % cycle->length : std::chrono::nanoseconds(0);
    // With a 20 ms cycle, a stream 4 ms in moves now, as the limit is 5 ms; at 12 ms it waits 8 ms
    // for the next cycle plus the 1 ms offset.
    if (intoCycle <= cycle->length / 4) {
        session_.setMetadata(streamGlobalID, std::string(kTargetKey), target);
        return;
    }
    const auto due = std::chrono::time_point_cast<Clock::duration>(now + (cycle->length - intoCycle) + kMoveOffset);
    pending_[streamGlobalID] = Pending{node->objectID, target, due};
    wakeAt_(due);
}

void StreamMoves::moveDue(Clock::time_point now) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        const PipeWireGlobal* node = graph_.global(it->first);
        // The stream has ended or its global ID now belongs to another node, which must not get
        // this target.
        if (!node || node->objectID != it->second.objectID) {
            it = pending_.erase(it);
        } else if (it->second.due <= now) {
            session_.setMetadata(it->first, std::string(kTargetKey), it->second.target);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<StreamMoves::Clock::time_point> StreamMoves::nextDue() const {
    std::optional<Clock::time_point> next;
    for (const auto& [id, pending] : pending_) next = next ? std::min(*next, pending.due) : pending.due;
    return next;
}

void StreamMoves::clear() { pending_.clear(); }

}  // namespace quavella
