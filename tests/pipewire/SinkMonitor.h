#pragma once
// What reaches a sink, read from its monitor by a real pw-record (stream.capture.sink) writing raw 32-bit
// floats to a pipe; a thread keeps the peak of every channel since the last reset. It stays on its sink
// (dont-reconnect): WirePlumber would otherwise move it along with the default.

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

private:
    void read();

    std::size_t channels_;
    Subprocess recorder_;
    mutable std::mutex mutex_;
    std::vector<float> peaks_;
    std::size_t frames_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace quavella::testing
