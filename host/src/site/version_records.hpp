// One line of a page's "history.jsonl" and the list answer built from those lines.
//
// A line is compact JSON with the keys hash, createdAt, kind, description, sessionId, isSessionFirst in that
// order. Reading is lenient about order and unknown keys; a line that does not read as a record is kept
// untouched by every rewrite but never listed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.hpp"

namespace marlix {

struct VersionRecord {
    std::string hash;
    std::int64_t created_at = 0;
    std::string kind;
    std::optional<std::string> description;
    std::string session_id;
    bool is_session_first = false;

    static void read(const JsonReader& r, VersionRecord& out);
};

std::string serialize_version_record(const VersionRecord& record);
// One history line to a record; nothing when the line is unreadable.
std::optional<VersionRecord> parse_version_line(std::string_view line);

// Splits at line feeds, dropping a carriage return before each; no empty last line after a final line feed.
std::vector<std::string> split_history_lines(std::string_view text);
// The lines joined by line feeds, each ending in one (empty when there are none).
std::string join_history_lines(const std::vector<std::string>& lines);

// Raises isSessionFirst on the first record of each session (least createdAt, then least hash) and orders
// the records newest first (createdAt descending, then hash ascending, stably).
void mark_session_firsts_and_sort(std::vector<VersionRecord>& records);

json version_record_json(const VersionRecord& record);

}  // namespace marlix
