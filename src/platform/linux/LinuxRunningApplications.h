#pragma once
// The applications behind audio processes as the Linux desktop knows them, and the processes responsible for
// helpers. Identity, first that applies: the Flatpak application ID (the sandbox's .flatpak-info, or the
// portal's word on the stream), the Snap, the application ID of the systemd scope that a desktop launched it
// in, the stream's application.id, a desktop entry that starts the executable (a generic runtime's: that
// starts the program it runs) or names it as StartupWMClass; then the program's own name (the stream's
// application.name, or the name inside an ALSA plug-in's "PipeWire ALSA [name]") where it is more than the
// executable's name; then the program a generic runtime runs; else the executable. The key is the entry's
// ID, else the application ID of the sandbox or stream, else "executable/own name", "executable/program",
// or the executable name: the same after every restart, never a process ID. Two programs that share an
// executable (two players on one library, two scripts of one interpreter, two Windows programs) are two apps.
//
// Names shown: the entry's, else the program's own, else the program's file name, else the executable's.
// Every name, icon name and key is cleaned of control characters and cut to a row's length before it is
// handed on.
//
// What /proc and the desktop entries say of a process does not change while it lives, so a process is read
// once and its record kept for as long as each grouping pass asks for it; the desktop entries are read once
// and again (in the background) when their folders change. One pass (beginPass) serves both roles.

#include "model/ResponsibleProcesses.h"
#include "model/RunningApplications.h"
#include "platform/linux/DesktopEntryReader.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/ProcFileSystem.h"
#include "platform/linux/StreamApplication.h"

#include <chrono>
#include <cstddef>
#include <unordered_map>

namespace quavella {

class LinuxRunningApplications final : public RunningApplications, public ResponsibleProcesses {
public:
    // The icon of an application that names none.
    static constexpr const char* kGenericIcon = "audio-x-generic";

    // clock: what paces reading the desktop entries again.
    LinuxRunningApplications(LinuxDesktop desktop, const StreamApplications& streams,
                             DesktopEntryReader::Clock clock = std::chrono::steady_clock::now);

    std::optional<RunningApplication> applicationWithPID(std::int32_t pid) const override;
    // Up the parent chain while the parent belongs to the same application: the same application scope or
    // sandbox, the same executable (a runtime's: running the same program, or none of its own), or a browser's
    // (or Electron app's) helper under its browser.
    std::int32_t responsibleFor(std::int32_t pid) const override;
    void beginPass() override;

    // What was read so far: processes from /proc, and the desktop entry folders.
    std::size_t processReads() const { return processReads_; }
    std::size_t indexReads() const { return entries_.reads(); }
    // Until a read of the desktop entries in flight is done; the next pass takes it in.
    void awaitIndexRead() const { entries_.awaitRead(); }

private:
    struct Known {
        unsigned pass = 0;  // the last pass that asked
        bool read = false;
        std::optional<ProcessRecord> record;      // none: gone
        std::optional<std::int32_t> responsible;  // 0: itself
        std::int32_t origin = 0;                  // a helper whose walk ended here: its stream speaks for this one
        bool resolved = false;
        std::optional<RunningApplication> application;
    };

    struct Identity {
        const DesktopEntry* entry;
        std::string key;  // empty: only the executable's name is left
    };

    Known& known(std::int32_t pid) const;
    const ProcessRecord* record(std::int32_t pid) const;
    bool sameApplication(const ProcessRecord& child, const ProcessRecord& parent) const;
    Identity identify(const ProcessRecord* process, const StreamApplication& stream) const;
    std::optional<RunningApplication> resolve(std::int32_t pid, const Known& known) const;
    const DesktopEntryIndex& index() const { return entries_.index(); }

    LinuxDesktop desktop_;
    const StreamApplications& streams_;
    ProcFileSystem proc_;
    DesktopEntryReader entries_;
    unsigned pass_ = 1;
    mutable std::unordered_map<std::int32_t, Known> known_;
    mutable std::size_t processReads_ = 0;
};

}  // namespace quavella
