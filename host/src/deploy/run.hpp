// The deploy run (one session, file after file, an outcome per file, progress after each upload, a history
// line) and the connection test.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "deploy/records.hpp"
#include "deploy/transport.hpp"
#include "base/error.hpp"

namespace marlix {

// Nothing, or Invalid with the sentence naming the fault.
[[nodiscard]] Result<void> check_upload_name(const std::string& name);
[[nodiscard]] Result<std::string> decode_upload_base64(const DeployFile& file);
std::string join_remote_path(const std::string& folder, const std::string& name);
std::optional<std::string> remote_parent(const std::string& path);

struct DeployJobRequest {
    std::string project_id;
    std::string target_id;
    std::vector<DeployFile> files;  // the sent files, then the project assets
    std::vector<std::string> font_files;
};

// What the job needs of its surroundings; the command fills it from the application, tests from fixtures.
struct DeployJobEnv {
    // Emits one progress payload; may be empty. Failures to deliver are the emitter's own concern.
    std::function<void(const json& payload)> emit_progress;
    std::function<Result<std::filesystem::path>()> font_library;
    TransportTimings timings;
    std::chrono::milliseconds deadline = kDeployRunDeadline;
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
};

[[nodiscard]] Result<DeployReport> run_deploy_job(const DeployJobRequest& request, const DeployJobEnv& env);

// {ok, detail}; fails only when the target cannot be loaded.
[[nodiscard]] Result<json> test_connection_job(const std::string& project_id, const std::string& target_id,
                                               TransportTimings timings = {});

}  // namespace marlix
