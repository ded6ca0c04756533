/*
 * Builds, plays and retires the aggregates kept in the route table. create() checks a description,
 * then either takes over a retiring path or builds inputs on a device node and waits for the
 * links. createIOProc() stores a block, and start() hands it to the route's processor before
 * waiting for the tap's streams. destroy() moves an aggregate to the retiring list, where a later
 * create() may find it. The waits call progress_.advance() on each check, and failures come back
 * as negative errno values or the guard's own status.
 */
#include "platform/pipewire/RouteAggregates.h"

#include "audio/AudioSystem.h"
#include "platform/pipewire/DeviceNodePool.h"
#include "platform/pipewire/PipeWireSession.h"
#include "platform/pipewire/RouteCapture.h"
#include "platform/pipewire/RouteProgress.h"
#include "platform/pipewire/RouteTable.h"
#include "platform/pipewire/RouteTaps.h"
#include "platform/pipewire/StallGuard.h"

#include <algorithm>
#include <cerrno>

namespace quavella {
namespace {

const std::string* stringValue(const Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.string();
}

// The "uid" of the first dictionary of an array entry ("subdevices", "taps").
const std::string* firstUID(const Dictionary& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.array() || it->second.array()->empty()) return nullptr;
    const Dictionary* first = it->second.array()->front().dictionary();
    return first ? stringValue(*first, "uid") : nullptr;
}

}  // namespace

RouteAggregates::RouteAggregates(PipeWireSession& session, StallGuard& guard, RouteTable& table, DeviceNodePool& pool,
                                 RouteTaps& taps, RouteCapture& capture, RouteProgress& progress)
    : session_(session),
      graph_(session.graph()),
      guard_(guard),
      table_(table),
      pool_(pool),
      taps_(taps),
      capture_(capture),
      progress_(progress) {}

OSStatus RouteAggregates::create(const Dictionary& description, AudioObjectID& outDeviceID) {
    if (!session_.connected()) return -ENOTCONN;
    if (!guard_.responding()) return StallGuard::kNotResponding;
    const std::string* uid = stringValue(description, "uid");
    const std::string* master = stringValue(description, "master");
    const std::string* subdevice = firstUID(description, "subdevices");
    const std::string* tapUUID = firstUID(description, "taps");
    // The first subdevice must be the master itself, and only the first entry of each array is
    // looked at.
    if (!uid || !uid->starts_with(AudioSystem::kAggregateUIDPrefix) || !master || !subdevice || *subdevice != *master ||
        !tapUUID)
        return -EINVAL;
    // Only aggregates in use count: a retiring one may still carry the same UID.
    for (const auto& [id, a] : table_.aggregates)
        if (a->uid == *uid) return -EEXIST;
    // A released tap can still be in the table, but no new aggregate may use it.
    auto tapIt = std::find_if(table_.taps.begin(), table_.taps.end(),
                              [&](const auto& t) { return !t.second->released && t.second->uuid == *tapUUID; });
    if (tapIt == table_.taps.end()) return -ENOENT;
    const PipeWireGlobal* device = graph_.nodeNamed(*master);
    if (!device || !graph_.isDevice(*device)) return -ENODEV;

    StallGuard::Call call = guard_.begin();
    RouteTap& t = *tapIt->second;
    // A rebuild: the helper the app's route that went shares with this one, and that route's path from it.
    if (t.helper.use_count() > 1) {
        // Only a path that is still whole can be taken over: unlinking has not begun
        // (unlinkSequence is below 0), its tap is in the table with this same helper, its node is
        // on the wanted device, and neither filter nor inputs have failed.
        auto path = std::find_if(table_.retiring.begin(), table_.retiring.end(), [&](const auto& a) {
            auto owner = table_.taps.find(a->tap);
            return a->unlinkSequence < 0 && owner != table_.taps.end() && owner->second->helper == t.helper &&
                   a->node->device == device->objectID && !a->node->filter.failed() && !a->inputs.failed();
        });
        if (path != table_.retiring.end()) {
            // The processor, inputs and links stay as they are, so there is nothing to wait for.
            // Only the identity changes; the caller gets a new object ID and must still create and
            // start an IO proc, as destroy() dropped the old ones.
            std::unique_ptr<RouteAggregate> adopted = std::move(*path);
            table_.retiring.erase(path);
            adopted->id = graph_.allocateObjectID();
            adopted->uid = *uid;
            adopted->tap = t.id;
            adopted->retiring = false;
            const AudioObjectID id = adopted->id;
            table_.aggregates.emplace(id, std::move(adopted));
            outDeviceID = id;
            return kAudioNoError;
        }
        // To another device: a helper of its own, so that no helper ever joins two devices' graphs.
        t.helper = taps_.makeHelper(t.uuid, t.appName);
        // On failure no aggregate exists yet, so the table needs no undoing; the tap keeps its new
        // helper.
        if (OSStatus status = taps_.waitForHelper(call, *t.helper)) return status;
    }
    std::shared_ptr<DeviceNode> node = pool_.nodeFor(*device);
    if (!node) return -ENODEV;
    auto aggregate = std::make_unique<RouteAggregate>();
    aggregate->uid = *uid;
    aggregate->tap = tapIt->first;
    // Sized by the node's targets, and so made before the next line moves the node away.
    aggregate->processor = std::make_unique<RouteProcessor>(std::uint32_t(node->targets.size()));
    aggregate->node = std::move(node);
    // The route's inputs, named apart from the other routes' on the node.
    const std::string group = std::to_string(aggregate->node->nextGroup++);
    const std::vector<FilterPort> inputs = {{"input_" + group + "_FL", "FL"}, {"input_" + group + "_FR", "FR"}};
    for (const auto& port : inputs) aggregate->inputNames.push_back(port.name);
    aggregate->inputs = session_.addFilterInputs(aggregate->node->filter, inputs, *aggregate->processor);
    // Stays valid when the pointer moves into the table, because the aggregate itself does not
    // move.
    RouteAggregate& a = *aggregate;
    const AudioObjectID id = graph_.allocateObjectID();
    a.id = id;
    // Entered before the wait, which needs a.linked: nothing in this method sets it, so
    // progress_.advance() must be able to reach the aggregate.
    table_.aggregates.emplace(id, std::move(aggregate));
    // Ends early on a failure, or once both the route's links and the node's own links are up.
    call.wait([&] {
        progress_.advance();
        return a.inputs.failed() || a.node->filter.failed() || (a.linked && a.node->linked);
    });
    // The first failure found gives the status, in this order: inputs, filter, the route's links,
    // the node's links.
    const PipeWireObject* culprit = a.inputs.failed() ? &a.inputs : a.node->filter.failed() ? &a.node->filter : nullptr;
    for (const auto& link : a.links)
        if (!culprit && link.failed()) culprit = &link;
    for (const auto& link : a.node->links)
        if (!culprit && link.failed()) culprit = &link;
    if (culprit || !guard_.responding()) {
        // Copied before the erase, which destroys the aggregate: a is then dangling, and culprit
        // may be too.
        const OSStatus status = culprit ? culprit->failure() : StallGuard::kNotResponding;
        table_.aggregates.erase(id);
        return status;
    }
    outDeviceID = id;
    return kAudioNoError;
}

