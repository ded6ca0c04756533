#pragma once
// What each simulated device plays in a cycle: the playing processes no running tap silences, straight to
// the default output, plus every IO proc's output on the real device under its aggregate. It also lays out
// what an IO proc's callback gets: the device's own inputs as zeros, then each tap's stereo mix.
// Callers hold the server's lock.

#include "platform/sim/SimIOJob.h"
#include "platform/sim/SimObjectStore.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quavella {

class SimMixer {
public:
    explicit SimMixer(SimObjectStore& objects) : objects_(objects) {}

    // The proc's lists for this cycle; none when it is stopped or its device (or sub-device) is gone.
    std::optional<SimIOJob> makeJob(const std::shared_ptr<SimIOProc>& proc, std::uint32_t frames) const;
    // The job's output in its target device's interleaved layout.
    static std::vector<float> interleaved(const SimIOJob& job, std::uint32_t frames);

    void beginMix(std::uint32_t frames);
    void addToMix(AudioObjectID target, const std::vector<float>& samples);
    void mixDirect(std::uint32_t frames);
    // Keeps the cycle as each device's last, adds it to the peaks and moves the sample time on.
    void finishMix(std::uint32_t frames);

private:
    SimObjectStore& objects_;
    double sampleTime_ = 0;
};

}  // namespace quavella
