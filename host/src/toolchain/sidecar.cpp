/*
 * Runs one Node script as a child process per job and brings back what it printed. run_sidecar_job
 * starts the child, writes the job to its standard input, then gives each output stream to a
 * reader thread of its own while the calling thread waits for the result, the budget or the cancel
 * flag. Standard output travels back through SidecarTextChannel, Finished counts the readers that
 * have ended, and one StopSignal can end both. The order at the end matters: the tree is stopped
 * first so that the pipes close, marked leftovers are killed next, and the readers are joined
 * last.
 */
#include "toolchain/sidecar.hpp"
#include "source_root.hpp"

#include <signal.h>
#include <unistd.h>

#include <fstream>

#include <atomic>
#include <thread>

#include "base/utf8.hpp"
#include "process/process_runner.hpp"
#include "toolchain/tools.hpp"

namespace marlix {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadBuffer = 8 * 1024;
// A standard-error line longer than this is no progress line; the rest of it is skipped.
constexpr std::size_t kMaxLineBytes = 1024 * 1024;
// Length of one wait slice in run_sidecar_job, and so about the longest a set cancel flag goes
// unnoticed there.
constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr auto kStoppedChildWait = std::chrono::milliseconds(10000);
constexpr auto kUnstoppableChildWait = std::chrono::milliseconds(2000);
// How long the readers may take to see their pipes close after the tree stop before they are told to quit.
constexpr auto kReaderGrace = std::chrono::milliseconds(2000);

// Splits a stream into lines ("\n" ends a line; the last line may lack it) and hands each one over.
class LineSplitter {
public:
    // Text gathers in pending_ across calls, so a line cut by the read buffer still comes out
    // whole: "ab" followed by "c\nd" hands over "abc" and keeps "d" for later.
    template <typename F>
    void feed(std::string_view piece, F&& on_line) {
        while (!piece.empty()) {
            auto nl = piece.find('\n');
            std::string_view part = piece.substr(0, nl);
            if (!skipping_) {
                // Tested before the append, so pending_ never grows past the limit. The part
                // already gathered is dropped too, so an oversize line is never handed over in
                // pieces.
                if (pending_.size() + part.size() > kMaxLineBytes) {
                    pending_.clear();
                    skipping_ = true;
                } else {
                    pending_.append(part);
                }
            }
            // The line goes on in the next piece, so pending_ and skipping_ must both survive this
            // return.
            if (nl == std::string_view::npos) return;
            if (!skipping_) on_line(std::string_view(pending_));
            pending_.clear();
            skipping_ = false;
            piece.remove_prefix(nl + 1);
        }
    }
    template <typename F>
    void finish(F&& on_line) {
        if (!skipping_ && !pending_.empty()) on_line(std::string_view(pending_));
        pending_.clear();
    }

private:
    std::string pending_;
    bool skipping_ = false;
};

// Counts the reader threads that have ended.
struct Finished {
    std::mutex mu;
    std::condition_variable cv;
    int count = 0;
    void mark() {
        {
            // The count changes under the lock; otherwise a waiter could test it, miss the notify
            // and sleep until its limit.
            std::lock_guard lock(mu);
            ++count;
        }
        cv.notify_all();
    }
    // True once n readers have ended, false when the limit passes first. The predicate also covers
    // readers that ended before the wait began.
    bool wait_for(int n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, limit, [&] { return count >= n; });
    }
};

// Processes whose environment holds `entry`: everything a job started carries its mark, also what left the
// process tree (a browser's crash handler is re-parented to init in a session of its own).
std::vector<pid_t> marked_processes(const std::string& entry) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only all-digit names under /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = pid_t(std::atol(name.c_str()));
        if (pid == ::getpid()) continue;
        // A process that has gone meanwhile, or whose environment may not be read, yields an empty
        // string and so no match.
        std::ifstream f(it->path() / "environ", std::ios::binary);
        std::string env((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        for (std::size_t pos = 0; pos < env.size();) {
            std::size_t end = env.find('\0', pos);
            if (end == std::string::npos) end = env.size();
            // The whole entry has to be equal, so a mark ending in "-1" does not also hit a job
            // whose mark ends in "-12".
            if (env.compare(pos, end - pos, entry) == 0) {
                found.push_back(pid);
                break;
            }
            pos = end + 1;
        }
    }
    return found;
}

