/*
 * Maps one request onto the JSON that a provider's chat endpoint takes. build_provider_body picks
 * the dialect by kind, and build_stream_body adds only the streaming flags to that result. Each
 * dialect walks the messages once in order, then adds the optional settings and the tools. They
 * differ mainly in where system text goes, how a tool result points back to its call, and whether
 * call arguments stay text or become JSON. No state is kept between calls, and the request is left
 * unchanged.
 */
#include "llm/request_body.hpp"

#include <map>
#include <string>

namespace marlix::llm {

namespace {

// An empty list counts as no calls, so such a message is written as plain text and not with an
// empty call list.
bool has_calls(const LlmMessage& m) { return m.tool_calls && !m.tool_calls->empty(); }

// Every "system" content, in order, joined by a blank line; null when there is no system message at all.
std::optional<std::string> system_text(const LlmCompleteRequest& request) {
    std::optional<std::string> text;
    for (const auto& m : request.messages) {
        if (m.role != "system") continue;
        // Tests whether a system message was seen, not whether the text is empty: contents "" and
        // "b" give a blank line followed by "b".
        if (text)
            *text += "\n\n";
        else
            text.emplace();
        *text += m.content;
    }
    return text;
}

json ephemeral() { return json{{"type", "ephemeral"}}; }

// System messages stay in the list under their own role here, while the other two dialects lift
// them out. Call arguments go out as the text they came in, because this API carries them as a
// JSON string.
json openai_body(const LlmCompleteRequest& request) {
    json messages = json::array();
    for (const auto& m : request.messages) {
        if (m.role == "tool") {
            messages.push_back(
                json{{"role", "tool"}, {"content", m.content}, {"tool_call_id", m.tool_call_id.value_or("")}});
            continue;
        }
        json entry{{"role", m.role}, {"content", m.content}};
        if (has_calls(m)) {
            json calls = json::array();
            for (const auto& c : *m.tool_calls)
                calls.push_back(json{{"id", c.id},
                                     {"type", "function"},
                                     {"function", json{{"name", c.name}, {"arguments", c.arguments}}}});
            entry["tool_calls"] = std::move(calls);
        }
        messages.push_back(std::move(entry));
    }
    json body{{"model", request.model}, {"messages", std::move(messages)}};
    // An unset option is left out of the body, so the provider's own default applies.
    if (request.max_tokens) body["max_tokens"] = *request.max_tokens;
    if (request.temperature) body["temperature"] = double(*request.temperature);
    if (!request.tools.empty()) {
        json tools = json::array();
        for (const auto& t : request.tools)
            tools.push_back(
                json{{"type", "function"},
                     {"function", json{{"name", t.name}, {"description", t.description}, {"parameters", t.schema}}}});
        body["tools"] = std::move(tools);
    }
    return body;
}

json anthropic_body(const LlmCompleteRequest& request) {
    json messages = json::array();
    for (const auto& m : request.messages) {
        if (m.role == "system") continue;
        if (m.role == "tool") {
            // The Messages API has no tool role: a result travels in a user message, as a
            // tool_result block that names its call by id.
            messages.push_back(json{{"role", "user"},
                                    {"content", json::array({json{{"type", "tool_result"},
                                                                  {"tool_use_id", m.tool_call_id.value_or("")},
                                                                  {"content", m.content}}})}});
        } else if (m.role == "assistant" && has_calls(m)) {
            json blocks = json::array();
            // Text goes before the calls, and only when there is some, because the API refuses an
            // empty text block.
            if (!m.content.empty()) blocks.push_back(json{{"type", "text"}, {"text", m.content}});
            for (const auto& c : *m.tool_calls)
                blocks.push_back(json{{"type", "tool_use"},
                                      {"id", c.id},
                                      {"name", c.name},
                                      {"input", tool_arguments_value(c.arguments)}});
            messages.push_back(json{{"role", "assistant"}, {"content", std::move(blocks)}});
        } else {
            messages.push_back(json{{"role", m.role}, {"content", m.content}});
        }
    }
    // The prompt cache reads up to the second-to-last message: mark it, never the last one.
    if (messages.size() >= 2) {
        // With three messages this is index 1. The size test above also keeps the unsigned
        // subtraction from wrapping on shorter lists, so a lone message gets no mark.
        json& content = messages[messages.size() - 2]["content"];
        if (content.is_array()) {
            // Array content comes from the tool branches above. The mark goes on the last block
            // because it covers everything up to and including the block that carries it.
            if (!content.empty()) content.back()["cache_control"] = ephemeral();
        } else if (content.is_string()) {
            // A mark can only sit on a block, so plain text is first rewritten as a single text
            // block. The text is copied out before content is replaced.
            content = json::array(
                {json{{"type", "text"}, {"text", content.get<std::string>()}, {"cache_control", ephemeral()}}});
        }
    }
    // max_tokens is mandatory in this API, hence the fallback of 1024 where the other dialects
    // leave the limit out.
    json body{
        {"model", request.model}, {"messages", std::move(messages)}, {"max_tokens", request.max_tokens.value_or(1024)}};
    if (auto system = system_text(request))
        body["system"] = json::array({json{{"type", "text"}, {"text", *system}, {"cache_control", ephemeral()}}});
    if (request.temperature) body["temperature"] = double(*request.temperature);
    if (!request.tools.empty()) {
        json tools = json::array();
        for (const auto& t : request.tools)
            tools.push_back(json{{"name", t.name}, {"description", t.description}, {"input_schema", t.schema}});
        body["tools"] = std::move(tools);
    }
    return body;
}

json gemini_body(const LlmCompleteRequest& request) {
    // Gemini matches a result to its call by function name, while the request's tool messages hold
    // only a call id. The map is filled during the walk, so a result must come after its call, and
    // when an id is used again the latest call's name wins.
    std::map<std::string, std::string> names_by_call;
    json contents = json::array();
    for (const auto& m : request.messages) {
        if (m.role == "system") continue;
        if (m.tool_calls)
            for (const auto& c : *m.tool_calls) names_by_call[c.id] = c.name;
        if (m.role == "tool") {
            // Without a known call the id itself stands in as the name, or an empty text when
            // there is no id.
            std::string name = m.tool_call_id.value_or("");
            if (m.tool_call_id)
                if (auto it = names_by_call.find(*m.tool_call_id); it != names_by_call.end()) name = it->second;
            contents.push_back(json{
                {"role", "function"},
                {"parts", json::array({json{{"functionResponse",
                                             json{{"name", name}, {"response", json{{"result", m.content}}}}}}})}});
        } else if (m.role == "assistant" && has_calls(m)) {
            json parts = json::array();
            if (!m.content.empty()) parts.push_back(json{{"text", m.content}});
            for (const auto& c : *m.tool_calls)
                parts.push_back(
                    json{{"functionCall", json{{"name", c.name}, {"args", tool_arguments_value(c.arguments)}}}});
            contents.push_back(json{{"role", "model"}, {"parts", std::move(parts)}});
        } else {
            // Gemini knows the roles "user" and "model", so any role not handled above, other than
            // assistant, is sent as "user".
            contents.push_back(json{{"role", m.role == "assistant" ? "model" : "user"},
                                    {"parts", json::array({json{{"text", m.content}}})}});
        }
    }
    json body{{"contents", std::move(contents)}};
    if (auto system = system_text(request))
        body["system_instruction"] = json{{"parts", json::array({json{{"text", *system}}})}};
    if (request.temperature || request.max_tokens) {
        json config = json::object();
        if (request.temperature) config["temperature"] = double(*request.temperature);
        if (request.max_tokens) config["maxOutputTokens"] = *request.max_tokens;
        body["generationConfig"] = std::move(config);
    }
    if (!request.tools.empty()) {
        json declarations = json::array();
        for (const auto& t : request.tools)
            declarations.push_back(json{{"name", t.name}, {"description", t.description}, {"parameters", t.schema}});
        // All declarations share one tools entry; they are not spread over one entry per tool.
        body["tools"] = json::array({json{{"functionDeclarations", std::move(declarations)}}});
    }
    return body;
}

}  // namespace

json tool_arguments_value(std::string_view arguments) {
    // Parsing without exceptions yields a discarded value on bad input. An empty text or a cut-off
    // {"a": becomes {}, while valid JSON of another type, such as [1], is returned as it is.
    json value = json::parse(arguments, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return json::object();
    return value;
}

json build_provider_body(const LlmCompleteRequest& request) {
    // The cases name each kind and there is no default, so a compiler with switch warnings can
    // point out a kind added later. The return after the switch answers for a value outside the
    // enum.
    switch (request.kind.value) {
        case ProviderKind::anthropic: return anthropic_body(request);
        case ProviderKind::gemini: return gemini_body(request);
        case ProviderKind::openai:
        case ProviderKind::openrouter:
        case ProviderKind::openai_compatible: return openai_body(request);
    }
    return openai_body(request);
}

json build_stream_body(const LlmCompleteRequest& request) {
    json body = build_provider_body(request);
    switch (request.kind.value) {
        case ProviderKind::anthropic: body["stream"] = true; break;
        case ProviderKind::gemini: break;  // the streaming URL selects the stream
        case ProviderKind::openai:
        case ProviderKind::openrouter:
        case ProviderKind::openai_compatible:
            body["stream"] = true;
            // OpenAI-style streams send token counts only when asked. They then arrive in a last
            // event, which the stream parser reads.
            body["stream_options"] = json{{"include_usage", true}};
            break;
    }
    return body;
}

}  // namespace marlix::llm
