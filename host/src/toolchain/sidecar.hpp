// Node sidecars: a script that drives the managed browser for the host, spoken to over its standard streams.
//
// The host writes one JSON job on standard input and closes it; the script writes progress lines (JSON
// objects with the string members type, message and at) on standard error and, on standard output, one
// line holding a JSON object with the member "ok" as its result. The host waits with a budget and a cancel
// flag, and always stops the whole process tree at the end.
//
// Both streams are decoded leniently: a byte that is not UTF-8 never ends the reading, so a stray byte can
// neither block the child on a full pipe nor throw away a result that was written.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"
#include "process/child_process.hpp"
#include "process/tree_kill.hpp"

namespace marlix {

// The cancel flag of one sidecar job, shared between the job and whoever may cancel it.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

CancelFlag new_cancel_flag();

// The first ancestor of `start` (its parent first, up to the root) under which `relative` names an existing
// regular file: that file's path.
std::optional<std::filesystem::path> find_in_ancestors(const std::filesystem::path& start,
                                                       const std::filesystem::path& relative);

// The script beside the application: searched upwards from the executable's folder, then from the source
// tree the program was built from. Invalid "could not locate the sidecar script {path} beside the
// application" when neither has it.
[[nodiscard]] Result<std::filesystem::path> locate_sidecar_script(const std::string& relative);

// Node on PATH, or Invalid with the caller's sentence.
[[nodiscard]] Result<std::filesystem::path> find_sidecar_node(const std::string& missing_sentence);

// The budget of a job from its request's optional timeoutMs: none 120,000 ms, clamped to 1,000..600,000.
std::chrono::milliseconds clamp_sidecar_budget(std::optional<std::uint64_t> timeout_ms);

// Writes the job as compact JSON and "\n" to the child's standard input and closes it in every case.
// "stdin was already closed" when it had been taken before.
[[nodiscard]] Result<void> write_sidecar_job(ChildProcess& child, const json& job);

// The one-shot hand-over of standard output to the supervisor.
struct SidecarTextChannel {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::string> text;
    bool closed = false;  // the collector ended (with or without a text)
};

// Thread bodies. Each reads until its stream ends (or `stop` fires) through an 8 KiB buffer.
// The collector sends everything it read as one text, with invalid UTF-8 replaced. With `first_result` it
// sends as soon as a whole line is a result line, so a grandchild that keeps the stream open cannot hold a
// finished job until its deadline.
void collect_sidecar_stdout(UniqueFd out, SidecarTextChannel& channel, const StopSignal* stop,
                            bool first_result = false);
// Emits `event_name` with {type, message, at} for each progress line; other lines are ignored.
void relay_sidecar_progress(UniqueFd err, const std::string& event_name, HostContext& app, const StopSignal* stop);
// Reads standard error and discards it, so the child never blocks on it.
void drain_sidecar_stderr(UniqueFd err, const StopSignal* stop);

// The progress payload of one standard-error line, or none when the line is not a progress line.
std::optional<json> parse_progress_line(std::string_view line);

// The first line of `text` that is a JSON object holding "ok", or none.
std::optional<json> read_sidecar_result(std::string_view text);

// The sentence, followed by " The sidecar process could not be stopped and may still be running." when
// the stop outcome is NotStopped.
std::string append_stop_failure(std::string sentence, TreeKillOutcome outcome);

struct SidecarJob {
    std::filesystem::path node;
    std::filesystem::path script;
    std::vector<std::pair<std::string, std::string>> env;  // added to the host's environment
    json document;
    std::chrono::milliseconds budget{120000};
    CancelFlag cancel;  // made for the job when null
    // Set: standard error is relayed as this event through `app`; unset: it is drained.
    std::optional<std::string> progress_event;
    HostContext* app = nullptr;
    // The job ends at the first result line on standard output rather than when the stream closes.
    bool first_result = false;
};

enum class SidecarEnd { Finished, TimedOut, Cancelled };

struct SidecarOutcome {
    SidecarEnd end = SidecarEnd::Finished;
    std::optional<std::string> text;  // Finished: standard output, when the collector sent it
    std::optional<int> exit_code;     // when the child ended with one
    TreeKillOutcome stop = TreeKillOutcome::AlreadyExited;
};

// Starts the sidecar, hands it the job and waits for its result, its budget or a cancel; then stops the
// whole tree and joins both reader threads. Errors: "The sidecar process could not be started: {error}."
// and "The job could not be handed to the sidecar process: {error}." (with the stop failure appended).
[[nodiscard]] Result<SidecarOutcome> run_sidecar_job(SidecarJob job);

}  // namespace marlix
