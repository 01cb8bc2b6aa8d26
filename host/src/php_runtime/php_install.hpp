// Installing the managed PHP runtime: download, digest check, extraction, swap into place.
//
// Contract:
// - Nothing is downloaded unless the build carries a pinned SHA-256 digest; a release build carries none
//   (the runtime then comes from the system's PHP), a maintainer build names one at configure time.
// - The archive is streamed into a file created exclusively inside a private folder of its own (0700) in the
//   temporary folder, then hashed and extracted from that same open file, so no other local user can plant
//   or swap it between the check and the extraction. The folder is removed before the install answers.
// - The runtime folder is either absent or one complete extracted build: the new build replaces the old one
//   only by renames, the old one kept as "php.old" until the new one is in place and moved back when the
//   placement fails. A failure before the swap leaves an installed runtime untouched.
// - Not promised: a crash between the two renames of the swap leaves "php.old" and no "php"; the next
//   install or the user moves it back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "http/stream_reader.hpp"
#include "base/error.hpp"
#include "toolchain/installs.hpp"

namespace marlix {

inline constexpr std::uint64_t kPhpArchiveCap = 209715200;
inline constexpr long kPhpDownloadTimeoutMs = 600000;

// Where the archive comes from and what it must hash to.
struct PhpInstallPlan {
    std::string pin;                   // lowercase or uppercase hexadecimal; blank: no install
    std::vector<std::string> sources;  // tried in order
    TransferRoute route;               // tests point it at a local server
    std::uint64_t cap = kPhpArchiveCap;
};

// The archive name of the pinned build.
std::string php_archive_name();
// The plan this build carries (its pin comes from the build configuration, blank by default).
PhpInstallPlan default_php_install_plan();
// True when the plan's pin is not blank.
bool php_install_available(const PhpInstallPlan& plan);

// The blocking install under `tools` (created when missing); never fails otherwise than in its report.
InstallReport install_php_runtime(const PhpInstallPlan& plan, const std::filesystem::path& tools);
InstallReport install_php_runtime();

// The swap step on its own: the staging folder takes the runtime folder's name.
[[nodiscard]] Result<void> swap_php_install(const std::filesystem::path& staging, const std::filesystem::path& runtime);

// Writes "php.ini" when the runtime folder holds an "ext" folder.
[[nodiscard]] Result<void> write_php_ini(const std::filesystem::path& runtime);

// Whether an archive entry name stays inside the target folder.
bool php_entry_name_safe(std::string_view name);

}  // namespace marlix
