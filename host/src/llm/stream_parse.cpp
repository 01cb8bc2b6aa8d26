#include "llm/stream_parse.hpp"

#include "llm/answers.hpp"

namespace marlix::llm {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

const json* member(const json& parent, const char* key) {
    if (!parent.is_object()) return nullptr;
    auto it = parent.find(key);
    return it == parent.end() ? nullptr : &*it;
}

const json* path(const json& root, std::initializer_list<const char*> keys) {
    const json* at = &root;
    for (const char* key : keys)
        if (!(at = member(*at, key))) return nullptr;
    return at;
}

const json* first_choice(const json& payload) {
    const json* choices = member(payload, "choices");
    if (!choices || !choices->is_array() || choices->empty()) return nullptr;
    return &(*choices)[0];
}

const json* first_candidate_parts(const json& payload) {
    const json* candidates = member(payload, "candidates");
    if (!candidates || !candidates->is_array() || candidates->empty()) return nullptr;
    const json* parts = path((*candidates)[0], {"content", "parts"});
    return parts && parts->is_array() ? parts : nullptr;
}

std::optional<std::uint64_t> non_negative_integer(const json* value) {
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    const std::int64_t n = value->get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return std::uint64_t(n);
}

std::string string_or_empty(const json* value) { return value && value->is_string() ? value->get<std::string>() : ""; }

void deliver(StreamAnswer& answer, const std::string& piece, ChunkSink& sink) {
    answer.text += piece;
    if (auto failure = sink.emit(sink.event_name, json(piece)); failure && !sink.failure)
        sink.failure = delivery_error(sink.event_name, *failure);
}

void apply_stop(StreamAnswer& answer, const json* reason) {
    if (!reason || !reason->is_string()) return;
    const auto& text = reason->get_ref<const std::string&>();
    if (!text.empty() && text != "null") answer.stop_reason = text;
}

LlmToolCall* find_call(StreamAnswer& answer, const std::string& id) {
    for (auto& call : answer.tool_calls)
        if (call.id == id) return &call;
    return nullptr;
}

void update_call(LlmToolCall& call, const std::string& name, const std::string& arguments) {
    if (!name.empty()) call.name = name;
    call.arguments += arguments;
}

void upsert_call(StreamAnswer& answer, const std::string& id, const std::string& name, const std::string& arguments) {
    if (LlmToolCall* call = find_call(answer, id)) update_call(*call, name, arguments);
    else answer.tool_calls.push_back(LlmToolCall{id, name, arguments});
}

void openai_payload(StreamAnswer& answer, const json& payload, ChunkSink& sink) {
    const json* choice = first_choice(payload);
    if (choice)
        if (const json* content = path(*choice, {"delta", "content"}); content && content->is_string())
            deliver(answer, content->get<std::string>(), sink);
    if (const json* usage = member(payload, "usage"); usage && usage->is_object()) {
        read_count(*usage, "prompt_tokens", answer.input_tokens);
        read_count(*usage, "completion_tokens", answer.output_tokens);
    }
    if (!choice) return;
    if (const json* deltas = path(*choice, {"delta", "tool_calls"}); deltas && deltas->is_array()) {
        for (const json& delta : *deltas) {
            const auto index = non_negative_integer(member(delta, "index"));
            std::string id = string_or_empty(member(delta, "id"));
            const json* function = member(delta, "function");
            const std::string name = function ? string_or_empty(member(*function, "name")) : "";
            std::string arguments;
            if (const json* args = function ? member(*function, "arguments") : nullptr)
                arguments = args->is_string() ? args->get<std::string>() : compact(*args);
            if (!id.empty()) {
                upsert_call(answer, id, name, arguments);
            } else if (index && *index < answer.tool_calls.size()) {
                update_call(answer.tool_calls[*index], name, arguments);
            } else if (index) {
                upsert_call(answer, "stream-call-" + std::to_string(*index), name, arguments);
            } else {
                answer.tool_calls.push_back(
                    LlmToolCall{"stream-call-" + std::to_string(answer.tool_calls.size()), name, arguments});
            }
        }
    }
    apply_stop(answer, member(*choice, "finish_reason"));
}

void anthropic_payload(StreamAnswer& answer, const json& payload, ChunkSink& sink) {
    const std::string type = string_or_empty(member(payload, "type"));
    if (type == "content_block_delta")
        if (const json* text = path(payload, {"delta", "text"}); text && text->is_string() && !text->get_ref<const std::string&>().empty())
            deliver(answer, text->get<std::string>(), sink);
    if (type == "message_start") {
        if (const json* usage = path(payload, {"message", "usage"})) {
            read_count(*usage, "input_tokens", answer.input_tokens);
            read_count(*usage, "output_tokens", answer.output_tokens);
            read_count(*usage, "cache_read_input_tokens", answer.cached_input_tokens);
        }
    } else if (type == "message_delta") {
        if (const json* usage = member(payload, "usage")) read_count(*usage, "output_tokens", answer.output_tokens);
    }
    if (type == "content_block_start") {
        const json* block = member(payload, "content_block");
        if (block && block->is_object() && string_or_empty(member(*block, "type")) == "tool_use") {
            std::string id = string_or_empty(member(*block, "id"));
            if (!find_call(answer, id))
                answer.tool_calls.push_back(LlmToolCall{id, string_or_empty(member(*block, "name")), ""});
        }
    } else if (type == "content_block_delta") {
        const json* fragment = path(payload, {"delta", "partial_json"});
        if (fragment && fragment->is_string() && !fragment->get_ref<const std::string&>().empty() &&
            !answer.tool_calls.empty()) {
            const auto index = non_negative_integer(member(payload, "index"));
            LlmToolCall& call =
                index && *index < answer.tool_calls.size() ? answer.tool_calls[*index] : answer.tool_calls.back();
            call.arguments += fragment->get_ref<const std::string&>();
        }
    }
    const json* delta_stop = path(payload, {"delta", "stop_reason"});
    apply_stop(answer, delta_stop && delta_stop->is_string() ? delta_stop : member(payload, "stop_reason"));
}

void gemini_payload(StreamAnswer& answer, const json& payload, ChunkSink& sink) {
    const json* parts = first_candidate_parts(payload);
    if (parts)
        for (const json& part : *parts)
            if (const json* text = member(part, "text"); text && text->is_string()) deliver(answer, text->get<std::string>(), sink);
    if (const json* usage = member(payload, "usageMetadata")) {
        read_count(*usage, "promptTokenCount", answer.input_tokens);
        read_count(*usage, "candidatesTokenCount", answer.output_tokens);
    }
    if (parts)
        for (const json& part : *parts) {
            const json* call = member(part, "functionCall");
            if (!call) continue;
            const json* args = call->is_object() ? member(*call, "args") : nullptr;
            answer.tool_calls.push_back(LlmToolCall{"gemini-stream-call-" + std::to_string(answer.tool_calls.size() + 1),
                                                    call->is_object() ? string_or_empty(member(*call, "name")) : "",
                                                    args ? compact(*args) : "{}"});
        }
    if (const json* candidates = member(payload, "candidates"); candidates && candidates->is_array() && !candidates->empty())
        apply_stop(answer, member((*candidates)[0], "finishReason"));
}

}  // namespace

