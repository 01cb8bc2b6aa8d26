// The brand extraction job: one at a time, run by the Node sidecar "sidecar/extract-tokens.mjs" (or the file
// TOLVANE_SIDECAR names) against one web address, with a deadline, a cancel flag and progress relayed as
// events "import-progress-<job id>".
//
// Contract: before the job starts every failure is a refusal with one sentence and claims nothing; once the
// registry is claimed, every way out clears it again. After the job, whatever ended it, the whole process
// tree (the browser included) has been stopped, or the outcome says that it could not be.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "import/records.hpp"
#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"
#include "toolchain/sidecar.hpp"

namespace marlix {

// Admits one brand extraction at a time and holds its cancel flag; a state of the running application
// (HostContext::state).
struct JobRegistry {
    std::mutex mu;
    CancelFlag running;  // null when no extraction runs
};

// The address as the job will use it, or the refusal sentence.
[[nodiscard]] Result<std::string> check_extraction_url(const std::string& url);
[[nodiscard]] Result<std::string> check_job_id(const std::string& job_id);

json extraction_failure(const std::string& code, const std::string& message);

struct ExtractionRun {
    std::filesystem::path node;
    std::filesystem::path script;
    json job;  // {url, dembrandtDir, timeoutMs}
    std::vector<std::pair<std::string, std::string>> env;
    std::string event_name;
    std::chrono::milliseconds deadline{120000};
    CancelFlag cancel;
};

// The outcome document of one run (always an outcome, never an error).
json run_extraction_job(ExtractionRun run, HostContext& app);

// The command bodies.
[[nodiscard]] Result<json> start_extraction(HostContext& app, JobRegistry& registry, const ImportStartRequest& request);
bool cancel_extraction(JobRegistry& registry);

}  // namespace marlix
