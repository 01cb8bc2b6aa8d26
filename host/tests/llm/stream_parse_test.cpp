/*
 * Feeds hand-written provider lines straight into the stream parser, with no server or network in
 * between, and checks what it builds up. Each StreamRun keeps one answer and one sink across its
 * feeds: text goes both into the answer and out as chunk events, while tool calls, token counts
 * and the stop reason gather in the answer. finish_stream then turns that answer into the final
 * result, settling the stop reason and adding a notice when no counts came. The cases cover the
 * OpenAI, Anthropic and Gemini forms, a delivery that fails, and the check on short ids.
 */
#include <gtest/gtest.h>

#include "llm/llm_fixture.hpp"
#include "llm/stream_parse.hpp"

namespace marlix::llm {
namespace {

using testing_support::EventLog;

// State for one parsed stream. The order of the members matters: the sink is initialised from
// log.emitter(), so the log has to be declared, and thus built, before it.
struct StreamRun {
    EventLog log;
    ChunkSink sink{log.emitter(), "llm-chunk-t", std::nullopt};
    StreamAnswer answer = empty_stream_result();
    ProviderKind kind;

    explicit StreamRun(ProviderKind::Value k) : kind{k} {}
    // Returns the run itself so that feeds can be chained; the answer carries over from one feed
    // to the next. The parser is called directly here, and each text given to it ends on a
    // complete line.
    StreamRun& feed(const std::string& text) {
        parse_provider_stream(answer, kind, text, sink);
        return *this;
    }
    std::vector<std::string> chunks() {
        std::vector<std::string> out;
        for (const auto& p : log.payloads("llm-chunk-t")) out.push_back(p.get<std::string>());
        return out;
    }
};

TEST(ProviderStreamTest, LinesThatAreNotDataAreIgnored) {
    StreamRun run(ProviderKind::openai);
    // Accepted as data: a line ending in CRLF, and one with leading blanks and no space after the
    // colon. The [DONE] marks, the broken JSON and the empty data line are passed over without
    // ending the stream, since the line after them is still read. Its empty content gives an empty
    // chunk.
    run.feed(
        ": a comment\nevent: delta\nid: 4\n\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n"
        "  data:{\"choices\":[{\"delta\":{\"content\":\"b\"}}]}  \n"
        "data: [DONE]\ndata:[DONE]\ndata: {not json}\ndata:\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n");
    EXPECT_EQ(run.chunks(), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(run.answer.text, "ab");
    // No finish_reason was sent, so this is the value the answer started with.
    EXPECT_EQ(run.answer.stop_reason, "stop");
}

TEST(ProviderStreamTest, OpenAiStyleToolCallsAssembleByIdAndIndex) {
    // An id with index 0, then fragments by index only.
    StreamRun one(ProviderKind::openai_compatible);
    one.feed(
           R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_1","function":{"name":"look","arguments":"{\"q\""}}]}}]})"
           "\n")
        .feed(R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":":1"}}]}}]})"
              "\n")
        .feed(
            R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"}"}}]},"finish_reason":"stop"}]})"
            "\n")
        .feed(R"(data: {"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":6}})"
              "\n");
    // The fragments {"q", :1 and } are joined in order of arrival; they are valid JSON only once
    // put together.
    EXPECT_EQ(one.answer.tool_calls, (std::vector<LlmToolCall>{{"call_1", "look", "{\"q\":1}"}}));
    auto done = finish_stream(one.answer);
    // The provider said "stop", but the answer holds a tool call, so finish_stream changes the
    // reason to "tool_calls".
    EXPECT_EQ(done.stop_reason, "tool_calls");
    EXPECT_EQ(done.input_tokens, 5u);
    EXPECT_EQ(done.output_tokens, 6u);
    EXPECT_FALSE(done.notice);

    // Only index 1: one call named after the index. Neither id nor index: named after the count.
    StreamRun two(ProviderKind::openrouter);
    two.feed(R"(data: {"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"name":"a","arguments":"{"}}]}}]})"
             "\n")
        .feed(R"(data: {"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"arguments":"}"}}]}}]})"
              "\n")
        .feed(R"(data: {"choices":[{"delta":{"tool_calls":[{"function":{"name":"b","arguments":{"k":2}}}]}}]})"
              "\n")
        .feed(
            R"(data: {"choices":[{"delta":{"tool_calls":[{"id":"","index":0,"function":{"name":"","arguments":"!"}}]},"finish_reason":"length"}]})"
            "\n");
    // The second call is named after the one call already there, so both have the id stream-call-1
    // and yet stay separate. Arguments sent as an object are stored as their JSON text. In the
    // last line the empty id counts as absent, index 0 picks the first call in the list, "!" is
    // added to its arguments, and the empty name does not replace "a".
    EXPECT_EQ(two.answer.tool_calls,
              (std::vector<LlmToolCall>{{"stream-call-1", "a", "{}!"}, {"stream-call-1", "b", "{\"k\":2}"}}));
    // Only "stop" is rewritten when there are tool calls; "length" is kept, so the caller still
    // learns that the answer was cut off.
    EXPECT_EQ(finish_stream(two.answer).stop_reason, "length");
}

