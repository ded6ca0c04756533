#include "routes/AppTap.h"

#include "audio/AudioSystem.h"
#include "audio/Log.h"
#include "routes/RenderKernel.h"
#include "routes/RouteParking.h"
#include "routes/Uuid.h"

#include <utility>

namespace quavella {
namespace {

constexpr const char* kQueueLabel = "local.quavella.io";
constexpr const char* kRouteName = "Quavella route";

// Stands in for a list the server did not hand over: no buffers, so nothing is read or written.
constexpr AudioBufferList kNoBuffers{0, {AudioBuffer{0, 0, nullptr}}};

Dictionary aggregateDescription(const std::string& aggregateUUID, const std::string& outputUID,
                                const std::string& tapUUID) {
    return Dictionary{
        {"name", kRouteName},
        {"uid", std::string(AudioSystem::kAggregateUIDPrefix) + aggregateUUID},
        {"master", outputUID},
        {"private", true},
        {"stacked", false},
        {"tapautostart", true},
        {"subdevices", DescriptionArray{Dictionary{{"uid", outputUID}}}},
        {"taps", DescriptionArray{Dictionary{{"drift", true}, {"uid", tapUUID}}}},
    };
}

}  // namespace

AppTap::AppTap(AudioHardware& hardware, std::vector<AudioObjectID> processObjectIDs, const OutputDevice& outputDevice,
               float gain, ChannelMode channels)
    : hardware_(hardware),
      processObjectIDs_(std::move(processObjectIDs)),
      outputUID_(outputDevice.uid),
      gainPtr_(std::make_unique<std::atomic<float>>(gain)),
      modePtr_(std::make_unique<std::atomic<std::int32_t>>(rawValue(channels))),
      queue_(std::make_unique<SerialQueue>(kQueueLabel, QueuePriority::userInteractive)) {
    // A throwing constructor skips the destructor: whatever leaves this body, nothing stays in the server.
    try {
        TapDescription tap = TapDescription::stereoMixdownOfProcesses(processObjectIDs_);
        tap.uuid = randomUUID();
        tap.muteBehavior = TapMuteBehavior::mutedWhenTapped;
        tap.isPrivate = true;

        // The identifiers are taken only on success, so teardown never touches an object we do not own.
        AudioObjectID newTap = 0;
        if (OSStatus status = hardware_.createProcessTap(tap, newTap); status != kAudioNoError)
            throw TapError(TapError::Case::createTap, status, hardware_.captureFailureHint());
        tapID_ = newTap;

        std::string aggregateUUID = randomUUID();
        while (aggregateUUID == tap.uuid) aggregateUUID = randomUUID();
        AudioObjectID newAggregate = 0;
        if (OSStatus status = hardware_.createAggregateDevice(
                aggregateDescription(aggregateUUID, outputUID_, tap.uuid), newAggregate);
            status != kAudioNoError)
            throw TapError(TapError::Case::createAggregate, status);
        aggregateID_ = newAggregate;

        // The aggregate's inputs start with the output device's own input channels; the tap's two follow.
        const std::int64_t skip =
            AudioSystem::channelCount(hardware_, outputDevice.id, kAudioObjectPropertyScopeInput);

        // Holds the cells by address, never the route itself.
        std::atomic<float>* const gainCell = gainPtr_.get();
        std::atomic<std::int32_t>* const modeCell = modePtr_.get();
        AudioDeviceIOBlock block = [skip, gainCell, modeCell](const AudioTimeStamp*, const AudioBufferList* input,
                                                              const AudioTimeStamp*, AudioBufferList* output,
                                                              const AudioTimeStamp*) {
            AudioBufferList noOutput = kNoBuffers;
            render(input ? *input : kNoBuffers, output ? *output : noOutput, skip,
                   gainCell->load(std::memory_order_relaxed), modeCell->load(std::memory_order_relaxed));
        };

        AudioDeviceIOProcID newIOProc = 0;
        if (OSStatus status = hardware_.createIOProc(aggregateID_, *queue_, std::move(block), newIOProc);
            status != kAudioNoError)
            throw TapError(TapError::Case::ioProc, status);
        ioProcID_ = newIOProc;

        if (OSStatus status = hardware_.start(aggregateID_, ioProcID_); status != kAudioNoError)
            throw TapError(TapError::Case::start, status);
    } catch (...) {
        teardown();
        releaseCallbackReach();
        throw;
    }
}

AppTap::~AppTap() {
    // The IO proc is stopped and gone before the members (queue, then cells) are destroyed.
    teardown();
    releaseCallbackReach();
}

void AppTap::releaseCallbackReach() {
    if (!ioProcMayRun_) return;
    Log::warning("The audio server did not stop the audio route to \"" + outputUID_ + "\" (status " +
                 std::to_string(refusedStop_) + "); its callback's data stays allocated until Quavella quits.");
    RouteParking::park({std::move(gainPtr_), std::move(modePtr_), std::move(queue_)});
}

void AppTap::teardown() {
    // Statuses are ignored, apart from whether the IO proc is known to be stopped: teardown always completes.
    // The aggregate goes before the tap it contains.
    if (aggregateID_ != 0) {
        if (ioProcID_ != 0) {
            // Either success means that no callback runs any more; with neither, the callback may run on.
            const OSStatus stopped = hardware_.stop(aggregateID_, ioProcID_);
            const OSStatus destroyed = hardware_.destroyIOProc(aggregateID_, ioProcID_);
            if (stopped != kAudioNoError && destroyed != kAudioNoError) {
                ioProcMayRun_ = true;
                refusedStop_ = stopped;
            }
        }
        hardware_.destroyAggregateDevice(aggregateID_);
        aggregateID_ = 0;
    }
    ioProcID_ = 0;
    if (tapID_ != 0) {
        hardware_.destroyProcessTap(tapID_);
        tapID_ = 0;
    }
}

void AppTap::render(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels, float gain,
                    std::int32_t mode) noexcept {
    detail::renderKernel(input, output, skipChannels, gain, mode);
}

}  // namespace quavella
