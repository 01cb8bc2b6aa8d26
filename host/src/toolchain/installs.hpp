// Installs of the managed tools, admitted one at a time.
//
// The install registry holds the label of the one install that runs. A claim is a ProvisionGuard shared
// between the install command and the installer child it starts: the label is cleared when the last holder
// lets go, which is never before the child has ended, so two installers can never run at once, even when
// the command answers before a child that could not be stopped has gone.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json_read.hpp"

namespace marlix {

// Admits one install at a time, by label; a state of the running application (HostContext::state).
struct ProvisionRegistry {
    std::mutex mu;
    std::optional<std::string> running;
};

inline constexpr const char* kDembrandtInstallLabel = "dembrandt install";
inline constexpr const char* kBrowserInstallLabel = "browser install";
inline constexpr const char* kPhpRuntimeInstallLabel = "PHP runtime install";
inline constexpr auto kInstallDeadline = std::chrono::seconds(600);

struct InstallReport {
    bool ok = false;
    std::string detail;
};

// {"ok": ..., "detail": ...}
json write_install_report(const InstallReport& report);

// Sets the label, or answers the sentence naming the install that holds the registry (unlogged).
[[nodiscard]] Result<void> claim_provision(ProvisionRegistry& registry, const std::string& label);
void release_provision(ProvisionRegistry& registry);

// A claim of the registry, released when the last shared holder drops it.
class ProvisionGuard {
public:
    [[nodiscard]] static Result<std::shared_ptr<ProvisionGuard>> claim(ProvisionRegistry& registry,
                                                                       const std::string& label);
    ~ProvisionGuard() { release_provision(registry_); }
    ProvisionGuard(const ProvisionGuard&) = delete;
    ProvisionGuard& operator=(const ProvisionGuard&) = delete;

private:
    explicit ProvisionGuard(ProvisionRegistry& registry) : registry_(registry) {}
    ProvisionRegistry& registry_;
};

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// Runs one installer under the runner ("install", 600 s) and reports the tail of what it printed.
// `hold` stays alive until the installer child has ended.
InstallReport run_install_command(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  const EnvPairs& env, std::shared_ptr<void> hold = nullptr,
                                  std::chrono::nanoseconds deadline = kInstallDeadline);

// The blocking bodies of the two install commands.
[[nodiscard]] Result<InstallReport> install_dembrandt_package(std::shared_ptr<void> hold = nullptr,
                                                              std::chrono::nanoseconds deadline = kInstallDeadline);
[[nodiscard]] Result<InstallReport> install_chromium_browser(std::shared_ptr<void> hold = nullptr);

}  // namespace marlix
