/*
 * Answers on request whether a set of folder trees has changed. The constructor settles on one of
 * two modes for the object's whole life: watch() places inotify watches on the existing trees and
 * on the nearest existing parents of missing folders, and if inotify refuses, the descriptor is
 * closed and modification times serve instead. changed() then either drains the event queue or
 * compares fresh stamps with the last ones. A negative fd_ is what marks the second mode, and the
 * list of folders is taken once, at construction.
 */
#include "platform/linux/DirectoryWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace quavella {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kTreeEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// One folder can be both a tree and the parent of a missing folder, and inotify gives both the
// same watch descriptor. IN_MASK_ADD joins the two sets of events; without it the later call would
// replace the earlier one's.
constexpr unsigned kParentEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD;
constexpr int kDeepest = 4;  // applications/vendor/… is as deep as entries go

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

DirectoryWatch::DirectoryWatch(std::vector<std::string> directories) : directories_(std::move(directories)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Half a set of watches would miss changes silently, so a single refusal gives up inotify
    // altogether.
    if (fd_ >= 0 && !watch()) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0) return;
    for (const std::string& directory : directories_) {
        // A missing folder is stamped too: its exists flag turns true when it appears.
        stamped_.push_back(directory);
        if (isDirectory(directory)) addSubfolders(directory, 0, stamped_);
    }
    stamps_ = stamps();
}

DirectoryWatch::~DirectoryWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool DirectoryWatch::watch() {
    for (const std::string& directory : directories_) {
        if (isDirectory(directory)) {
            std::vector<std::string> tree{directory};
            addSubfolders(directory, 0, tree);
            for (const std::string& folder : tree) {
                const int wd = ::inotify_add_watch(fd_, folder.c_str(), kTreeEvents);
                if (wd < 0) return false;
                trees_.insert(wd);
            }
            continue;
        }
        // Wait for the first missing folder on the way to appear.
        fs::path missing(directory);
        fs::path parent = missing.parent_path();
        // Climbs until a parent exists. For /home/u/.local/share/applications with only /home/u
        // present, it ends with missing = /home/u/.local and parent = /home/u, so the name to wait
        // for is ".local".
        while (!parent.empty() && parent != missing && !isDirectory(parent.string())) {
            missing = parent;
            parent = parent.parent_path();
        }
        if (parent.empty() || parent == missing) continue;
        const int wd = ::inotify_add_watch(fd_, parent.c_str(), kParentEvents);
        if (wd < 0) return false;
        parents_[wd].insert(missing.filename().string());
    }
    return true;
}

void DirectoryWatch::addSubfolders(const std::string& directory, int depth, std::vector<std::string>& into) {
    // The folder itself is depth 0, so subfolders down to the fourth level are collected and
    // nothing below them.
    if (depth == kDeepest) return;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        // is_directory() follows links, so links are ruled out separately; a link to a folder
        // above would otherwise repeat the tree.
        if (!it->is_directory(error) || it->is_symlink(error)) continue;
        into.push_back(it->path().string());
        // into.back() refers into the vector that this call may reallocate. The callee must
        // therefore read directory only to open its iterator, before its first push_back.
        addSubfolders(into.back(), depth + 1, into);
    }
}

bool DirectoryWatch::changed() {
    if (fd_ < 0) {
        auto now = stamps();
        // Both lists are built from stamped_, so they have equal length and order, as this form of
        // std::equal requires.
        const bool same = std::equal(now.begin(), now.end(), stamps_.begin(), [](const Stamp& a, const Stamp& b) {
                              return a.exists == b.exists &&
                                     a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
                          });
        stamps_ = std::move(now);
        return !same;
    }
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    // Reads until the non-blocking descriptor has nothing left, even after a match, so that one
    // change is not reported again by the next call.
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length: len counts the name with its padding of zero bytes, and is 0
            // when there is no name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // The queue overflowed and events were lost, so a change has to be assumed. Such an
            // event has no watch descriptor to look up.
            if (event->mask & IN_Q_OVERFLOW) any = true;
            else if (trees_.contains(event->wd)) any = true;
            else if (auto it = parents_.find(event->wd); it != parents_.end() && event->len > 0)
                any = any || it->second.contains(event->name);
        }
    }
    return any;
}

// A folder's modification time moves when an entry in it is added, removed or renamed, which is how
// packages and editors replace files.
std::vector<DirectoryWatch::Stamp> DirectoryWatch::stamps() const {
    std::vector<Stamp> result;
    result.reserve(stamped_.size());
    for (const std::string& path : stamped_) {
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        result.push_back({exists, exists ? st.st_mtim : timespec{}});
    }
    return result;
}

}  // namespace quavella
