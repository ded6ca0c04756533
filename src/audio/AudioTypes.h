#pragma once
// Scalar types, property addresses and the four-character codes of the audio
// hardware layer. Our own definitions; every backend speaks these.

#include <cstdint>

namespace quavella {

using OSStatus = std::int32_t;           // 0 = success
using AudioObjectID = std::uint32_t;     // 0 = no object
using AudioDeviceIOProcID = std::uint64_t;  // 0 = no IO proc

constexpr OSStatus kAudioNoError = 0;

constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;
constexpr std::uint32_t kAudioObjectPropertyElementMain = 0;

// Scopes.
constexpr std::uint32_t kAudioObjectPropertyScopeGlobal = fourCC("glob");
constexpr std::uint32_t kAudioObjectPropertyScopeOutput = fourCC("outp");
constexpr std::uint32_t kAudioObjectPropertyScopeInput = fourCC("inpt");

// Selectors of the system object.
constexpr std::uint32_t kAudioHardwarePropertyDevices = fourCC("dev#");
constexpr std::uint32_t kAudioHardwarePropertyDefaultOutputDevice = fourCC("dOut");
constexpr std::uint32_t kAudioHardwarePropertyProcessObjectList = fourCC("prs#");

// Selectors of devices.
constexpr std::uint32_t kAudioDevicePropertyStreamConfiguration = fourCC("slay");
constexpr std::uint32_t kAudioDevicePropertyDeviceUID = fourCC("uid ");
constexpr std::uint32_t kAudioObjectPropertyName = fourCC("lnam");

// Selectors of process objects.
constexpr std::uint32_t kAudioProcessPropertyPID = fourCC("ppid");
constexpr std::uint32_t kAudioProcessPropertyBundleID = fourCC("pbid");
constexpr std::uint32_t kAudioProcessPropertyIsRunningOutput = fourCC("piro");

// Common failure statuses (four-character codes read as signed integers).
constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(fourCC("what"));
constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(fourCC("who?"));
constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(fourCC("!obj"));
constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(fourCC("nope"));
constexpr OSStatus kAudioHardwareBadPropertySizeError = OSStatus(fourCC("!siz"));
constexpr OSStatus kAudioHardwareBadDeviceError = OSStatus(fourCC("!dev"));
constexpr OSStatus kAudio_ParamError = -50;

struct AudioObjectPropertyAddress {
    std::uint32_t mSelector = 0;
    std::uint32_t mScope = kAudioObjectPropertyScopeGlobal;
    std::uint32_t mElement = kAudioObjectPropertyElementMain;

    friend bool operator==(const AudioObjectPropertyAddress&, const AudioObjectPropertyAddress&) = default;
};

// Passed to IO callbacks; the routes ignore it.
struct AudioTimeStamp {
    double mSampleTime = 0;
    std::uint64_t mHostTime = 0;
};

}  // namespace quavella
