/*
 * Builds lookup tables over the desktop entries and answers which entry belongs to an ID, a window
 * class or a running executable. read walks the folders in order of precedence and passes what it
 * parses to add, which stores the entry and files its position under several keys. Queries by
 * executable gather candidate positions from those tables, by path, by file name or by the program
 * a runtime is given, and best picks one of them. The pointers returned point into entries_, so
 * they last no longer than the index's own contents.
 */
#include "platform/linux/DesktopEntryIndex.h"

#include "platform/linux/GenericRuntime.h"
#include "platform/linux/LinuxFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <unordered_set>

namespace quavella {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestEntry = 256 * 1024;

// The desktop entry files under one applications folder, sorted, each with its ID: the path below the
// folder with '/' turned into '-' and without ".desktop".
std::vector<std::pair<std::string, std::string>> entryFiles(const std::string& directory) {
    std::vector<std::pair<std::string, std::string>> files;
    std::error_code error;
    fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied, error);
    // A folder that cannot be opened sets error and yields no files; an error while walking ends
    // the walk and keeps what was found so far.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() != ".desktop" || !it->is_regular_file(error)) continue;
        std::string id = path.lexically_relative(directory).string();
        // The extension was checked above, so the ID is at least that long. "kde4/konsole.desktop"
        // becomes "kde4-konsole".
        id.resize(id.size() - std::string_view(".desktop").size());
        std::replace(id.begin(), id.end(), '/', '-');
        files.emplace_back(std::move(id), path.string());
    }
    // Directory order is unspecified. Sorting makes the result repeatable, both for which of two
    // files with the same ID comes first and for the last tie-break in best.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return files;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    // The regular-file test is needed because access with X_OK also succeeds for a directory that
    // may be searched.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Where a program of an entry lives: as written when it has a path, else the first match on the search
// path; and that file with its links resolved.
std::vector<std::string> programPaths(const std::string& program, const std::vector<std::string>& searchPath) {
    std::vector<std::string> paths;
    if (program.find('/') != std::string::npos) {
        // A relative path with a '/' gives no path at all, since the folder it would start from is
        // not known here.
        if (program.front() == '/') paths.push_back(program);
    } else {
        for (const std::string& directory : searchPath) {
            if (directory.empty()) continue;
            std::string candidate = directory + "/" + program;
            if (!isExecutableFile(candidate)) continue;
            paths.push_back(std::move(candidate));
            break;
        }
    }
    // A process may be reported under the link's target rather than the name in the entry, so both
    // are returned. "/usr/bin/foo" linked to "/opt/foo/run" gives these two, in this order.
    if (!paths.empty())
        if (auto real = LinuxFiles::resolved(paths.front()); real && *real != paths.front()) paths.push_back(*real);
    return paths;
}

// Adds the entries under key that are not among the candidates yet.
void collectInto(const std::unordered_map<std::string, std::vector<std::size_t>>& map, const std::string& key,
                 std::vector<std::size_t>& candidates) {
    if (auto it = map.find(key); it != map.end())
        for (std::size_t at : it->second)
            if (std::find(candidates.begin(), candidates.end(), at) == candidates.end()) candidates.push_back(at);
}

}  // namespace

DesktopEntryIndex DesktopEntryIndex::read(const std::vector<std::string>& directories, const DesktopLocale& locale,
                                          const std::vector<std::string>& searchPath) {
    DesktopEntryIndex index;
    std::unordered_set<std::string> seen;
    for (const std::string& directory : directories) {
        for (auto& [id, path] : entryFiles(directory)) {
            // The extra byte tells a file of exactly the limit from a longer one. A file that is
            // too large or unreadable is passed over before its ID is recorded, so a later folder
            // can still supply that ID.
            auto text = LinuxFiles::readText(path, kLargestEntry + 1);
            if (!text || text->size() > kLargestEntry) continue;
            // The first file of an ID wins, also when it hides the application (Hidden=true deletes an entry).
            if (!seen.insert(id).second) continue;
            if (auto entry = DesktopEntry::parse(*text, id, locale)) index.add(std::move(*entry), searchPath);
        }
    }
    return index;
}

void DesktopEntryIndex::add(DesktopEntry entry, const std::vector<std::string>& searchPath) {
    // The position the entry will have once it is pushed at the end. The tables hold positions,
    // not pointers, because entries_ moves its elements as it grows.
    const std::size_t at = entries_.size();
    byID_.emplace(entry.id, at);
    // emplace keeps what is already there, so among IDs that differ in letter case the earlier
    // folder wins. The same goes for window classes below.
    byFoldedID_.emplace(LinuxFiles::folded(entry.id), at);
    if (entry.startupWMClass) byWMClass_.emplace(LinuxFiles::folded(*entry.startupWMClass), at);
    if (!entry.launchesSandbox) {
        // Sets, because Exec and TryExec often name the same program, and the entry must be listed
        // once per key.
        std::unordered_set<std::string> paths, names;
        auto index = [&](const std::string& program) {
            names.insert(std::string(LinuxFiles::fileName(program)));
            for (std::string& path : programPaths(program, searchPath)) {
                names.insert(std::string(LinuxFiles::fileName(path)));
                paths.insert(std::move(path));
            }
        };
        if (!entry.exec.empty()) index(entry.exec.front());
        if (entry.tryExec) index(*entry.tryExec);
        for (const std::string& path : paths) byProgramPath_[path].push_back(at);
        for (const std::string& name : names)
            if (!name.empty()) byProgramName_[name].push_back(at);
        if (!entry.exec.empty()) {
            std::string runtime(LinuxFiles::fileName(entry.exec.front()));
            if (GenericRuntime::isRuntime(runtime)) {
                auto program = GenericRuntime::program(runtime, entry.exec);
                // Filled together with runtimeLaunches_, which forRuntime relies on when it looks
                // up a position found here.
                byRuntimeProgram_[program ? LinuxFiles::folded(GenericRuntime::programName(*program)) : ""].push_back(at);
                runtimeLaunches_.emplace(at, RuntimeLaunch{std::move(runtime), std::move(program)});
            }
        }
    }
    // Comes last, since the steps above still read the entry that is moved away here.
    entries_.push_back(std::move(entry));
}

