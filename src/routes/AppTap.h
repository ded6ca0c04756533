#pragma once
// One live route for one application: a process tap on its audio processes, a
// private aggregate device of the chosen output plus that tap, and an IO
// callback that renders the captured audio into the output with the route's
// gain and channel mode.

#include "audio/AudioHardware.h"
#include "audio/OutputDevice.h"
#include "routes/ChannelMode.h"
#include "routes/TapError.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace quavella {

namespace detail { struct AppTapAccess; }

class AppTap {
public:
    // Builds a running route or throws TapError, leaving nothing behind in the server.
    AppTap(AudioHardware& hardware, std::vector<AudioObjectID> processObjectIDs, const OutputDevice& outputDevice,
           float gain, ChannelMode channels);
    // Tears down, then frees the cells and the queue; when the server confirmed neither that the IO proc stopped
    // nor that it is gone, keeps them for the rest of the process instead (RouteParking.h).
    ~AppTap();

    AppTap(const AppTap&) = delete;
    AppTap& operator=(const AppTap&) = delete;

    const std::vector<AudioObjectID>& processObjectIDs() const { return processObjectIDs_; }
    const std::string& outputUID() const { return outputUID_; }
    AudioObjectID tapID() const { return tapID_; }
    AudioObjectID aggregateID() const { return aggregateID_; }
    AudioDeviceIOProcID ioProcID() const { return ioProcID_; }
    // The cells the IO callback reads once per cycle; the owner writes them (relaxed).
    std::atomic<float>* gainPtr() const { return gainPtr_.get(); }
    std::atomic<std::int32_t>* modePtr() const { return modePtr_.get(); }
    const SerialQueue& queue() const { return *queue_; }

private:
    friend struct detail::AppTapAccess;

    void teardown();
    // Leaves the cells and the queue behind when the IO callback may still run; says so in the log.
    void releaseCallbackReach();
    static void render(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels, float gain,
                       std::int32_t mode) noexcept;

    AudioHardware& hardware_;
    const std::vector<AudioObjectID> processObjectIDs_;
    const std::string outputUID_;
    AudioObjectID tapID_ = 0;
    AudioObjectID aggregateID_ = 0;
    AudioDeviceIOProcID ioProcID_ = 0;
    bool ioProcMayRun_ = false;  // teardown could not confirm that the IO proc stopped or is gone
    OSStatus refusedStop_ = kAudioNoError;
    // Allocated at construction; their addresses never change while the callback may hold them.
    std::unique_ptr<std::atomic<float>> gainPtr_;
    std::unique_ptr<std::atomic<std::int32_t>> modePtr_;
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace quavella
