/*
 * A signal handler writes the signal's number into a pipe, and a socket notifier on the read end
 * has drain() emit one received() per byte from the event loop. Handler and object share only the
 * write end, through a process-wide atomic, because a plain C handler has no object to reach.
 */
#include "platform/qt/UnixSignalNotifier.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quavella {
namespace {

// Holds -1 while no notifier exists; the constructor also reads it to refuse a second instance.
std::atomic<int> pipeForHandler{-1};

// Async-signal-safe: one write() to a non-blocking pipe, errno kept.
void onSignal(int number) {
    const int saved = errno;
    const int fd = pipeForHandler.load(std::memory_order_relaxed);
    if (fd >= 0) {
        // A number such as 15 (SIGTERM) fits in one byte, so writes cannot be torn. When the pipe
        // is full, the non-blocking write fails at once and that arrival is dropped.
        const unsigned char byte = static_cast<unsigned char>(number);
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

struct UnixSignalNotifier::Handlers {
    std::vector<std::pair<int, struct sigaction>> saved;
};

UnixSignalNotifier::UnixSignalNotifier(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent), previous_(std::make_unique<Handlers>()) {
    if (pipeForHandler.load(std::memory_order_relaxed) >= 0) throw std::logic_error("one UnixSignalNotifier at a time");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for signals");
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    // Published before any handler is installed, so that the first signal already finds the pipe.
    pipeForHandler.store(writeEnd_, std::memory_order_relaxed);

    notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixSignalNotifier::drain);

    for (int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Most system calls interrupted by the handler resume instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        struct sigaction old {};
        // A number that sigaction refuses is skipped and not saved, so the destructor leaves it
        // alone.
        if (::sigaction(number, &action, &old) == 0) previous_->saved.emplace_back(number, old);
    }
}

UnixSignalNotifier::~UnixSignalNotifier() {
    // The old handlers return before the pipe is withdrawn and closed; otherwise a late signal
    // could write to a closed or reused descriptor.
    for (const auto& [number, old] : previous_->saved) ::sigaction(number, &old, nullptr);
    pipeForHandler.store(-1, std::memory_order_relaxed);
    delete notifier_;
    ::close(readEnd_);
    ::close(writeEnd_);
}

void UnixSignalNotifier::drain() {
    unsigned char numbers[64];
    for (;;) {
        const ssize_t n = ::read(readEnd_, numbers, sizeof numbers);
        if (n < 0 && errno == EINTR) continue;
        // The empty non-blocking pipe ends the loop here with EAGAIN.
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) emit received(numbers[i]);
    }
}

}  // namespace quavella
