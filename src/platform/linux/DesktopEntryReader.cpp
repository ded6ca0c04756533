/*
 * Keeps an index of desktop entries current without blocking the caller on later reads. The
 * constructor reads on the calling thread; after that, the owner calls update regularly, which
 * collects a finished read, asks the watch for changes and starts a new read when one is due. The
 * background task works on copies and returns its watch and index through the future, so the
 * members are touched by the caller's thread alone.
 */
#include "platform/linux/DesktopEntryReader.h"

#include "audio/Log.h"

#include <exception>

namespace quavella {

DesktopEntryReader::DesktopEntryReader(const LinuxDesktop& desktop, Clock clock)
    : directories_(desktop.applicationDirectories),
      locale_(desktop.locale),
      searchPath_(desktop.searchPath),
      clock_(std::move(clock)) {
    Read first = read(directories_, locale_, searchPath_);
    watch_ = std::move(first.watch);
    if (first.index) index_ = std::move(*first.index);
    ++reads_;
    lastStart_ = clock_();
}

DesktopEntryReader::~DesktopEntryReader() { awaitRead(); }

DesktopEntryReader::Read DesktopEntryReader::read(const std::vector<std::string>& directories,
                                                  const DesktopLocale& locale,
                                                  const std::vector<std::string>& searchPath) {
    Read result;
    // Watch first: a change made while the folders are read is then seen by the next update.
    result.watch = std::make_unique<DirectoryWatch>(directories);
    try {
        result.index = DesktopEntryIndex::read(directories, locale, searchPath);
    } catch (const std::exception& error) {  // out of memory, say: the entries known so far stay
        Log::warning(std::string("Desktop entries: could not read them again: ") + error.what());
    }
    return result;
}

bool DesktopEntryReader::update() {
    bool swapped = false;
    // A zero wait polls without blocking. get() then leaves reading_ invalid, which lets this same
    // call start the next read.
    if (reading_.valid() && reading_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        Read done = reading_.get();
        watch_ = std::move(done.watch);
        if (done.index) {
            // Replaces the old entries, so pointers obtained from the previous index are dangling
            // from here on.
            index_ = std::move(*done.index);
            ++reads_;
            swapped = true;
        } else {
            stale_ = true;  // tried again after the interval
        }
    }
    if (watch_->changed()) stale_ = true;
    if (stale_ && !reading_.valid() && clock_() - lastStart_ >= kInterval) start();
    return swapped;
}

void DesktopEntryReader::start() {
    // Set before the attempt, so that a failed start also waits out the interval. stale_ is
    // cleared after async succeeds and otherwise keeps the request alive.
    lastStart_ = clock_();
    try {
        reading_ = std::async(std::launch::async, [directories = directories_, locale = locale_,
                                                   searchPath = searchPath_] {
            return read(directories, locale, searchPath);
        });
        stale_ = false;
    } catch (const std::system_error& error) {  // no thread to be had now: tried again after the interval
        Log::warning(std::string("Desktop entries: could not start reading them again: ") + error.what());
    }
}

void DesktopEntryReader::awaitRead() const {
    // wait() leaves the future valid, so the result is still there for update.
    if (reading_.valid()) reading_.wait();
}

}  // namespace quavella
