// The host's mirror of the user's captured snippets: one compact record file per id in "user-snippets".
//
// Contract:
// - The whole set arrives at once. Every record's shape and id are checked before anything is written; the
//   first bad record refuses the call with its sentence and the folder is left as it was.
// - A file whose bytes already equal the record's compact form is not touched, so syncing an unchanged set
//   changes no modification time and the index is not rebuilt.
// - Each changed file is replaced whole (temporary sibling, then rename), so a crash leaves the old record or
//   the new one, never a torn file that would fail every later library command.
// - After the writes, every other "*.json" entry of the folder is removed, through a descriptor of the folder
//   opened without following a link, and only while the path still names that same folder.
// - A folder that is a symbolic link is refused before anything is written: the writes and removals would
//   otherwise land in whatever folder it points at.
// - The id names the file, so it is held to letters, digits, ".", "_" and "-" (1 to 128, not starting with
//   "."): no separator, no "." or "..", nothing that leaves the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json_read.hpp"

namespace marlix::library {

// The shape check of one captured record: success when it is usable, else the refusal sentence.
[[nodiscard]] Result<void> check_captured_record(const json& record);

// Whether an id may name a record file.
bool is_record_file_id(const std::string& id);

// Writes the set into `folder` and answers the number of distinct ids.
[[nodiscard]] Result<std::int64_t> sync_user_snippets_into(const std::filesystem::path& folder,
                                                           const std::string& records_json);
// The same into "user-snippets" of the application-data folder.
[[nodiscard]] Result<std::int64_t> sync_user_snippets(const std::string& records_json);

}  // namespace marlix::library
