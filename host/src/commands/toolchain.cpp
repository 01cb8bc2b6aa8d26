#include "commands/toolchain.hpp"

#include <exception>
#include <functional>

#include "toolchain/installs.hpp"
#include "toolchain/tools.hpp"

namespace marlix::commands {

namespace {

// Claims the registry, runs the blocking body on this (blocking-pool) thread and answers its report. The
// claim is shared with the installer child, so the label is cleared only once the child has ended.
Result<json> run_install(ProvisionRegistry& registry, const char* label, const char* install_name,
                         const std::function<Result<InstallReport>(std::shared_ptr<void>)>& body) {
    auto guard = ProvisionGuard::claim(registry, label);
    if (!guard) return guard.error();
    try {
        auto report = body(*guard);
        if (!report) return report.error();
        return write_install_report(*report);
    } catch (const std::exception& e) {
        return AppError::unlogged("The " + std::string(install_name) + " install could not be scheduled: " + e.what() +
                                  ".");
    }
}

}  // namespace

Result<json> toolchain_status() { return toolchain_status_answer(); }

Result<json> import_toolchain_status() { return import_toolchain_status_answer(); }

Result<json> import_install_dembrandt(ProvisionRegistry& registry) {
    return run_install(registry, kDembrandtInstallLabel, "dembrandt",
                       [](std::shared_ptr<void> hold) { return install_dembrandt_package(std::move(hold)); });
}

Result<json> import_install_browser(ProvisionRegistry& registry) {
    return run_install(registry, kBrowserInstallLabel, "browser", install_chromium_browser);
}

}  // namespace marlix::commands
