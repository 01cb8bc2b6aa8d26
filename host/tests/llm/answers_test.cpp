/*
 * Checks how answers in the OpenAI, Anthropic and Gemini shapes become one LlmCompleteResponse,
 * how a model list is read and how a response is written as JSON. Answers that must succeed go
 * through the parsed helper, while the refusal table calls parse_provider_answer itself to look at
 * the error. The tests draw a line between the two outcomes: a missing outer structure, such as
 * choices or content blocks, is an error, whereas odd inner pieces and counts are skipped or fall
 * back to empty values and 0.
 */
#include <gtest/gtest.h>

#include "llm/answers.hpp"

namespace marlix::llm {
namespace {

// GoogleTest's ASSERT macros work only in functions that return void, so this uses EXPECT. After a
// failure it returns a default response, which lets the caller's own checks run without reading a
// missing value.
LlmCompleteResponse parsed(ProviderKind::Value kind, const std::string& text) {
    auto r = parse_provider_answer(ProviderKind{kind}, json::parse(text), "acme");
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r ? r.value() : LlmCompleteResponse{};
}

TEST(ProviderAnswerTest, OpenAiStyle) {
    // The tool calls go from complete to broken. Arguments given as text are kept, an object is
    // serialized, and absent ones become {}. Even the bare 7 yields a call with empty fields, so
    // five entries give five calls.
    auto r = parsed(ProviderKind::openai, R"({"choices":[{"message":{"content":null,"tool_calls":[
        {"id":"a","function":{"name":"f","arguments":"{\"x\":1}"}},
        {"id":"b","function":{"name":"g","arguments":{"y":2}}},
        {"function":{"name":"h"}}, 7, {"id":"d","function":"nope"}]},"finish_reason":"tool_calls"}],
        "usage":{"prompt_tokens":12,"completion_tokens":3,"prompt_tokens_details":{"cached_tokens":10}}})");
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.tool_calls,
              (std::vector<LlmToolCall>{
                  {"a", "f", "{\"x\":1}"}, {"b", "g", "{\"y\":2}"}, {"", "h", "{}"}, {"", "", "{}"}, {"d", "", "{}"}}));
    EXPECT_EQ(r.stop_reason, "tool_calls");
    EXPECT_EQ(r.input_tokens, 12u);
    EXPECT_EQ(r.output_tokens, 3u);
    EXPECT_EQ(r.cached_input_tokens, 10u);
    EXPECT_FALSE(r.notice);

    // A message that is not an object gives an empty answer; counts of the wrong kind stay 0.
    auto odd = parsed(ProviderKind::openrouter, R"({"choices":[{"message":"hi"}],
        "usage":{"prompt_tokens":-1,"completion_tokens":4294967296,"prompt_tokens_details":{"cached_tokens":1.5}}})");
    EXPECT_EQ(odd.text, "");
    EXPECT_TRUE(odd.tool_calls.empty());
    EXPECT_EQ(odd.stop_reason, "unknown");
    // The counts sent were -1, 4294967296 and 1.5: a negative one, one past the largest 32-bit
    // value and a fraction. None is taken over. The next check shows that 4294967295 still is.
    EXPECT_EQ(odd.input_tokens + odd.output_tokens + odd.cached_input_tokens, 0u);
    EXPECT_EQ(parsed(ProviderKind::openai_compatible,
                     R"({"choices":[{"message":{"content":"ok"}}],"usage":{"prompt_tokens":4294967295}})")
                  .input_tokens,
              4294967295u);
}

TEST(ProviderAnswerTest, AnthropicAndGemini) {
    auto a =
        parsed(ProviderKind::anthropic, R"({"content":[{"type":"text","text":"Hel"},{"type":"thinking","text":"no"},
        {"type":"text","text":"lo"},{"type":"tool_use","id":"t1","name":"look","input":{"q":"x"}},
        {"type":"tool_use","id":"t2","name":"bare"}, "junk"],"stop_reason":"tool_use",
        "usage":{"input_tokens":9,"output_tokens":2,"cache_read_input_tokens":5}})");
    // The two text blocks are joined in order without a separator. The thinking block is left out
    // although it has a text field too.
    EXPECT_EQ(a.text, "Hello");
    EXPECT_EQ(a.tool_calls, (std::vector<LlmToolCall>{{"t1", "look", "{\"q\":\"x\"}"}, {"t2", "bare", "{}"}}));
    EXPECT_EQ(a.stop_reason, "tool_use");
    EXPECT_EQ(a.input_tokens, 9u);
    EXPECT_EQ(a.cached_input_tokens, 5u);
    // An empty content list still counts as an answer, unlike an empty choices or candidates list,
    // and only the stop reason falls back.
    EXPECT_EQ(parsed(ProviderKind::anthropic, R"({"content":[]})").stop_reason, "unknown");

    auto g = parsed(ProviderKind::gemini, R"({"candidates":[{"content":{"parts":[{"text":"Hi "},
        {"functionCall":{"name":"look","args":{"q":1}}},{"text":"there","functionCall":{"name":"two"}},{"functionCall":5}]},
        "finishReason":"STOP"}],"usageMetadata":{"promptTokenCount":7,"candidatesTokenCount":8,"cachedContentTokenCount":6}})");
    EXPECT_EQ(g.text, "Hi there");
    // The calls arrive without ids, so they are numbered from 1 in order of appearance. A part
    // with both text and a call feeds both results, and the malformed 5 still takes number 3.
    EXPECT_EQ(g.tool_calls, (std::vector<LlmToolCall>{{"gemini-call-1", "look", "{\"q\":1}"},
                                                      {"gemini-call-2", "two", "{}"},
                                                      {"gemini-call-3", "", "{}"}}));
    EXPECT_EQ(g.stop_reason, "STOP");
    EXPECT_EQ(g.input_tokens, 7u);
    EXPECT_EQ(g.output_tokens, 8u);
    // The answer reports 6 cached tokens, but the cached count stays 0 for this provider.
    EXPECT_EQ(g.cached_input_tokens, 0u);
}

