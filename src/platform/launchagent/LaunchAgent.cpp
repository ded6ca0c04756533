/*
 * Builds the path and contents of the launch agent's file, and checks for, writes or deletes it
 * through the given FileSystem. No state is kept here, so each query asks the file system again.
 */
#include "platform/launchagent/LaunchAgent.h"

#include "platform/launchagent/PropertyListWriter.h"

namespace quavella::LaunchAgent {

std::string path(const FileSystem& fs) { return fs.homeDirectory() + "/" + kRelativePath; }

Dictionary contents(const std::string& executablePath) {
    return Dictionary{
        {"Label", "local.quavella.Quavella"},
        {"ProgramArguments", DescriptionArray{executablePath}},
        {"RunAtLoad", true},
        {"LimitLoadToSessionType", "Aqua"},
    };
}

bool installed(const FileSystem& fs) { return fs.fileExists(path(fs)); }

std::optional<std::string> install(FileSystem& fs) {
    const XMLPropertyList plist = xmlPropertyList(contents(fs.executablePath()));
    // Only the program's path varies, so a document that cannot be written is its doing.
    if (!plist.problem.empty()) return "the program's path cannot be written in a property list: " + plist.problem;
    const std::string file = path(fs);
    // Cutting at the last slash gives the parent directory: with a home of /home/me, that is
    // /home/me/Library/LaunchAgents. It must exist before the file is written.
    if (auto error = fs.createDirectories(file.substr(0, file.rfind('/')))) return error;
    return fs.writeFile(file, plist.text);
}

std::optional<std::string> uninstall(FileSystem& fs) { return fs.removeItem(path(fs)); }

}  // namespace quavella::LaunchAgent
