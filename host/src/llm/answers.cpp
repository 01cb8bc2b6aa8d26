/*
 * Turns a provider's parsed JSON answer into one LlmCompleteResponse, and writes that record back
 * out as JSON. parse_provider_answer picks a dialect reader by kind. Each reader refuses an answer
 * that lacks its main list, then reads the remaining fields leniently through member, string_or
 * and read_count, so a missing or mistyped field leaves a default instead of failing the call. A
 * model list starts as raw text and passes through parse_json_text first. Nothing is kept between
 * calls.
 */
#include "llm/answers.hpp"

#include <algorithm>

namespace marlix::llm {

namespace {

// Null stands for both "not an object" and "no such key", so lookups can be chained without a type
// check at each step. A key holding JSON null still gives a pointer, which is why callers test the
// type as well. The pointer looks into `parent` and must not outlive it.
const json* member(const json& parent, const char* key) {
    if (!parent.is_object()) return nullptr;
    auto it = parent.find(key);
    return it == parent.end() ? nullptr : &*it;
}

// A value of the wrong type counts as absent: an id sent as the number 5 gives the fallback, not
// "5".
std::string string_or(const json* value, std::string fallback) {
    return value && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

Result<LlmCompleteResponse> openai_answer(const json& answer, std::string_view label) {
    const json* choices = member(answer, "choices");
    if (!choices || !choices->is_array() || choices->empty())
        return invalid_error("The " + std::string(label) + " answer had no choices. Try again.");
    const json& first = (*choices)[0];
    const json* message = member(first, "message");
    if (!message)
        return invalid_error("The " + std::string(label) + " answer had no message in its first choice. Try again.");
    LlmCompleteResponse r;
    // A null content, as in an answer made only of tool calls, becomes empty text and not an
    // error.
    r.text = string_or(member(*message, "content"), "");
    if (const json* calls = member(*message, "tool_calls"); calls && calls->is_array()) {
        for (const json& element : *calls) {
            // The call starts with usable defaults and is kept even when its "function" is
            // missing, so the record holds as many calls as the array has elements.
            LlmToolCall call{string_or(member(element, "id"), ""), "", "{}"};
            const json* function = member(element, "function");
            if (function && function->is_object()) {
                call.name = string_or(member(*function, "name"), "");
                // Arguments sent as a string are kept as they stand, without checking that they
                // parse. Any other value is written as text, so an object {"a": 1} becomes
                // {"a":1}.
                if (const json* args = member(*function, "arguments"))
                    call.arguments = args->is_string() ? args->get<std::string>() : compact(*args);
            }
            r.tool_calls.push_back(std::move(call));
        }
    }
    r.stop_reason = string_or(member(first, "finish_reason"), "unknown");
    if (const json* usage = member(answer, "usage")) {
        read_count(*usage, "prompt_tokens", r.input_tokens);
        read_count(*usage, "completion_tokens", r.output_tokens);
        if (const json* details = member(*usage, "prompt_tokens_details"))
            read_count(*details, "cached_tokens", r.cached_input_tokens);
    }
    return r;
}

Result<LlmCompleteResponse> anthropic_answer(const json& answer, std::string_view label) {
    const json* content = member(answer, "content");
    if (!content || !content->is_array())
        return invalid_error("The " + std::string(label) + " answer had no content blocks. Try again.");
    LlmCompleteResponse r;
    for (const json& block : *content) {
        if (!block.is_object()) continue;
        const std::string type = string_or(member(block, "type"), "");
        // Text blocks are joined with nothing between them: "Hel" and "lo" give "Hello". Block
        // types other than the two handled here are passed over.
        if (type == "text") {
            if (const json* text = member(block, "text"); text && text->is_string())
                r.text += text->get_ref<const std::string&>();
        } else if (type == "tool_use") {
            // The input arrives as a JSON value while the record holds argument text, so it is
            // dumped; without one the arguments are an empty object.
            const json* input = member(block, "input");
            r.tool_calls.push_back(LlmToolCall{string_or(member(block, "id"), ""), string_or(member(block, "name"), ""),
                                               input ? compact(*input) : "{}"});
        }
    }
    r.stop_reason = string_or(member(answer, "stop_reason"), "unknown");
    if (const json* usage = member(answer, "usage")) {
        read_count(*usage, "input_tokens", r.input_tokens);
        read_count(*usage, "output_tokens", r.output_tokens);
        read_count(*usage, "cache_read_input_tokens", r.cached_input_tokens);
    }
    return r;
}

Result<LlmCompleteResponse> gemini_answer(const json& answer, std::string_view label) {
    const json* candidates = member(answer, "candidates");
    if (!candidates || !candidates->is_array() || candidates->empty())
        return invalid_error("The " + std::string(label) + " answer had no candidates. Try again.");
    const json& first = (*candidates)[0];
    const json* content = member(first, "content");
    const json* parts = content && content->is_object() ? member(*content, "parts") : nullptr;
    if (!parts || !parts->is_array())
        return invalid_error("The " + std::string(label) + " answer had no content parts. Try again.");
    LlmCompleteResponse r;
    // Call ids are made up here from a count that starts anew with each answer, so "gemini-call-1"
    // is unique within one answer but not across a conversation.
    unsigned counter = 0;
    for (const json& part : *parts) {
        if (!part.is_object()) continue;
        // Text and function call are tested separately, not as alternatives, because one part
        // holding both must yield both.
        if (const json* text = member(part, "text"); text && text->is_string())
            r.text += text->get_ref<const std::string&>();
        if (const json* call = member(part, "functionCall")) {
            ++counter;
            const json* args = call->is_object() ? member(*call, "args") : nullptr;
            r.tool_calls.push_back(LlmToolCall{"gemini-call-" + std::to_string(counter),
                                               string_or(call->is_object() ? member(*call, "name") : nullptr, ""),
                                               args ? compact(*args) : "{}"});
        }
    }
    r.stop_reason = string_or(member(first, "finishReason"), "unknown");
    if (const json* usage = member(answer, "usageMetadata")) {
        read_count(*usage, "promptTokenCount", r.input_tokens);
        read_count(*usage, "candidatesTokenCount", r.output_tokens);
    }
    return r;
}

}  // namespace

void read_count(const json& parent, const char* key, std::uint32_t& count) {
    const json* value = member(parent, key);
    // A float such as 12.0 is not an integer to the library and leaves the count as it was.
    if (!value || !value->is_number_integer()) return;
    // The unsigned form is read as 64 unsigned bits, since a value above the signed range would
    // turn negative in the branch below. 4294967295 is stored; 4294967296 is ignored, not cut to
    // 0.
    if (value->is_number_unsigned()) {
        if (value->get<std::uint64_t>() <= 0xFFFFFFFFull) count = std::uint32_t(value->get<std::uint64_t>());
        return;
    }
    const std::int64_t n = value->get<std::int64_t>();
    if (n >= 0 && n <= 0xFFFFFFFFll) count = std::uint32_t(n);
}

// With the default handler, dump throws on text that is not valid UTF-8; the replace handler
// writes a replacement character instead, so a damaged string cannot end the call with an
// exception.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

Result<json> parse_json_text(std::string_view text) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        // The library prefixes its own code ("[json.exception.parse_error.101] "); the reader wants the rest.
        std::string_view what = e.what();
        if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string_view::npos)
            what.remove_prefix(close + 2);
        return AppError::json(std::string(what));
    }
}

