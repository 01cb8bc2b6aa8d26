// Records that cross the command boundary for model calls: the call request with its messages, tool calls
// and tool definitions, the wire kind, and the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.hpp"

namespace marlix {

// The wire kind of a call. The order is fixed: it is the row order of the provider table.
struct ProviderKind {
    enum Value : std::uint8_t { anthropic, gemini, openai, openrouter, openai_compatible };
    static constexpr int kCount = 5;

    Value value = anthropic;

    // The name on the wire and in every sentence.
    [[nodiscard]] std::string_view name() const;
    // Null when the text names no kind.
    static std::optional<ProviderKind> from_name(std::string_view name);

    bool operator==(const ProviderKind&) const = default;

    static void read(const JsonReader& r, ProviderKind& out);
};

struct LlmToolCall {
    std::string id;
    std::string name;
    std::string arguments;  // JSON text, not a nested object

    bool operator==(const LlmToolCall&) const = default;
    static void read(const JsonReader& r, LlmToolCall& out);
};

struct LlmToolDef {
    std::string name;
    std::string description;
    json schema;

    static void read(const JsonReader& r, LlmToolDef& out);
};

struct LlmMessage {
    std::string role;
    std::string content;
    std::optional<std::string> tool_call_id;
    std::optional<std::vector<LlmToolCall>> tool_calls;

    static void read(const JsonReader& r, LlmMessage& out);
};

struct LlmCompleteRequest {
    std::string provider_id;
    ProviderKind kind;
    std::string base_url;
    std::string model;
    std::vector<LlmMessage> messages;
    std::vector<LlmToolDef> tools;
    std::optional<std::uint32_t> max_tokens;
    std::optional<float> temperature;
    std::optional<std::string> call_id;

    static void read(const JsonReader& r, LlmCompleteRequest& out);
};

struct LlmCompleteResponse {
    std::string text;
    std::uint32_t input_tokens = 0;
    std::uint32_t output_tokens = 0;
    std::uint32_t cached_input_tokens = 0;
    std::vector<LlmToolCall> tool_calls;
    std::string stop_reason;
    std::optional<std::string> notice;
};

}  // namespace marlix
