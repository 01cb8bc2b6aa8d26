// PHP jobs: job folders, reading a harness's answer, the migration harness and the checks on its inputs.
//
// A job folder "quindel-php-job-<pid>-<counter>" in the temporary folder (0700) holds only what its job
// wrote and is removed on every path after a successful claim. Credentials reach a child only through its
// environment, never its arguments or "job.json".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json_read.hpp"
#include "php_runtime/php_runtime.hpp"

namespace marlix {

inline constexpr std::uint64_t kMigrationBytesCap = 4194304;
inline constexpr auto kMigrationDeadline = std::chrono::seconds(60);

struct JobFile {
    std::string name;  // relative, "/"-separated
    std::string bytes;
};

// Claims a fresh job folder and writes the files into it in order.
[[nodiscard]] Result<std::filesystem::path> claim_php_job_dir(const std::vector<JobFile>& files);
// Removes the folder and everything in it, ignoring every failure.
void remove_dir_quietly(const std::filesystem::path& folder);

std::optional<json> first_json_object_line(std::string_view text);
std::vector<std::string> json_string_items(const json& value);
std::optional<std::string> json_string_value(const json& value);

[[nodiscard]] Result<void> check_migration_size(const std::vector<std::string>& statements);

struct MigrationResult {
    bool ok = false;
    std::string detail;
    std::vector<std::string> created;
    std::vector<std::string> existing;
};

// {"ok", "detail", "created", "existing"}
json write_db_outcome(const MigrationResult& result);

// Runs the harness on the given runtime; the refusal (job too large, folder failure) is an error.
[[nodiscard]] Result<MigrationResult> run_migration_harness(const PhpRuntime& php, const std::string& dsn,
                                                            const std::string& user, const std::string& password,
                                                            const std::vector<std::string>& statements,
                                                            std::chrono::nanoseconds deadline = kMigrationDeadline);

// The canonical path of a SQLite database inside the projects folder or the temporary folder.
[[nodiscard]] Result<std::filesystem::path> resolve_sqlite_path(const std::string& text);
[[nodiscard]] Result<void> check_connection_value(const std::string& label, const std::string& value);

// "mysql:host=...;port=...;dbname=...;charset=utf8mb4"
std::string mysql_dsn(const std::string& host, std::uint16_t port, const std::string& database);

// The account of a project's MySQL password in the credential store.
std::string mysql_secret_account(const std::string& project_id);

}  // namespace marlix
