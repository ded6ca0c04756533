#pragma once
// The audio server's operations, one for one. Every call returns a status, 0
// meaning success. String properties are read as an 8-byte reference: a
// heap-allocated std::string that the caller then owns (see AudioSystem).

#include "audio/AudioBufferList.h"
#include "audio/AudioTypes.h"
#include "audio/DescriptionValue.h"
#include "audio/SerialQueue.h"
#include "audio/TapDescription.h"

#include <functional>
#include <string>

namespace quavella {

// The value of a string property, as the server hands it out: the caller owns it.
using AudioStringRef = std::string*;

// Called once per IO cycle on the IO proc's queue.
using AudioDeviceIOBlock = std::function<void(const AudioTimeStamp* now, const AudioBufferList* input,
                                              const AudioTimeStamp* inputTime, AudioBufferList* output,
                                              const AudioTimeStamp* outputTime)>;

using AudioObjectPropertyListener = std::function<void()>;

class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    virtual OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         std::uint32_t& outSize) = 0;
    // ioSize: the buffer's size in, the bytes written out.
    virtual OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     std::uint32_t& ioSize, void* outData) = 0;
    virtual OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     std::uint32_t size, const void* data) = 0;
    // The listener is delivered on the main queue, never inside the change itself.
    virtual OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         AudioObjectPropertyListener listener) = 0;

    virtual OSStatus createProcessTap(const TapDescription& description, AudioObjectID& outTapID) = 0;
    virtual OSStatus createAggregateDevice(const Dictionary& description, AudioObjectID& outDeviceID) = 0;
    // The block runs on queue; the queue must outlive the IO proc.
    virtual OSStatus createIOProc(AudioObjectID device, SerialQueue& queue, AudioDeviceIOBlock block,
                                  AudioDeviceIOProcID& outIOProcID) = 0;
    virtual OSStatus start(AudioObjectID device, AudioDeviceIOProcID ioProc) = 0;
    // When it returns 0, no callback of that IO proc runs or is pending. A route whose stop and destroyIOProc
    // both fail keeps what the callback reaches alive for the rest of the process.
    virtual OSStatus stop(AudioObjectID device, AudioDeviceIOProcID ioProc) = 0;
    // Stops a started IO proc first: when it returns 0, no callback of it runs or is pending either.
    virtual OSStatus destroyIOProc(AudioObjectID device, AudioDeviceIOProcID ioProc) = 0;
    virtual OSStatus destroyAggregateDevice(AudioObjectID device) = 0;
    virtual OSStatus destroyProcessTap(AudioObjectID tap) = 0;

    // What the user can do when capturing an app's audio fails: where the permission that governs process
    // taps is given. A server of another platform says what its users can do.
    virtual std::string captureFailureHint() const {
        return "Allow Quavella under System Settings \u203A Privacy & Security \u203A Screen & System Audio "
               "Recording.";
    }
};

}  // namespace quavella
