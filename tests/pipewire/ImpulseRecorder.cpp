/*
 * Runs the probe as a child process and turns its text output into time-stamped impulses. A reader
 * thread collects them while the test thread asks for copies, and one mutex guards both the list
 * and the stop flag. The destructor ends the thread before it stops the child.
 */
#include "pipewire/ImpulseRecorder.h"

#include "pipewire/PipeWireWorld.h"

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace quavella::testing {

// The thread starts in the initializer list, so reader_ must stay the last member declared: the
// lambda uses all the others.
ImpulseRecorder::ImpulseRecorder(const std::string& sink, std::uint64_t period)
    : probe_({PipeWireSuite::probe, "record", "--target", sink, "--period", std::to_string(period)}, true),
      reader_([this] {
          std::string pending;
          char buffer[4096];
          for (;;) {
              {
                  std::lock_guard lock(mutex_);
                  if (stopping_) return;
              }
              pollfd fd{probe_.outputFD(), POLLIN, 0};
              // The 50 ms limit brings the loop back to stopping_ while the probe is silent;
              // otherwise the destructor's join could block.
              if (::poll(&fd, 1, 50) <= 0) continue;
              ssize_t n = ::read(probe_.outputFD(), buffer, sizeof(buffer));
              if (n <= 0) return;
              const auto now = std::chrono::steady_clock::now();
              pending.append(buffer, std::size_t(n));
              // A read can end in mid-line, so the unfinished tail stays in pending for the next
              // one.
              for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                  unsigned channel = 0;
                  unsigned long long offset = 0;
                  float level = 0;
                  if (std::sscanf(pending.c_str(), "impulse %u %llu %f", &channel, &offset, &level) != 3) continue;
                  std::lock_guard lock(mutex_);
                  impulses_.push_back({channel, offset, level, now});
              }
          }
      }) {}

ImpulseRecorder::~ImpulseRecorder() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    reader_.join();
    probe_.stop();
}

std::vector<Impulse> ImpulseRecorder::since(std::chrono::steady_clock::time_point since) const {
    std::lock_guard lock(mutex_);
    std::vector<Impulse> result;
    for (const Impulse& i : impulses_)
        if (i.seen >= since) result.push_back(i);
    return result;
}

}  // namespace quavella::testing
