#pragma once
// How taps and aggregate devices behave in the simulated server: which descriptions it accepts, which real
// device an aggregate plays into, and when a tap silences a process's own playback. Callers hold the lock.

#include "platform/sim/SimObjectStore.h"

#include <memory>

namespace quavella::SimRoutingRules {

// A tap needs a UUID of its own and may list only live processes.
bool acceptsTap(SimObjectStore& objects, const TapDescription& description);

// The aggregate a description asks for, not yet given an ID; none when the server refuses the description.
std::unique_ptr<SimDevice> aggregateFor(SimObjectStore& objects, const Dictionary& description);

// The real device whose output an IO proc on this device adds to; 0 when it is gone.
AudioObjectID targetOf(const SimObjectStore& objects, const SimDevice& device);
// An aggregate that still has its sub-device and a started IO proc.
bool aggregateRuns(const SimObjectStore& objects, const SimDevice& device);
// A tap that mutes the process, or mutes it while tapped and its aggregate runs.
bool directlySilenced(const SimObjectStore& objects, AudioObjectID process);

}  // namespace quavella::SimRoutingRules
