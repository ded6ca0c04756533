/*
 * Recognizes interpreters, shells and Wine by executable name and finds the program they run in
 * their command line. familyOf() sorts a name into a family, optionsOf() gives the option table of
 * that family, and program() walks the arguments with it. programName() and samePrograms() then
 * work on the text that program() returns, so they accept Unix and Windows paths alike. Nothing
 * here touches the file system: the answers rest on text alone.
 */
#include "platform/linux/GenericRuntime.h"

#include "platform/linux/LinuxFiles.h"

#include <algorithm>

namespace quavella::GenericRuntime {
namespace {

enum class Family { none, python, perl, ruby, node, java, shell, wine, electron, other };

// How a family's command line is read: options whose value is the next argument, options after which the
// command line holds code rather than a program, and options whose value is the program.
struct Options {
    // Matched as whole arguments: a value joined to its option, as in "-Wignore", is passed over
    // as one ordinary option.
    std::vector<std::string_view> withValue;
    std::vector<std::string_view> code;
    std::vector<std::string_view> program;
};

template <typename Words>
bool isIn(std::string_view word, const Words& words) {
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

// "python3.11" is "python" and a version.
bool isVersioned(std::string_view name, std::string_view stem) {
    // The rest may be empty, so plain "python" counts; "python-config" does not, as letters and
    // dashes are no version.
    if (!name.starts_with(stem)) return false;
    name.remove_prefix(stem.size());
    return std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// wine, wine64, wine-stable, wine64-preloader, …; wineserver and the wine tools are no runtime of a program.
bool isWine(std::string_view name) {
    // Takes the known parts off in a fixed order and accepts the name if nothing is left.
    // "wine64-preloader" loses "wine", "64" and "-preloader"; "wineserver" keeps "server" and is
    // refused.
    if (!name.starts_with("wine")) return false;
    name.remove_prefix(4);
    for (std::string_view part : {"32", "64"})
        if (name.starts_with(part)) name.remove_prefix(part.size());
    for (std::string_view part : {"-stable", "-development"})
        if (name.starts_with(part)) name.remove_prefix(part.size());
    if (name.starts_with("-preloader")) name.remove_prefix(10);
    return name.empty();
}

Family familyOf(std::string_view name) {
    if (isVersioned(name, "python") || isVersioned(name, "pypy")) return Family::python;
    if (isVersioned(name, "perl")) return Family::perl;
    if (isVersioned(name, "ruby")) return Family::ruby;
    if (name == "node" || name == "nodejs") return Family::node;
    if (name == "java") return Family::java;
    constexpr std::string_view shells[] = {"sh",   "bash", "dash", "ash",  "zsh", "ksh",
                                           "ksh93", "mksh", "yash", "fish", "csh", "tcsh"};
    if (isIn(name, shells)) return Family::shell;
    if (isWine(name)) return Family::wine;
    if (isVersioned(name, "electron")) return Family::electron;
    // These share a family only for reading their options; sameRuntime() still tells them apart by
    // name.
    if (isVersioned(name, "lua") || isVersioned(name, "php") || isVersioned(name, "tclsh") ||
        isVersioned(name, "wish") || isVersioned(name, "guile") ||
        name == "luajit" || name == "gjs" || name == "Rscript" || name == "mono" || name == "dotnet")
        return Family::other;
    return Family::none;
}

const Options& optionsOf(Family family) {
    // Built once and kept for the life of the process, so the returned reference stays valid.
    static const Options python{{"-W", "-X", "--check-hash-based-pycs"}, {"-c"}, {"-m"}};
    static const Options perl{{"-I"}, {"-e", "-E"}, {}};
    static const Options ruby{{"-I", "-r", "-C", "-E", "--encoding"}, {"-e"}, {}};
    static const Options node{
        {"-r", "--require", "--import", "--loader", "--experimental-loader", "--title", "-C", "--conditions"},
        {"-e", "--eval", "-p", "--print"},
        {}};
    static const Options java{{"-cp", "-classpath", "--class-path", "-p", "--module-path", "--upgrade-module-path",
                               "--add-modules", "--source"},
                              {},
                              {"-jar", "-m", "--module"}};
    static const Options shell{{"-o", "+o", "-O", "+O", "--rcfile", "--init-file"}, {"-c"}, {}};
    static const Options other{{}, {"-e", "-c"}, {}};
    static const Options none{};
    switch (family) {
    case Family::python: return python;
    case Family::perl: return perl;
    case Family::ruby: return ruby;
    case Family::node: return node;
    case Family::java: return java;
    case Family::shell: return shell;
    case Family::other: return other;
    // Wine and Electron have no table: for them the first argument that does not begin with a dash
    // is the program.
    default: return none;
    }
}

bool isWindowsProgram(std::string_view argument) {
    const std::string name = LinuxFiles::folded(argument);
    // The name must be longer than the extension, so a bare ".exe" is no program.
    for (std::string_view extension : {".exe", ".com", ".bat", ".msi", ".lnk"})
        if (name.size() > extension.size() && name.ends_with(extension)) return true;
    return false;
}

std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    // Either separator ends a component, so "C:\Games\tone.exe" gives "tone.exe".
    const auto separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string_view parentOf(std::string_view path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    const auto separator = path.find_last_of("/\\");
    // A path without a separator has no parent; the empty result makes programName() keep the name
    // it has.
    return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator);
}

}  // namespace

bool isRuntime(std::string_view executableName) { return familyOf(executableName) != Family::none; }

bool sameRuntime(std::string_view a, std::string_view b) {
    const Family family = familyOf(a);
    // The other interpreters differ in their languages: only the same name is the same runtime. Shells are one
    // kind: /bin/sh of an entry runs as dash or bash.
    if (family == Family::other) return a == b;
    // Two names that are no runtimes share Family::none, which must not make them the same.
    return family != Family::none && family == familyOf(b);
}

// Returns the first argument that is neither an option nor an option's value. "python3 -W ignore
// -m radio" skips "-W" with "ignore", then "-m" yields "radio"; "java -cp lib.jar Main" yields
// "Main".
std::optional<std::string> program(std::string_view executableName, const std::vector<std::string>& arguments) {
    const Family family = familyOf(executableName);
    if (family == Family::none) return std::nullopt;
    if (family == Family::wine) {
        // Wine shows the Windows program's path as the command line, in place of its own name.
        for (const std::string& argument : arguments)
            if (isWindowsProgram(argument)) return argument;
    }
    const Options& options = optionsOf(family);
    // Argument 0 is the runtime's own name. Wine's search above includes it, because the Windows
    // path may stand there.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Ends the options: what follows is the program even if it begins with a dash.
        if (argument == "--") {
            if (i + 1 < arguments.size() && !arguments[i + 1].empty()) return arguments[i + 1];
            return std::nullopt;
        }
        if (isIn(argument, options.code)) return std::nullopt;
        if (isIn(argument, options.program)) {
            if (i + 1 < arguments.size() && !arguments[i + 1].empty()) return arguments[i + 1];
            return std::nullopt;
        }
        if (isIn(argument, options.withValue)) {
            // Steps over the value, which would otherwise be taken for the program. If the value
            // is missing, the loop simply ends with no program.
            ++i;
            continue;
        }
        if (argument == "-") return std::nullopt;  // standard input
        // The empty test comes first because front() needs a character. Shells also switch options
        // off with a plus sign, as in "+x".
        if (argument.empty() || argument.front() == '-' || (family == Family::shell && argument.front() == '+'))
            continue;
        return argument;
    }
    // Nothing but options: an interactive session, or a runtime asked only about itself.
    return std::nullopt;
}

std::string programName(std::string_view path) {
    std::string_view name = lastComponent(path);
    // These names are the same for many Electron apps, so the folder around them is used.
    // "/opt/tune/resources/app.asar" steps over "resources" and gives "tune"; a bare "app" has no
    // folder and stays "app".
    if (name == "app.asar" || name == "app") {
        std::string_view parent = parentOf(path);
        if (lastComponent(parent) == "resources") parent = parentOf(parent);
        if (std::string_view folder = lastComponent(parent); !folder.empty() && folder != "/") name = folder;
    }
    return std::string(name);
}

bool samePrograms(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Two different absolute paths are different programs even when the file names agree.
    // Otherwise at least one is relative, a module name or a Windows path, and only names can be
    // compared: "main.py" matches "/usr/share/radio/main.py".
    if (!a.empty() && !b.empty() && a.front() == '/' && b.front() == '/') return false;
    const std::string nameA = programName(a), nameB = programName(b);
    // One Windows name is enough to ignore case for both.
    if (isWindowsProgram(nameA) || isWindowsProgram(nameB))
        return LinuxFiles::folded(nameA) == LinuxFiles::folded(nameB);
    return nameA == nameB;
}

}  // namespace quavella::GenericRuntime