const DesktopEntry* DesktopEntryIndex::withID(std::string_view id) const {
    if (auto it = byID_.find(std::string(id)); it != byID_.end()) return &entries_[it->second];
    if (auto it = byFoldedID_.find(LinuxFiles::folded(id)); it != byFoldedID_.end()) return &entries_[it->second];
    return nullptr;
}

const DesktopEntry* DesktopEntryIndex::forExecutable(const std::string& path,
                                                     const std::vector<std::string>& arguments) const {
    // Must come before the path lookup: otherwise a script run by an interpreter would match
    // whichever entry starts that interpreter.
    if (GenericRuntime::isRuntime(LinuxFiles::fileName(path))) return forRuntime(path, arguments);
    std::vector<std::size_t> candidates;
    auto collect = [&](const auto& map, const std::string& key) { collectInto(map, key, candidates); };
    if (!path.empty()) collect(byProgramPath_, path);
    // The first argument may be the path the program was called by, the second a script run by an
    // interpreter; neither need equal the executable's path.
    for (std::size_t i = 0; i < std::min<std::size_t>(2, arguments.size()); ++i)
        if (!arguments[i].empty() && arguments[i].front() == '/') collect(byProgramPath_, arguments[i]);
    // File names are weaker evidence, as unrelated programs can share one, so they are tried after
    // the paths have given nothing.
    if (candidates.empty() && !path.empty()) collect(byProgramName_, std::string(LinuxFiles::fileName(path)));
    return best(candidates, arguments);
}

const DesktopEntry* DesktopEntryIndex::forRuntime(const std::string& path,
                                                  const std::vector<std::string>& arguments) const {
    const std::string runtime(LinuxFiles::fileName(path));
    const std::optional<std::string> program = GenericRuntime::program(runtime, arguments);
    std::vector<std::size_t> candidates;
    // An entry that starts the script itself, which its #! line has the interpreter run.
    if (program && program->front() == '/') {
        collectInto(byProgramPath_, *program, candidates);
        if (auto real = LinuxFiles::resolved(*program); real && *real != *program)
            collectInto(byProgramPath_, *real, candidates);
    }
    // An entry that gives this kind of runtime the same program, or, for none, one of the runtime alone.
    std::vector<std::size_t> launches;
    // The key is a bare file name, so different programs can meet under it; samePrograms below
    // decides on the full values.
    collectInto(byRuntimeProgram_, program ? LinuxFiles::folded(GenericRuntime::programName(*program)) : "", launches);
    for (std::size_t at : launches) {
        const RuntimeLaunch& launch = runtimeLaunches_.at(at);
        if (!GenericRuntime::sameRuntime(launch.runtime, runtime)) continue;
        const bool same = program ? launch.program && GenericRuntime::samePrograms(*program, *launch.program)
                                  : !launch.program;
        // An entry already found through the script's path must not be listed again.
        if (same && std::find(candidates.begin(), candidates.end(), at) == candidates.end()) candidates.push_back(at);
    }
    return best(candidates, arguments);
}

const DesktopEntry* DesktopEntryIndex::best(const std::vector<std::size_t>& candidates,
                                            const std::vector<std::string>& arguments) const {
    // Ranked by: every argument of the entry is among the process's, how many are, displayed, folder order.
    auto rank = [&](std::size_t at) {
        // Position 0 is the program on both sides and is left out. For a process "foo --new x",
        // the entry "foo --new" ranks (true, 1) and beats plain "foo" with (true, 0). For "foo x"
        // it ranks (false, 0) and plain "foo" wins.
        const DesktopEntry& entry = entries_[at];
        std::size_t given = 0;
        for (std::size_t i = 1; i < entry.exec.size(); ++i)
            if (std::find(arguments.begin() + std::min<std::size_t>(1, arguments.size()), arguments.end(),
                          entry.exec[i]) != arguments.end())
                ++given;
        const bool all = entry.exec.size() <= 1 || given == entry.exec.size() - 1;
        // The position is negated so that the greater tuple is the earlier entry. Positions
        // differ, so two candidates cannot tie.
        return std::make_tuple(all, given, !entry.noDisplay, -static_cast<std::ptrdiff_t>(at));
    };
    const DesktopEntry* found = nullptr;
    std::tuple<bool, std::size_t, bool, std::ptrdiff_t> bestRank{};
    for (std::size_t at : candidates) {
        auto r = rank(at);
        // The test of found is needed: a first candidate ranked (false, 0, false, -3) is less than
        // the initial tuple and would be lost. Ranking orders the candidates but rejects none, so
        // null means there were none.
        if (!found || r > bestRank) {
            found = &entries_[at];
            bestRank = r;
        }
    }
    return found;
}

const DesktopEntry* DesktopEntryIndex::withStartupWMClass(std::string_view name) const {
    if (name.empty()) return nullptr;
    auto it = byWMClass_.find(LinuxFiles::folded(name));
    return it == byWMClass_.end() ? nullptr : &entries_[it->second];
}

}  // namespace quavella
