/*
 * Starts a child process with posix_spawn, waits for its exit and moves bytes through pipes.
 * spawn_child() queues the stream set-up as file actions, adds process group and signal
 * attributes, and hands the parent's pipe ends to the ChildProcess it returns. try_wait() records
 * the exit status, which later calls reuse, and releases what the object held for the child;
 * wait_for() repeats it with a pidfd wait or short sleeps in between. pump_fd() and write_all()
 * work on bare descriptors, and a StopSignal can end a pump from another thread.
 */
#include "process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace marlix {

// Closes the held descriptor before taking the new one, so fd must not be the one already held.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void set_child_env(ChildCommand& command, std::string name, std::string value) {
    command.env.emplace_back(std::move(name), std::move(value));
}

namespace {

ExitStatus decode_status(int raw) {
    ExitStatus s;
    if (WIFEXITED(raw))
        s.code = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw))
        s.signal = WTERMSIG(raw);
    return s;
}

// The host's environment with the command's pairs laid over it.
std::vector<std::string> child_environment(const ChildCommand& command) {
    std::vector<std::string> entries;
    if (command.inherit_env)
        for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    // Each pair replaces the entry of that name, so the last of two equal names wins. The prefix
    // includes the "=", so setting HOME leaves HOMEPAGE=x alone.
    for (const auto& [name, value] : command.env) {
        std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
        entries.push_back(prefix + value);
    }
    return entries;
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Sets up one standard stream of the child; `parent_end` receives our end of a pipe.
int plan_stream(SpawnActions& sa, ChildStdio mode, int target, UniqueFd& parent_end, UniqueFd& child_end) {
    switch (mode) {
        case ChildStdio::Inherit: return 0;
        case ChildStdio::Null:
            return posix_spawn_file_actions_addopen(&sa.actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                                    0);
        case ChildStdio::Piped: {
            int fds[2];
            // Close-on-exec keeps both ends out of children that other threads start meanwhile; a
            // stray write end there would hold back end of file. The duplicate made below lacks
            // the flag, so the child keeps its stream.
            if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
            // fds[0] reads, fds[1] writes; the child's standard input reads.
            if (target == 0) {
                child_end.reset(fds[0]);
                parent_end.reset(fds[1]);
            } else {
                child_end.reset(fds[1]);
                parent_end.reset(fds[0]);
            }
            return posix_spawn_file_actions_adddup2(&sa.actions, child_end.get(), target);
        }
    }
    return 0;
}

}  // namespace

Result<ChildProcess> spawn_child(const ChildCommand& command) {
    SpawnActions sa;
    // The child's ends must stay open through posix_spawn, since the queued actions name them by
    // number. Actions run in the order they are added, so the streams are duplicated before
    // everything from 3 up is closed.
    UniqueFd parent_in, parent_out, parent_err, child_in, child_out, child_err;
    int rc = plan_stream(sa, command.stdin_mode, 0, parent_in, child_in);
    if (rc == 0) rc = plan_stream(sa, command.stdout_mode, 1, parent_out, child_out);
    if (rc == 0) rc = plan_stream(sa, command.stderr_mode, 2, parent_err, child_err);
    // Nothing of the host's but the three streams crosses into the child.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
    // Takes effect in the child before the program is loaded, so a relative program path is
    // resolved from this directory.
    if (rc == 0 && command.working_dir)
        rc = posix_spawn_file_actions_addchdir_np(&sa.actions, command.working_dir->c_str());
    if (rc != 0) return invalid_error(os_error_text(rc));

    // A new program inherits the signal mask and ignored signals, so both are reset for the child.
    // SIGKILL and SIGSTOP are left out because their action cannot be changed.
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child the leader of a new group whose id is its pid, apart from the host's
    // group.
    posix_spawnattr_setpgroup(&sa.attr, 0);
    posix_spawnattr_setsigmask(&sa.attr, &empty);
    posix_spawnattr_setsigdefault(&sa.attr, &defaults);

    std::string program = command.program.string();
    std::vector<std::string> env = child_environment(command);
    std::vector<char*> argv;
    argv.push_back(program.data());
    // argv and envp point into program, args and env, so these must not change until posix_spawn
    // returns.
    std::vector<std::string> args = command.args;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    rc = ::posix_spawn(&pid, program.c_str(), &sa.actions, &sa.attr, argv.data(), envp.data());
    if (rc != 0) return invalid_error(os_error_text(rc));
    // The child's ends close here; our ends stay.
    return ChildProcess(pid, ::getsid(0), std::move(parent_in), std::move(parent_out), std::move(parent_err));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      session_(other.session_),
      status_(other.status_),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      holds_(std::move(other.holds_)),
      exit_fd_(std::move(other.exit_fd_)),
      exit_fd_tried_(other.exit_fd_tried_) {
    // The source's destructor then returns at once and leaves the child to the new owner.
    other.pid_ = -1;
}

// Does not block on a running child: a detached thread reaps it later, so it does not stay behind
// as a zombie, and only then lets go of the holds.
ChildProcess::~ChildProcess() {
    if (pid_ <= 0 || status_) return;
    int raw = 0;
    pid_t r;
    do r = ::waitpid(pid_, &raw, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r != 0) return;  // ended now, or not ours to wait for any more
    // Still running: wait for it elsewhere, keeping what must outlive it.
    std::thread([pid = pid_, holds = std::move(holds_)]() mutable {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        holds.clear();
    }).detach();
}

// An empty optional means still running. The status is kept because a child can be reaped only
// once, so waiting again could not deliver it.
Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
    if (status_) return status_;
    int raw = 0;
    for (;;) {
        pid_t r = ::waitpid(pid_, &raw, WNOHANG);
        if (r == 0) return std::optional<ExitStatus>{};
        if (r == pid_) {
            status_ = decode_status(raw);
            holds_.clear();
            return status_;
        }
        if (errno == EINTR) continue;
        return invalid_error(os_error_text(errno));
    }
}

