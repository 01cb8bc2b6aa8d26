// Command bodies: server-side features.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"
#include "deploy/records.hpp"
#include "toolchain/installs.hpp"

namespace marlix::commands {

// The account unchanged when it is one the backend secrets may touch, else the refusal.
[[nodiscard]] Result<std::string> check_secret_account(const std::string& account);
// Source that is too large is refused before the linter runs.
[[nodiscard]] Result<json> php_lint(const std::string& source);
[[nodiscard]] Result<json> php_runtime_status();
// The registry must be the one shared by all callers, since the claim that guards an installation
// is made in it.
[[nodiscard]] Result<json> php_runtime_install(ProvisionRegistry& registry);
[[nodiscard]] Result<json> backend_secret_set(const std::string& account, const std::string& value);
[[nodiscard]] Result<json> backend_secret_delete(const std::string& account);
// Answers true or false without returning the secret; an account outside the managed names is an
// error, not false.
[[nodiscard]] Result<json> backend_secret_has(const std::string& account);
// Accepts only the driver "mysql". The password is not a parameter: it must already be in the
// secret store under the project's account, or the call fails before it connects.
[[nodiscard]] Result<json> db_provision(const std::string& project_id, const std::string& driver,
                                        const std::string& host, std::optional<std::uint16_t> port,
                                        const std::string& database, const std::string& user,
                                        const std::vector<std::string>& statements);
// Works on the file mx-local.sqlite in the project folder and needs neither a stored secret nor
// connection details.
[[nodiscard]] Result<json> db_migrate_local(const std::string& project_id, const std::vector<std::string>& statements);
// Needs a local PHP runtime and fails with its lookup error when none is found. The timeout and
// the statements may be left out.
[[nodiscard]] Result<json> handler_test(const std::vector<DeployFile>& files, const std::string& entry_route,
                                        const std::string& entry_method, const std::string& payload_json,
                                        const std::string& sqlite_path, std::optional<std::uint64_t> timeout_ms,
                                        const std::optional<std::vector<std::string>>& statements);

}  // namespace marlix::commands
