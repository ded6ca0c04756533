/*
 * Answers a read by the kind of object the ID names: the system object first, then a process
 * object, then a device node in the graph. Each path fills a PipeWirePropertyValue and returns
 * kAudioNoError, or a negative errno. The scalar paths set only `scalar`, relying on `out`
 * arriving fresh with its default kind.
 */
#include "platform/pipewire/PipeWirePropertyReads.h"

#include "platform/pipewire/PipeWireProcesses.h"
#include "platform/pipewire/PipeWireSession.h"

#include <cerrno>

namespace quavella {

PipeWirePropertyReads::PipeWirePropertyReads(PipeWireSession& session, PipeWireProcesses& processes,
                                             std::function<void()> listed)
    : session_(session), processes_(processes), listed_(std::move(listed)) {}

OSStatus PipeWirePropertyReads::readSystem(std::uint32_t selector, PipeWirePropertyValue& out) {
    using Kind = PipeWirePropertyValue::Kind;
    PipeWireGraph& graph = session_.graph();
    if (selector == kAudioHardwarePropertyDevices) {
        out.kind = Kind::ids;
        for (const PipeWireGlobal* d : graph.devices()) out.ids.push_back(d->objectID);
        return kAudioNoError;
    }
    if (selector == kAudioHardwarePropertyProcessObjectList) {
        out.kind = Kind::ids;
        // The process objects are brought in line with the graph before they are listed. `listed_`
        // runs last, when `out` already holds the whole answer.
        processes_.update(graph);
        for (const PipeWireProcess* p : processes_.list()) out.ids.push_back(p->objectID);
        listed_();
        return kAudioNoError;
    }
    if (selector == kAudioHardwarePropertyDefaultOutputDevice) {
        auto id = graph.defaultOutput();
        if (!id) return -ENOENT;
        out.scalar = *id;
        return kAudioNoError;
    }
    return -EINVAL;
}

OSStatus PipeWirePropertyReads::read(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     PipeWirePropertyValue& out) {
    using Kind = PipeWirePropertyValue::Kind;
    const PipeWireGraph& graph = session_.graph();
    const std::uint32_t selector = address.mSelector;
    if (object == kAudioObjectSystemObject) return readSystem(selector, out);
    // A process object is answered entirely in here: a selector it does not know ends in -EINVAL
    // and never falls through to the device lookup.
    if (const PipeWireProcess* process = processes_.find(object)) {
        if (selector == kAudioProcessPropertyPID) {
            // Checked before the cast, which would turn -1 into 4294967295.
            if (process->pid <= 0) return -ESRCH;
            out.scalar = static_cast<std::uint32_t>(process->pid);
            return kAudioNoError;
        }
        if (selector == kAudioProcessPropertyBundleID) {
            // The first stream speaks for the whole process. With no streams, or a first stream
            // the graph no longer holds, there is no identity and the read gives -ENOENT.
            const PipeWireGlobal* stream = process->streams.empty() ? nullptr : graph.global(process->streams.front());
            auto identity = stream ? graph.application(*stream).identity : std::nullopt;
            if (!identity) return -ENOENT;
            out.kind = Kind::string;
            out.text = *identity;
            return kAudioNoError;
        }
        if (selector == kAudioProcessPropertyIsRunningOutput) {
            out.scalar = processes_.running(graph, *process) ? 1 : 0;
            return kAudioNoError;
        }
        return -EINVAL;
    }
    const PipeWireGlobal* node = graph.node(object);
    // A node that is not a device, such as a playback stream, is refused just like an unknown ID.
    if (!node || !graph.isDevice(*node)) return -ENOENT;
    // One buffer per playback port: a sink with two "in" ports gives 2 for the output scope.
    // Another scope leaves `buffers` at its default 0 and still succeeds.
    if (selector == kAudioDevicePropertyStreamConfiguration) {
        out.kind = Kind::bufferList;
        // Sinks play; they have no input channels of their own (their monitor is not an input).
        if (address.mScope == kAudioObjectPropertyScopeOutput)
            out.buffers = std::uint32_t(graph.ports(node->globalID, "in").size());
        return kAudioNoError;
    }
    // Null stands both for a selector not handled here and for a property the node lacks, so both
    // give -EINVAL.
    const std::string* text = selector == kAudioDevicePropertyDeviceUID ? node->prop("node.name")
                              : selector == kAudioObjectPropertyName     ? node->prop("node.description")
                                                                         : nullptr;
    if (!text) return -EINVAL;
    out.kind = Kind::string;
    out.text = *text;
    return kAudioNoError;
}

}  // namespace quavella
