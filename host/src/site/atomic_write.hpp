// write_atomically: the only way the host writes a whole file.
//
// Contract: the target is only ever replaced by a rename, so a reader sees the old bytes or the new ones,
// never a mix. The bytes go to a hidden sibling ".<name>.<pid>.<counter>.tmp", created exclusively and
// without following links, synced, then renamed over the target; the folder is synced after the rename.
// Survives a process crash at any step; survives power loss once the call has returned. A failed write or
// rename removes the temporary file. The counter is process-wide, so concurrent writers of one target never
// share a temporary file; the last rename wins.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace marlix {

[[nodiscard]] Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes);

// The temporary sibling's name for a given counter value (exposed for tests).
std::string atomic_temp_name(const std::filesystem::path& target, unsigned long long counter);

// Test hook: when set, the write fails at the given step (1 create, 2 write, 3 sync, 4 rename) with EIO.
void set_atomic_write_fault_for_tests(int step);

}  // namespace marlix
