/*
 * Drives IO procs in two ways over the same objects and mixer. runCycle runs every callback in
 * turn and then mixes, all on the calling thread's schedule. In real-time mode each started proc's
 * driver leaves its latest output in rtOutput, and the playback thread mixes whatever is there
 * each period. The server's lock guards this state and is released only around callbacks and while
 * waiting.
 */
#include "platform/sim/SimIODriver.h"

#include "platform/sim/SimRoutingRules.h"
#include "platform/sim/SimSignalGenerator.h"

#include <algorithm>

namespace quavella {

void SimIODriver::start(const std::shared_ptr<SimIOProc>& proc) {
    if (proc->started) return;
    proc->started = true;
    if (realTime_) proc->thread = std::thread([this, proc] { driveRealTime(proc); });
}

std::thread SimIODriver::halt(std::unique_lock<std::mutex>& lock, const std::shared_ptr<SimIOProc>& proc) {
    proc->started = false;
    // A proc may be started again before its waiting driver wakes; the changed number still makes
    // that driver leave.
    ++proc->run;
    proc->rtOutput.clear();
    changed_.notify_all();
    std::thread driver = std::move(proc->thread);
    // Waiting here would deadlock: the running callback is the caller and counts as in flight. Its
    // driver is parked for a later join instead.
    if (proc->queue->isCurrent()) {
        if (driver.joinable()) retired_.push_back(std::move(driver));
        return {};
    }
    // The wait releases the lock, which runJob needs to count its callback as finished.
    changed_.wait(lock, [&] { return proc->inFlight == 0; });
    return driver;
}

void SimIODriver::runCycle(std::unique_lock<std::mutex>& lock, std::uint32_t frames) {
    SimSignalGenerator::renderAll(objects_.processes, frames, true);
    // Jobs are collected first because runJob releases the lock, and the list of procs may change
    // meanwhile.
    std::vector<SimIOJob> jobs;
    for (const auto& proc : objects_.ioProcs)
        if (auto job = mixer_.makeJob(proc, frames)) jobs.push_back(std::move(*job));
    for (auto& job : jobs) runJob(lock, job);
    mixer_.beginMix(frames);
    // The real-time drivers may have rendered meanwhile.
    SimSignalGenerator::ensureRendered(objects_.processes, frames);
    mixer_.mixDirect(frames);
    for (const auto& job : jobs) mixer_.addToMix(job.target, SimMixer::interleaved(job, frames));
    mixer_.finishMix(frames);
}

void SimIODriver::startRealTime(std::chrono::microseconds period, std::uint32_t frames) {
    realTime_ = true;
    // A period of zero would never move the deadlines forward, so it becomes one microsecond.
    period_ = std::max(period, std::chrono::microseconds(1));
    frames_ = frames;
    directThread_ = std::thread([this] { drivePlayback(); });
    // Procs started earlier had no driver yet; start() covers those that come later.
    for (const auto& proc : objects_.ioProcs)
        if (proc->started) proc->thread = std::thread([this, proc] { driveRealTime(proc); });
}

std::vector<std::thread> SimIODriver::stopRealTime() {
    // The drivers need the lock to see this, so joining them while holding it would hang.
    realTime_ = false;
    changed_.notify_all();
    std::vector<std::thread> drivers;
    drivers.push_back(std::move(directThread_));
    for (const auto& proc : objects_.ioProcs) {
        drivers.push_back(std::move(proc->thread));
        proc->rtOutput.clear();
    }
    for (auto& t : takeRetired()) drivers.push_back(std::move(t));
    return drivers;
}

std::vector<std::thread> SimIODriver::takeRetired() {
    std::vector<std::thread> retired = std::move(retired_);
    retired_.clear();
    return retired;
}

void SimIODriver::join(std::vector<std::thread>& threads) {
    // Procs without a driver contribute empty threads, which must not be joined.
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

void SimIODriver::runJob(std::unique_lock<std::mutex>& lock, SimIOJob& job) {
    auto& proc = job.proc;
    if (!proc->started) return;
    // Counted before the lock is released, so that halt() waits for a callback that is still
    // queued.
    ++proc->inFlight;
    lock.unlock();
    proc->queue->sync([&] {
        // The proc may have been stopped while this waited its turn on the queue. The lock is not
        // held here, which is why started is atomic.
        if (!proc->started) return;
        proc->block(&job.time, job.input.list.list(), &job.time, job.output.list.list(), &job.time);
    });
    lock.lock();
    --proc->inFlight;
    changed_.notify_all();
}

// One started IO proc's driver: a cycle per period until the proc stops or real-time mode ends.
void SimIODriver::driveRealTime(const std::shared_ptr<SimIOProc>& proc) {
    std::unique_lock lock(mutex_);
    const int run = proc->run;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        // Deadlines add up from the start: a 10 ms period aims at 10, 20 and 30 ms, however long
        // each callback takes.
        next += period_;
        if (changed_.wait_until(lock, next, [&] { return !proc->started || proc->run != run || !realTime_; }))
            return;
        SimSignalGenerator::ensureRendered(objects_.processes, frames_);
        auto job = mixer_.makeJob(proc, frames_);
        if (!job) continue;
        runJob(lock, *job);
        // A halt during the callback has cleared rtOutput; storing now would bring the stopped
        // proc's sound back.
        if (proc->started) proc->rtOutput = SimMixer::interleaved(*job, frames_);
    }
}

// Direct playback and the devices' mix: what each device plays per period.
void SimIODriver::drivePlayback() {
    std::unique_lock lock(mutex_);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        next += period_;
        if (changed_.wait_until(lock, next, [&] { return !realTime_; })) return;
        SimSignalGenerator::renderAll(objects_.processes, frames_, true);
        mixer_.beginMix(frames_);
        mixer_.mixDirect(frames_);
        for (const auto& proc : objects_.ioProcs) {
            SimDevice* d = objects_.device(proc->device);
            // rtOutput is empty until the proc's first cycle ends, and is mixed again if no newer
            // one arrived.
            if (proc->started && d) mixer_.addToMix(SimRoutingRules::targetOf(objects_, *d), proc->rtOutput);
        }
        mixer_.finishMix(frames_);
    }
}

}  // namespace quavella
