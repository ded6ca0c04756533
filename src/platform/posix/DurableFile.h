#pragma once
// Handling of a file that must neither be torn by a crash nor harm the program through what is found at its
// path: read without ever blocking and only up to a size, replaced atomically and durably, set aside under a
// name nothing has yet. A call that returns a string returns why it failed, for the log; empty when it did not.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quavella {

struct DurableFile {
    struct Contents {
        std::optional<std::string> text;  // the file's bytes when it could be read
        bool missing = false;             // nothing is at the path
        std::string problem;              // otherwise, why it was not read
        uid_t owner = 0;                  // with the text: who owns the file
    };

    // Reads only a regular file of at most maxSize bytes, and never waits: a FIFO or a device at the path
    // (or a link to one) would block the start or never end.
    static Contents read(const std::filesystem::path& path, std::size_t maxSize);

    // Where the file really is: symbolic links at its path are followed to their final target (dotfile
    // managers link the file into a repository), so that a write replaces the target and keeps the link.
    // A path that is no link, or a link to nothing yet, is the place; a loop of links has none (empty).
    static std::filesystem::path finalTarget(std::filesystem::path path);

    // Creates the directory and its missing parents with mode 0700.
    static std::string makeDirectories(const std::filesystem::path& directory);

    // Puts the text at the path as one step: a complete temporary file beside it, named temporaryPrefix and
    // six random characters, is made durable, then swapped in, and the folder synced, so that a crash at any
    // point leaves either the old or the new file.
    static std::string replace(const std::filesystem::path& path, const std::string& text,
                               const std::string& temporaryPrefix);

    // Removes the temporary files that writes interrupted by a crash left in the directory.
    static void removeTemporaries(const std::filesystem::path& directory, const std::string& temporaryPrefix);

    // A name beside the file that nothing has yet: the file's own name, the suffix, a time and a number if need be.
    static std::filesystem::path unusedName(const std::filesystem::path& file, const std::string& suffix);

    // Moves the file out of the way under an unused name with the suffix; where it went, or empty.
    static std::filesystem::path moveAside(const std::filesystem::path& file, const std::string& suffix);
};

}  // namespace quavella