TEST(ProviderStreamTest, AnthropicEvents) {
    StreamRun run(ProviderKind::anthropic);
    run.feed(
        "event: message_start\n"
        R"(data: {"type":"message_start","message":{"usage":{"input_tokens":20,"output_tokens":1,"cache_read_input_tokens":15},"stop_reason":null}})"
        "\n"
        R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"
        "\n"
        R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Let me "}})"
        "\n"
        R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":""}})"
        "\n"
        R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"check."}})"
        "\n"
        R"(data: {"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"tu1","name":"look","input":{}}})"
        "\n"
        R"(data: {"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"q\":"}})"
        "\n"
        R"(data: {"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"\"x\"}"}})"
        "\n"
        R"(data: {"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"tu1","name":"again"}})"
        "\n"
        R"(data: {"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":30}})"
        "\n"
        R"(data: {"type":"message_stop"})"
        "\n");
    // The empty text delta gives no chunk here, unlike empty content in the OpenAI and Gemini
    // forms.
    EXPECT_EQ(run.chunks(), (std::vector<std::string>{"Let me ", "check."}));
    // A second block start with the known id tu1 neither adds a call nor changes the name to
    // "again".
    EXPECT_EQ(run.answer.tool_calls, (std::vector<LlmToolCall>{{"tu1", "look", "{\"q\":\"x\"}"}}));
    auto done = finish_stream(run.answer);
    EXPECT_EQ(done.stop_reason, "tool_use");
    EXPECT_EQ(done.input_tokens, 20u);
    // The later count replaces the earlier one: 30, not 1 + 30.
    EXPECT_EQ(done.output_tokens, 30u);
    EXPECT_EQ(done.cached_input_tokens, 15u);

    // A fragment with no call at all is dropped.
    StreamRun lone(ProviderKind::anthropic);
    lone.feed(R"(data: {"type":"content_block_delta","index":0,"delta":{"partial_json":"{}"}})"
              "\n");
    EXPECT_TRUE(lone.answer.tool_calls.empty());
}

TEST(ProviderStreamTest, GeminiParts) {
    StreamRun run(ProviderKind::gemini);
    run.feed(
           R"(data: {"candidates":[{"content":{"parts":[{"text":"A"},{"text":""},{"functionCall":{"name":"f","args":{"a":1}}}]}}]})"
           "\n")
        .feed(
            R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"name":"g"}}]},"finishReason":"STOP"}],"usageMetadata":{"candidatesTokenCount":4}})"
            "\n");
    EXPECT_EQ(run.chunks(), (std::vector<std::string>{"A", ""}));
    // The numbers in these ids go on across feeds, and a call without args gets an empty object so
    // that its arguments are still valid JSON.
    EXPECT_EQ(run.answer.tool_calls, (std::vector<LlmToolCall>{{"gemini-stream-call-1", "f", "{\"a\":1}"},
                                                               {"gemini-stream-call-2", "g", "{}"}}));
    auto done = finish_stream(run.answer);
    EXPECT_EQ(done.stop_reason, "STOP");  // only "stop" exactly turns into tool_calls
    EXPECT_FALSE(done.notice);            // output alone is a count
}

TEST(ProviderStreamTest, FinishingWithoutCountsAddsTheNotice) {
    auto done = finish_stream(empty_stream_result());
    EXPECT_EQ(done.stop_reason, "stop");
    EXPECT_EQ(done.notice,
              "The provider did not report token counts for this streamed answer, so no spend was added for it.");
    StreamRun run(ProviderKind::openai);
    // Neither the word "null" nor an empty string is taken as a finish reason, so the starting
    // "stop" survives both.
    run.feed(R"(data: {"choices":[{"delta":{},"finish_reason":"null"}]})"
             "\n"
             R"(data: {"choices":[{"delta":{},"finish_reason":""}]})"
             "\n");
    EXPECT_EQ(run.answer.stop_reason, "stop");
}

TEST(ProviderStreamTest, AFailedDeliveryIsKeptOnceAndReadingGoesOn) {
    StreamRun run(ProviderKind::openai);
    run.log.fail_names_starting("llm-chunk-");
    run.feed(R"(data: {"choices":[{"delta":{"content":"a"}}]})"
             "\n"
             R"(data: {"choices":[{"delta":{"content":"b"}}]})"
             "\n");
    // The text goes on growing although neither chunk can be delivered; the failure is kept in the
    // sink for the caller to look at afterwards.
    EXPECT_EQ(run.answer.text, "ab");
    ASSERT_TRUE(run.sink.failure);
    EXPECT_EQ(run.sink.failure->display(),
              "Could not deliver the provider event llm-chunk-t: the window is gone. Try again.");
}

TEST(ProviderStreamTest, ShortIds) {
    // The longest id allowed is 100 characters; the empty one is refused below together with dots,
    // blanks, slashes and letters outside ASCII.
    EXPECT_TRUE(is_valid_short_id(std::string(100, 'a')));
    EXPECT_FALSE(is_valid_short_id(std::string(101, 'a')));
    EXPECT_TRUE(is_valid_short_id("call-1f3a_9"));
    for (const char* bad : {"", "a.b", "a b", "é", "a/b"}) EXPECT_FALSE(is_valid_short_id(bad)) << bad;
}

}  // namespace
}  // namespace marlix::llm
