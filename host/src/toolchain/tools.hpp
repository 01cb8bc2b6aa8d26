// Finding the outside programs and managed tools the application relies on, and reporting them as facts.
//
// Node and npm come from the user's PATH; the brand-extraction package and the browser it drives live in
// the managed tools folder below the application-data folder:
//   toolchain/dembrandt                          npm prefix of the extraction package
//   toolchain/dembrandt/node_modules/dembrandt   the package itself
//   toolchain/browsers                           browsers, one "chromium-<revision>" folder each
// None of the lookups here creates a folder below "toolchain". A missing program is an answer with
// found false, never an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json_read.hpp"

namespace marlix {

// The one version of the extraction package that installs use and the status reports.
inline constexpr const char* kDembrandtPin = "0.18.0";

struct ToolchainProbe {
    std::string name;
    bool found = false;
    std::optional<std::string> path;
    std::optional<std::string> version;
    [[nodiscard]] json to_json() const;
};

struct ImportRequirement {
    std::string name;
    bool found = false;
    std::optional<std::string> path;
    std::optional<std::string> version;
    std::string detail;
    [[nodiscard]] json to_json() const;
};

// The first executable regular file called `name` in the folders of PATH, in PATH order; none when PATH
// is not set. Only absolute folders are searched: an empty or relative entry would make the answer depend
// on the host's working folder.
std::optional<std::filesystem::path> find_on_path(std::string_view name);
std::optional<std::filesystem::path> find_on_path_in(std::string_view name,
                                                     const std::optional<std::string>& path_value);

// Runs the program found for `name` with "--version" and reports what it printed first.
ToolchainProbe probe_tool(const std::string& name);

// The first line whose trimmed text is not empty, trimmed and cut to its first 120 characters.
std::optional<std::string> first_version_line(std::string_view text);

// Total size of the regular files below `folder`; symbolic links count nothing and are not followed.
std::uint64_t directory_size(const std::filesystem::path& folder);

// The revision of a browser folder "chromium-<n>": n as an unsigned 64-bit number ("+" allowed in front),
// 0 for anything else.
std::uint64_t browser_revision(std::string_view folder_name);
// Orders browser folder names, highest revision first; use with a stable sort.
bool compare_revisions(const std::string& a, const std::string& b);

[[nodiscard]] Result<std::filesystem::path> dembrandt_dir();
[[nodiscard]] Result<std::filesystem::path> dembrandt_package_dir();
[[nodiscard]] Result<std::filesystem::path> browsers_dir();

// Where a managed browser's executable sits inside its "chromium-<n>" folder, in the order tried.
const std::vector<std::string>& browser_executable_candidates();

struct ManagedBrowser {
    std::string revision;
    std::filesystem::path executable;
};
// The managed browser of the highest revision under `browsers`, if any.
std::optional<ManagedBrowser> find_managed_browser(const std::filesystem::path& browsers);

ImportRequirement dembrandt_requirement(const std::filesystem::path& package_dir);
ImportRequirement browser_requirement(const std::filesystem::path& browsers);

// The managed PHP runtime as a probe: its executable below the tools folder and the version it reports.
ToolchainProbe managed_php_probe(const std::filesystem::path& toolchain);

// The answers of the two status commands.
[[nodiscard]] Result<json> toolchain_status_answer(
    const std::function<ToolchainProbe(const std::filesystem::path&)>& php_probe = managed_php_probe);
[[nodiscard]] Result<json> import_toolchain_status_answer();

}  // namespace marlix