// Kills what still carries the job's mark after the tree stop, by process id.
void sweep_marked(const std::string& entry) {
    // A marked process can start another between the listing and the kill, so the scan is
    // repeated, at most five times and 20 ms apart, until nothing is left.
    for (int round = 0; round < 5; ++round) {
        std::vector<pid_t> left = marked_processes(entry);
        if (left.empty()) return;
        for (pid_t pid : left) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Joined with the host's process id into the mark of each job, so that sweeping one job leaves the
// processes of a parallel job alone.
std::atomic<unsigned long long> g_job_marks{0};

// The link leads to the running binary whatever the working directory is and however the program
// was called.
std::optional<fs::path> running_executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe;
}

}  // namespace

CancelFlag new_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

// For the start /opt/app/bin/host this tries /opt/app/bin, /opt/app, /opt and then /, and the
// nearest hit wins. An error while testing a candidate counts as not found.
std::optional<fs::path> find_in_ancestors(const fs::path& start, const fs::path& relative) {
    fs::path folder = start.parent_path();
    while (!folder.empty()) {
        fs::path candidate = folder / relative;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
        fs::path parent = folder.parent_path();
        // The root is its own parent; without this test the loop would never end there.
        if (parent == folder) break;
        folder = parent;
    }
    return std::nullopt;
}

Result<fs::path> locate_sidecar_script(const std::string& relative) {
    if (auto exe = running_executable())
        if (auto found = find_in_ancestors(*exe, relative)) return *found;
#ifdef MARLIX_SOURCE_ROOT
    // The resource folder of the source tree this build came from: its parent and upwards.
    if (auto found = find_in_ancestors(fs::path(MARLIX_SOURCE_ROOT) / "resources" / "sidecar", relative)) return *found;
#endif
    return invalid_error("could not locate the sidecar script " + relative + " beside the application");
}

Result<fs::path> find_sidecar_node(const std::string& missing_sentence) {
    auto node = find_on_path("node");
    if (!node) return invalid_error(missing_sentence);
    return *node;
}

// The limits are compared as unsigned numbers before the cast, so a huge request becomes 600,000
// and cannot turn negative. A request of 250 is raised to 1,000.
std::chrono::milliseconds clamp_sidecar_budget(std::optional<std::uint64_t> timeout_ms) {
    if (!timeout_ms) return std::chrono::milliseconds(120000);
    if (*timeout_ms <= 1000) return std::chrono::milliseconds(1000);
    if (*timeout_ms >= 600000) return std::chrono::milliseconds(600000);
    return std::chrono::milliseconds(std::int64_t(*timeout_ms));
}

Result<void> write_sidecar_job(ChildProcess& child, const json& job) {
    UniqueFd in = child.take_stdin();
    if (!in.valid()) return invalid_error("stdin was already closed");
    // Line breaks inside strings are escaped by the dump, so the job stays on one line. The
    // replace handler keeps a string with invalid UTF-8 from throwing.
    std::string line = job.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    int error = write_all(in.get(), line);
    // Closing the pipe gives the script its end of input; it happens before the error is looked
    // at, so a failed write closes it as well.
    in.reset();
    if (error != 0) return invalid_error(os_error_text(error));
    return {};
}

void collect_sidecar_stdout(UniqueFd out, SidecarTextChannel& channel, const StopSignal* stop, bool first_result) {
    std::string bytes;
    std::size_t scanned = 0;  // bytes[0, scanned) holds only whole lines that are no result
    bool found = false;
    bool ended = pump_fd(out.get(), stop, kReadBuffer, [&](std::string_view piece) {
        bytes.append(piece);
        if (!first_result) return true;
        // Only lines already ended by a newline are tested, and scanned moves past each, so none
        // is parsed twice. With "log\n{\"ok\":true}\n" the first pass sets scanned to 4 and the
        // second finds the result.
        for (auto nl = bytes.find('\n', scanned); nl != std::string::npos; nl = bytes.find('\n', scanned)) {
            std::string_view line(bytes.data() + scanned, nl - scanned);
            scanned = nl + 1;
            if (read_sidecar_result(line)) {
                found = true;
                return false;
            }
        }
        return true;
    });
    // A result found early counts as a complete read although the stream is still open. Otherwise
    // a reader that was stopped closes the channel without a text.
    ended = ended || found;
    out.reset();
    {
        // Both members change under one lock, so a supervisor that sees closed also sees the text
        // that belongs to it.
        std::lock_guard lock(channel.mu);
        if (ended) channel.text = utf8_lossy(bytes);
        channel.closed = true;
    }
    channel.cv.notify_all();
}

