/*
 * Builds a ProcessRecord from the files in one process's directory. The stat file decides whether
 * there is a record at all; the executable's link, the command line, the cgroup and the sandbox's
 * info file are read independently, so one that fails leaves its own field unset. The two helpers
 * parse text alone, and read() does the file access.
 */
#include "platform/linux/ProcFileSystem.h"

#include "platform/linux/KeyFileGroup.h"
#include "platform/linux/LinuxFiles.h"

#include <charconv>
#include <string_view>

namespace quavella {
namespace {

constexpr std::string_view kDeleted = " (deleted)";

// "PID (comm) state PPID …": the name may hold spaces and parentheses, so it ends at the last ')'.
bool parseStat(std::string_view stat, ProcessRecord& record) {
    // In "42 (a (b) c) S 7 …" the first '(' and the last ')' give the name "a (b) c"; what follows
    // starts with " S 7".
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
    record.name = std::string(stat.substr(open + 1, close - open - 1));
    std::string_view rest = stat.substr(close + 1);  // " S 1234 …"
    // Four characters at least: a space, the state, a space, and one for the number to start at
    // after three are dropped.
    if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return false;
    rest.remove_prefix(3);
    std::int32_t parent = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
    if (error != std::errc()) return false;
    record.parent = parent;
    return true;
}

std::vector<std::string> splitNulls(std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        // Each null ends an argument, so "a\0b\0" gives two parts and no empty third, while
        // "a\0\0b" keeps its empty middle one.
        const auto nul = text.find('\0');
        parts.emplace_back(text.substr(0, nul));
        text.remove_prefix(nul == std::string_view::npos ? text.size() : nul + 1);
    }
    return parts;
}

}  // namespace

std::optional<ProcessRecord> ProcFileSystem::read(std::int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    const std::string base = root_ + "/" + std::to_string(pid);
    ProcessRecord record;
    record.pid = pid;
    auto stat = LinuxFiles::readText(base + "/stat", 4096);
    if (!stat || !parseStat(*stat, record)) return std::nullopt;  // gone

    if (auto exe = LinuxFiles::readLink(base + "/exe")) {
        if (exe->ends_with(kDeleted)) exe->resize(exe->size() - kDeleted.size());  // replaced by an upgrade
        record.executable = std::move(*exe);
    }
    if (auto cmdline = LinuxFiles::readText(base + "/cmdline")) record.arguments = splitNulls(*cmdline);
    if (auto cgroup = LinuxFiles::readText(base + "/cgroup")) record.scope = ApplicationScope::fromCgroup(*cgroup);
    // The path goes through the process's own root directory, so this is the file that the process
    // itself would see at the top of its file system.
    if (auto info = LinuxFiles::readText(base + "/root/.flatpak-info")) {
        const KeyFileGroup application = KeyFileGroup::read(*info, "Application");
        if (const std::string* name = application.value("name"); name && !name->empty()) record.flatpakID = *name;
    }
    return record;
}

}  // namespace quavella