Result<std::optional<ExitStatus>> ChildProcess::wait_for(std::chrono::milliseconds limit) {
    // A zero limit still checks once. Without a pidfd, a limit of 25 ms sleeps about 10, 10 and 5
    // ms, with a check after each.
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto st = try_wait();
        if (!st || st->has_value()) return st;
        auto now = std::chrono::steady_clock::now();
        if (now >= end) return std::optional<ExitStatus>{};
        // With a pidfd the exit wakes the wait; without one, sleep 10 ms at a time.
        auto rest = end - now;
        await_exit(open_exit_fd() ? rest
                                  : std::min<std::chrono::steady_clock::duration>(rest, std::chrono::milliseconds(10)));
    }
}

bool ChildProcess::open_exit_fd() {
    if (!exit_fd_tried_ && pid_ > 0 && !status_) {
        // One attempt per child: where the system call fails, the waits keep to sleeping.
        exit_fd_tried_ = true;
        // Not yet reaped, so the id still names our child. The descriptor is close-on-exec.
        long fd = ::syscall(SYS_pidfd_open, pid_, 0);
        if (fd >= 0) exit_fd_.reset(int(fd));
    }
    return exit_fd_.valid();
}

// May return before the exit, so the caller must check the status itself.
void ChildProcess::await_exit(std::chrono::nanoseconds limit) {
    if (limit <= std::chrono::nanoseconds::zero() || status_) return;
    if (!open_exit_fd()) {
        std::this_thread::sleep_for(limit);
        return;
    }
    // poll counts whole milliseconds: round up, so that a short rest never turns into a busy loop.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
    pollfd pfd{exit_fd_.get(), POLLIN, 0};
    // The wait is capped at 24 hours, 86400000 ms, which fits poll's int; with a longer limit this
    // returns early and wait_for() goes round again.
    int n;
    do n = ::poll(&pfd, 1, int(std::min<long long>(ms, 24L * 3600 * 1000)));
    while (n < 0 && errno == EINTR);
    if (n < 0) std::this_thread::sleep_for(limit);
}

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0) ::close(fd_);
}

// pump_fd() polls the counter without reading it, so one fire() stops each pump that watches it,
// including one started later.
void StopSignal::fire() {
    std::uint64_t one = 1;
    if (fd_ >= 0) [[maybe_unused]]
        auto n = ::write(fd_, &one, sizeof one);
}

// True means the reading ended, by end of file or an error; false means the stop fired or the sink
// refused more. chunk must be above zero, since a read into an empty buffer looks like end of
// file.
bool pump_fd(int fd, const StopSignal* stop, std::size_t chunk, const std::function<bool(std::string_view)>& sink) {
    if (fd < 0) return true;
    std::string buffer(chunk, '\0');
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, stop ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        // Checked before the data, so a stop wins over output still waiting in the pipe.
        if (stop && (fds[1].revents & POLLIN)) return false;
        if (fds[0].revents == 0) continue;
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return true;  // a read error ends the reading; what was read stands
        }
        if (got == 0) return true;
        if (!sink(std::string_view(buffer.data(), std::size_t(got)))) return false;
    }
}

// Answers 0 or the errno; on an error, part of the bytes may already have been written.
int write_all(int fd, std::string_view bytes) {
    if (fd < 0) return EBADF;
    // A child that has closed its end would otherwise raise SIGPIPE in the host.
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending_before;
    sigpending(&pending_before);
    bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);

    int error = 0;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    // The failed write left a blocked SIGPIPE pending, which would be delivered once the old mask
    // returns, so it is consumed first. One that was pending before the write belongs to someone
    // else and is left in place.
    if (error == EPIPE && !was_pending) {
        timespec zero{0, 0};
        while (::sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return error;
}

}  // namespace marlix
