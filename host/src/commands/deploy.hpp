// Command bodies: deployment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"
#include "deploy/records.hpp"
#include "export/records.hpp"

namespace marlix::commands {

[[nodiscard]] Result<json> deploy_targets_list(const std::string& project_id);
[[nodiscard]] Result<json> deploy_targets_save(const std::string& project_id, const DeployTargetConfig& target,
                                               const std::optional<std::string>& password);
[[nodiscard]] Result<json> deploy_targets_delete(const std::string& project_id, const std::string& target_id);
[[nodiscard]] Result<json> deploy_test_connection(const std::string& project_id, const std::string& target_id);
[[nodiscard]] Result<json> deploy_run(HostContext& app, const std::string& project_id, const std::string& target_id,
                                      const std::vector<DeployFile>& files,
                                      const std::optional<std::vector<std::string>>& font_files,
                                      const std::optional<std::vector<ProjectAssetRef>>& project_assets,
                                      const std::string& job_id);
[[nodiscard]] Result<json> deploy_host_key_update(const std::string& project_id, const std::string& target_id,
                                                  const std::string& fingerprint);
[[nodiscard]] Result<json> deploy_history_list(const std::string& project_id);
// "saved" (a password the target's destination gets), "other-destination" (one saved for where the target pointed
// before, which is never sent), or "missing". The password itself never leaves the host.
[[nodiscard]] Result<json> deploy_password_state(const std::string& project_id, const std::string& target_id);

}  // namespace marlix::commands
