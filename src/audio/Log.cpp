/*
 * Passes each message to the installed sink, or writes it to standard error as one prefixed line.
 * One mutex covers both replacing the sink and using it.
 */
#include "audio/Log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace quavella::Log {
namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

// Built on first use, so logging also works during the initialization of other static objects.
Sink& currentSink() {
    static Sink sink;
    return sink;
}

void write(Level level, std::string_view message) {
    std::lock_guard lock(sinkMutex());
    if (const Sink& sink = currentSink()) {
        // Runs with the mutex held, so a sink must not log or call setSink itself: the mutex is
        // not recursive.
        sink(level, message);
        return;
    }
    // One write per line, so that lines of two threads never interleave.
    std::string line = level == Level::warning ? "quavella: warning: " : "quavella: ";
    line.append(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}

void info(std::string_view message) { write(Level::info, message); }
void warning(std::string_view message) { write(Level::warning, message); }

}  // namespace quavella::Log
