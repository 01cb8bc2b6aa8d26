// The start-up sweep of stale temporary folders and install leftovers, which install code shares.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.hpp"

namespace marlix {

// The setup step: creates the application-data folder and sweeps stale job folders and install leftovers.
[[nodiscard]] Result<void> sweep_stale_temp_dirs();

// Candidates of the temporary-folder sweep.
bool is_stale_temp_candidate(std::string_view name);
// Candidates of the managed-tools sweep: leftover PHP staging folders.
bool is_php_staging_dir(std::string_view name);

using SweepClock = std::chrono::system_clock;
// True when the entry's modification time is not in the future and lies more than one day before now.
bool older_than_one_day(const std::filesystem::path& entry, SweepClock::time_point now);

// Where the sweep says what it could not do; standard error by default.
using SweepLog = std::function<void(const std::string&)>;

// A folder's listing: each call answers the next entry, or nothing at the end or on a failure (which it
// reports in the error code).
using FolderListing = std::function<std::optional<std::filesystem::path>(std::error_code&)>;
// Opens a folder's listing; a failure is reported in the error code.
using OpenListing = std::function<FolderListing(const std::filesystem::path&, std::error_code&)>;

// The system's listing of a folder.
FolderListing open_directory_listing(const std::filesystem::path& folder, std::error_code& ec);

// Removes every entry of `folder` that is a candidate and older than one day. Never follows a symbolic link,
// removes only what the current user owns, and ignores a failure to remove. A listing that cannot be opened
// (other than a folder that does not exist) or that fails part way is logged with the folder and the error;
// what it did not list is left for the next start.
void sweep_folder(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& candidate,
                  SweepClock::time_point now, const SweepLog& log = {}, const OpenListing& open = {});

struct SweepTarget {
    std::filesystem::path folder;
    std::function<bool(std::string_view)> candidate;
};

// Sweeps each folder in turn; one whose listing fails is logged and the sweep goes on with the others.
void sweep_folders(const std::vector<SweepTarget>& targets, SweepClock::time_point now, const SweepLog& log = {},
                   const OpenListing& open = {});

}  // namespace marlix
