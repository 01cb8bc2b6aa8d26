// A page's version history on disk: <project>/.versions/<page id>/ holds "history.jsonl" and one gzip
// snapshot per distinct content ("<sha256>.json.gz").
//
// Contract:
// - Records are identified by (hash, createdAt); one snapshot may be named by several records.
// - The history grows by whole-line appends. An append never glues its record onto an unterminated last
//   line, and a failed append is cut back to the old length, so the file keeps every record it had. It is
//   rewritten whole only through write_atomically (delete, rename); lines that do not read as records
//   survive every rewrite unchanged.
// - A snapshot is removed only when no record names it any longer, or when the save that created it could
//   not record it.
// - The host keeps no retention of its own: the interface deletes records one by one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json_read.hpp"

namespace marlix {

// <project>/.versions/<page id>; an invalid page id is refused (unlogged) before the project is looked up.
[[nodiscard]] Result<std::filesystem::path> page_versions_dir(const std::string& id, const std::string& page_id);
// " Manual " -> "manual"; anything but manual or auto is refused.
[[nodiscard]] Result<std::string> parse_version_kind(const std::string& text);

struct VersionSave {
    std::string canonical_json;
    std::string kind;
    std::optional<std::string> description;
    std::string session_id;
    bool is_session_first = false;
    std::int64_t created_at = 0;
};

// Bodies of the five version commands.
[[nodiscard]] Result<json> list_page_versions(const std::string& id, const std::string& page_id);
[[nodiscard]] Result<json> write_version_snapshot(const std::string& id, const std::string& page_id,
                                                  const VersionSave& save);
[[nodiscard]] Result<json> load_page_version(const std::string& id, const std::string& page_id,
                                             const std::string& hash);
[[nodiscard]] Result<json> delete_page_version(const std::string& id, const std::string& page_id,
                                               const std::string& hash, std::int64_t created_at);
[[nodiscard]] Result<json> rename_page_version(const std::string& id, const std::string& page_id,
                                               const std::string& hash, std::int64_t created_at,
                                               const std::optional<std::string>& description);

// Appends one serialised record and a line feed to the history file (created when missing).
[[nodiscard]] Result<void> append_history_line(const std::filesystem::path& history, const std::string& line);

// Test hook: the next appends fail at the given step (1 open, 2 write after part of the line, 3 sync).
void set_history_append_fault_for_tests(int step);

}  // namespace marlix
