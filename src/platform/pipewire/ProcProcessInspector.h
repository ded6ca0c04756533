#pragma once
// What the kernel says of a process, read from /proc.

#include "platform/pipewire/ProcessInspector.h"

#include <string>
#include <utility>

namespace quavella {

class ProcProcessInspector final : public ProcessInspector {
public:
    explicit ProcProcessInspector(std::string root = "/proc") : root_(std::move(root)) {}

    std::optional<std::uint32_t> owner(std::int32_t pid) const override;
    std::optional<std::string> executableName(std::int32_t pid) const override;
    std::int32_t selfPID() const override;
    std::uint32_t selfUser() const override;

private:
    std::string root_;
};

}  // namespace quavella
