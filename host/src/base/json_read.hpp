// Sentences of the JSON argument reader: what it found and what it expected, in one wording for every
// command and record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace marlix {

using json = nlohmann::json;

// "string \"50\"", "integer `5`", "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
std::string describe_json(const json& value);
// "invalid type: <found>, expected <expected>"
std::string invalid_type(const json& value, const std::string& expected);
// "invalid value: <found>, expected <expected>"
std::string invalid_value(const json& value, const std::string& expected);
// "missing field `name`"
std::string missing_field(const std::string& name);

// Field readers for record readers: each answers false and fills `why` on the first problem.
bool read_string_field(const json& obj, const char* key, std::string& out, std::string& why);
bool read_optional_string_field(const json& obj, const char* key, std::optional<std::string>& out, std::string& why);
bool read_bool_field(const json& obj, const char* key, bool& out, std::string& why);
bool read_i64_field(const json& obj, const char* key, std::int64_t& out, std::string& why);
// An absent or null field reads as nothing; otherwise it must be a non-negative integer.
bool read_optional_u64_field(const json& obj, const char* key, std::optional<std::uint64_t>& out, std::string& why);
bool read_u16_field(const json& obj, const char* key, std::uint16_t& out, std::string& why);
bool expect_object(const json& value, const std::string& record_name, std::string& why);

}  // namespace marlix
