// Requests and answers for the end-to-end provider call tests.
#pragma once

#include <string>
#include <vector>

#include "base/json_read.hpp"
#include "llm/fake_provider.hpp"
#include "llm/records.hpp"

namespace marlix::testing_support {

// Only the provider fields and the model vary between tests. The conversation is fixed at one
// system and one user message, and fields not set here keep their defaults.
inline LlmCompleteRequest call_request(std::string provider_id, ProviderKind::Value kind, std::string base_url,
                                       std::string model = "model-1") {
    LlmCompleteRequest r;
    r.provider_id = std::move(provider_id);
    r.kind = ProviderKind{kind};
    r.base_url = std::move(base_url);
    r.model = std::move(model);
    r.messages = {LlmMessage{"system", "Be brief.", {}, {}}, LlmMessage{"user", "Hello", {}, {}}};
    return r;
}

inline Script json_answer(const nlohmann::json& body, int status = 200) { return plain_answer(status, body.dump()); }

// "data: <payload>\n\n" for each payload, in order.
inline std::string sse_text(const std::vector<nlohmann::json>& payloads, bool with_done = false) {
    std::string out;
    for (const auto& p : payloads) out += "data: " + p.dump() + "\n\n";
    // The end marker of OpenAI-style streams is not JSON, so it is added as plain text, and only
    // on request.
    if (with_done) out += "data: [DONE]\n\n";
    return out;
}

// The text Hi gives {"choices":[{"delta":{"content":"Hi"}}]}, one piece of a streamed answer.
inline nlohmann::json openai_delta(const std::string& text) {
    return nlohmann::json{{"choices", nlohmann::json::array({nlohmann::json{{"delta", {{"content", text}}}}})}};
}

}  // namespace marlix::testing_support
