#pragma once
// The desktop entries of the session, read once from the applications folders and looked up by ID, by the
// executable that an entry starts, or by its StartupWMClass.

#include "platform/linux/DesktopEntry.h"
#include "platform/linux/DesktopLocale.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quavella {

class DesktopEntryIndex {
public:
    DesktopEntryIndex() = default;
    // directories: the applications folders, the one that wins an ID first. searchPath: where a program named
    // without a path is found (PATH).
    static DesktopEntryIndex read(const std::vector<std::string>& directories, const DesktopLocale& locale,
                                  const std::vector<std::string>& searchPath);

    // By desktop entry ID; an ID that matches none exactly may match one whatever the letter case.
    const DesktopEntry* withID(std::string_view id) const;
    // The entry that starts this executable (its Exec or TryExec program, as written, as found on the search
    // path, or with its links resolved); by the program's file name when no path matches. Among several, the
    // one whose arguments the process was given, then one that is displayed, then the first.
    // arguments: the process's command line; an absolute path among its first two (a script's interpreter
    // runs the script) is matched too.
    // A generic runtime (an interpreter, Wine) is no application by itself: it matches an entry only through the
    // program it runs, an entry that starts that program (as its Exec, or a runtime's argument); a runtime that
    // runs no program matches an entry of the runtime alone.
    const DesktopEntry* forExecutable(const std::string& path, const std::vector<std::string>& arguments) const;
    // By StartupWMClass, whatever the letter case.
    const DesktopEntry* withStartupWMClass(std::string_view name) const;

    std::size_t size() const { return entries_.size(); }

private:
    void add(DesktopEntry entry, const std::vector<std::string>& searchPath);
    const DesktopEntry* best(const std::vector<std::size_t>& candidates,
                             const std::vector<std::string>& arguments) const;
    const DesktopEntry* forRuntime(const std::string& path, const std::vector<std::string>& arguments) const;

    // What an entry's Exec starts when its program is a runtime: the runtime's name and the program it runs.
    struct RuntimeLaunch {
        std::string runtime;
        std::optional<std::string> program;
    };

    std::vector<DesktopEntry> entries_;  // in the order of the folders
    std::unordered_map<std::string, std::size_t> byID_;
    std::unordered_map<std::string, std::size_t> byFoldedID_;
    std::unordered_map<std::string, std::vector<std::size_t>> byProgramPath_;
    std::unordered_map<std::string, std::vector<std::size_t>> byProgramName_;
    std::unordered_map<std::string, std::size_t> byWMClass_;
    std::unordered_map<std::size_t, RuntimeLaunch> runtimeLaunches_;  // by entry
    // Entries that start a runtime, by the folded file name of the program they give it ("" for none).
    std::unordered_map<std::string, std::vector<std::size_t>> byRuntimeProgram_;
};

}  // namespace quavella
