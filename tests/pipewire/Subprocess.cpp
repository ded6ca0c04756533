/*
 * Starts a child in a process group of its own, optionally with its standard output on a pipe, and
 * sees that it is ended and reaped. waitFor() collects the exit status once and remembers it;
 * running() and stop() build on it. Signals go to the whole group, so helpers the child started in
 * it are reached as well. stop() is also what the destructor and move assignment use to release
 * the process and the pipe.
 */
#include "pipewire/Subprocess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace quavella::testing {

Subprocess::Subprocess(const std::vector<std::string>& args, bool captureOutput,
                       const std::vector<std::string>& extraEnvironment) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& extra : extraEnvironment) {
        // The name keeps its equals sign, so replacing PATH= leaves a variable such as PATHEXT=
        // alone.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
        env.push_back(extra);
    }
    // The pointers are taken only after env has its final size, since growing the vector can move
    // the strings.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFDs[2] = {-1, -1};
    if (captureOutput) {
        // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 puts
        // on standard output doesn't carry the flag and stays open.
        if (::pipe2(pipeFDs, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], STDOUT_FILENO);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child the leader of a new group whose id equals its pid, which is what
    // lets signal() address it as -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    // A child inherits the signal mask of the thread that starts it; with an empty one, a blocked
    // SIGTERM here can't stay blocked there.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    const int error = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's writing end must be closed, or a reader would never see the end of the output.
    if (captureOutput) {
        ::close(pipeFDs[1]);
        output_ = pipeFDs[0];
    }
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
    }
}

// The source is left with -1 for both handles, so its destructor neither signals the process nor
// closes the pipe.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), output_(std::exchange(other.output_, -1)), status_(other.status_) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        output_ = std::exchange(other.output_, -1);
        status_ = other.status_;
    }
    return *this;
}

Subprocess::~Subprocess() { stop(); }

// Gives the exit code, or the negated signal number: a child ended by SIGTERM (15) yields -15.
// Empty means it was still running at the deadline. A child can be reaped only once, so later
// calls answer from status_.
std::optional<int> Subprocess::waitFor(std::chrono::milliseconds timeout) {
    if (pid_ < 0 || status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
            return status_;
        }
        if (done < 0 && errno != EINTR) return status_ = -1;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Tests whether a status exists, not its value, so an exit code of 0 counts as ended. The call may
// reap the child.
bool Subprocess::running() { return pid_ >= 0 && !waitFor(std::chrono::milliseconds(0)); }

void Subprocess::signal(int signal) const {
    if (pid_ > 0) ::kill(-pid_, signal);
}

// Signals the group, allows the grace period, then kills. Clearing pid_ at the end makes another
// call return the stored status and signal nothing.
int Subprocess::stop(int sig, std::chrono::milliseconds grace) {
    if (pid_ < 0) return status_.value_or(-1);
    if (!status_) {
        signal(sig);
        if (!waitFor(grace)) {
            signal(SIGKILL);
            waitFor(std::chrono::milliseconds(5000));
        }
    }
    ::kill(-pid_, SIGKILL);  // whatever else of its group is left (a pipeline's other half)
    if (output_ >= 0) ::close(output_);
    output_ = -1;
    pid_ = -1;
    return status_.value_or(-1);
}

// Reads to the end of the output before waiting for the exit, because a child blocked on a full
// pipe would never finish. A timeout or a nonzero status gives no text, and on an early return the
// destructor stops the child.
std::optional<std::string> Subprocess::output(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    Subprocess child(args, true);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        // Each poll gets only the time left, so a child that writes steadily can't extend the
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{child.outputFD(), POLLIN, 0};
        if (::poll(&fd, 1, int(left.count())) <= 0) continue;
        ssize_t n = ::read(child.outputFD(), buffer, sizeof(buffer));
        if (n > 0) {
            text.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    auto status = child.waitFor(timeout);
    if (!status || *status != 0) return std::nullopt;
    return text;
}

}  // namespace quavella::testing
