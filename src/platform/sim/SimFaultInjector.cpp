/*
 * Keeps at most one fault per operation, so a later request replaces the earlier one.
 */
#include "platform/sim/SimFaultInjector.h"

namespace quavella {

void SimFaultInjector::failNext(SimCall call, OSStatus status, int times) {
    if (times <= 0) return;
    faults_[call] = {status, times, false};
}

void SimFaultInjector::failAlways(SimCall call, OSStatus status) { faults_[call] = {status, 0, true}; }

std::optional<OSStatus> SimFaultInjector::injected(SimCall call) {
    auto it = faults_.find(call);
    if (it == faults_.end()) return std::nullopt;
    OSStatus status = it->second.status;
    // With times 2, two calls fail and the second erases the entry; the third goes ahead.
    if (!it->second.always && --it->second.remaining <= 0) faults_.erase(it);
    return status;
}

}  // namespace quavella
