// write_atomically: the only way the host writes a whole file.
//
// Contract:
// - The target is only ever replaced by a rename, so a reader sees the old bytes or the new ones, never a
//   mix, and a failed call leaves the old bytes (or no file) in place.
// - The bytes go to a hidden sibling ".<name>.<pid>.<counter>.tmp", created exclusively and without following
//   a link; a name that is already taken (a leftover of a crashed run, or something planted there) is never
//   opened: the next counter value is tried instead. The file is synced before the rename and the folder
//   after it, so the call survives a process crash at any step, and power loss once it has returned with the
//   folder synced.
// - A folder sync that fails comes after the rename, when the new bytes are already in place: the call still
//   succeeds (a failed call leaves the old bytes), and one line on standard error says that this change may
//   not survive a power loss. Nothing is retried.
// - A link standing at the target's name is refused with a sentence, never replaced or written through.
// - Every failure removes the temporary file it created; nothing half-written stays behind.
// - The counter is process-wide, so concurrent writers of one target never share a temporary file; the last
//   rename wins and the target always holds one writer's complete bytes.
// - Not promised: ordering between writes of different targets, or that a concurrent reader sees the newest.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace marlix {

[[nodiscard]] Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes);

// Answers whether the synced temporary file may replace the target; an error is returned as the call's own and
// the target is left as it was.
using RenameGate = std::function<Result<void>()>;

// The same write with a last word before the rename: the caller can check the bytes while they are written and
// synced, and still keep a refused document off the disk.
[[nodiscard]] Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes,
                                            const RenameGate& gate);

// The same write into a folder already open as `dir_fd`, under the plain file name `name` (no separator);
// `shown` is the target's path for messages. The folder is not created, and nothing on the way to it is
// looked up again, so a caller that opened it without following links keeps that guarantee.
[[nodiscard]] Result<void> write_atomically_at(int dir_fd, const std::string& name, std::string_view bytes,
                                               const std::filesystem::path& shown, const RenameGate& gate = {});

// The temporary sibling's name for a given counter value (exposed for tests).
std::string atomic_temp_name(const std::filesystem::path& target, unsigned long long counter);

// Test hooks. With a step set, every write after the first `skip` calls fails at that step (1 create,
// 2 write, 3 sync, 4 rename, 5 the folder sync after the rename) with EIO; step 0 turns the fault off. A negative step
// kills the process with SIGKILL instead, at -1 to -4 or at -5, after the rename and before the folder sync (for crash
// tests in a child process).
void set_atomic_write_fault_for_tests(int step, unsigned skip = 0);
// The counter value the next call will take first.
unsigned long long peek_atomic_write_counter_for_tests();

}  // namespace marlix
