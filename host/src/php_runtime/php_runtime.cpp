/*
 * Chooses the PHP executable for a job, starts it with a controlled command line and environment,
 * and words a status report. A PhpRuntime carries the path and its source, and the source decides
 * in php_ini_arguments which options precede the job's own. Jobs and version probes both go
 * through run_php_child, so a probe tests PHP under the options a job gets. Two things are shared
 * across the process: the job counter and a mutex-guarded cache of extension options per
 * executable.
 */
#include "php_runtime/php_runtime.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "base/app_dirs.hpp"
#include "toolchain/tools.hpp"

namespace marlix {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_job_counter{0};

// What PHP's own output of a job may grow to; a handler that prints more is stopped.
constexpr std::size_t kPhpOutputCap = 16u * 1024 * 1024;

// The host variables a PHP child keeps: the search path for what a script starts, the temporary folder
// PHP's own functions use, and the locale and zone its text and date functions read.
constexpr const char* kKeptVariables[] = {"PATH", "TMPDIR", "LANG", "LC_ALL", "LC_CTYPE", "TZ"};

// The shared extensions the jobs need, in load order: pdo and mysqlnd before the drivers built on them.
constexpr const char* kJobExtensions[] = {"pdo", "mysqlnd", "pdo_sqlite", "sqlite3", "pdo_mysql", "mysqli", "phar"};

// stat follows symbolic links, so a link to a regular file counts, while a folder, a missing path
// or a failed stat gives false. Execute permission is not looked at.
bool names_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The "-d extension=" options of a system PHP: only those whose module is in its extension folder, so a
// PHP built with one of them inside prints no start-up warning. Asked once per executable and change time.
std::vector<std::string> system_extension_options(const fs::path& php) {
    static std::mutex mu;
    static std::map<std::string, std::pair<std::int64_t, std::vector<std::string>>> known;
    struct stat st {};
    // The change time in nanoseconds: 5 s and 7 ns become 5000000007. An executable with a new
    // change time is asked again; -1 stands for a failed stat.
    std::int64_t stamp =
        ::stat(php.c_str(), &st) == 0 ? std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
    {
        // The lock covers this lookup and the later store, not the child run between them, so a
        // slow PHP does not hold up other threads. Two threads may then ask at once, and the later
        // store replaces the earlier.
        std::lock_guard lock(mu);
        auto it = known.find(php.string());
        if (it != known.end() && it->second.first == stamp) return it->second.second;
    }
    // Built by hand because run_php_child calls php_ini_arguments, which calls this function for a
    // system PHP: going through it would recurse without end.
    ChildCommand command;
    command.program = php;
    command.args = {"-n", "-r", "echo ini_get('extension_dir');"};
    command.inherit_env = false;
    auto ran = run_with_deadline(std::move(command), "PHP child", kPhpProbeDeadline);
    std::vector<std::string> options;
    // A failed run returns an empty list and stores nothing, so the next call asks again.
    if (ran && ran->success) {
        fs::path folder(std::string(trim_blank(ran->stdout_text)));
        // Walking kJobExtensions keeps its load order: with just pdo.so and phar.so in the folder,
        // the result is -d extension=pdo -d extension=phar.
        for (const char* name : kJobExtensions)
            if (names_file(folder / (std::string(name) + ".so"))) {
                options.push_back("-d");
                options.push_back(std::string("extension=") + name);
            }
        std::lock_guard lock(mu);
        known[php.string()] = {stamp, options};
    }
    return options;
}

}  // namespace

