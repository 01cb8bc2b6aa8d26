#include "process/process_runner.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/utf8.hpp"

namespace marlix {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(25);
// How long each stream's text is awaited once the child has ended: a descendant that keeps a pipe open
// costs at most this much, and that stream's text.
constexpr auto kCollectWindow = std::chrono::seconds(2);
// How long a stopped child is awaited before it is left to a reaper thread.
constexpr auto kStoppedChildWait = std::chrono::seconds(10);
constexpr auto kUnstoppableChildWait = std::chrono::seconds(2);
constexpr std::size_t kReadChunk = 64 * 1024;

// One reader thread's hand-over: the whole text of its stream, sent once.
struct TextChannel {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::string> text;
};

struct StreamReader {
    std::shared_ptr<TextChannel> channel = std::make_shared<TextChannel>();
    std::thread thread;

    // Reads the pipe to its end (a read error keeps what was read), closes it, and sends the text. With a
    // cap, reading stops once the stream passes it and `over` is raised; what was read up to then is kept.
    void start(UniqueFd fd, std::size_t cap = 0, std::shared_ptr<std::atomic<bool>> over = nullptr) {
        if (!fd.valid()) {
            channel->text = std::string();
            return;
        }
        thread = std::thread([fd = std::move(fd), ch = channel, cap, over]() mutable {
            std::string bytes;
            pump_fd(fd.get(), nullptr, kReadChunk, [&](std::string_view piece) {
                if (cap != 0 && bytes.size() + piece.size() > cap) {
                    bytes.append(piece.substr(0, cap - bytes.size()));
                    over->store(true);
                    return false;
                }
                bytes.append(piece);
                return true;
            });
            fd.reset();
            std::string text = utf8_lossy(bytes);
            {
                std::lock_guard lock(ch->mu);
                ch->text = std::move(text);
            }
            ch->cv.notify_all();
        });
    }

    // The text, or an empty text when none came within the window; an unfinished reader is left to end
    // on its own when its pipe closes.
    std::string collect(std::chrono::milliseconds window) {
        std::string text;
        bool arrived;
        {
            std::unique_lock lock(channel->mu);
            arrived = channel->cv.wait_for(lock, window, [&] { return channel->text.has_value(); });
            if (arrived) text = std::move(*channel->text);
        }
        if (thread.joinable()) {
            if (arrived)
                thread.join();
            else
                thread.detach();
        }
        return text;
    }

    ~StreamReader() {
        if (thread.joinable()) thread.detach();
    }
};

void await_stopped_child(ChildProcess& child, TreeKillOutcome outcome) {
    auto limit = outcome == TreeKillOutcome::NotStopped ? kUnstoppableChildWait : kStoppedChildWait;
    (void)child.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(limit));
}

}  // namespace

std::string_view trim_blank(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string output_tail(std::string_view text, std::size_t n) {
    std::vector<std::string_view> kept;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line;
        if (nl == std::string_view::npos) {
            line = text.substr(pos);
            pos = text.size() + 1;
        } else {
            line = text.substr(pos, nl - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            pos = nl + 1;
        }
        if (!trim_blank(line).empty()) kept.push_back(line);
    }
    std::size_t from = kept.size() > n ? kept.size() - n : 0;
    std::string out;
    for (std::size_t i = from; i < kept.size(); ++i) {
        if (i > from) out += '\n';
        out += kept[i];
    }
    return out;
}

std::string deadline_sentence(const std::string& label, std::chrono::nanoseconds deadline, TreeKillOutcome outcome,
                              const std::string& stderr_text, const std::string& stdout_text) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count();
    std::string message = "The " + label + " ran past its deadline of " + std::to_string(ms) +
                          " ms: " + stop_outcome_clause(outcome) + ".";
    std::string tail = output_tail(stderr_text, 5);
    if (!trim_blank(tail).empty()) message += " It wrote this before it was stopped: " + tail;
    if (!stdout_text.empty())
        message += " It had written " + std::to_string(stdout_text.size()) + " bytes of output before it was stopped.";
    return message;
}

Result<ChildOutput> run_with_deadline(ChildCommand command, const std::string& label, std::chrono::nanoseconds deadline,
                                      std::shared_ptr<void> hold) {
    auto spawned = spawn_child(command);
    if (!spawned)
        return AppError::storage("The " + label + " could not be started.", Cause{spawned.error().display(), nullptr});
    ChildProcess child = std::move(spawned).value();
    if (hold) child.hold_until_exit(std::move(hold));

    auto over = std::make_shared<std::atomic<bool>>(false);
    StreamReader out, err;
    out.start(child.take_stdout(), command.output_cap, over);
    err.start(child.take_stderr(), command.output_cap, over);

    const auto started = std::chrono::steady_clock::now();
    bool success = false;
    std::optional<TreeKillOutcome> stopped;
    for (;;) {
        auto status = child.try_wait();
        if (!status) {
            TreeKillOutcome outcome = kill_process_tree(child);
            await_stopped_child(child, outcome);
            return AppError::storage(
                "The " + label + " could not be watched to its end: " + stop_outcome_clause(outcome) + ".",
                Cause{status.error().display(), nullptr});
        }
        if (status->has_value()) {
            success = (*status)->success();
            break;
        }
        if (over->load()) {
            TreeKillOutcome outcome = kill_process_tree(child);
            await_stopped_child(child, outcome);
            return AppError::storage("The " + label + " wrote more than " + std::to_string(command.output_cap) +
                                     " bytes of output: " + stop_outcome_clause(outcome) + ".");
        }
        auto elapsed = std::chrono::steady_clock::now() - started;
        if (elapsed >= deadline) {
            stopped = kill_process_tree(child);
            await_stopped_child(child, *stopped);
            break;
        }
        // Woken by the exit itself, so a short child is not held up for a whole interval.
        child.await_exit(std::min<std::chrono::nanoseconds>(kPollInterval, deadline - elapsed));
    }

    // Whatever the child started and left running (a fork, a background command) goes with it.
    if (command.stop_tree_at_exit && !stopped) (void)kill_process_tree(child);
    auto window = std::chrono::duration_cast<std::chrono::milliseconds>(kCollectWindow);
    std::string stdout_text = out.collect(window);
    std::string stderr_text = err.collect(window);
    if (stopped) return AppError::storage(deadline_sentence(label, deadline, *stopped, stderr_text, stdout_text));
    // A child that ended on its own after its reader gave up on it has still said too much.
    if (over->load())
        return AppError::storage("The " + label + " wrote more than " + std::to_string(command.output_cap) +
                                 " bytes of output: it was stopped.");
    return ChildOutput{std::move(stdout_text), std::move(stderr_text), success};
}

}  // namespace marlix
