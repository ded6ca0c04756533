/*
 * Runs a pw-record child and turns its raw samples into peak levels that a test can poll. A
 * background thread takes bytes from the child's pipe, cuts them into frames and updates the
 * peaks, the current window and the history under one mutex. The public methods take that mutex
 * only to copy or reset values, and they wait by sleeping and looking again. When the child's
 * output ends the thread ends too, so the levels stay as they were and pending waits run into
 * their timeouts.
 */
#include "pipewire/SinkMonitor.h"

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <utility>
#include <unistd.h>

namespace quavella::testing {

namespace {
std::string joined(const std::vector<std::string>& positions) {
    std::string text;
    for (const std::string& p : positions) text += (text.empty() ? "" : ",") + p;
    return text;
}
}  // namespace

// The thread is the last member declared, so it starts only once the pipe, the mutex and the
// vectors it uses exist. Moving its declaration up would let it read members not yet constructed.
SinkMonitor::SinkMonitor(const std::string& sink, const std::vector<std::string>& positions)
    : channels_(positions.size()),
      recorder_({"pw-record", "-P", "{ stream.capture.sink=true node.name=quavella-test-monitor node.dont-reconnect=true }", "--target", sink,
                 "--format", "f32", "--rate", "48000", "--channels", std::to_string(positions.size()),
                 "--channel-map", joined(positions), "-"},
                true),
      peaks_(positions.size(), 0.0f),
      history_(positions.size()),
      window_(positions.size(), 0.0f),
      reader_([this] { read(); }) {}

// The thread must be joined before stop() closes the pipe it polls. SIGTERM ends the recording,
// and the flag ends the loop even if no more data comes.
SinkMonitor::~SinkMonitor() {
    stopping_ = true;
    recorder_.signal(SIGTERM);
    reader_.join();
    recorder_.stop();
}

void SinkMonitor::read() {
    std::vector<float> frame(channels_);
    std::vector<char> pending;
    char buffer[16384];
    const std::size_t frameBytes = channels_ * sizeof(float);
    while (!stopping_) {
        pollfd fd{recorder_.outputFD(), POLLIN, 0};
        // The 50 ms limit lets the loop notice stopping_ while the pipe is silent.
        if (::poll(&fd, 1, 50) <= 0) continue;
        ssize_t n = ::read(recorder_.outputFD(), buffer, sizeof(buffer));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        pending.insert(pending.end(), buffer, buffer + n);
        // A read may end inside a frame. With two channels a frame is 8 bytes, so 20 pending bytes
        // give 2 whole frames and the last 4 wait for the next read.
        const std::size_t whole = pending.size() / frameBytes;
        std::lock_guard lock(mutex_);
        for (std::size_t f = 0; f < whole; ++f) {
            std::memcpy(frame.data(), pending.data() + f * frameBytes, frameBytes);
            for (std::size_t c = 0; c < channels_; ++c) {
                const float level = std::fabs(frame[c]);
                peaks_[c] = std::max(peaks_[c], level);
                window_[c] = std::max(window_[c], level);
            }
            // Every 48th frame closes a window: each channel's peak goes to its history and the
            // window restarts at zero. All channels grow under the same lock, so their histories
            // have equal lengths.
            if (++frames_ % kFramesPerWindow == 0)
                for (std::size_t c = 0; c < channels_; ++c) history_[c].push_back(std::exchange(window_[c], 0.0f));
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(whole * frameBytes));
    }
}

bool SinkMonitor::waitUntilRecording(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            // More than 4800 frames is just over 100 ms of sound at 48 kHz.
            if (frames_ > 4800) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void SinkMonitor::resetPeaks() {
    std::lock_guard lock(mutex_);
    std::fill(peaks_.begin(), peaks_.end(), 0.0f);
}

std::vector<float> SinkMonitor::peaks() const {
    std::lock_guard lock(mutex_);
    return peaks_;
}

// Blocks for both durations, 700 ms by default, and clears the peaks that peaks() and waitFor()
// report.
std::vector<float> SinkMonitor::settledPeaks(std::chrono::milliseconds settle, std::chrono::milliseconds window) {
    std::this_thread::sleep_for(settle);
    resetPeaks();
    std::this_thread::sleep_for(window);
    return peaks();
}

// The condition is tested before the deadline, so it runs at least once even with a zero timeout.
// It gets a copy with the mutex released, so it may call this monitor's methods.
bool SinkMonitor::waitFor(const std::function<bool(const std::vector<float>&)>& done,
                          std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done(peaks())) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::size_t SinkMonitor::now() const {
    std::lock_guard lock(mutex_);
    return history_.empty() ? 0 : history_[0].size();
}

std::vector<float> SinkMonitor::history(std::size_t channel, std::size_t from, std::size_t to) const {
    std::lock_guard lock(mutex_);
    if (channel >= history_.size()) return {};
    const std::vector<float>& all = history_[channel];
    // With 25 windows recorded, from 10 and the default end give 15 values; a start at or past the
    // end gives none.
    to = std::min(to, all.size());
    if (from >= to) return {};
    return std::vector<float>(all.begin() + std::ptrdiff_t(from), all.begin() + std::ptrdiff_t(to));
}

bool SinkMonitor::waitUntil(std::size_t mark, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (now() < mark) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quavella::testing
