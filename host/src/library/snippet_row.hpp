// What the library index keeps of one snippet record, and the member readers that derive it.
//
// A record is outside data (a corpus file, a captured snippet): every reader answers either its value or a Json
// error whose failure_text is the clause naming the first member that is missing or of the wrong shape (set
// inside the caller's own sentence). Nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json_reader.hpp"

namespace marlix::library {

struct SnippetIndexRow {
    std::string id;
    std::string name;
    std::string category;
    std::string subcategory;
    std::string description;
    std::vector<std::string> tags;
    std::vector<std::string> dependencies;
    std::vector<std::string> hooks;
    std::vector<std::string> parameter_types;
    std::string mobile_state;
    std::string verdict;
    std::string validation_state;
    std::int64_t parameter_count = 0;
    std::string origin;
    std::optional<bool> renders_no_visible_text;
    std::string payload;
};

// "{field} is missing or is not a string"
[[nodiscard]] Result<std::string> required_string_member(const json& record, const std::string& field);
// "{field} is missing or is not an array" / "{field} holds a member that is not a string"
[[nodiscard]] Result<std::vector<std::string>> string_list_member(const json& record, const std::string& field);
// "{key} is missing" for the first key not found; "{outer}.{inner} is not a string" for a non-text value.
[[nodiscard]] Result<std::string> nested_string_member(const json& record, const std::string& outer,
                                                       const std::string& inner);
// The names of the hook objects, in array order; "hooks is missing or is not an array".
[[nodiscard]] Result<std::vector<std::string>> hook_names(const json& record);
// "quarantined", "validated" or "unverified".
[[nodiscard]] Result<std::string> derive_validation_state(const json& record);
// "user" when `origin` is exactly "user", else "curated".
[[nodiscard]] std::string record_origin(const json& record);

// The record rewritten as compact JSON: no whitespace, members in ascending key order at every level.
[[nodiscard]] std::string compact_payload(const json& record);

// The whole row, or the first member's sentence. The record may be any JSON value.
[[nodiscard]] Result<SnippetIndexRow> parse_snippet_record(const json& record);

// Parses JSON text; on failure an error carrying the parser's message (failure_text).
[[nodiscard]] Result<json> parse_json_text(const std::string& text);

// A list stored as a compact JSON array of strings.
[[nodiscard]] std::string json_string_list(const std::vector<std::string>& items);
// The reverse; anything but an array of strings reads as the empty list.
[[nodiscard]] std::vector<std::string> parse_string_list(const std::string& text);
// Like parse_string_list, but tells an unusable document apart from an empty list.
[[nodiscard]] std::optional<std::vector<std::string>> try_parse_string_list(const std::string& text);

}  // namespace marlix::library
