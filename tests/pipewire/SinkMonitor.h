#pragma once
// What reaches a sink, read from its monitor by a real pw-record (stream.capture.sink) writing raw 32-bit
// floats to a pipe; a thread keeps the peak of every channel since the last reset, and the peak of every
// millisecond since the recording began. It stays on its sink (dont-reconnect): WirePlumber would otherwise
// move it along with the default.

#include "pipewire/Subprocess.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quavella::testing {

class SinkMonitor {
public:
    static constexpr std::size_t kFramesPerWindow = 48;  // one millisecond at 48 kHz

    // positions: the sink's channel positions, e.g. {"FL", "FR"}; the recording keeps them one to one.
    SinkMonitor(const std::string& sink, const std::vector<std::string>& positions);
    ~SinkMonitor();

    // Waits until the recorder delivers audio (it links a moment after it starts).
    bool waitUntilRecording(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    void resetPeaks();
    std::vector<float> peaks() const;
    // The peaks over a fresh window, once whatever was under way has settled.
    std::vector<float> settledPeaks(std::chrono::milliseconds settle = std::chrono::milliseconds(300),
                                    std::chrono::milliseconds window = std::chrono::milliseconds(400));
    // Waits until done(peaks since the last reset) holds; false on timeout.
    bool waitFor(const std::function<bool(const std::vector<float>&)>& done, std::chrono::milliseconds timeout);

    // Milliseconds recorded so far: a mark to read the history from.
    std::size_t now() const;
    // The peak of each millisecond of one channel in [from, to) (to: up to what is recorded).
    std::vector<float> history(std::size_t channel, std::size_t from, std::size_t to = SIZE_MAX) const;
    // Waits until the recording has reached the mark.
    bool waitUntil(std::size_t mark, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

private:
    void read();

    std::size_t channels_;
    Subprocess recorder_;
    mutable std::mutex mutex_;
    std::vector<float> peaks_;
    std::size_t frames_ = 0;
    std::vector<std::vector<float>> history_;  // per channel, a peak per millisecond
    std::vector<float> window_;                 // the millisecond being recorded
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace quavella::testing
