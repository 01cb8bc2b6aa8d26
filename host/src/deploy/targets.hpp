// Saved deploy targets ("deploy.json"), host-key confirmation states ("deploy-hostkeys.json"), the deploy
// history ("deploy-history.json") and the credential-store entries of each target.
//
// Passwords and pins live only in the credential store (service "tolvane-deploy"); the project folder
// holds none. A password is only handed to a connection to the destination it was saved for
// (deploy/target_password.hpp). A pin is replaced only through a confirmation of the key that a refused connection
// recorded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "deploy/records.hpp"
#include "deploy/transport.hpp"
#include "base/error.hpp"

namespace marlix {

inline constexpr const char* kDeployTargetsFile = "deploy.json";
inline constexpr const char* kHostKeyStatesFile = "deploy-hostkeys.json";
inline constexpr const char* kDeployHistoryFile = "deploy-history.json";
inline constexpr std::size_t kDeployHistoryLimit = 50;

// The credential-store accounts of one project's target: "deploy-target-" and "deploy-hostkey-", then the project id
// with "%" and "/" escaped, "/", and the target id. Two projects whose targets share an id keep two entries.
std::string target_password_account(const std::string& project_id, const std::string& target_id);
std::string target_hostkey_account(const std::string& project_id, const std::string& target_id);
// The accounts of earlier releases, one per target id whatever the project: read once to migrate, then removed
// (a password) or left for another project with the same target id (a pin, which is no secret).
std::string legacy_target_password_account(const std::string& target_id);
std::string legacy_target_hostkey_account(const std::string& target_id);
// Whether an earlier release's account of this id may be removed: never when it could also be some project's
// current account. Those always hold a "/" after the project id, so only an id without one qualifies
// ("p/t1" would name project p's entries of its target t1).
bool legacy_account_is_removable(const std::string& target_id);

[[nodiscard]] Result<std::vector<DeployTargetConfig>> read_deploy_targets(const std::filesystem::path& project);
[[nodiscard]] Result<void> write_deploy_targets_file(const std::filesystem::path& project,
                                                     const std::vector<DeployTargetConfig>& targets);
// The compact array the target commands answer.
json write_deploy_targets_json(const std::vector<DeployTargetConfig>& targets);

// The first problem of a target about to be saved, as an Invalid error.
[[nodiscard]] Result<void> check_deploy_target(const DeployTargetConfig& target);

[[nodiscard]] Result<void> set_host_key_state(const std::filesystem::path& project, const std::string& target_id,
                                              const PinState& state);

struct ResolvedDeployTarget {
    std::filesystem::path project;
    DeployTargetConfig target;
    std::string password;
    std::optional<std::string> pin;
};

[[nodiscard]] Result<ResolvedDeployTarget> resolve_deploy_target(const std::string& project_id,
                                                                 const std::string& target_id);
HostKeyPolicy host_key_policy(const std::filesystem::path& project, const std::string& project_id,
                              const std::string& target_id, std::optional<std::string> pin);

// The history's entries, oldest first. A missing or damaged file reads as empty (the next run replaces a damaged
// one); a file that could not be read is an Io error, never "no history".
[[nodiscard]] Result<std::vector<DeployHistoryEntry>> read_deploy_history(const std::filesystem::path& project);
// Appends one run, keeping the newest 50; appends within this process take turns, so runs that end together all stay. A
// history that could not be read is left as it is and the append is refused with a sentence; a failed write answers the
// write's error. The run reports either; its answer does not depend on the history.
[[nodiscard]] Result<void> append_deploy_history(const std::filesystem::path& project, const DeployHistoryEntry& entry);

// The command bodies' work once the project folder is known.
[[nodiscard]] Result<std::vector<DeployTargetConfig>> save_deploy_target(const std::string& project_id,
                                                                         const std::filesystem::path& project,
                                                                         const DeployTargetConfig& target,
                                                                         const std::optional<std::string>& password);
[[nodiscard]] Result<std::vector<DeployTargetConfig>> delete_deploy_target(const std::string& project_id,
                                                                           const std::filesystem::path& project,
                                                                           const std::string& target_id);
[[nodiscard]] Result<void> confirm_host_key(const std::string& project_id, const std::filesystem::path& project,
                                            const std::string& target_id, const std::string& fingerprint);

}  // namespace marlix
