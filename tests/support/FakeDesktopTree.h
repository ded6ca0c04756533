#pragma once
// A /proc tree and a desktop's data folders of their own, for the Linux adapter: processes with their stat,
// exe link, command line, cgroup and sandbox info; desktop entries per folder; programs on a search path.
// And the audio server's word on each process's stream.

#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/StreamApplication.h"
#include "support/TemporaryDirectory.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quavella::testing {

struct FakeProcess {
    std::int32_t parent = 1;
    std::string name;        // comm; the executable's file name when empty
    std::string executable;  // the exe link's target; no link when empty (unreadable)
    std::vector<std::string> arguments;
    std::string cgroup = "0::/user.slice/user-1000.slice/session-2.scope";
    std::string flatpakID;  // writes root/.flatpak-info when set
};

class FakeStreams final : public StreamApplications {
public:
    std::optional<StreamApplication> streamApplication(std::int32_t pid) const override {
        ++asked;
        auto it = streams.find(pid);
        if (it == streams.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::int32_t, StreamApplication> streams;
    mutable int asked = 0;
};

class FakeDesktopTree {
public:
    FakeDesktopTree() {
        for (const char* folder : {"proc", "home/applications", "system/applications", "bin"})
            std::filesystem::create_directories(root_.path() / folder);
    }

    std::string path(const std::string& relative) const { return (root_.path() / relative).string(); }

    void process(std::int32_t pid, const FakeProcess& p) {
        const auto dir = root_.path() / "proc" / std::to_string(pid);
        std::filesystem::create_directories(dir / "root");
        std::string name = p.name;
        if (name.empty()) name = std::filesystem::path(p.executable).filename().string().substr(0, 15);
        write(dir / "stat", std::to_string(pid) + " (" + name + ") S " + std::to_string(p.parent) +
                                " " + std::to_string(pid) + " 0 0 -1 4194304 0 0 0 0 1 2 0 0 20 0 1 0 1234\n");
        std::string cmdline;
        for (const auto& a : p.arguments) cmdline += a + '\0';
        write(dir / "cmdline", cmdline);
        write(dir / "cgroup", p.cgroup + "\n");
        std::filesystem::remove(dir / "exe");
        if (!p.executable.empty()) std::filesystem::create_symlink(p.executable, dir / "exe");
        if (!p.flatpakID.empty())
            write(dir / "root" / ".flatpak-info", "[Application]\nname=" + p.flatpakID + "\nruntime=runtime/x\n");
    }
    void removeProcess(std::int32_t pid) { std::filesystem::remove_all(root_.path() / "proc" / std::to_string(pid)); }

    // folder: "home" or "system"; file: the path below its applications folder.
    void entry(const std::string& folder, const std::string& file, const std::string& text) {
        const auto at = root_.path() / folder / "applications" / file;
        std::filesystem::create_directories(at.parent_path());
        write(at, text);
    }
    static std::string application(const std::string& name, const std::string& exec, const std::string& more = {}) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more;
    }

    // An executable file on the search path; with target, a link to it (as /usr/bin links often are).
    std::string program(const std::string& name, const std::string& target = {}) {
        const auto at = root_.path() / "bin" / name;
        if (target.empty()) {
            write(at, "#!/bin/sh\n");
            std::filesystem::permissions(at, std::filesystem::perms::owner_all);
        } else {
            std::filesystem::create_symlink(target, at);
        }
        return at.string();
    }

    LinuxDesktop desktop(const std::string& locale = "en_US.UTF-8") const {
        LinuxDesktop d;
        d.procRoot = path("proc");
        d.applicationDirectories = {path("home/applications"), path("system/applications")};
        d.locale = DesktopLocale(locale);
        d.searchPath = {path("bin")};
        d.ownPID = kOwnPID;
        return d;
    }

    static constexpr std::int32_t kOwnPID = 99;

private:
    static void write(const std::filesystem::path& at, const std::string& text) {
        std::ofstream(at, std::ios::binary | std::ios::trunc) << text;
    }

    TemporaryDirectory root_;
};

}  // namespace quavella::testing
