/*
 * Reads JSON values into LlmCompleteRequest and checks both the fields that come out and the
 * reason given when a value is refused. The reading goes through testing_support::read_why, which
 * answers an empty text on success and the reason otherwise. Both tests start from minimal_request
 * and change a copy of it, so a refusal can be traced to the one change made.
 */
#include <gtest/gtest.h>

#include "llm/records.hpp"
#include "support/read_record.hpp"

namespace marlix {
namespace {

// These five members are enough for a successful read. Each call returns a new value, so the
// callers may change it freely.
json minimal_request() {
    return json{{"providerId", "anthropic"},
                {"kind", "anthropic"},
                {"baseUrl", "https://api.anthropic.test"},
                {"model", "m"},
                {"messages", json::array({json{{"role", "user"}, {"content", "hi"}}})}};
}

TEST(LlmRecordsTest, ReadsAFullRequestAndIgnoresUnknownKeys) {
    json v = minimal_request();
    v["kind"] = "openai_compatible";
    v["tools"] = json::array({json{{"name", "t"}, {"description", "d"}, {"schema", json{{"type", "object"}}}}});
    // This is 2^32 - 1, the largest value the field accepts; the refusal table tries the next one,
    // 4294967296.
    v["maxTokens"] = 4294967295u;
    v["temperature"] = 0.7;
    v["callId"] = "abc";
    // Unknown keys are tried at two levels: this one at the top and x inside the tool call below.
    // Both are dropped without an error.
    v["somethingNew"] = 1;
    v["messages"].push_back(
        json{{"role", "assistant"},
             {"content", ""},
             {"toolCalls", json::array({json{{"id", "c1"}, {"name", "n"}, {"arguments", "{}"}, {"x", 1}}})}});
    v["messages"].push_back(json{{"role", "tool"}, {"content", "r"}, {"toolCallId", "c1"}});
    LlmCompleteRequest r;
    ASSERT_EQ(testing_support::read_why(v, r), "");
    EXPECT_EQ(r.kind.value, ProviderKind::openai_compatible);
    EXPECT_EQ(r.max_tokens, 4294967295u);
    // The JSON number is a double but the field is a float, so the value is compared at float
    // precision.
    EXPECT_FLOAT_EQ(*r.temperature, 0.7f);
    EXPECT_EQ(r.call_id, "abc");
    ASSERT_EQ(r.tools.size(), 1u);
    EXPECT_EQ(r.tools[0].schema, (json{{"type", "object"}}));
    // The message from minimal_request comes first, so the two added here are at index 1 and 2.
    ASSERT_EQ(r.messages.size(), 3u);
    ASSERT_TRUE(r.messages[1].tool_calls.has_value());
    EXPECT_EQ((*r.messages[1].tool_calls)[0], (LlmToolCall{"c1", "n", "{}"}));
    EXPECT_EQ(r.messages[2].tool_call_id, "c1");

    // Optional members default: no tools, no limits, no call id.
    LlmCompleteRequest m;
    ASSERT_EQ(testing_support::read_why(minimal_request(), m), "");
    EXPECT_TRUE(m.tools.empty());
    // These conditions test whether the optionals are set, not their values; a stored 0 would
    // count as present.
    EXPECT_FALSE(m.max_tokens || m.temperature || m.call_id);
    EXPECT_FALSE(m.messages[0].tool_calls || m.messages[0].tool_call_id);
}

TEST(LlmRecordsTest, RefusalsNameTheProblem) {
    struct Row {
        const char* what;
        std::function<void(json&)> change;
        std::string why;
    };
    // Each row breaks one thing. A wrong value is named together with what was expected, and -1,
    // 4294967296 and 1.5 show that a maximum is neither wrapped, cut off nor rounded. Tools may be
    // absent, but an explicit null is refused.
    const Row rows[] = {
        {"no provider id", [](json& v) { v.erase("providerId"); }, "missing field `providerId`"},
        {"no messages", [](json& v) { v.erase("messages"); }, "missing field `messages`"},
        {"unknown kind", [](json& v) { v["kind"] = "mistral"; },
         "unknown variant `mistral`, expected one of `anthropic`, `gemini`, `openai`, `openrouter`, "
         "`openai_compatible`"},
        {"kind not text", [](json& v) { v["kind"] = 3; }, "invalid type: integer `3`, expected enum ProviderKind"},
        {"negative maximum", [](json& v) { v["maxTokens"] = -1; }, "invalid value: integer `-1`, expected u32"},
        {"maximum too large", [](json& v) { v["maxTokens"] = 4294967296ull; },
         "invalid value: integer `4294967296`, expected u32"},
        {"fractional maximum", [](json& v) { v["maxTokens"] = 1.5; },
         "invalid type: floating point `1.5`, expected u32"},
        {"temperature as text", [](json& v) { v["temperature"] = "hot"; },
         "invalid type: string \"hot\", expected f32"},
        {"message without content", [](json& v) { v["messages"][0].erase("content"); }, "missing field `content`"},
        {"tool call without arguments",
         [](json& v) {
             // The fault is two levels deep, yet the reason names only the missing field and gives
             // no path to it.
             v["messages"][0]["toolCalls"] = json::array({json{{"id", "a"}, {"name", "b"}}});
         },
         "missing field `arguments`"},
        {"tool without schema",
         [](json& v) {
             v["tools"] = json::array({json{{"name", "a"}, {"description", "b"}}});
         },
         "missing field `schema`"},
        {"tools null", [](json& v) { v["tools"] = nullptr; }, "invalid type: null, expected a sequence"},
        {"not an object", [](json& v) { v = json::array(); },
         "invalid type: sequence, expected struct LlmCompleteRequest"},
    };
    for (const auto& row : rows) {
        // A new copy for each row keeps the changes from adding up.
        json v = minimal_request();
        row.change(v);
        LlmCompleteRequest r;
        EXPECT_EQ(testing_support::read_why(v, r), row.why) << row.what;
    }
}

}  // namespace
}  // namespace marlix
