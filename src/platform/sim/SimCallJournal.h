#pragma once
// Every call the simulated server answered, in order, with the object it was about and its status. A
// long-running server turns it off so that it cannot grow. Callers hold the server's lock.

#include "platform/sim/SimJournalEntry.h"

#include <vector>

namespace quavella {

class SimCallJournal {
public:
    // Returns the status, so that a call can end with `return journal.record(...)`.
    OSStatus record(SimCall call, AudioObjectID object, OSStatus status) {
        if (enabled_) entries_.push_back({call, object, status});
        return status;
    }
    const std::vector<SimJournalEntry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }
    void setEnabled(bool enabled) {
        enabled_ = enabled;
        if (!enabled) entries_.clear();
    }

private:
    std::vector<SimJournalEntry> entries_;
    bool enabled_ = true;
};

}  // namespace quavella
