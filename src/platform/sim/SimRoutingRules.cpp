/*
 * Answers questions about the object store without changing it: whether a tap or aggregate
 * description is accepted, and where sound goes. aggregateFor first parses the description into a
 * plan, then checks the plan's UIDs against the live objects and builds the device. Routing is
 * worked out afresh on each call from the sub-device ID, the tap IDs and the started IO procs, so
 * a removed device or tap takes effect without any update of the aggregate.
 */
#include "platform/sim/SimRoutingRules.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

namespace quavella::SimRoutingRules {
namespace {

// Exactly the entries a route's aggregate needs, each of its type; anything else is refused.
struct AggregatePlan {
    std::string name;
    std::string uid;
    std::string subUID;
    // In description order, which becomes the order of the tap buffers.
    std::vector<std::string> tapUUIDs;
};

std::optional<AggregatePlan> readAggregateDescription(const Dictionary& d) {
    static const std::set<std::string> keys = {"name",    "uid",          "master",     "private",
                                               "stacked", "tapautostart", "subdevices", "taps"};
    // Equal size and no foreign key together mean that all eight keys are there, so the at() calls
    // below cannot throw.
    if (d.size() != keys.size()) return std::nullopt;
    for (const auto& [key, value] : d)
        if (!keys.count(key)) return std::nullopt;
    for (const char* key : {"name", "uid", "master"})
        if (!d.at(key).string()) return std::nullopt;
    for (const char* key : {"private", "stacked", "tapautostart"})
        if (!d.at(key).boolean()) return std::nullopt;
    AggregatePlan plan{*d.at("name").string(), *d.at("uid").string(), {}, {}};

    const DescriptionArray* subs = d.at("subdevices").array();
    if (!subs || subs->size() != 1) return std::nullopt;
    const Dictionary* sub = (*subs)[0].dictionary();
    if (!sub || sub->size() != 1 || !sub->count("uid") || !sub->at("uid").string()) return std::nullopt;
    plan.subUID = *sub->at("uid").string();

    const DescriptionArray* taps = d.at("taps").array();
    if (!taps) return std::nullopt;
    // An empty array passes: an aggregate may have no taps.
    for (const auto& entry : *taps) {
        const Dictionary* t = entry.dictionary();
        if (!t || t->size() != 2 || !t->count("drift") || !t->count("uid") || !t->at("drift").boolean() ||
            !t->at("uid").string())
            return std::nullopt;
        plan.tapUUIDs.push_back(*t->at("uid").string());
    }
    return plan;
}

}  // namespace

// An empty process list passes, since all_of holds for no elements.
bool acceptsTap(SimObjectStore& objects, const TapDescription& description) {
    return !description.uuid.empty() && !objects.tapWithUUID(description.uuid) &&
           std::all_of(description.processes.begin(), description.processes.end(),
                       [&](AudioObjectID id) { return objects.process(id) != nullptr; });
}

std::unique_ptr<SimDevice> aggregateFor(SimObjectStore& objects, const Dictionary& description) {
    auto plan = readAggregateDescription(description);
    SimDevice* sub = plan ? objects.realDeviceWithUID(plan->subUID) : nullptr;
    // The order matters: plan is tested before it is dereferenced, and master is read only once
    // the parse has shown it to be a string. The sub-device must be a real one, so aggregates do
    // not nest.
    bool valid = plan && sub && !plan->uid.empty() &&
                 objects.realDeviceWithUID(*description.at("master").string()) &&
                 !objects.deviceWithUID(plan->uid);
    std::vector<AudioObjectID> tapIDs;
    for (std::size_t i = 0; valid && i < plan->tapUUIDs.size(); ++i) {
        if (const SimTap* t = objects.tapWithUUID(plan->tapUUIDs[i])) tapIDs.push_back(t->id);
        else valid = false;
    }
    if (!valid) return nullptr;

    auto d = std::make_unique<SimDevice>();
    d->uid = plan->uid;
    d->name = plan->name;
    d->output = sub->output;
    d->input = sub->input;
    // Each tap adds a stereo buffer at the end, where makeJob looks for it: input {1} with two
    // taps becomes {1, 2, 2}.
    d->input.insert(d->input.end(), tapIDs.size(), 2);
    d->aggregate = true;
    d->description = description;
    d->subDevice = sub->id;
    d->taps = std::move(tapIDs);
    return d;
}

AudioObjectID targetOf(const SimObjectStore& objects, const SimDevice& device) {
    if (!device.aggregate) return device.id;
    const SimDevice* sub = objects.device(device.subDevice);
    return sub ? sub->id : 0;
}

bool aggregateRuns(const SimObjectStore& objects, const SimDevice& device) {
    if (!device.aggregate || targetOf(objects, device) == 0) return false;
    return std::any_of(objects.ioProcs.begin(), objects.ioProcs.end(),
                       [&](const auto& p) { return p->device == device.id && p->started; });
}

bool directlySilenced(const SimObjectStore& objects, AudioObjectID process) {
    for (const SimTap& t : objects.taps) {
        const auto& listed = t.description.processes;
        if (std::find(listed.begin(), listed.end(), process) == listed.end()) continue;
        // This mute holds even when no aggregate uses the tap; the other needs an aggregate that
        // lists the tap and runs. A tap that does not silence the process leaves the question to
        // the next one.
        if (t.description.muteBehavior == TapMuteBehavior::muted) return true;
        if (t.description.muteBehavior != TapMuteBehavior::mutedWhenTapped) continue;
        for (auto& d : objects.devices)
            if (std::find(d->taps.begin(), d->taps.end(), t.id) != d->taps.end() && aggregateRuns(objects, *d))
                return true;
    }
    return false;
}

}  // namespace quavella::SimRoutingRules
