#pragma once
// The running applications of the simulated demo world: the records behind its audio processes, and which of
// them is responsible for a helper.

#include "model/ResponsibleProcesses.h"
#include "model/RunningApplications.h"

namespace quavella {

class DemoRunningApplications final : public RunningApplications, public ResponsibleProcesses {
public:
    std::optional<RunningApplication> applicationWithPID(std::int32_t pid) const override;
    std::int32_t responsibleFor(std::int32_t pid) const override;
};

}  // namespace quavella
