#pragma once
// The system's responsible-process function, where the C library exports one
// ("responsibility_get_pid_responsible_for_pid"); without it every process stands for itself.

#include "model/ResponsibleProcesses.h"

namespace quavella {

class SystemResponsibleProcesses final : public ResponsibleProcesses {
public:
    SystemResponsibleProcesses();  // looks the function up once
    std::int32_t responsibleFor(std::int32_t pid) const override;
    bool available() const { return function_ != nullptr; }

private:
    using Function = std::int32_t (*)(std::int32_t);
    Function function_ = nullptr;
};

}  // namespace quavella
