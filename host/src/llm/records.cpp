/*
 * Turns the JSON of a model call into request records, field by field through a JsonReader, and
 * maps wire kinds to their names and back. Reading a request reads its kind, messages and tools
 * through their own read functions, and a message does the same for its tool calls. The read
 * functions return nothing: an unusable kind is reported through the reader's fail and leaves the
 * record's kind as it was.
 */
#include "llm/records.hpp"

#include <array>

namespace marlix {

namespace {

// Indexed by the enum value, so the rows must keep the order of ProviderKind::Value: value 3 gives
// "openrouter". A missing row would still compile and leave an empty name.
constexpr std::array<std::string_view, ProviderKind::kCount> kKindNames = {"anthropic", "gemini", "openai",
                                                                           "openrouter", "openai_compatible"};

}  // namespace

std::string_view ProviderKind::name() const { return kKindNames[std::size_t(value)]; }

// Compares exact bytes, so "OpenAI" finds no kind.
std::optional<ProviderKind> ProviderKind::from_name(std::string_view name) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == name) return ProviderKind{Value(i)};
    return std::nullopt;
}

void ProviderKind::read(const JsonReader& r, ProviderKind& out) {
    const json* v = r.required();
    if (!v) return;
    if (!v->is_string()) {
        r.fail(invalid_type(*v, "enum ProviderKind"));
        return;
    }
    const auto& text = v->get_ref<const std::string&>();
    if (auto kind = from_name(text))
        out = *kind;
    else
        r.fail("unknown variant `" + text +
               "`, expected one of `anthropic`, `gemini`, `openai`, `openrouter`, `openai_compatible`");
}

void LlmToolCall::read(const JsonReader& r, LlmToolCall& out) {
    r.object("LlmToolCall");
    r.text("id", out.id);
    r.text("name", out.name);
    r.text("arguments", out.arguments);
}

void LlmToolDef::read(const JsonReader& r, LlmToolDef& out) {
    r.object("LlmToolDef");
    r.text("name", out.name);
    r.text("description", out.description);
    if (const json* schema = r.field("schema").required()) out.schema = *schema;
}

void LlmMessage::read(const JsonReader& r, LlmMessage& out) {
    r.object("LlmMessage");
    r.text("role", out.role);
    r.text("content", out.content);
    r.optional_text("toolCallId", out.tool_call_id);
    // Reset first, so a record that is read into twice does not keep the earlier calls.
    out.tool_calls.reset();
    if (const JsonReader calls = r.field("toolCalls"); calls.present()) {
        std::vector<LlmToolCall> list;
        if (calls.records(list)) out.tool_calls = std::move(list);
    }
}

void LlmCompleteRequest::read(const JsonReader& r, LlmCompleteRequest& out) {
    r.object("LlmCompleteRequest");
    r.text("providerId", out.provider_id);
    r.field("kind").record(out.kind);
    r.text("baseUrl", out.base_url);
    r.text("model", out.model);
    r.field("messages").records(out.messages);
    out.tools.clear();
    // Absent tools read as none; a null is refused like any other non-list.
    if (const JsonReader tools = r.field("tools"); tools.value()) tools.records(out.tools);
    out.max_tokens.reset();
    if (const JsonReader max = r.field("maxTokens"); max.present()) {
        // Read into a local, so a refused number leaves the limit unset instead of zero.
        std::uint32_t n = 0;
        if (max.u32(n)) out.max_tokens = n;
    }
    out.temperature.reset();
    if (const JsonReader temperature = r.field("temperature"); temperature.present()) {
        float t = 0;
        if (temperature.f32(t)) out.temperature = t;
    }
    r.optional_text("callId", out.call_id);
}

}  // namespace marlix
