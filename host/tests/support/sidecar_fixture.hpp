// A private application-data folder for the sidecar tests, with the pinned extraction package linked in from
// the tests' cache and Debian's Chromium recorded as the managed browser by the host's own browser install.
// Every process a test starts carries a mark in its environment, so that what it left running can be found.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "php_runtime/test_scripts.hpp"
#include "support/toolchain_cache.hpp"
#include "toolchain/installs.hpp"
#include "toolchain/tools.hpp"

namespace marlix::testing_support {

class SidecarFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mark_ = "MARLIX_TEST_MARK=" + test_scripts::unique_mark();
        mark_env_.emplace("MARLIX_TEST_MARK", mark_.substr(std::string("MARLIX_TEST_MARK=").size()));
    }
    void TearDown() override {
        // Nothing a test started may outlive it.
        EXPECT_TRUE(test_scripts::eventually([&] { return leftovers().empty(); }, std::chrono::seconds(10)))
            << leftovers().size() << " processes left running";
    }

    std::filesystem::path data() const { return dir_.path() / "data" / "Tolvane"; }

    // The pinned package, linked from the cache; false (and a failure saying why) when it is not prepared.
    bool link_dembrandt() {
        if (!cached_dembrandt_ready()) {
            ADD_FAILURE() << missing_toolchain_sentence();
            return false;
        }
        std::filesystem::create_directories(data() / "toolchain");
        std::filesystem::create_directory_symlink(cached_dembrandt_prefix(), data() / "toolchain" / "dembrandt");
        return true;
    }

    // Debian's Chromium recorded in the managed browsers folder, as the browser install does it.
    bool record_browser() {
        auto report = install_chromium_browser();
        if (!report || !report->ok) {
            ADD_FAILURE() << (report ? report->detail : report.error().display());
            return false;
        }
        return true;
    }

    std::vector<pid_t> leftovers() const { return test_scripts::processes_with_env(mark_); }

    test_scripts::TempDir dir_;
    test_scripts::ScopedEnv local_{"LOCALAPPDATA", (dir_.path() / "data").string()};
    test_scripts::ScopedEnv browsers_{"PLAYWRIGHT_BROWSERS_PATH", std::nullopt};
    std::string mark_;
    std::optional<test_scripts::ScopedEnv> mark_env_;
};

}  // namespace marlix::testing_support
