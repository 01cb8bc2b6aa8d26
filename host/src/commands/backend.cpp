#include "commands/backend.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> php_lint(const std::string&) { return unavailable("The server-side features"); }
Result<json> php_runtime_status() { return unavailable("The server-side features"); }
Result<json> php_runtime_install(ProvisionRegistry&) { return unavailable("The server-side features"); }
Result<json> backend_secret_set(const std::string&, const std::string&) { return unavailable("The server-side features"); }
Result<json> backend_secret_delete(const std::string&) { return unavailable("The server-side features"); }
Result<json> backend_secret_has(const std::string&) { return unavailable("The server-side features"); }
Result<json> db_provision(const std::string&, const std::string&, const std::string&, std::optional<std::uint16_t>, const std::string&, const std::string&, const std::vector<std::string>&) { return unavailable("The server-side features"); }
Result<json> db_migrate_local(const std::string&, const std::vector<std::string>&) { return unavailable("The server-side features"); }
Result<json> handler_test(const std::vector<DeployFile>&, const std::string&, const std::string&, const std::string&, const std::string&, std::optional<std::uint64_t>, const std::optional<std::vector<std::string>>&) { return unavailable("The server-side features"); }

}  // namespace marlix::commands
