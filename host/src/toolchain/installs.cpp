#include "toolchain/installs.hpp"

#include <mutex>

#include "process/process_runner.hpp"
#include "toolchain/tools.hpp"

namespace marlix {

namespace fs = std::filesystem;

json write_install_report(const InstallReport& report) { return json{{"ok", report.ok}, {"detail", report.detail}}; }

Result<void> claim_provision(ProvisionRegistry& registry, const std::string& label) {
    std::lock_guard lock(registry.mu);
    if (registry.running)
        // A refusal in the command's own words: answered, not logged.
        return AppError::unlogged("A " + *registry.running +
                                  " is already running. Wait for it to finish before starting another install.");
    registry.running = label;
    return {};
}

void release_provision(ProvisionRegistry& registry) {
    std::lock_guard lock(registry.mu);
    registry.running.reset();
}

Result<std::shared_ptr<ProvisionGuard>> ProvisionGuard::claim(ProvisionRegistry& registry, const std::string& label) {
    auto claimed = claim_provision(registry, label);
    if (!claimed) return claimed.error();
    return std::shared_ptr<ProvisionGuard>(new ProvisionGuard(registry));
}

InstallReport run_install_command(const fs::path& program, const std::vector<std::string>& args, const EnvPairs& env,
                                  std::shared_ptr<void> hold, std::chrono::nanoseconds deadline) {
    ChildCommand command;
    command.program = program;
    command.args = args;
    for (const auto& [name, value] : env) set_child_env(command, name, value);
    command.stdin_mode = ChildStdio::Null;
    command.stdout_mode = ChildStdio::Piped;
    command.stderr_mode = ChildStdio::Piped;
    auto ran = run_with_deadline(std::move(command), "install", deadline, std::move(hold));
    if (!ran) return InstallReport{false, report_error(ran.error())};
    // Output then error, with nothing between them: an output without a final line end joins the first
    // error line.
    return InstallReport{ran->success, output_tail(ran->stdout_text + ran->stderr_text, 15)};
}

Result<InstallReport> install_dembrandt_package(std::shared_ptr<void> hold, std::chrono::nanoseconds deadline) {
    auto npm = find_on_path("npm");
    if (!npm)
        return invalid_error("npm was not found on this machine. Install Node.js, which includes npm, then try again.");
    auto prefix = dembrandt_dir();
    if (!prefix) return prefix.error();
    // Lifecycle scripts are not run: the browser comes from the browser install, never from a download
    // that a dependency starts on its own.
    return run_install_command(*npm,
                               {"install", std::string("dembrandt@") + kDembrandtPin, "--prefix", prefix->string(),
                                "--no-audit", "--no-fund", "--ignore-scripts"},
                               {}, std::move(hold), deadline);
}

}  // namespace marlix
