#pragma once
// Maps audio processes to the applications responsible for them and groups them.

#include "audio/AudioProcess.h"
#include "model/AppIcon.h"
#include "model/RunningApplications.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quavella::AppResolver {

struct Owner {
    std::string key;  // bundle identifier, or "pid:" and the process ID
    std::string name;
    std::optional<AppIcon> icon;
};

struct OwnerGroup {
    Owner owner;
    std::vector<AudioObjectID> ids;  // in process-list order
    bool playing = false;
};

using ResponsibleFunction = std::int32_t (*)(std::int32_t);

// The system's responsible-process function, looked up once; null when absent.
ResponsibleFunction responsible();
// Replaces it (tests); null means every process stands for itself.
void setResponsibleForTesting(ResponsibleFunction function);

std::optional<Owner> resolveOwner(const RunningApplications& apps, std::int32_t pid);
std::unordered_map<std::string, OwnerGroup> groupByOwner(const RunningApplications& apps,
                                                         const std::vector<AudioProcess>& processes);

}  // namespace quavella::AppResolver
