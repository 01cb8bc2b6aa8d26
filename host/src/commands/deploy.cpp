/*
 * Carries out the deployment commands: target upkeep, history, password state, the connection test
 * and the deploy itself. Most commands resolve the project id to its path first and stop there on
 * failure, then hand the work to the deploy code and turn its answer into JSON. The commands that
 * change targets share one mutex, while the ones that only read run without it. A deploy gathers
 * its whole request first, then reports progress through host events while the job runs.
 */
#include "commands/deploy.hpp"

#include <algorithm>
#include <mutex>

#include "deploy/run.hpp"
#include "assets/project_assets.hpp"
#include "deploy/target_password.hpp"
#include "deploy/targets.hpp"
#include "deploy/text.hpp"
#include "site/registry.hpp"

namespace marlix::commands {

namespace {
// Save, delete and key confirmation read, change and write the project's files and the credential store.
// They run on the blocking pool so a slow keyring never holds the window; this keeps them one at a time,
// as they were on the main loop. Never taken on the main loop.
std::mutex g_target_changes;
}  // namespace

Result<json> deploy_targets_list(const std::string& project_id) {
    auto project = project_path(project_id);
    if (!project) return project.error();
    auto targets = read_deploy_targets(*project);
    if (!targets) return targets.error();
    return write_deploy_targets_json(*targets);
}

// The path is looked up before the lock is taken, so a bad project id fails at once instead of
// waiting behind another change. The answer is the target list that the save returned, which
// spares the caller a second read.
Result<json> deploy_targets_save(const std::string& project_id, const DeployTargetConfig& target,
                                 const std::optional<std::string>& password) {
    auto project = project_path(project_id);
    if (!project) return project.error();
    std::lock_guard lock(g_target_changes);
    auto targets = save_deploy_target(project_id, *project, target, password);
    if (!targets) return targets.error();
    return write_deploy_targets_json(*targets);
}

Result<json> deploy_targets_delete(const std::string& project_id, const std::string& target_id) {
    auto project = project_path(project_id);
    if (!project) return project.error();
    std::lock_guard lock(g_target_changes);
    auto targets = delete_deploy_target(project_id, *project, target_id);
    if (!targets) return targets.error();
    return write_deploy_targets_json(*targets);
}

Result<json> deploy_host_key_update(const std::string& project_id, const std::string& target_id,
                                    const std::string& fingerprint) {
    auto project = project_path(project_id);
    if (!project) return project.error();
    // Held until the function returns, so the confirmation cannot interleave with a save or delete
    // of the same targets.
    std::lock_guard lock(g_target_changes);
    if (auto r = confirm_host_key(project_id, *project, target_id, fingerprint); !r) return r.error();
    return json(nullptr);
}

Result<json> deploy_history_list(const std::string& project_id) {
    auto project = project_path(project_id);
    if (!project) return project.error();
    auto entries = read_deploy_history(*project);
    if (!entries) return entries.error();
    json list = json::array();
    for (const auto& entry : *entries) list.push_back(json(to_ordered_json(entry)));
    return list;
}

Result<json> deploy_password_state(const std::string& project_id, const std::string& target_id) {
    auto project = project_path(project_id);
    if (!project) return project.error();
    auto targets = read_deploy_targets(*project);
    if (!targets) return targets.error();
    auto target = std::find_if(targets->begin(), targets->end(), [&](const auto& t) { return t.id == target_id; });
    // A target id that is not in the list is answered as "missing", the same as a target without a
    // password, and not as an error.
    if (target == targets->end()) return json("missing");
    auto found = find_target_password(project_id, *target);
    if (!found) return found.error();
    // No case returns the password, only the name of its state. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point here when a state is added; until
    // then such a state would fall through to "missing".
    switch (found->state) {
        case PasswordState::Saved: return json("saved");
        case PasswordState::OtherDestination: return json("other-destination");
        case PasswordState::Missing: break;
    }
    return json("missing");
}

// The dispatcher already runs these two on the blocking pool, so the job runs here directly.
Result<json> deploy_test_connection(const std::string& project_id, const std::string& target_id) {
    return test_connection_job(project_id, target_id);
}

Result<json> deploy_run(HostContext& app, const std::string& project_id, const std::string& target_id,
                        const std::vector<DeployFile>& files, const std::optional<std::vector<std::string>>& font_files,
                        const std::optional<std::vector<ProjectAssetRef>>& project_assets, const std::string& job_id) {
    // The request holds its own copy of the files, since assets are appended to it below. Absent
    // font files become an empty list, so the job cannot tell the two apart.
    DeployJobRequest request{project_id, target_id, files, font_files.value_or(std::vector<std::string>{})};
    if (project_assets) {
        // Every asset is read before anything is uploaded: one that cannot be read fails the whole command.
        auto project = project_path(project_id);
        if (!project) return project.error();
        for (const auto& ref : *project_assets) {
            auto bytes = assets::read_project_asset(*project, ref.asset_path);
            if (!bytes) return bytes.error();
            // The asset is read from asset_path but sent under file_name, after the caller's own
            // files. Its bytes travel as base64 text, four characters for every three bytes, so
            // 3000 bytes become 4000 characters.
            request.files.push_back(DeployFile{ref.file_name, deploy::base64_encode(*bytes)});
        }
    }
    DeployJobEnv env;
    // Each job has its own event name: job id "7" reports on "deploy-progress-7", so a listener
    // must use the same id it passed in.
    const std::string event = "deploy-progress-" + job_id;
    // The event name is copied into the callback but app is only referenced, so the callback must
    // not be used after app is gone.
    env.emit_progress = [&app, event](const json& payload) { app.emit_event(event, payload); };
    auto report = run_deploy_job(request, env);
    if (!report) return report.error();
    return json(to_ordered_json(*report));
}

}  // namespace marlix::commands
