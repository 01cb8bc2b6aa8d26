// The one test that reaches the npm registry: the pinned extraction package installed for real into a
// temporary application-data folder, then the browser set up for it from the machine's Chromium. It is
// skipped, saying why, when the registry cannot be reached.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "process/process_runner.hpp"
#include "php_runtime/test_scripts.hpp"
#include "toolchain/browser_install.hpp"
#include "toolchain/installs.hpp"
#include "toolchain/tools.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_scripts::ScopedEnv;
using test_scripts::TempDir;

// Empty when the registry answers the pinned version; otherwise why the real install is not tried.
std::string registry_unreachable(const fs::path& npm) {
    ChildCommand probe;
    probe.program = npm;
    probe.args = {"view", std::string("dembrandt@") + kDembrandtPin, "version"};
    auto seen = run_with_deadline(std::move(probe), "registry probe", 10s);
    if (!seen) return seen.error().display();
    if (trim_blank(seen->stdout_text) == kDembrandtPin) return "";
    std::string said = output_tail(seen->stderr_text, 3);
    return "npm view answered \"" + std::string(trim_blank(seen->stdout_text)) + "\"" +
           (said.empty() ? "" : " and wrote: " + said);
}

TEST(RegistryInstallTest, PinnedPackageInstallsFromTheRegistryAndTheBrowserIsSetUpForIt) {
    auto npm = find_on_path("npm");
    if (!npm) GTEST_SKIP() << "npm is not on PATH, so the real install of dembrandt was not tried.";
    if (std::string why = registry_unreachable(*npm); !why.empty())
        GTEST_SKIP() << "The npm registry could not be reached (" << why
                     << "), so the real install of dembrandt was not tried.";

    TempDir root;
    ScopedEnv local{"LOCALAPPDATA", (root.path() / "data").string()};
    ScopedEnv browsers_var{"PLAYWRIGHT_BROWSERS_PATH", std::nullopt};
    auto prefix = dembrandt_dir();
    auto package = dembrandt_package_dir();
    auto browsers = browsers_dir();
    ASSERT_TRUE(prefix.ok() && package.ok() && browsers.ok());
    ASSERT_EQ(prefix->string().rfind(root.path().string(), 0), 0u) << prefix->string();

    auto report = install_dembrandt_package(nullptr, 90s);
    ASSERT_TRUE(report.ok()) << report.error().display();
    ASSERT_TRUE(report->ok) << report->detail;

    auto status = import_toolchain_status_answer();
    ASSERT_TRUE(status.ok()) << status.error().display();
    EXPECT_EQ((*status)["dembrandt"], (json{{"name", "dembrandt"},
                                            {"found", true},
                                            {"path", package->string()},
                                            {"version", kDembrandtPin},
                                            {"detail", "dembrandt is installed at " + package->string() + "."}}));
    EXPECT_EQ((*status)["browser"]["found"], false);
    // The entry point the browser install looks for, and the driver whose revision it records.
    EXPECT_TRUE(fs::is_regular_file(*package / "dist" / "index.js"));
    auto revision = driver_chromium_revision(*prefix, *package);
    ASSERT_TRUE(revision.ok()) << revision.error().display();

    auto browser = install_chromium_browser();
    ASSERT_TRUE(browser.ok()) << browser.error().display();
    ASSERT_TRUE(browser->ok) << browser->detail;
    ImportRequirement recorded = browser_requirement(*browsers);
    EXPECT_TRUE(recorded.found) << recorded.detail;
    EXPECT_EQ(recorded.version, *revision);
}

}  // namespace
}  // namespace marlix
