#pragma once
// The audio hardware interface on a real PipeWire server (with WirePlumber as its session manager). The
// backend's parts: the session (PipeWireSession), the process objects (PipeWireProcesses), the routes
// (PipeWireRoutes), the stall guard, the property reads and the listeners; this ties them together.
//
// Devices are the Audio/Sink nodes (UID = node.name, name = node.description, one output channel per
// playback port), the default output is the "default" metadata's default.audio.sink, and a process object is
// one client process with all its playback streams (PipeWireProcesses). Taps, aggregates and IO procs are
// PipeWireRoutes': a helper sink that captures the processes' streams, inputs on one filter node per device,
// and IO procs that run inline in the graph cycle on PipeWire's data thread, so the route's serial queue is
// never used. A call waits for the server at most a quarter of a second (StallGuard) and fails at once while
// the server does not answer; failures are negative errno values.
//
// When the server goes away the utility keeps running with no devices and reconnects when it is back.

#include "audio/AudioHardware.h"
#include "audio/MainQueue.h"
#include "platform/pipewire/PipeWireGraph.h"
#include "platform/pipewire/PipeWireStatus.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quavella {

class PipeWireAudioServer final : public AudioHardware {
public:
    // Connects (waiting up to `timeout` for the server's initial state) and keeps trying when it cannot.
    explicit PipeWireAudioServer(MainQueue& mainQueue,
                                 std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    ~PipeWireAudioServer() override;

    PipeWireAudioServer(const PipeWireAudioServer&) = delete;
    PipeWireAudioServer& operator=(const PipeWireAudioServer&) = delete;

    bool connected() const;
    PipeWireStatus status() const;
    // Called on the main queue whenever the status changes: the connection is lost or made again, the server
    // stops or starts answering.
    void setStatusListener(std::function<void(PipeWireStatus)> listener);

    // The application behind the playback streams of a process, from the streams' and clients' properties.
    std::optional<PipeWireApplication> applicationOfProcessID(std::int32_t pid) const;

    // A barrier, for whoever must know that nothing more is on its way before it looks: waits until the server
    // has answered a round trip, everything it sent before has been handled here (routes built and torn down as
    // far as they go) and what that changed has been posted to the main queue. False when the server did not
    // answer within the timeout.
    bool settle(std::chrono::milliseconds timeout);

    // --- AudioHardware --------------------------------------------------------------------------------
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 std::uint32_t& outSize) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::uint32_t& ioSize, void* outData) override;
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t size,
                             const void* data) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 AudioObjectPropertyListener listener) override;
    OSStatus createProcessTap(const TapDescription& description, AudioObjectID& outTapID) override;
    OSStatus createAggregateDevice(const Dictionary& description, AudioObjectID& outDeviceID) override;
    // The queue is not used: the IO block runs on PipeWire's data thread, inline in the graph cycle.
    OSStatus createIOProc(AudioObjectID device, SerialQueue& queue, AudioDeviceIOBlock block,
                          AudioDeviceIOProcID& outIOProcID) override;
    OSStatus start(AudioObjectID device, AudioDeviceIOProcID ioProc) override;
    OSStatus stop(AudioObjectID device, AudioDeviceIOProcID ioProc) override;
    OSStatus destroyIOProc(AudioObjectID device, AudioDeviceIOProcID ioProc) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    std::string captureFailureHint() const override;

    // Prefixes of the helper nodes' names (node.name): a route's helper sink, and the filter node that
    // carries every route to one device (followed by the device's node.name).
    static constexpr std::string_view kTapNodePrefix = PipeWireGraph::kTapNodePrefix;
    static constexpr std::string_view kDeviceNodePrefix = PipeWireGraph::kDeviceNodePrefix;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quavella
