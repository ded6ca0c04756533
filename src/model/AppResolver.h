#pragma once
// Maps audio processes to the applications responsible for them and groups them.

#include "audio/AudioProcess.h"
#include "model/AppIcon.h"
#include "model/ResponsibleProcesses.h"
#include "model/RunningApplications.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quavella::AppResolver {

struct Owner {
    std::string key;  // the application's identifier, or "pid:" and the process ID
    std::string name;
    std::optional<AppIcon> icon;
};

struct OwnerGroup {
    Owner owner;
    std::vector<AudioObjectID> ids;  // in process-list order
    bool playing = false;
};

std::optional<Owner> resolveOwner(const RunningApplications& apps, const ResponsibleProcesses& responsible,
                                  std::int32_t pid);
std::unordered_map<std::string, OwnerGroup> groupByOwner(RunningApplications& apps,
                                                         const ResponsibleProcesses& responsible,
                                                         const std::vector<AudioProcess>& processes);

}  // namespace quavella::AppResolver