StreamAnswer empty_stream_result() { return StreamAnswer{}; }

void parse_provider_stream(StreamAnswer& answer, ProviderKind kind, std::string_view text, ChunkSink& sink) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = trim(line);
        if (!line.starts_with("data:")) continue;
        const std::string_view data = trim(line.substr(5));
        if (data.empty() || data == "[DONE]") continue;
        json payload = json::parse(data, nullptr, /*allow_exceptions=*/false);
        if (payload.is_discarded()) continue;
        switch (kind.value) {
            case ProviderKind::anthropic: anthropic_payload(answer, payload, sink); break;
            case ProviderKind::gemini: gemini_payload(answer, payload, sink); break;
            case ProviderKind::openai:
            case ProviderKind::openrouter:
            case ProviderKind::openai_compatible: openai_payload(answer, payload, sink); break;
        }
    }
}

LlmCompleteResponse finish_stream(StreamAnswer answer) {
    LlmCompleteResponse r;
    if (answer.input_tokens == 0 && answer.output_tokens == 0) r.notice = kMissingCountsNotice;
    if (!answer.tool_calls.empty() && answer.stop_reason == "stop") answer.stop_reason = "tool_calls";
    r.text = std::move(answer.text);
    r.input_tokens = answer.input_tokens;
    r.output_tokens = answer.output_tokens;
    r.cached_input_tokens = answer.cached_input_tokens;
    r.tool_calls = std::move(answer.tool_calls);
    r.stop_reason = std::move(answer.stop_reason);
    return r;
}

}  // namespace marlix::llm