std::string error_clause(const AppError& error) {
    // Every trailing period goes, so "Disk full..." becomes "Disk full"; an empty text stays
    // empty.
    std::string text = report_error(error);
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// fetch_add returns the old value, so the first caller gets 1 and concurrent callers get different
// numbers. The count starts over with each process.
std::uint64_t next_php_job_counter() { return g_job_counter.fetch_add(1) + 1; }

Result<fs::path> php_runtime_dir() {
    auto tools = toolchain_dir();
    if (!tools) return tools.error();
    return *tools / "php";
}

Result<fs::path> php_exe_path() {
    auto dir = php_runtime_dir();
    if (!dir) return dir.error();
    return *dir / "php";
}

std::optional<PhpRuntime> find_php_runtime(const fs::path& tools) {
    fs::path managed = tools / "php" / "php";
    // A file check alone decides: a managed binary that cannot run is still chosen over the
    // system's PHP.
    if (names_file(managed)) return PhpRuntime{managed, PhpSource::Managed};
    if (auto system = find_on_path("php")) return PhpRuntime{*system, PhpSource::System};
    return std::nullopt;
}

Result<PhpRuntime> locate_php_runtime() {
    auto tools = toolchain_dir();
    if (!tools)
        return AppError::unlogged("The managed PHP runtime is not available: " + report_error(tools.error()) +
                                  ". Install the PHP runtime from the Backend panel.");
    if (auto found = find_php_runtime(*tools)) return *found;
    return AppError::unlogged(
        "The managed PHP runtime is not installed (expected at " + (*tools / "php" / "php").string() +
        ") and no system PHP was found. Install the PHP runtime from the Backend panel, or run \"" + kPhpAptCommand +
        "\"; this job runs through it.");
}

std::vector<std::string> php_ini_arguments(const PhpRuntime& php) {
    if (php.source == PhpSource::Managed) {
        fs::path ini = php.executable.parent_path() / "php.ini";
        if (names_file(ini)) return {"-c", ini.string()};
        // Without its php.ini, "-n" stops PHP from searching its built-in locations for another
        // one.
        return {"-n"};
    }
    std::vector<std::string> args{"-n"};
    // May run a PHP child of its own when nothing is cached, bounded by kPhpProbeDeadline and not
    // by the deadline given to run_php_child.
    auto extensions = system_extension_options(php.executable);
    args.insert(args.end(), extensions.begin(), extensions.end());
    return args;
}

Result<ChildOutput> run_php_child(const PhpRuntime& php, const std::vector<std::string>& args,
                                  const std::vector<std::pair<std::string, std::string>>& env,
                                  const std::optional<fs::path>& working_dir, std::chrono::nanoseconds deadline) {
    ChildCommand command;
    command.program = php.executable;
    command.args = php_ini_arguments(php);
    // PHP stops reading its own options at the script name, so the ini options must come first;
    // after it they would go to the script.
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.inherit_env = false;
    for (const char* name : kKeptVariables)
        if (const char* value = std::getenv(name)) set_child_env(command, name, value);
    // No scan folder: the ini named on the command line is the only one read.
    set_child_env(command, "PHP_INI_SCAN_DIR", "");
    for (const auto& [name, value] : env) set_child_env(command, name, value);
    command.working_dir = working_dir;
    command.stdin_mode = ChildStdio::Null;
    command.stop_tree_at_exit = true;
    command.output_cap = kPhpOutputCap;
    return run_with_deadline(std::move(command), "PHP child", deadline);
}

std::optional<std::string> probe_php_version(const PhpRuntime& php, std::chrono::nanoseconds deadline) {
    auto ran = run_php_child(php, {"--version"}, {}, std::nullopt, deadline);
    if (!ran) return std::nullopt;
    // Standard error is read when standard output is blank. The exit status is not examined; what
    // counts is the line first_version_line finds.
    const std::string& text = trim_blank(ran->stdout_text).empty() ? ran->stderr_text : ran->stdout_text;
    return first_version_line(text);
}

json PhpRuntimeStatus::to_json() const {
    return json{{"present", present},
                {"path", path},
                {"version", version ? json(*version) : json(nullptr)},
                {"detail", detail},
                {"pin", kPhpPinVersion},
                {"installAvailable", install_available},
                {"source", source.empty() ? json(nullptr) : json(source)}};
}

PhpRuntimeStatus php_runtime_probe(const fs::path& tools, const std::optional<fs::path>& system_php,
                                   bool install_available, std::chrono::nanoseconds deadline) {
    PhpRuntimeStatus status;
    status.install_available = install_available;
    const fs::path managed = tools / "php" / "php";
    // Set up front so that an absent runtime still reports where it was expected; a system PHP
    // that answers replaces it.
    status.path = managed.string();
    const bool managed_file = names_file(managed);
    if (managed_file) {
        status.version = probe_php_version(PhpRuntime{managed, PhpSource::Managed}, deadline);
        if (status.version) {
            status.present = true;
            status.source = "managed";
            status.detail =
                "The managed PHP runtime is installed at " + status.path + " and reports " + *status.version + ".";
            return status;
        }
    }
    const std::string managed_clause =
        managed_file ? "A PHP binary exists at " + status.path +
                           " but did not answer --version, so the managed runtime counts as absent. Reinstall it from "
                           "the Backend panel."
                     : "The managed PHP runtime is not installed (expected at " + status.path + ").";
    // A managed file that did not answer rules out the system's PHP here, because find_php_runtime
    // would still give jobs the managed one.
    if (system_php && !managed_file) {
        if (auto version = probe_php_version(PhpRuntime{*system_php, PhpSource::System}, deadline)) {
            status.present = true;
            status.source = "system";
            status.path = system_php->string();
            status.version = version;
            status.detail = managed_clause + " The system's PHP at " + status.path + " reports " + *version +
                            " and runs the PHP-backed features.";
            return status;
        }
        status.detail = managed_clause + " The system's PHP at " + system_php->string() +
                        " did not answer --version either. Reinstall it with \"" + kPhpAptCommand +
                        "\"; the app works without it, minus the PHP-backed features.";
        return status;
    }
    if (managed_file) {
        status.detail = managed_clause;
        return status;
    }
    status.detail = managed_clause + " No system PHP was found either: install it with \"" +
                    std::string(kPhpAptCommand) + "\"" + (install_available ? " or from the Backend panel" : "") +
                    "; the app works without it, minus the PHP-backed features.";
    return status;
}

}  // namespace marlix
