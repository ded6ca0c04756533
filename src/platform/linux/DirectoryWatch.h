#pragma once
// Tells whether anything changed in a set of folders (and their subfolders), or whether one that did not exist
// has appeared: inotify, so that asking costs one system call; where inotify is not to be had (the limit of
// instances or watches reached), the folders' modification times, compared on each question.

#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quavella {

class DirectoryWatch {
public:
    explicit DirectoryWatch(std::vector<std::string> directories);
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // Whether something changed since the watch began or since the last time this said so.
    bool changed();
    bool usesInotify() const { return fd_ >= 0; }

private:
    struct Stamp {
        bool exists;
        timespec modified;
    };

    bool watch();
    static void addSubfolders(const std::string& directory, int depth, std::vector<std::string>& into);
    std::vector<Stamp> stamps() const;

    std::vector<std::string> directories_;
    int fd_ = -1;
    std::unordered_set<int> trees_;  // watches of the folders themselves: any event counts
    // Watches of the nearest existing parent of a missing folder: only the name on the way to it counts.
    std::unordered_map<int, std::unordered_set<std::string>> parents_;
    // Without inotify: the folders and the subfolders they had, and their times when last asked.
    std::vector<std::string> stamped_;
    std::vector<Stamp> stamps_;
};

}  // namespace quavella
