#pragma once
// An audio server in memory: the embedded default when no real server is
// reachable, and the world that route and controller tests run against.
//
// It keeps object IDs, properties, listeners (delivered through the main
// queue), process taps that capture and mute processes, aggregate devices and
// IO procs whose callbacks run on their own queues. Each process plays a
// stereo signal directly to the default output device unless a running tap
// mutes it; what every device played can be read back. Any call can be made
// to fail with a chosen status.

#include "audio/AudioHardware.h"
#include "audio/MainQueue.h"
#include "platform/sim/SimCall.h"
#include "platform/sim/SimDeviceSetup.h"
#include "platform/sim/SimJournalEntry.h"
#include "platform/sim/SimProcessSetup.h"
#include "platform/sim/SimSignal.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quavella {

class SimulatedAudioServer final : public AudioHardware {
public:
    static constexpr double kSampleRate = kSimSampleRate;

    explicit SimulatedAudioServer(MainQueue& mainQueue);
    ~SimulatedAudioServer() override;

    // --- AudioHardware ----------------------------------------------------------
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
    OSStatus createIOProc(AudioObjectID device, SerialQueue& queue, AudioDeviceIOBlock block,
                          AudioDeviceIOProcID& outIOProcID) override;
    OSStatus start(AudioObjectID device, AudioDeviceIOProcID ioProc) override;
    OSStatus stop(AudioObjectID device, AudioDeviceIOProcID ioProc) override;
    OSStatus destroyIOProc(AudioObjectID device, AudioDeviceIOProcID ioProc) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;

    // --- The world (changes fire the listeners through the main queue) --------
    AudioObjectID addDevice(SimDeviceSetup plugged);       // plug in; the first device becomes the default
    void removeDevice(AudioObjectID device);           // unplug; the default moves to the first remaining
    std::optional<AudioObjectID> deviceWithUID(std::string_view uid) const;  // the first with that UID
    void setDefaultOutput(AudioObjectID device);       // a change made by the system itself
    AudioObjectID defaultOutput() const;

    AudioObjectID addProcess(SimProcessSetup started);
    void setProcessPlaying(AudioObjectID process, bool playing);
    void setProcessSignal(AudioObjectID process, SimSignal signal);
    void removeProcess(AudioObjectID process);

    // Reads of this property of this object fail (both the size and the data).
    void setUnreadable(AudioObjectID object, std::uint32_t selector, bool unreadable = true);

    // The built-in world of the console demo and the tray utility's demo mode.
    void populateDemoWorld();

    // --- Fault injection and inspection ----------------------------------------
    void failNext(SimCall call, OSStatus status, int times = 1);
    void failAlways(SimCall call, OSStatus status);
    void clearFaults();
    std::vector<SimJournalEntry> journal() const;  // every AudioHardware call, in order
    void clearJournal();
    // On by default; a long-running server (the utility's demo mode) turns it off so it cannot grow.
    void setJournalEnabled(bool enabled);

    std::size_t liveTaps() const;
    std::size_t liveAggregates() const;
    std::size_t liveIOProcs() const;
    std::size_t listenerCount() const;
    std::vector<AudioObjectID> aggregateIDs() const;
    std::optional<TapDescription> tapDescription(AudioObjectID tap) const;
    std::optional<Dictionary> aggregateDescription(AudioObjectID aggregate) const;
    bool isRunning(AudioObjectID aggregate) const;  // some IO proc of it is started

    // --- Audio -------------------------------------------------------------------
    // Deterministic IO: n cycles of the given frames, run from the calling thread;
    // each started IO proc's callback runs on its queue (the caller waits for it).
    void runCycles(int n, std::uint32_t frames);
    // Real-time IO: a thread per started IO proc, one cycle per period.
    void startRealTime(std::chrono::microseconds period, std::uint32_t frames);
    void stopRealTime();

    // What the device played in the last cycle: frames x channels, interleaved, in
    // the device's global output channel order. Empty before the first cycle.
    std::vector<float> lastCycle(std::string_view uid) const;
    std::uint32_t outputChannelCount(std::string_view uid) const;
    // Peak absolute sample per output channel since the last resetPeaks().
    std::vector<float> peaks(std::string_view uid) const;
    void resetPeaks();

private:
    struct State;
    std::unique_ptr<State> state_;
    MainQueue& mainQueue_;
};

}  // namespace quavella