OSStatus RouteAggregates::destroy(AudioObjectID device) {
    auto it = table_.aggregates.find(device);
    if (it == table_.aggregates.end()) return -ENODEV;
    // Ownership is taken out first, so that erasing the entry does not destroy the aggregate and
    // its links at once.
    std::unique_ptr<RouteAggregate> a = std::move(it->second);
    table_.aggregates.erase(it);
    // Comes before the blocks are cleared, because play() was given a reference to one of them.
    a->processor->retire();
    a->runningID = 0;
    a->ioProcs.clear();
    a->retiring = true;
    table_.retiring.push_back(std::move(a));
    progress_.advance();
    return kAudioNoError;
}

OSStatus RouteAggregates::createIOProc(AudioObjectID device, AudioDeviceIOBlock block, AudioDeviceIOProcID& outIOProcID) {
    if (!block) return -EINVAL;
    RouteAggregate* a = table_.aggregate(device);
    if (!a) return -ENODEV;
    // One counter serves all devices, so an ID from one aggregate is not found on another.
    const AudioDeviceIOProcID id = nextIOProcID_++;
    a->ioProcs.emplace(id, std::make_unique<AudioDeviceIOBlock>(std::move(block)));
    outIOProcID = id;
    return kAudioNoError;
}

OSStatus RouteAggregates::start(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    RouteAggregate* a = table_.aggregate(device);
    if (!a) return -ENODEV;
    auto proc = a->ioProcs.find(ioProc);
    if (proc == a->ioProcs.end()) return -ENOENT;
    // Starting the running IO proc again succeeds and changes nothing.
    if (a->runningID == ioProc) return kAudioNoError;
    if (a->runningID != 0) return -EBUSY;  // one IO proc per route
    if (!session_.connected() || a->inputs.failed() || a->node->filter.failed()) return -ENOTCONN;
    if (!guard_.responding()) return StallGuard::kNotResponding;
    a->runningID = ioProc;
    a->processor->play(*proc->second);  // the next graph cycle calls it
    RouteTap* t = table_.tap(a->tap);
    // Without its tap there are no streams to bring in, but the block is already with the
    // processor.
    if (!t) return kAudioNoError;
    // The streams go in once the route plays: now, if its path is complete.
    t->wantLive = true;
    StallGuard::Call call = guard_.begin();
    // The result is not looked at: start() succeeds even if the streams are not all in when the
    // wait ends.
    call.wait([&] {
        progress_.advance();
        return t->live && capture_.allIn(*t);
    });
    return kAudioNoError;
}

OSStatus RouteAggregates::stop(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    RouteAggregate* a = table_.aggregate(device);
    if (!a) return -ENODEV;
    if (!a->ioProcs.count(ioProc)) return -ENOENT;
    // Stopping a known IO proc that is not running succeeds too. The block stays registered, so
    // start() can use it again.
    if (a->runningID == ioProc) {
        a->processor->retire();
        a->runningID = 0;
    }
    return kAudioNoError;
}

OSStatus RouteAggregates::destroyIOProc(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    RouteAggregate* a = table_.aggregate(device);
    if (!a) return -ENODEV;
    // A running IO proc is stopped first, since the erase below frees the block the processor was
    // given.
    if (a->runningID == ioProc) {
        a->processor->retire();
        a->runningID = 0;
    }
    return a->ioProcs.erase(ioProc) ? kAudioNoError : -ENOENT;
}

}  // namespace quavella
