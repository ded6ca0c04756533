/*
 * Answers process lookups from a table that its user fills by process ID, and counts the grouping
 * passes begun.
 */
#pragma once

#include "model/RunningApplications.h"

#include <map>

namespace quavella {

class FakeRunningApplications final : public RunningApplications {
public:
    std::optional<RunningApplication> applicationWithPID(std::int32_t pid) const override {
        auto it = apps_.find(pid);
        if (it == apps_.end()) return std::nullopt;
        return it->second;
    }
    void set(std::int32_t pid, RunningApplication app) { apps_[pid] = std::move(app); }
    // A plain application bundle with that identifier and name.
    void setApp(std::int32_t pid, const std::string& bundleID, const std::string& name) {
        set(pid, RunningApplication{"/Applications/" + name + ".app", bundleID, name, std::nullopt});
    }
    void remove(std::int32_t pid) { apps_.erase(pid); }
    // Only counts. The interface allows records to be forgotten here, but these stay until
    // remove() is called for them.
    void beginPass() override { ++passes; }

    int passes = 0;

private:
    std::map<std::int32_t, RunningApplication> apps_;
};

}  // namespace quavella
