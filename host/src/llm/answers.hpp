// Reading a provider's plain answer and model list, and writing the response record as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json_reader.hpp"
#include "llm/records.hpp"

namespace marlix::llm {

// The answer of one plain call in the kind's dialect; `label` names the provider in the sentences.
[[nodiscard]] Result<LlmCompleteResponse> parse_provider_answer(ProviderKind kind, const json& answer,
                                                                std::string_view label);
// The ids of "data", sorted by byte order; an answer of another shape is an empty list.
[[nodiscard]] Result<std::vector<std::string>> parse_model_list(std::string_view text);
// Compact JSON, keys in record order; "notice" only when there is one.
[[nodiscard]] std::string write_completion_response(const LlmCompleteResponse& response);
[[nodiscard]] json completion_response_json(const LlmCompleteResponse& response);

// Sets `count` when `parent[key]` is a non-negative integer below 2^32; leaves it alone otherwise.
void read_count(const json& parent, const char* key, std::uint32_t& count);
// Compact JSON text of a value.
[[nodiscard]] std::string compact(const json& value);
// Parses JSON text; on failure an error carrying the reader's description (failure_text).
[[nodiscard]] Result<json> parse_json_text(std::string_view text);

}  // namespace marlix::llm
