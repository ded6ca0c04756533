#pragma once
// Failures chosen by a test: the next calls of an operation, or all of them, fail with a given status and
// have no other effect. Callers hold the server's lock.

#include "audio/AudioTypes.h"
#include "platform/sim/SimCall.h"

#include <map>
#include <optional>

namespace quavella {

class SimFaultInjector {
public:
    void failNext(SimCall call, OSStatus status, int times);
    void failAlways(SimCall call, OSStatus status);
    void clear() { faults_.clear(); }
    // The status this call fails with, counting it; none when it goes ahead.
    std::optional<OSStatus> injected(SimCall call);

private:
    struct Fault {
        OSStatus status = 0;
        int remaining = 0;
        bool always = false;
    };
    std::map<SimCall, Fault> faults_;
};

}  // namespace quavella
