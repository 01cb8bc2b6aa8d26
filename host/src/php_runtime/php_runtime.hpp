// The PHP runtime every server-side job runs on, and how a PHP child is started.
//
// The managed runtime lives in the tools folder ("toolchain/php/php"); where it is absent, the system's PHP
// (Debian's php-cli with php-sqlite3 and php-mysql) found on PATH is used, and the status says which one
// answered. A child never reads the system's own php.ini: the managed runtime runs with the php.ini its
// install wrote ("-c", the scan folder switched off), the system's PHP with "-n" and the extensions the jobs
// need loaded by name. Children start with a trimmed environment: the few variables PHP needs from the host
// and the job's own pairs; nothing else of the host's environment reaches them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json_read.hpp"
#include "process/process_runner.hpp"

namespace marlix {

inline constexpr const char* kPhpPinVersion = "8.5.12";
inline constexpr auto kPhpProbeDeadline = std::chrono::seconds(15);
inline constexpr const char* kPhpAptCommand = "apt-get install php-cli php-sqlite3 php-mysql";

// An error's text (through report_error) inside a sentence of ours, without its own final period.
std::string error_clause(const AppError& error);

// The counter shared by install staging folders, downloaded archives and PHP job folders.
std::uint64_t next_php_job_counter();

[[nodiscard]] Result<std::filesystem::path> php_runtime_dir();
[[nodiscard]] Result<std::filesystem::path> php_exe_path();

enum class PhpSource { Managed, System };

struct PhpRuntime {
    std::filesystem::path executable;
    PhpSource source = PhpSource::Managed;
};

// The managed runtime under `tools` when its executable is a regular file, else the system's PHP on PATH.
std::optional<PhpRuntime> find_php_runtime(const std::filesystem::path& tools);

// The runtime every PHP job starts with, or the refusal sentence (unlogged) naming what to install.
[[nodiscard]] Result<PhpRuntime> locate_php_runtime();

// Runs the runtime with `args` after its ini options, in the trimmed environment plus `env`, standard input
// on nothing, under the deadline (label "PHP child"). The whole process tree is stopped when the child ends,
// so nothing it started outlives the job.
[[nodiscard]] Result<ChildOutput> run_php_child(const PhpRuntime& php, const std::vector<std::string>& args,
                                                const std::vector<std::pair<std::string, std::string>>& env,
                                                const std::optional<std::filesystem::path>& working_dir,
                                                std::chrono::nanoseconds deadline);

// The arguments that come before a script's own for this runtime (the ini options).
std::vector<std::string> php_ini_arguments(const PhpRuntime& php);

// The version line the executable reports for "--version", or none.
std::optional<std::string> probe_php_version(const PhpRuntime& php,
                                             std::chrono::nanoseconds deadline = kPhpProbeDeadline);

struct PhpRuntimeStatus {
    bool present = false;
    std::string path;
    std::optional<std::string> version;
    std::string detail;
    bool install_available = false;
    // Which PHP runs the jobs when one is present: "managed" or "system"; empty when none runs them.
    std::string source;
    [[nodiscard]] json to_json() const;
};

// The status for the runtime under `tools`; never fails. `system_php` is the system's PHP to fall back on
// (find_on_path("php") for the command).
PhpRuntimeStatus php_runtime_probe(const std::filesystem::path& tools,
                                   const std::optional<std::filesystem::path>& system_php, bool install_available,
                                   std::chrono::nanoseconds deadline = kPhpProbeDeadline);

}  // namespace marlix
