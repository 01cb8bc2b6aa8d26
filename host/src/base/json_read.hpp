// Sentences of the JSON reader (base/json_reader.hpp): what it found and what it expected, in one wording for
// every command and record.
#pragma once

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

}  // namespace marlix
