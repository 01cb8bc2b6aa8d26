/*
 * Builds the JSON bodies sent to the providers and compares them with their exact text. The
 * helpers at the top make messages and requests, and tool_round gives one conversation that is
 * written out in the OpenAI, Anthropic and Gemini forms, so the tests show how the same input
 * differs between them. Smaller requests then cover defaults, missing ids and unusual roles. The
 * last test covers how the text of tool arguments becomes a JSON value, which the Anthropic and
 * Gemini bodies show in use.
 */
#include <gtest/gtest.h>

#include "llm/request_body.hpp"

namespace marlix::llm {
namespace {

// The fields are filled by position: role, content, tool call id, tool calls. Changing their order
// in LlmMessage would affect this helper and the two after it.
LlmMessage msg(std::string role, std::string content) {
    return LlmMessage{std::move(role), std::move(content), {}, {}};
}

LlmMessage tool_result(std::string id, std::string content) {
    return LlmMessage{"tool", std::move(content), std::move(id), {}};
}

LlmMessage assistant_calls(std::string content, std::vector<LlmToolCall> calls) {
    return LlmMessage{"assistant", std::move(content), {}, std::move(calls)};
}

// Tools, maximum and temperature are left unset, so tests of the defaults can use this directly.
LlmCompleteRequest request_of(ProviderKind::Value kind, std::vector<LlmMessage> messages) {
    LlmCompleteRequest r;
    r.provider_id = "p";
    r.kind = ProviderKind{kind};
    r.base_url = "https://x.test";
    r.model = "m1";
    r.messages = std::move(messages);
    return r;
}

// One conversation with system text, a tool round and a follow-up, in all three dialects.
LlmCompleteRequest tool_round(ProviderKind::Value kind) {
    // The system texts A and B are kept apart by a user message to show whether a dialect leaves
    // them in place or joins them. The arguments of c2 are deliberately not JSON.
    auto r = request_of(
        kind, {msg("system", "A"), msg("user", "q"), msg("system", "B"),
               assistant_calls("", {LlmToolCall{"c1", "look", "{\"q\":1}"}, LlmToolCall{"c2", "bad", "not json"}}),
               tool_result("c1", "found"), tool_result("c2", "none"), msg("user", "thanks")});
    r.tools = {LlmToolDef{"look", "Looks.", json{{"type", "object"}}}};
    r.max_tokens = 50;
    // 0.7 has no exact float value, so once widened to a double it is written as 0.699999988079071
    // in the expected bodies.
    r.temperature = 0.7f;
    return r;
}

// In this form system messages stay where they were, and tool arguments are passed on as text, so
// even "not json" goes through unchanged. The dumped keys are in alphabetical order, not in the
// order they were set.
TEST(ProviderBodyTest, OpenAiStyleKeepsEveryMessageInOrder) {
    for (auto kind : {ProviderKind::openai, ProviderKind::openrouter, ProviderKind::openai_compatible}) {
        const json body = build_provider_body(tool_round(kind));
        EXPECT_EQ(
            body.dump(),
            R"({"max_tokens":50,"messages":[{"content":"A","role":"system"},{"content":"q","role":"user"},)"
            R"({"content":"B","role":"system"},{"content":"","role":"assistant","tool_calls":[)"
            R"({"function":{"arguments":"{\"q\":1}","name":"look"},"id":"c1","type":"function"},)"
            R"({"function":{"arguments":"not json","name":"bad"},"id":"c2","type":"function"}]},)"
            R"({"content":"found","role":"tool","tool_call_id":"c1"},{"content":"none","role":"tool","tool_call_id":"c2"},)"
            R"({"content":"thanks","role":"user"}],"model":"m1","temperature":0.699999988079071,)"
            R"("tools":[{"function":{"description":"Looks.","name":"look","parameters":{"type":"object"}},"type":"function"}]})");
        const json stream = build_stream_body(tool_round(kind));
        // The stream body also asks for usage, because the token counts of a streamed answer
        // depend on it.
        EXPECT_EQ(stream["stream"], true);
        EXPECT_EQ(stream["stream_options"], (json{{"include_usage", true}}));
    }
    // Without limits or tools the keys are absent; an odd role goes through unchanged; a tool result
    // without an id answers the empty id.
    const json bare =
        build_provider_body(request_of(ProviderKind::openai, {msg("critic", "x"), LlmMessage{"tool", "r", {}, {}}}));
    EXPECT_EQ(
        bare.dump(),
        R"({"messages":[{"content":"x","role":"critic"},{"content":"r","role":"tool","tool_call_id":""}],"model":"m1"})");
}

