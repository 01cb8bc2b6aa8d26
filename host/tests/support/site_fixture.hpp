// A fixture for the site store and version tests: a private application-data folder (XDG_DATA_HOME set,
// LOCALAPPDATA unset), the dispatcher reached the way the shell reaches it, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "site/atomic_write.hpp"
#include "site/versions.hpp"
#include "support/test_context.hpp"

namespace marlix::testing_support {

namespace fs = std::filesystem;

// A two-element tree of the current id grammar.
inline const std::string kTree =
    R"({"root":"D-1","version":1,"elements":{"D-1":{"id":"D-1","type":"div","children":["D-1-T-1"]},)"
    R"("D-1-T-1":{"id":"D-1-T-1","type":"text","parent":"D-1","children":[],"props":{"content":"Hi"}}}})";

// A site record with one page "home".
inline std::string site_json(const std::string& name = "Shop", const std::string& extra = "") {
    return R"({"schemaVersion":2,"name":")" + name +
           R"(","homePageId":"home","pages":[{"id":"home","name":"Home","fileName":"index","createdAt":"t","updatedAt":"t"}],"tokens":[])" +
           extra + "}";
}

inline std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every file below the folder (relative paths, sorted), for "nothing else was written" checks.
inline std::vector<std::string> tree_listing(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(fs::relative(it->path(), root).string() + (it->is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// Temporary files of the atomic writer left anywhere below the folder.
inline std::vector<std::string> leftover_temps(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& entry : tree_listing(root))
        if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".tmp") == 0) out.push_back(entry);
    return out;
}

class SiteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "marlix-site-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        if (const char* v = std::getenv("XDG_DATA_HOME")) saved_xdg_ = v;
        if (const char* v = std::getenv("LOCALAPPDATA")) saved_local_ = v;
        ::setenv("XDG_DATA_HOME", base_.c_str(), 1);
        ::unsetenv("LOCALAPPDATA");
    }

    void TearDown() override {
        set_atomic_write_fault_for_tests(0);
        set_history_append_fault_for_tests(0);
        if (saved_xdg_)
            ::setenv("XDG_DATA_HOME", saved_xdg_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        if (saved_local_) ::setenv("LOCALAPPDATA", saved_local_->c_str(), 1);
        std::error_code ec;
        fs::permissions(base_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base_, ec);
    }

    fs::path data_dir() const { return base_ / "Tolvane"; }
    fs::path project_folder(const std::string& id) const { return data_dir() / "projects" / id; }

    // Runs one command through the dispatcher, as the shell does.
    Answer call(const std::string& name, const json& args) {
        Answer out;
        bool answered = false;
        bool handled = dispatch_command(ctx_, name, args, [&](Answer a) {
            out = std::move(a);
            answered = true;
        });
        EXPECT_TRUE(handled) << name;
        // A command of a lane or pool answers through the main loop.
        if (handled) {
            EXPECT_TRUE(ctx_.run_main_until([&] { return answered; })) << name;
        }
        return out;
    }

    // The same, with the standard-error output of the call.
    Answer call_capturing(const std::string& name, const json& args, std::string& err) {
        ::testing::internal::CaptureStderr();
        Answer a = call(name, args);
        err = ::testing::internal::GetCapturedStderr();
        return a;
    }

    // Registers a project through ensure_site and answers its folder.
    fs::path make_project(const std::string& id = "my-site") {
        Answer a = call("ensure_site", {{"id", id}, {"name", "Shop"}, {"nowIso", "2026-03-01T09:05:00Z"}});
        EXPECT_TRUE(a.ok) << a.value.dump();
        return project_folder(id);
    }

    fs::path base_;
    TestContext ctx_;

private:
    std::optional<std::string> saved_xdg_;
    std::optional<std::string> saved_local_;
};

}  // namespace marlix::testing_support