Result<LlmCompleteResponse> parse_provider_answer(ProviderKind kind, const json& answer, std::string_view label) {
    switch (kind.value) {
        case ProviderKind::anthropic: return anthropic_answer(answer, label);
        case ProviderKind::gemini: return gemini_answer(answer, label);
        case ProviderKind::openai:
        case ProviderKind::openrouter:
        case ProviderKind::openai_compatible: return openai_answer(answer, label);
    }
    // Reached only by a value that matches no case above; it is then read in the OpenAI dialect.
    return openai_answer(answer, label);
}

Result<std::vector<std::string>> parse_model_list(std::string_view text) {
    auto parsed = parse_json_text(text);
    if (!parsed)
        return invalid_error("The model list was not JSON (" + failure_text(parsed.error()) +
                             "). The endpoint may have returned an error page; try again.");
    const json& value = parsed.value();
    std::vector<std::string> ids;
    // Entries without a string id are dropped one by one, so a single odd entry does not lose the
    // rest of the list.
    if (const json* data = member(value, "data"); data && data->is_array()) {
        for (const json& entry : *data)
            if (const json* id = member(entry, "id"); id && id->is_string()) ids.push_back(id->get<std::string>());
    }
    // Byte order puts capitals before small letters, and an id listed twice stays twice.
    std::sort(ids.begin(), ids.end());
    return ids;
}

namespace {

// One builder for both JSON forms: the ordered one keeps the record's key order in text.
template <typename J>
J response_value(const LlmCompleteResponse& r) {
    J out = J::object();
    out["text"] = r.text;
    out["inputTokens"] = r.input_tokens;
    out["outputTokens"] = r.output_tokens;
    out["cachedInputTokens"] = r.cached_input_tokens;
    // Made an array up front so that a response without tool calls writes [] and not null.
    J calls = J::array();
    for (const auto& c : r.tool_calls) {
        J call = J::object();
        call["id"] = c.id;
        call["name"] = c.name;
        // The arguments go out as a JSON string holding JSON text, not as a nested object, so a
        // reader has to parse them a second time.
        call["arguments"] = c.arguments;
        calls.push_back(std::move(call));
    }
    out["toolCalls"] = std::move(calls);
    out["stopReason"] = r.stop_reason;
    if (r.notice) out["notice"] = *r.notice;
    return out;
}

}  // namespace

json completion_response_json(const LlmCompleteResponse& r) { return response_value<json>(r); }

// Only this form keeps the order of the assignments above; the plain json type behind
// completion_response_json sorts its keys.
std::string write_completion_response(const LlmCompleteResponse& r) {
    return response_value<nlohmann::ordered_json>(r).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace marlix::llm