// System texts leave the message list and are joined by a blank line into one system block.
// Arguments become JSON values, with {} in place of "not json", and each tool result becomes a
// user message of its own. Besides the system block, the next-to-last remaining message carries a
// cache marker: here the result for c2, since "thanks" is last.
TEST(ProviderBodyTest, AnthropicMovesSystemTextAndMarksTheCache) {
    const json body = build_provider_body(tool_round(ProviderKind::anthropic));
    EXPECT_EQ(
        body.dump(),
        R"({"max_tokens":50,"messages":[{"content":"q","role":"user"},)"
        R"({"content":[{"id":"c1","input":{"q":1},"name":"look","type":"tool_use"},)"
        R"({"id":"c2","input":{},"name":"bad","type":"tool_use"}],"role":"assistant"},)"
        R"({"content":[{"content":"found","tool_use_id":"c1","type":"tool_result"}],"role":"user"},)"
        R"({"content":[{"cache_control":{"type":"ephemeral"},"content":"none","tool_use_id":"c2","type":"tool_result"}],"role":"user"},)"
        R"({"content":"thanks","role":"user"}],"model":"m1",)"
        R"("system":[{"cache_control":{"type":"ephemeral"},"text":"A\n\nB","type":"text"}],"temperature":0.699999988079071,)"
        R"("tools":[{"description":"Looks.","input_schema":{"type":"object"},"name":"look"}]})");
    EXPECT_EQ(build_stream_body(tool_round(ProviderKind::anthropic))["stream"], true);

    struct Row {
        const char* what;
        std::vector<LlmMessage> messages;
        const char* body;
    };
    // The rows fix where the marker goes as the list shrinks. With one message there is no
    // next-to-last, so there is no marker. With two, the text "a" must turn from a string into a
    // block to carry it, while "b" stays a string. In the third row the marked message has two
    // blocks and the last one gets it. The maximum is 1024 when the request sets none.
    const Row rows[] = {
        {"one message: no marker, default maximum, no system",
         {msg("user", "hi")},
         R"({"max_tokens":1024,"messages":[{"content":"hi","role":"user"}],"model":"m1"})"},
        {"two messages: the first becomes a marked block",
         {msg("user", "a"), msg("assistant", "b")},
         R"({"max_tokens":1024,"messages":[{"content":[{"cache_control":{"type":"ephemeral"},"text":"a","type":"text"}],"role":"user"},)"
         R"({"content":"b","role":"assistant"}],"model":"m1"})"},
        {"an empty system message still writes the system block; text before calls comes first",
         {msg("system", ""), assistant_calls("let me look", {LlmToolCall{"c", "n", "[1,2]"}}), msg("odd", "z")},
         R"({"max_tokens":1024,"messages":[{"content":[{"text":"let me look","type":"text"},)"
         R"({"cache_control":{"type":"ephemeral"},"id":"c","input":[1,2],"name":"n","type":"tool_use"}],"role":"assistant"},)"
         R"({"content":"z","role":"odd"}],"model":"m1","system":[{"cache_control":{"type":"ephemeral"},"text":"","type":"text"}]})"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(build_provider_body(request_of(ProviderKind::anthropic, row.messages)).dump(), row.body) << row.what;
}

// A function response here carries a name and no id, so the name has to be found through the
// earlier calls: c1 gives "look" and c2 gives "bad". Assistant messages get the role "model" and
// tool results the role "function".
TEST(ProviderBodyTest, GeminiNamesToolResultsAfterTheirCalls) {
    const json body = build_provider_body(tool_round(ProviderKind::gemini));
    EXPECT_EQ(
        body.dump(),
        R"({"contents":[{"parts":[{"text":"q"}],"role":"user"},)"
        R"({"parts":[{"functionCall":{"args":{"q":1},"name":"look"}},{"functionCall":{"args":{},"name":"bad"}}],"role":"model"},)"
        R"({"parts":[{"functionResponse":{"name":"look","response":{"result":"found"}}}],"role":"function"},)"
        R"({"parts":[{"functionResponse":{"name":"bad","response":{"result":"none"}}}],"role":"function"},)"
        R"({"parts":[{"text":"thanks"}],"role":"user"}],)"
        R"("generationConfig":{"maxOutputTokens":50,"temperature":0.699999988079071},)"
        R"("system_instruction":{"parts":[{"text":"A\n\nB"}]},)"
        R"("tools":[{"functionDeclarations":[{"description":"Looks.","name":"look","parameters":{"type":"object"}}]}]})");
    // The stream body is the same: the URL selects the stream.
    EXPECT_EQ(build_stream_body(tool_round(ProviderKind::gemini)), body);

    // An unknown call id names the result after the id; no id names it empty; a later call with the same id
    // renames it; plain assistant text becomes "model", other roles "user"; no limits means no config.
    const json other = build_provider_body(request_of(
        ProviderKind::gemini,
        {assistant_calls("x", {LlmToolCall{"c", "first", "{}"}}),
         assistant_calls("", {LlmToolCall{"c", "second", "{}"}}), tool_result("c", "1"), tool_result("ghost", "2"),
         LlmMessage{"tool", "3", {}, {}}, msg("assistant", "hi"), msg("critic", "z")}));
    // Text stands before the calls within one message. No system message is removed from this
    // list, so each index in contents matches the position in the request.
    EXPECT_EQ(other["contents"][0]["parts"][0], (json{{"text", "x"}}));
    // The id c was used by two calls, "first" and then "second"; the result follows both and takes
    // the later name.
    EXPECT_EQ(other["contents"][2]["parts"][0]["functionResponse"]["name"], "second");
    EXPECT_EQ(other["contents"][3]["parts"][0]["functionResponse"]["name"], "ghost");
    EXPECT_EQ(other["contents"][4]["parts"][0]["functionResponse"]["name"], "");
    EXPECT_EQ(other["contents"][5], (json{{"role", "model"}, {"parts", json::array({json{{"text", "hi"}}})}}));
    EXPECT_EQ(other["contents"][6]["role"], "user");
    // With no tools, limits or system text the keys are left out entirely, not written as empty
    // values.
    EXPECT_FALSE(other.contains("generationConfig") || other.contains("system_instruction") || other.contains("tools"));
}

// Valid JSON of the kinds tried here is kept as it is, even when it is an array or a string and
// not an object. Text that cannot be parsed does not raise an error; it becomes an empty object.
TEST(ProviderBodyTest, ToolArgumentsBecomeValues) {
    // In this initializer the inner {1} makes the array [1], not the number 1.
    EXPECT_EQ(tool_arguments_value("{\"a\":[1]}"), (json{{"a", {1}}}));
    EXPECT_EQ(tool_arguments_value("[1,2]"), json::array({1, 2}));
    EXPECT_EQ(tool_arguments_value("\"text\""), json("text"));
    // Empty text gives an empty object, not null, so a call without arguments still has an object
    // to send.
    EXPECT_EQ(tool_arguments_value(""), json::object());
    EXPECT_EQ(tool_arguments_value("{broken"), json::object());
}

}  // namespace
}  // namespace marlix::llm
