#pragma once
// The simulated server's objects: devices in plug order, processes, taps and IO procs, the default output,
// the properties made unreadable, and the object IDs they are known by. Callers hold the server's lock.

#include "platform/sim/SimDevice.h"
#include "platform/sim/SimIOProc.h"
#include "platform/sim/SimProcess.h"
#include "platform/sim/SimTap.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace quavella {

class SimObjectStore {
public:
    SimDevice* device(AudioObjectID id) const;
    SimDevice* deviceWithUID(std::string_view uid) const;      // the first, aggregate or not
    SimDevice* realDeviceWithUID(std::string_view uid) const;  // the first that is no aggregate
    SimProcess* process(AudioObjectID id);
    SimTap* tap(AudioObjectID id);
    SimTap* tapWithUUID(std::string_view uuid);
    std::shared_ptr<SimIOProc> ioProc(AudioObjectID device, AudioDeviceIOProcID handle) const;

    // The wanted ID when it is free; otherwise the next free one, wrapping past the top of the range.
    AudioObjectID takeID(AudioObjectID wanted);
    AudioDeviceIOProcID takeIOProcHandle() { return nextIOProc_++; }

    // Both say whether the default output changed, for the caller to tell its listeners.
    bool setDefaultOutput(AudioObjectID id);
    // The default moves to the first real device with output when the current one is gone.
    bool replaceDefaultIfGone();

    bool isUnreadable(AudioObjectID object, std::uint32_t selector) const {
        return unreadable_.count({object, selector}) > 0;
    }
    void setUnreadable(AudioObjectID object, std::uint32_t selector, bool unreadable);

    std::vector<std::unique_ptr<SimDevice>> devices;  // plug order
    std::vector<SimProcess> processes;
    std::vector<SimTap> taps;
    std::vector<std::shared_ptr<SimIOProc>> ioProcs;
    AudioObjectID defaultOutput = 0;

private:
    bool isFreeID(AudioObjectID id);

    AudioObjectID nextID_ = 2;  // the system object is 1
    AudioDeviceIOProcID nextIOProc_ = 1;
    std::set<std::pair<AudioObjectID, std::uint32_t>> unreadable_;
};

}  // namespace quavella