std::optional<json> parse_progress_line(std::string_view line) {
    std::string_view trimmed = trim_blank(line);
    if (trimmed.empty()) return std::nullopt;
    // Parsing without exceptions gives a discarded value for malformed text, which then fails the
    // object test like any other value that is not an object.
    json doc = json::parse(utf8_lossy(trimmed), nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    for (const char* key : {"type", "message", "at"})
        if (!doc.contains(key) || !doc[key].is_string()) return std::nullopt;
    // Built anew from the three checked members, so whatever else the script put on the line does
    // not reach the event.
    return json{{"type", doc["type"]}, {"message", doc["message"]}, {"at", doc["at"]}};
}

void relay_sidecar_progress(UniqueFd err, const std::string& event_name, HostContext& app, const StopSignal* stop) {
    LineSplitter lines;
    auto on_line = [&](std::string_view line) {
        if (auto payload = parse_progress_line(line)) {
            try {
                app.emit_event(event_name, *payload);
            } catch (...) {
                // A failed emit loses one progress line, nothing more.
            }
        }
    };
    bool ended = pump_fd(err.get(), stop, kReadBuffer, [&](std::string_view piece) {
        lines.feed(piece, on_line);
        return true;
    });
    // After a stop the pending text may be half a line, so it is handed over only when the stream
    // really ended.
    if (ended) lines.finish(on_line);
}

void drain_sidecar_stderr(UniqueFd err, const StopSignal* stop) {
    pump_fd(err.get(), stop, kReadBuffer, [](std::string_view) { return true; });
}

std::optional<json> read_sidecar_result(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view trimmed = trim_blank(line);
        if (!trimmed.empty()) {
            json doc = json::parse(trimmed, nullptr, false);
            // Only the presence of "ok" counts, not its value: {"ok": false} is a result too, and
            // its meaning is left to the caller.
            if (doc.is_object() && doc.contains("ok")) return doc;
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return std::nullopt;
}

std::string append_stop_failure(std::string sentence, TreeKillOutcome outcome) {
    if (outcome == TreeKillOutcome::NotStopped)
        sentence += " The sidecar process could not be stopped and may still be running.";
    return sentence;
}

// A timeout or a cancel is no error here but an outcome, so callers must look at its end before
// its text. Errors are kept for a job that could not be started, handed over or read.
Result<SidecarOutcome> run_sidecar_job(SidecarJob job) {
    ChildCommand command;
    command.program = job.node;
    command.args = {job.script.string()};
    command.env = job.env;
    // For process id 4100 and counter 7 the mark is "4100-7". Children inherit it with the
    // environment, which is how sweep_marked finds them later.
    const std::string mark_value = std::to_string(::getpid()) + "-" + std::to_string(g_job_marks.fetch_add(1));
    command.env.emplace_back("MARLIX_SIDECAR_JOB", mark_value);
    command.stdin_mode = ChildStdio::Piped;
    command.stdout_mode = ChildStdio::Piped;
    command.stderr_mode = ChildStdio::Piped;
    CancelFlag cancel = job.cancel ? job.cancel : new_cancel_flag();

    auto spawned = spawn_child(command);
    if (!spawned)
        return AppError::storage("The sidecar process could not be started: " + spawned.error().display() + ".");
    ChildProcess child = std::move(spawned).value();

    // Gives the child a bounded time to end after a stop, and less of it when the stop already
    // reported failure, so that a child that stays cannot hold the caller for long.
    auto await_child = [&](TreeKillOutcome stop) {
        (void)child.wait_for(stop == TreeKillOutcome::NotStopped ? kUnstoppableChildWait : kStoppedChildWait);
    };

    auto handed = write_sidecar_job(child, job.document);
    if (!handed) {
        TreeKillOutcome stop = kill_process_tree(child);
        await_child(stop);
        return AppError::storage(append_stop_failure(
            "The job could not be handed to the sidecar process: " + handed.error().display() + ".", stop));
    }

    auto channel = std::make_shared<SidecarTextChannel>();
    auto finished = std::make_shared<Finished>();
    auto stop_readers = std::make_shared<StopSignal>();
    // A reader still joinable when this function is left by an exception would end the whole process: they are
    // stopped and joined however the job ends.
    struct Readers {
        StopSignal& stop;
        std::thread out, err;
        ~Readers() {
            if (out.joinable() || err.joinable()) stop.fire();
            if (out.joinable()) out.join();
            if (err.joinable()) err.join();
        }
    } readers{*stop_readers, {}, {}};
    std::thread& out_thread = readers.out;
    std::thread& err_thread = readers.err;
    try {
        // The closure owns the pipe end and must be mutable to move it on into the collector.
        out_thread = std::thread(
            [fd = child.take_stdout(), channel, finished, stop_readers, first_result = job.first_result]() mutable {
                collect_sidecar_stdout(std::move(fd), *channel, stop_readers.get(), first_result);
                finished->mark();
            });
        // Standard error is read in either case, since a full pipe would block the child. The app
        // pointer is used on the reader thread, but not beyond this call, because the thread is
        // joined before the return.
        if (job.progress_event && job.app) {
            err_thread = std::thread([fd = child.take_stderr(), event = *job.progress_event, app = job.app, finished,
                                      stop_readers]() mutable {
                relay_sidecar_progress(std::move(fd), event, *app, stop_readers.get());
                finished->mark();
            });
        } else {
            err_thread = std::thread([fd = child.take_stderr(), finished, stop_readers]() mutable {
                drain_sidecar_stderr(std::move(fd), stop_readers.get());
                finished->mark();
            });
        }
    } catch (const std::system_error& e) {
        // A machine out of threads: the job ends with a sentence instead of taking the host down.
        TreeKillOutcome stop = kill_process_tree(child);
        await_child(stop);
        sweep_marked("MARLIX_SIDECAR_JOB=" + mark_value);
        // Returning runs ~Readers, which stops and joins the first reader if only the second could
        // not be started.
        return AppError::storage(
            append_stop_failure(std::string("The sidecar's output could not be read: ") + e.what() + ".", stop));
    }

    SidecarOutcome outcome;
    // The budget starts here, after the job was written and the readers were started.
    const auto end = std::chrono::steady_clock::now() + job.budget;
    // A flag set before the wait wins over a result that is already there. Inside the loop the
    // order is deadline, result, cancel, so a result that arrives together with a cancel is kept.
    if (cancel->load()) {
        outcome.end = SidecarEnd::Cancelled;
    } else {
        for (;;) {
            if (std::chrono::steady_clock::now() >= end) {
                outcome.end = SidecarEnd::TimedOut;
                break;
            }
            {
                std::unique_lock lock(channel->mu);
                // Setting the cancel flag wakes nobody, so the wait is cut into short slices. A
                // closing channel ends a slice at once.
                channel->cv.wait_for(lock, kPoll, [&] { return channel->closed; });
                if (channel->closed) {
                    // Finished means that the collector ended, not that the child did; text stays
                    // empty when the collector had none to send.
                    outcome.end = SidecarEnd::Finished;
                    outcome.text = std::move(channel->text);
                    break;
                }
            }
            if (cancel->load()) {
                outcome.end = SidecarEnd::Cancelled;
                break;
            }
        }
    }

    // Whatever happened, nothing the job started outlives it.
    outcome.stop = kill_process_tree(child);
    await_child(outcome.stop);
    // Has to come before the wait for the readers: a leftover process that holds the write end of
    // a pipe would keep its reader from seeing the end.
    sweep_marked("MARLIX_SIDECAR_JOB=" + mark_value);
    // Stays empty when no status is known or the child ended without an exit code.
    if (child.status() && child.status()->code) outcome.exit_code = child.status()->code;
    // Two is the number of readers. Without the signal, the joins below could block for as long as
    // something keeps a pipe open.
    if (!finished->wait_for(2, kReaderGrace)) stop_readers->fire();
    out_thread.join();
    err_thread.join();
    return outcome;
}

}  // namespace marlix
