#pragma once
// The probe recording a sink's monitor: every impulse it reports, with the moment it was read.

#include "pipewire/Subprocess.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quavella::testing {

struct Impulse {
    std::uint32_t channel;
    std::uint64_t offset;  // graph position modulo the period
    float level;
    std::chrono::steady_clock::time_point seen;
};

class ImpulseRecorder {
public:
    ImpulseRecorder(const std::string& sink, std::uint64_t period);
    ~ImpulseRecorder();

    // The impulses reported since `since`.
    std::vector<Impulse> since(std::chrono::steady_clock::time_point since) const;

private:
    Subprocess probe_;
    mutable std::mutex mutex_;
    std::vector<Impulse> impulses_;
    bool stopping_ = false;
    std::thread reader_;
};

}  // namespace quavella::testing
