// The start-up sweep of stale temporary folders and install leftovers, which install code shares.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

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

// Removes every entry of `folder` that is a candidate and older than one day. Never follows a symbolic link,
// removes only what the current user owns, and ignores every failure.
void sweep_folder(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& candidate,
                  SweepClock::time_point now);

}  // namespace marlix
