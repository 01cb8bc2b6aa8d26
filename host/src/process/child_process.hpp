// Starting an outside program as a child process and watching it end.
//
// Every child starts in a process group of its own (its pid is the group id), so that a stop can reach
// everything it started (see tree_kill.hpp). Only the pipes the command asks for cross into the child;
// every other descriptor of the host is closed in it, and the signal mask and dispositions start from the
// defaults whatever the host has set.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace marlix {

// An owned file descriptor, closed when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

enum class ChildStdio { Null, Piped, Inherit };

// A prepared command. The program is a path (callers resolve names with find_on_path); the environment is
// the host's with `env` added in order (a later pair replaces an earlier value of the same name), or only
// `env` when `inherit_env` is false.
struct ChildCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    bool inherit_env = true;
    std::optional<std::filesystem::path> working_dir;  // none: the host's
    ChildStdio stdin_mode = ChildStdio::Null;
    ChildStdio stdout_mode = ChildStdio::Piped;
    ChildStdio stderr_mode = ChildStdio::Piped;
    // For run_with_deadline: stop what the child left running once it has ended, and stop the child when
    // either output stream passes this many bytes (0: no limit).
    bool stop_tree_at_exit = false;
    std::size_t output_cap = 0;
};

// Adds one environment pair to a prepared command.
void set_child_env(ChildCommand& command, std::string name, std::string value);

struct ExitStatus {
    std::optional<int> code;  // none when a signal ended the child
    int signal = 0;
    [[nodiscard]] bool success() const { return code.has_value() && *code == 0; }
};

// A started child. It is reaped by try_wait/wait; a child still unreaped when this is dropped is handed to
// a detached reaper thread, together with anything attached by hold_until_exit, so it never lingers as a
// zombie and what must outlive it does.
class ChildProcess {
public:
    ChildProcess(pid_t pid, pid_t session, UniqueFd in, UniqueFd out, UniqueFd err)
        : pid_(pid), session_(session), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The child's process group: its own pid.
    [[nodiscard]] pid_t process_group() const { return pid_; }
    // The session the child was started in (the host's).
    [[nodiscard]] pid_t session() const { return session_; }

    // Each pipe can be taken once; an invalid descriptor when it was not piped or was already taken.
    UniqueFd take_stdin() { return std::move(in_); }
    UniqueFd take_stdout() { return std::move(out_); }
    UniqueFd take_stderr() { return std::move(err_); }

    // Without blocking: the exit status once the child has ended, none while it runs. The error is the
    // operating system's when the question itself fails.
    [[nodiscard]] Result<std::optional<ExitStatus>> try_wait();
    // Blocks until the child ends, or `limit` passes (none while it still runs then).
    [[nodiscard]] Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds limit);
    // Blocks until the child may have ended or `limit` passes, without reaping it: it wakes as soon as the
    // child exits (through a pidfd), and only falls back to sleeping out the limit where the kernel has none.
    void await_exit(std::chrono::nanoseconds limit);
    [[nodiscard]] bool reaped() const { return status_.has_value(); }
    [[nodiscard]] const std::optional<ExitStatus>& status() const { return status_; }

    // Keeps `token` alive until the child has been reaped, also past this object's life.
    void hold_until_exit(std::shared_ptr<void> token) { holds_.push_back(std::move(token)); }

private:
    // Opens the pidfd on the first call; true when there is one.
    bool open_exit_fd();

    pid_t pid_ = -1;
    pid_t session_ = -1;
    std::optional<ExitStatus> status_;
    UniqueFd in_, out_, err_;
    std::vector<std::shared_ptr<void>> holds_;
    UniqueFd exit_fd_;  // readable once the child has ended
    bool exit_fd_tried_ = false;
};

// Starts the command. The error's display text is the operating system's text for the refusal (a missing
// program, a folder that cannot be entered, no more processes).
[[nodiscard]] Result<ChildProcess> spawn_child(const ChildCommand& command);

// A one-shot wake-up for reader threads: once fired, pump_fd stops waiting and returns.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    void fire();
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Reads `fd` until end of stream, a read error, `stop` firing, or `sink` answering false; each piece read
// (at most `chunk` bytes) goes to `sink`. Answers true when the stream ended (end of stream or error).
bool pump_fd(int fd, const StopSignal* stop, std::size_t chunk, const std::function<bool(std::string_view)>& sink);

// Writes all of `bytes` to `fd`, retrying short writes. A reader that has gone away is an EPIPE error for
// this call, never a SIGPIPE for the host. Answers 0 or the errno value.
int write_all(int fd, std::string_view bytes);

}  // namespace marlix
