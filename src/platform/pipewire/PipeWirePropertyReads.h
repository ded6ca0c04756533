#pragma once
// The audio interface's property reads on PipeWire, answered from the graph and the process objects: the
// system's device list, process list and default output; a process object's process ID, identity and whether
// it plays; a device's UID, name and playback channels. With the loop lock held.

#include "audio/AudioHardware.h"
#include "platform/pipewire/PipeWirePropertyValue.h"

#include <functional>

namespace quavella {

class PipeWireProcesses;
class PipeWireSession;

class PipeWirePropertyReads {
public:
    // `listed` is told whenever the process list is read.
    PipeWirePropertyReads(PipeWireSession& session, PipeWireProcesses& processes, std::function<void()> listed);

    OSStatus read(AudioObjectID object, const AudioObjectPropertyAddress& address, PipeWirePropertyValue& out);

private:
    OSStatus readSystem(std::uint32_t selector, PipeWirePropertyValue& out);

    PipeWireSession& session_;
    PipeWireProcesses& processes_;
    std::function<void()> listed_;
};

}  // namespace quavella
