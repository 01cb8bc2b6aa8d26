/*
 * Runs the server-side commands: PHP linting and installation, stored secrets, database migrations
 * and handler tests. Each body passes its input through the checks it needs, then calls the
 * runtime or the secret store and returns the first error it meets. The secret commands share one
 * account check and use the name it returns. Both database commands end in the same migration
 * harness, and differ in how they obtain the connection string and the credentials.
 */
#include "commands/backend.hpp"

#include "deploy/text.hpp"
#include "base/app_dirs.hpp"
#include "platform/secrets.hpp"
#include "php_runtime/handler_test.hpp"
#include "php_runtime/php_install.hpp"
#include "php_runtime/php_jobs.hpp"
#include "php_runtime/php_lint.hpp"
#include "site/registry.hpp"
#include "toolchain/tools.hpp"

namespace marlix::commands {

namespace {

// Counted in bytes, so a name with multi-byte characters reaches the limit with fewer characters.
constexpr std::size_t kSecretAccountCap = 200;

}  // namespace

// Accepts a name only if it has no control characters, starts with a managed prefix and fits the
// cap. All three tests run before the decision, and they share one refusal message.
Result<std::string> check_secret_account(const std::string& account) {
    bool clean = true;
    // Code points below U+0020 and from U+007F to U+009F (the latter are two bytes, C2 80 to C2 9F).
    for (std::size_t i = 0; i < account.size(); ++i) {
        // The conversion to unsigned matters: where char is signed, bytes from 0x80 up would be
        // negative and pass for control characters.
        unsigned char c = static_cast<unsigned char>(account[i]);
        if (c < 0x20 || c == 0x7f) clean = false;
        // U+0085, for example, arrives as C2 85 and is caught here. A C2 at the very end has no
        // following byte to test, hence the bound.
        if (c == 0xc2 && i + 1 < account.size()) {
            unsigned char next = static_cast<unsigned char>(account[i + 1]);
            if (next >= 0x80 && next <= 0x9f) clean = false;
        }
    }
    bool managed = false;
    for (std::string_view prefix : {"mysql-", "deploy-target-"})
        if (account.starts_with(prefix) && account.size() > prefix.size()) managed = true;
    if (clean && managed && account.size() <= kSecretAccountCap) return account;
    // Quoted: the name came from outside and goes into a sentence and a log line.
    return invalid_error(
        "The secret account " + deploy::quoted(account) +
        " is not one the app manages. Secrets live under mysql-<projectId> or deploy-target-<targetId>.");
}

Result<json> php_lint(const std::string& source) {
    if (auto sized = check_lint_size(source); !sized) return sized.error();
    auto report = run_php_lint(source, default_lint_setup());
    if (!report) return report.error();
    return report->to_json();
}

Result<json> php_runtime_status() {
    auto tools = toolchain_dir();
    if (!tools) return tools.error();
    return php_runtime_probe(*tools, find_on_path("php"), php_install_available(default_php_install_plan())).to_json();
}

Result<json> php_runtime_install(ProvisionRegistry& registry) {
    // The guard lives until the function returns, so the claim covers the whole installation and
    // the writing of its report.
    auto guard = ProvisionGuard::claim(registry, kPhpRuntimeInstallLabel);
    if (!guard) return guard.error();
    return write_install_report(install_php_runtime());
}

Result<json> backend_secret_set(const std::string& account, const std::string& value) {
    auto checked = check_secret_account(account);
    if (!checked) return checked.error();
    if (auto stored = store_secret(*checked, value); !stored) return stored.error();
    return json(nullptr);
}

Result<json> backend_secret_delete(const std::string& account) {
    auto checked = check_secret_account(account);
    if (!checked) return checked.error();
    if (auto deleted = delete_secret(*checked); !deleted) return deleted.error();
    return json(nullptr);
}

Result<json> backend_secret_has(const std::string& account) {
    auto checked = check_secret_account(account);
    if (!checked) return checked.error();
    return json(has_secret(*checked));
}

// Builds the SQLite path from the project folder and checks the size of the statements before
// looking for PHP, so these errors appear even on a machine without a runtime.
Result<json> db_migrate_local(const std::string& project_id, const std::vector<std::string>& statements) {
    auto project = project_dir(project_id);
    if (!project) return project.error();
    auto database = resolve_sqlite_path((*project / "mx-local.sqlite").string());
    if (!database) return database.error();
    if (auto sized = check_migration_size(statements); !sized) return sized.error();
    auto php = locate_php_runtime();
    if (!php) return php.error();
    // The two empty strings are the user and the password, which a SQLite file does not need.
    auto result = run_migration_harness(*php, "sqlite:" + database->string(), "", "", statements);
    if (!result) return result.error();
    // An error result means the harness gave no outcome; an outcome that is not ok is still
    // returned as an answer, without the note about the location.
    if (result->ok) result->detail += " The database lives at " + database->string() + ".";
    return write_db_outcome(*result);
}

Result<json> db_provision(const std::string& project_id, const std::string& driver, const std::string& host,
                          std::optional<std::uint16_t> port, const std::string& database, const std::string& user,
                          const std::vector<std::string>& statements) {
    if (driver != "mysql")
        return invalid_error("The remote database provisioning speaks MySQL only; the driver " +
                             deploy::quoted(driver) +
                             " is not supported here. Use the local SQLite migration for local databases.");
    // Host and database name become part of the connection string, so both are checked before it
    // is built.
    if (auto checked = check_connection_value("host", host); !checked) return checked.error();
    if (auto checked = check_connection_value("database name", database); !checked) return checked.error();
    if (auto sized = check_migration_size(statements); !sized) return sized.error();
    // 3306 is the standard MySQL port, used when the caller names none.
    const std::string dsn = mysql_dsn(host, port.value_or(3306), database);
    auto php = locate_php_runtime();
    if (!php) return php.error();
    const std::string account = mysql_secret_account(project_id);
    // Asked separately from the read below, so that a missing password gets advice on where to
    // enter it, while a failing secret store keeps its own error.
    if (!has_secret(account))
        return AppError::unlogged(
            "No MySQL password is stored for this project. Save it in the Backend panel's database "
            "section first.");
    auto password = read_secret(account);
    if (!password) return password.error();
    auto result = run_migration_harness(*php, dsn, user, *password, statements);
    if (!result) return result.error();
    return write_db_outcome(*result);
}

Result<json> handler_test(const std::vector<DeployFile>& files, const std::string& entry_route,
                          const std::string& entry_method, const std::string& payload_json,
                          const std::string& sqlite_path, std::optional<std::uint64_t> timeout_ms,
                          const std::optional<std::vector<std::string>>& statements) {
    auto php = locate_php_runtime();
    if (!php) return php.error();
    // The braces fill the request by position, so the arguments must stay in the order
    // HandlerTestRequest expects.
    return run_handler_test(
        *php, HandlerTestRequest{files, entry_route, entry_method, payload_json, sqlite_path, timeout_ms, statements});
}

}  // namespace marlix::commands
