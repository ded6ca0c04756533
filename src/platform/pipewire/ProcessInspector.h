#pragma once
// What the kernel says of a process, for deciding whom a PipeWire client's stream belongs to: whether it
// runs, whose it is and which executable it runs. A port, so that tests answer for processes of their own.

#include <cstdint>
#include <optional>
#include <string>

namespace quavella {

class ProcessInspector {
public:
    virtual ~ProcessInspector() = default;

    // The user ID a running process belongs to; none when there is no such process.
    virtual std::optional<std::uint32_t> owner(std::int32_t pid) const = 0;
    // The file name of the process's executable; none when it cannot be read.
    virtual std::optional<std::string> executableName(std::int32_t pid) const = 0;
    // This process and its user.
    virtual std::int32_t selfPID() const = 0;
    virtual std::uint32_t selfUser() const = 0;
};

}  // namespace quavella