TEST(ProviderAnswerTest, ShapeRefusals) {
    struct Row {
        ProviderKind::Value kind;
        const char* answer;
        const char* sentence;
    };
    const Row rows[] = {
        {ProviderKind::openai, R"({"choices":[]})", "The acme answer had no choices. Try again."},
        {ProviderKind::openai, R"([1])", "The acme answer had no choices. Try again."},
        {ProviderKind::openai, R"({"choices":[{"text":"x"}]})",
         "The acme answer had no message in its first choice. Try again."},
        {ProviderKind::anthropic, R"({"content":"text"})", "The acme answer had no content blocks. Try again."},
        {ProviderKind::gemini, R"({"candidates":[]})", "The acme answer had no candidates. Try again."},
        {ProviderKind::gemini, R"({"candidates":[{"content":{"parts":{}}}]})",
         "The acme answer had no content parts. Try again."},
        {ProviderKind::gemini, R"({"candidates":[7]})", "The acme answer had no content parts. Try again."},
    };
    for (const auto& row : rows) {
        // The name acme passed here is the one that appears in each expected sentence.
        auto r = parse_provider_answer(ProviderKind{row.kind}, json::parse(row.answer), "acme");
        ASSERT_FALSE(r) << row.answer;
        EXPECT_EQ(r.error().display(), row.sentence);
    }
}

TEST(ProviderAnswerTest, ModelList) {
    auto ids = parse_model_list(R"({"data":[{"id":"b"},{"id":7},{"id":"a"},"x",{"name":"c"},{"id":"B"},{"id":"a"}]})");
    ASSERT_TRUE(ids);
    // Entries without a text id are dropped. The rest are sorted by byte, so B comes before a, and
    // the repeated a is kept.
    EXPECT_EQ(ids.value(), (std::vector<std::string>{"B", "a", "a", "b"}));
    // Valid JSON without a data list gives an empty result and not an error, whether it is an
    // object or an array.
    EXPECT_TRUE(parse_model_list(R"({"models":[]})")->empty());
    EXPECT_TRUE(parse_model_list(R"([{"id":"a"}])")->empty());
    auto bad = parse_model_list("<html>");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().display().starts_with("The model list was not JSON (")) << bad.error().display();
    EXPECT_TRUE(bad.error().display().ends_with("). The endpoint may have returned an error page; try again."));
    // The JSON library starts its messages with this prefix, which must not reach the sentence
    // shown to the user.
    EXPECT_EQ(bad.error().display().find("[json.exception"), std::string::npos);
}

TEST(ProviderAnswerTest, ResponseJsonKeepsRecordOrderAndLeavesOutAMissingNotice) {
    LlmCompleteResponse r{"hi", 1, 2, 3, {{"i", "n", "{}"}}, "stop", std::nullopt};
    // Comparing the whole text checks the order of the fields as well as their values.
    EXPECT_EQ(write_completion_response(r),
              R"({"text":"hi","inputTokens":1,"outputTokens":2,"cachedInputTokens":3,)"
              R"("toolCalls":[{"id":"i","name":"n","arguments":"{}"}],"stopReason":"stop"})");
    // An absent notice leaves the key out altogether rather than writing null. Once set, it comes
    // last.
    EXPECT_FALSE(completion_response_json(r).contains("notice"));
    r.notice = "counted nothing";
    EXPECT_TRUE(write_completion_response(r).ends_with(R"("stopReason":"stop","notice":"counted nothing"})"));
    EXPECT_EQ(completion_response_json(r)["notice"], "counted nothing");
}

}  // namespace
}  // namespace marlix::llm
