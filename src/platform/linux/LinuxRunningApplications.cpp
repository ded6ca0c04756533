#include "platform/linux/LinuxRunningApplications.h"

#include "platform/linux/ClientText.h"
#include "platform/linux/GenericRuntime.h"
#include "platform/linux/LinuxFiles.h"

#include <string_view>

namespace quavella {
namespace {

constexpr int kLongestChain = 64;

// An icon theme name never carries the file's extension; entries that give one mean the name. An icon name
// that is not fit to keep as it is (too long, control characters) names no icon: a cut name or path would be
// another one.
std::optional<AppIcon> iconNamed(const std::optional<std::string>& name) {
    if (!name || name->empty() || ClientText::cleaned(*name) != *name) return std::nullopt;
    std::string_view icon = *name;
    if (icon.front() != '/')
        for (std::string_view extension : {".png", ".svg", ".xpm"})
            if (icon.size() > extension.size() && icon.ends_with(extension)) icon.remove_suffix(extension.size());
    return AppIcon{std::string(icon)};
}

// The program's name inside an ALSA plug-in's client name: "aplay" of "PipeWire ALSA [aplay]" (pipewire-alsa)
// or of "ALSA plug-in [aplay]" (the PulseAudio plug-in); other names as they are.
std::string_view withoutPlugin(std::string_view name) {
    for (std::string_view plugin : {"PipeWire ALSA [", "ALSA plug-in ["})
        if (name.size() > plugin.size() + 1 && name.starts_with(plugin) && name.ends_with(']'))
            return name.substr(plugin.size(), name.size() - plugin.size() - 1);
    return name;
}

template <typename T>
bool sameOptional(const std::optional<T>& a, const std::optional<T>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

std::optional<std::string> scopeUnit(const ProcessRecord& record) {
    if (!record.scope) return std::nullopt;
    return record.scope->unit;
}

}  // namespace

LinuxRunningApplications::LinuxRunningApplications(LinuxDesktop desktop, const StreamApplications& streams,
                                                   DesktopEntryReader::Clock clock)
    : desktop_(std::move(desktop)), streams_(streams), proc_(desktop_.procRoot), entries_(desktop_, std::move(clock)) {}

void LinuxRunningApplications::beginPass() {
    ++pass_;
    if (entries_.update()) {
        known_.clear();  // what was resolved may name entries that are gone or miss new ones
        return;
    }
    std::erase_if(known_, [this](const auto& entry) { return entry.second.pass + 1 < pass_; });
}

LinuxRunningApplications::Known& LinuxRunningApplications::known(std::int32_t pid) const {
    Known& k = known_[pid];
    k.pass = pass_;
    return k;
}

const ProcessRecord* LinuxRunningApplications::record(std::int32_t pid) const {
    Known& k = known(pid);
    if (!k.read) {
        k.record = proc_.read(pid);
        k.read = true;
        ++processReads_;
    }
    return k.record ? &*k.record : nullptr;
}

std::int32_t LinuxRunningApplications::responsibleFor(std::int32_t pid) const {
    if (pid <= 0 || pid == desktop_.ownPID) return 0;
    if (Known& k = known(pid); k.responsible) return *k.responsible;

    std::int32_t current = pid;
    const ProcessRecord* child = record(pid);
    for (int depth = 0; child && depth < kLongestChain; ++depth) {
        const std::int32_t parent = child->parent;
        // The utility's own process and init are nobody's application.
        if (parent <= 1 || parent == desktop_.ownPID || parent == current) break;
        const ProcessRecord* up = record(parent);
        if (!up || !sameApplication(*child, *up)) break;
        current = parent;
        child = up;
    }
    known(pid).responsible = current == pid ? 0 : current;
    if (current != pid) {
        Known& top = known(current);
        if (top.origin == 0) top.origin = pid;
    }
    return current == pid ? 0 : current;
}

bool LinuxRunningApplications::sameApplication(const ProcessRecord& child, const ProcessRecord& parent) const {
    // A sandbox or an application scope is a boundary: the walk never leaves one, nor enters one.
    if (!sameOptional(child.flatpakID, parent.flatpakID) || !sameOptional(scopeUnit(child), scopeUnit(parent)))
        return false;
    if (child.flatpakID) return true;
    // A scope counts when it names an application we know; one that does not (a D-Bus activation, an autostart
    // script) says too little to follow it up to the shell that started it.
    if (child.scope &&
        (child.scope->kind == ApplicationScope::Kind::snap || index().withID(child.scope->applicationID)))
        return true;
    if (child.executable && parent.executable && *child.executable == *parent.executable) {
        // One runtime runs many programs: a child is its parent's when it runs the same one, or none of its own
        // (a worker given its code on the command line).
        if (!child.isGenericRuntime()) return true;
        const auto program = child.runtimeProgram();
        if (!program) return true;
        const auto parentProgram = parent.runtimeProgram();
        return parentProgram && GenericRuntime::samePrograms(*program, *parentProgram);
    }
    return child.isBrowserHelper();
}

std::optional<RunningApplication> LinuxRunningApplications::applicationWithPID(std::int32_t pid) const {
    if (pid <= 0 || pid == desktop_.ownPID) return std::nullopt;
    Known& k = known(pid);
    if (!k.resolved) {
        record(pid);
        k.application = resolve(pid, k);
        k.resolved = true;
    }
    return k.application;
}

// The first identity that applies. An application ID of a sandbox or of the stream is the key itself when no
// desktop entry has it; a scope's counts only through its entry, as a unit name may hold more than the ID.
LinuxRunningApplications::Identity LinuxRunningApplications::identify(const ProcessRecord* process,
                                                                      const StreamApplication& stream) const {
    auto found = [](const DesktopEntry* entry, std::string id) { return Identity{entry, entry ? entry->id : id}; };
    const std::optional<std::string>& flatpak =
        process && process->flatpakID ? process->flatpakID : stream.portalAppID;
    if (flatpak) return found(index().withID(*flatpak), *flatpak);

    const ApplicationScope* scope = process && process->scope ? &*process->scope : nullptr;
    if (scope && scope->kind == ApplicationScope::Kind::snap) {
        // Snap exports an app's entry as <snap>_<app>.desktop.
        for (const std::string& id : {scope->applicationID + "_" + scope->snapApp,
                                      scope->applicationID + "_" + scope->applicationID, scope->applicationID})
            if (const DesktopEntry* entry = index().withID(id)) return found(entry, {});
        return found(nullptr, scope->applicationID);
    }
    if (scope)
        if (const DesktopEntry* entry = index().withID(scope->applicationID)) return found(entry, {});
    if (stream.applicationID) return found(index().withID(*stream.applicationID), *stream.applicationID);

    const DesktopEntry* entry = nullptr;
    if (process && process->executable) entry = index().forExecutable(*process->executable, process->arguments);
    // A window class names a program, never the runtime that runs it.
    if (!entry && process && !process->isGenericRuntime()) entry = index().withStartupWMClass(process->executableName());
    return found(entry, {});  // no entry: the caller falls back to the program's names
}

std::optional<RunningApplication> LinuxRunningApplications::resolve(std::int32_t pid, const Known& k) const {
    const ProcessRecord* process = k.record ? &*k.record : nullptr;
    std::optional<StreamApplication> stream = streams_.streamApplication(pid);
    if (!stream && k.origin > 0) stream = streams_.streamApplication(k.origin);
    if (!stream) stream.emplace();

    // The executable's name; where /proc does not show the executable (no permission, gone), the client's word
    // for it before the kernel's short name, which is cut at 15 bytes and which a process may change.
    std::string executableName = process && process->executable ? process->executableName() : std::string();
    if (executableName.empty() && stream->processBinary) executableName = *stream->processBinary;
    if (executableName.empty() && process) executableName = process->name;
    executableName = ClientText::cleaned(executableName);

    // What the program calls itself, and whether that is more than the name any program of this executable
    // gets without naming itself (a library's default: the executable's or the command's name).
    const std::string streamName = stream->name ? std::string(withoutPlugin(ClientText::cleaned(*stream->name))) : "";
    auto isGeneric = [&](std::string_view name) {
        const std::string folded = LinuxFiles::folded(name);
        auto same = [&](std::string_view other) { return !other.empty() && LinuxFiles::folded(other) == folded; };
        if (same(executableName) || (stream->processBinary && same(*stream->processBinary))) return true;
        if (!process) return false;
        return same(process->name) || same(process->executableName()) ||
               (!process->arguments.empty() && same(LinuxFiles::fileName(process->arguments.front())));
    };
    const std::optional<std::string> ownName =
        streamName.empty() || isGeneric(streamName) ? std::nullopt : std::optional(streamName);
    // The program that a generic runtime runs, by its file name.
    const bool runtime = GenericRuntime::isRuntime(executableName);
    std::string program;
    if (process && runtime)
        if (auto script = GenericRuntime::program(executableName, process->arguments))
            program = ClientText::cleaned(GenericRuntime::programName(*script));

    auto [entry, key] = identify(process, *stream);
    if (key.empty() && !executableName.empty()) {
        if (ownName) key = executableName + "/" + *ownName;
        else if (!program.empty()) key = executableName + "/" + program;
        else key = executableName;
    }
    key = ClientText::cleaned(key);
    if (key.empty()) return std::nullopt;  // nothing to know it by: gone before it could be read

    RunningApplication app;
    app.unbundled = true;
    app.bundleIdentifier = key;
    if (entry && !entry->name.empty()) app.localizedName = ClientText::cleaned(entry->name);
    else if (ownName) app.localizedName = *ownName;
    else if (!program.empty()) app.localizedName = program;
    else if (!runtime && !streamName.empty()) app.localizedName = streamName;  // the executable's, in its case
    else app.localizedName = executableName.empty() ? key : executableName;
    app.icon = iconNamed(entry ? entry->icon : std::nullopt);
    if (!app.icon) app.icon = iconNamed(stream->iconName);
    if (!app.icon) app.icon = AppIcon{kGenericIcon};
    return app;
}

}  // namespace quavella
