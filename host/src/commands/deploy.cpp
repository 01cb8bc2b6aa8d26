#include "commands/deploy.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> deploy_targets_list(const std::string&) { return unavailable("Deployment"); }
Result<json> deploy_targets_save(const std::string&, const DeployTargetConfig&, const std::optional<std::string>&) { return unavailable("Deployment"); }
Result<json> deploy_targets_delete(const std::string&, const std::string&) { return unavailable("Deployment"); }
Result<json> deploy_test_connection(const std::string&, const std::string&) { return unavailable("Deployment"); }
Result<json> deploy_run(HostContext&, const std::string&, const std::string&, const std::vector<DeployFile>&, const std::optional<std::vector<std::string>>&, const std::optional<std::vector<ProjectAssetRef>>&, const std::string&) { return unavailable("Deployment"); }
Result<json> deploy_host_key_update(const std::string&, const std::string&, const std::string&) { return unavailable("Deployment"); }
Result<json> deploy_history_list(const std::string&) { return unavailable("Deployment"); }

}  // namespace marlix::commands
