#pragma once
// Reads process records from a /proc tree (a parameter, so that tests read a tree of their own).

#include "platform/linux/ProcessRecord.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quavella {

class ProcFileSystem {
public:
    explicit ProcFileSystem(std::string root = "/proc") : root_(std::move(root)) {}

    // None when the process is gone (or was never there). Parts that cannot be read (no permission) stay empty.
    std::optional<ProcessRecord> read(std::int32_t pid) const;

    const std::string& root() const { return root_; }

private:
    std::string root_;
};

}  // namespace quavella
