// The JSON body of one provider call in the dialect of its kind: Anthropic messages, Gemini contents, or the
// OpenAI-style chat completions that three kinds share. Object keys come out in ascending byte order (the
// JSON library's ordered map), arrays in request order. Building a body never fails.
#pragma once

#include <string_view>

#include "base/json_read.hpp"
#include "llm/records.hpp"

namespace marlix::llm {

[[nodiscard]] json build_provider_body(const LlmCompleteRequest& request);
// The plain body with the dialect's streaming flags.
[[nodiscard]] json build_stream_body(const LlmCompleteRequest& request);
// A tool call's arguments text as a JSON value: whatever it parses to, or {} when it does not parse.
[[nodiscard]] json tool_arguments_value(std::string_view arguments);

}  // namespace marlix::llm
