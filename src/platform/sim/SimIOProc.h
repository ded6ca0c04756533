#pragma once
// An IO proc of the simulated server: the client's callback, the queue it runs on, and its real-time driver.

#include "audio/AudioHardware.h"

#include <atomic>
#include <thread>
#include <vector>

namespace quavella {

struct SimIOProc {
    AudioDeviceIOProcID handle = 0;
    AudioObjectID device = 0;
    SerialQueue* queue = nullptr;
    AudioDeviceIOBlock block;
    std::atomic<bool> started{false};
    int run = 0;                  // counts stops, so that a driver of an earlier start retires
    int inFlight = 0;             // callbacks handed to the queue and not yet finished
    std::thread thread;           // real-time driver
    std::vector<float> rtOutput;  // last real-time output, in the target device's interleaved layout
};

}  // namespace quavella
