#pragma once
// A child process in a process group of its own (so that a shell pipeline goes with it), stopped by its ID
// when the handle goes: SIGTERM, then SIGKILL if it has not ended within a moment.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quavella::testing {

class Subprocess {
public:
    Subprocess() = default;
    // Starts args[0] (looked up on PATH) with the environment of this process plus `extraEnvironment`
    // ("NAME=value"). With captureOutput, its standard output can be read through outputFD().
    Subprocess(const std::vector<std::string>& args, bool captureOutput = false,
               const std::vector<std::string>& extraEnvironment = {});
    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&& other) noexcept;
    ~Subprocess();

    bool running();
    pid_t pid() const { return pid_; }
    int outputFD() const { return output_; }
    void signal(int signal) const;  // to the whole group
    // Signals the group and waits up to `grace` for the process to end; SIGKILL after that. Its exit
    // status, or the negated signal that ended it.
    int stop(int signal = 15, std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    std::optional<int> waitFor(std::chrono::milliseconds timeout);

    // Runs a command to its end and returns its standard output; nothing when it failed.
    static std::optional<std::string> output(const std::vector<std::string>& args,
                                             std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::optional<int> status_;
};

}  // namespace quavella::testing
