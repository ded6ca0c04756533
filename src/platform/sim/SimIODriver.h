#pragma once
// Runs the simulated server's IO: each started IO proc's callback on its own queue, and each device's mix.
// Deterministic cycles run from the calling thread; in real-time mode a thread per started IO proc and one
// for the devices' playback each run a cycle per period. Every method is called with the server's lock held
// (the one given here); threads it hands back are joined by the caller once the lock is released.

#include "platform/sim/SimMixer.h"
#include "platform/sim/SimObjectStore.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quavella {

class SimIODriver {
public:
    SimIODriver(std::mutex& mutex, SimObjectStore& objects, SimMixer& mixer)
        : mutex_(mutex), objects_(objects), mixer_(mixer) {}

    // Starts a stopped proc; in real-time mode it gets its driver.
    void start(const std::shared_ptr<SimIOProc>& proc);
    // Stops the proc and waits until no callback of it runs or is pending. Not when called from its own queue,
    // where the running callback is the caller. Returns the real-time driver for the caller to join unlocked.
    std::thread halt(std::unique_lock<std::mutex>& lock, const std::shared_ptr<SimIOProc>& proc);

    // One deterministic cycle: every started proc's callback, then what each device plays.
    void runCycle(std::unique_lock<std::mutex>& lock, std::uint32_t frames);

    void startRealTime(std::chrono::microseconds period, std::uint32_t frames);
    // Ends real-time mode; the drivers, and those of procs stopped from their own queue, are the caller's to join.
    std::vector<std::thread> stopRealTime();
    // Drivers of procs stopped from their own queue, not joined yet.
    std::vector<std::thread> takeRetired();

    static void join(std::vector<std::thread>& threads);

private:
    // Runs the callback on its queue, unless the proc was stopped meanwhile.
    void runJob(std::unique_lock<std::mutex>& lock, SimIOJob& job);
    void driveRealTime(const std::shared_ptr<SimIOProc>& proc);
    void drivePlayback();

    std::mutex& mutex_;
    SimObjectStore& objects_;
    SimMixer& mixer_;
    std::condition_variable changed_;  // IO procs finishing, real-time mode ending

    bool realTime_ = false;
    std::chrono::microseconds period_{0};
    std::uint32_t frames_ = 0;
    std::thread directThread_;
    std::vector<std::thread> retired_;  // drivers of procs stopped from their own queue, joined later
};

}  // namespace quavella
