// Reading a provider's server-sent-event stream piece by piece. Every text piece is delivered as an event
// the moment its line is read; tool calls, counts and the stop reason are assembled into a StreamAnswer.
// Nothing here fails: a payload that does not parse or match is skipped, and a failed delivery is kept in
// the sink for the caller to report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "llm/events.hpp"
#include "llm/records.hpp"

namespace marlix::llm {

struct StreamAnswer {
    std::string text;
    std::vector<LlmToolCall> tool_calls;
    std::string stop_reason = "stop";
    std::uint32_t input_tokens = 0;
    std::uint32_t output_tokens = 0;
    std::uint32_t cached_input_tokens = 0;
    // Bookkeeping of the reading, not part of the answer.
    std::size_t payloads = 0;                   // JSON payloads read
    std::size_t tool_bytes = 0;                 // bytes of tool-call ids, names and arguments assembled
    std::optional<std::string> provider_error;  // the provider's words when a payload carried an error
};

struct ChunkSink {
    EventEmitter emit;
    std::string event_name;           // "llm-chunk-" plus the call id
    std::optional<AppError> failure;  // the first delivery failure
};

inline constexpr const char* kMissingCountsNotice =
    "The provider did not report token counts for this streamed answer, so no spend was added for it.";

[[nodiscard]] StreamAnswer empty_stream_result();

// Reads every "data:" line of `text` (one or more lines) into `answer`. A payload that carries an error
// (an "error" member that is not null) sets `provider_error` and contributes nothing else; the caller ends
// the stream there.
void parse_provider_stream(StreamAnswer& answer, ProviderKind kind, std::string_view text, ChunkSink& sink);

[[nodiscard]] LlmCompleteResponse finish_stream(StreamAnswer answer);

}  // namespace marlix::llm
