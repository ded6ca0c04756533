#pragma once
// The session's desktop entries, kept up to date: read once at the start, and again when their folders change.
// A read again runs on a thread of its own, at most once per interval, and its index is swapped in whole by the
// next update; until then every question gets the entries as they were. So a folder that changes all the time
// (an installer, a sync tool) costs one read a second in the background, never a wait on the caller's thread.

#include "platform/linux/DesktopEntryIndex.h"
#include "platform/linux/DirectoryWatch.h"
#include "platform/linux/LinuxDesktop.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace quavella {

class DesktopEntryReader {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kInterval{1};

    // Reads the entries at once, on the caller's thread: what is resolved first must know them.
    explicit DesktopEntryReader(const LinuxDesktop& desktop, Clock clock = std::chrono::steady_clock::now);
    ~DesktopEntryReader();  // waits for a read in flight
    DesktopEntryReader(const DesktopEntryReader&) = delete;
    DesktopEntryReader& operator=(const DesktopEntryReader&) = delete;

    const DesktopEntryIndex& index() const { return index_; }
    // Swaps in a finished read (true: the index is another now), and starts a read when the folders changed and
    // the last one started at least an interval ago.
    bool update();
    // Until the read in flight (if any) is done; the next update swaps it in.
    void awaitRead() const;
    // Reads finished, the first one included.
    std::size_t reads() const { return reads_; }

private:
    struct Read {
        std::unique_ptr<DirectoryWatch> watch;
        std::optional<DesktopEntryIndex> index;  // none: the read failed
    };

    static Read read(const std::vector<std::string>& directories, const DesktopLocale& locale,
                     const std::vector<std::string>& searchPath);
    void start();

    std::vector<std::string> directories_;
    DesktopLocale locale_;
    std::vector<std::string> searchPath_;
    Clock clock_;
    DesktopEntryIndex index_;
    std::unique_ptr<DirectoryWatch> watch_;
    std::future<Read> reading_;
    bool stale_ = false;  // a change was seen that no read started since has taken in
    std::chrono::steady_clock::time_point lastStart_;
    std::size_t reads_ = 0;
};

}  // namespace quavella
