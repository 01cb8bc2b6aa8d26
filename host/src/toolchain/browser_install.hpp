// The pieces of the browser install (install_chromium_browser in installs.hpp is its body).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace marlix {

// The machine's Chromium on PATH ("chromium", else "chromium-browser").
std::optional<std::filesystem::path> find_system_chromium();

// The Chromium revision that the browser driver installed with the extraction package expects: the
// "chromium" entry of playwright-core's "browsers.json", below the package or below the npm prefix.
[[nodiscard]] Result<std::string> driver_chromium_revision(const std::filesystem::path& prefix,
                                                           const std::filesystem::path& package_dir);

// Links `chromium` into `browsers` as "chromium-<revision>" (and as its headless build), replacing an
// earlier record of the same revision.
[[nodiscard]] Result<void> record_system_browser(const std::filesystem::path& browsers, const std::string& revision,
                                                 const std::filesystem::path& chromium);

}  // namespace marlix
