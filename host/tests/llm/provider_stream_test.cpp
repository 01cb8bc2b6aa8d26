// Streamed calls against a local server that splits event streams at awkward byte boundaries.
#include <gtest/gtest.h>

#include "commands/llm.hpp"
#include "llm/call_helpers.hpp"
#include "llm/calls.hpp"
#include "llm/keys.hpp"
#include "llm/llm_fixture.hpp"
#include "support/test_context.hpp"

namespace marlix::llm {
namespace {

using namespace testing_support;

// A test starts a local server with serve, builds a request for it with stream_request, hands that
// and the log's emitter to stream_call, and then reads the captured events by name. gtest makes a
// new fixture for each test, so the log starts empty there, but blocks within one test share it
// and have to reset it themselves.
class ProviderStreamCallTest : public ::testing::Test {
protected:
    MemorySecretsScope secrets;
    EventLog log;

    // The handler keeps its own copy of the script, so the script outlives this call and each
    // request to the server gets the same answer. A server that did not start is recorded as a
    // failure, yet it is still returned.
    std::unique_ptr<FakeProvider> serve(Script script) {
        auto server = std::make_unique<FakeProvider>([script](const RecordedRequest&) { return script; });
        EXPECT_TRUE(server->started());
        return server;
    }

    // A null call_id leaves the field unset, while an empty string is set as an empty id; the
    // tests for the default name and for bad ids depend on that difference.
    LlmCompleteRequest stream_request(ProviderKind::Value kind, const std::string& base, const char* call_id = "c1") {
        // The provider id is chosen between two names only, so a kind other than these two would
        // run under the id "anthropic".
        auto r = call_request(kind == ProviderKind::openai_compatible ? "openai_compatible" : "anthropic", kind, base);
        if (call_id) r.call_id = call_id;
        return r;
    }

    // Lists the text pieces in the order they were emitted. A chunk payload that is not a JSON
    // string makes get throw, which fails the test.
    std::vector<std::string> chunks(const std::string& id = "c1") {
        std::vector<std::string> out;
        for (const auto& p : log.payloads("llm-chunk-" + id)) out.push_back(p.get<std::string>());
        return out;
    }

    // Runs a stream that must fail; checks the error event carries the command's sentence and answers it.
    std::string failed_stream(const LlmCompleteRequest& request, const std::string& id = "c1") {
        auto r = stream_call(log.emitter(), request);
        EXPECT_FALSE(r);
        // An unexpected success has no error to read, so a placeholder is returned that cannot
        // match an expected sentence.
        if (r) return "(streamed)";
        const auto errors = log.payloads("llm-error-" + id);
        EXPECT_EQ(errors.size(), 1u);
        // EXPECT_EQ does not end the function, and ASSERT_EQ cannot be used in one that returns a
        // string, so the index needs its own guard.
        if (!errors.empty()) {
            EXPECT_EQ(errors[0], json(r.error().display()));
        }
        // A failed stream must not also report completion. Chunks sent before the failure are
        // allowed and are checked by the callers.
        EXPECT_TRUE(log.payloads("llm-done-" + id).empty());
        return r.error().display();
    }
};

// Text pieces with multi-byte characters, so that byte splits land inside them.
const std::vector<std::string> kPieces = {"Hé", "llo, ", "wörld ", "😀", "!"};

// The same body is sent five times, cut into pieces of 1, 2, 3, 7 and 64 bytes. At width 1 every
// multi-byte character is split, and the four bytes of the emoji arrive in four pieces, so bytes
// have to be collected until a whole line is there before the text is decoded.
TEST_F(ProviderStreamCallTest, OpenAiStyleStreamSplitAtEveryByteWidth) {
    std::vector<json> events;
    for (const auto& p : kPieces) events.push_back(openai_delta(p));
    // The closing event has an empty delta: it supplies the stop reason and must not produce a
    // chunk.
    events.push_back(json::parse(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"));
    // The counts come in an event whose choices array is empty, so they have to be read even when
    // there is no choice to look at.
    events.push_back(json::parse(R"({"choices":[],"usage":{"prompt_tokens":8,"completion_tokens":5}})"));
    // A line that starts with a colon is a comment in an event stream and gives no event. This one
    // also ends in CR LF, so that form of line break is covered, including a cut between the two
    // characters at width 1.
    const std::string body = ": keep-alive\r\n\r\n" + sse_text(events, /*with_done=*/true);
    for (std::size_t width : {1, 2, 3, 7, 64}) {
        // Without the reset, the chunks of the previous width would still be in the log, and the
        // comparison with kPieces would fail from the second round on.
        log.reset();
        auto server = serve(chunked_answer(split_every(body, width), 0));  // one chunk per piece
        ASSERT_TRUE(stream_call(log.emitter(), stream_request(ProviderKind::openai_compatible, server->base_url())));
        // There is one chunk event for each text delta at every width: pieces of the transfer
        // neither split a delta into several events nor merge two.
        EXPECT_EQ(chunks(), kPieces) << width;
        const auto done = log.payloads("llm-done-c1");
        ASSERT_EQ(done.size(), 1u);
        // The text is the five pieces joined. The cached count is 0 because the usage event does
        // not mention one, and the tool call list is present although it is empty.
        EXPECT_EQ(done[0], json::parse(R"({"text":"Héllo, wörld 😀!","inputTokens":8,"outputTokens":5,
            "cachedInputTokens":0,"toolCalls":[],"stopReason":"stop"})"));
        EXPECT_TRUE(log.payloads("llm-error-c1").empty());
        // The done event comes last.
        EXPECT_EQ(log.events().back().first, "llm-done-c1");
        // Each width has a new server, so its first recorded request belongs to this round.
        const json sent = json::parse(server->requests().at(0).body);
        EXPECT_EQ(sent["stream"], true);
        EXPECT_EQ(sent["stream_options"], (json{{"include_usage", true}}));
    }
}

// Follows a tool call through the stream. Its arguments arrive as two fragments, {"q":"ca and
// ts"}, which are valid JSON only once joined, so they are gathered until the end and reported in
// the done event.
TEST_F(ProviderStreamCallTest, AnthropicStreamWithAToolCall) {
    ASSERT_TRUE(save_llm_key("anthropic", "sk-s"));
    // Four of the events have no "event:" line and still take effect, so the type has to come from
    // the data itself. The text delta also arrives without a content_block_start for its index.
    const std::string body =
        "event: message_start\n"
        R"(data: {"type":"message_start","message":{"usage":{"input_tokens":30,"output_tokens":1}}})"
        "\n\n"
        "event: content_block_delta\n"
        R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Looking…"}})"
        "\n\n"
        R"(data: {"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"tu_1","name":"search"}})"
        "\n\n"
        R"(data: {"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"q\":\"ca"}})"
        "\n\n"
        R"(data: {"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"ts\"}"}})"
        "\n\n"
        R"(data: {"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":12}})"
        "\n\n"
        "event: message_stop\n"
        R"(data: {"type":"message_stop"})"
        "\n\n";
    // Neighbouring offsets such as 150, 151, 152 and 153 leave pieces of a single byte between
    // longer ones.
    auto server = serve(chunked_answer(split_at(body, {5, 90, 91, 150, 151, 152, 153, 300}), 2));
    ASSERT_TRUE(stream_call(log.emitter(), stream_request(ProviderKind::anthropic, server->base_url())));
    // The tool fragments are absent here: only answer text is sent as chunks.
    EXPECT_EQ(chunks(), (std::vector<std::string>{"Looking…"}));
    // The input count of 30 is from message_start. The output count there is 1, and message_delta
    // later replaces it with 12; the two are not added up to 13.
    EXPECT_EQ(log.payloads("llm-done-c1").at(0),
              json::parse(R"({"text":"Looking…","inputTokens":30,"outputTokens":12,"cachedInputTokens":0,
                  "toolCalls":[{"id":"tu_1","name":"search","arguments":"{\"q\":\"cats\"}"}],"stopReason":"tool_use"})"));
    const auto seen = server->requests().at(0);
    EXPECT_EQ(seen.target, "/v1/messages");
    EXPECT_EQ(seen.header("x-api-key"), "sk-s");
    EXPECT_EQ(json::parse(seen.body)["stream"], true);
}

// The second event ends with the connection instead of a line break, so the bytes left over at the
// end have to be read as a line too, or "b" would be lost. Neither event carries usage, which is
// what brings the notice into the done event.
TEST_F(ProviderStreamCallTest, AStreamWithoutCountsCarriesTheNoticeAndTheLastLineNeedsNoBreak) {
    auto server = serve(chunked_answer({sse_text({openai_delta("a")}) + "data: " + openai_delta("b").dump()}));
    ASSERT_TRUE(
        stream_call(log.emitter(), stream_request(ProviderKind::openai_compatible, server->base_url(), nullptr)));
    // Without a call id the events are named after "call".
    EXPECT_EQ(chunks("call"), (std::vector<std::string>{"a", "b"}));
    const auto done = log.payloads("llm-done-call");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]["notice"],
              "The provider did not report token counts for this streamed answer, so no spend was added for it.");
}

// The id becomes part of the event names, so it is checked before anything is emitted or sent.
// Unlike the refused endpoint in the next test, which still sends an error event, a bad id is
// reported by the command's answer alone.
TEST_F(ProviderStreamCallTest, ABadCallIdIsRefusedWithoutAnyEvent) {
    auto server = serve(chunked_answer({sse_text({openai_delta("a")})}));
    // The empty string is a given but invalid id; it does not fall back to "call" as an absent one
    // does.
    for (const char* id : {"has.dot", "has space", ""}) {
        auto r = stream_call(log.emitter(), stream_request(ProviderKind::openai_compatible, server->base_url(), id));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(),
                  "The provider call id must be a short name of letters, digits, hyphens or underscores; generate a "
                  "fresh one and try again.");
    }
    EXPECT_TRUE(log.events().empty());
    EXPECT_TRUE(server->requests().empty());
}

// Each block sets up its own failure, and the later ones reset the log first because failed_stream
// expects exactly one error event.
TEST_F(ProviderStreamCallTest, FailuresReachBothTheEventAndTheCommand) {
    {  // The body breaks off after three chunks: those stay delivered.
        // The script's last step is the closing chunk that marks a chunked body as complete. With
        // that step removed and the connection aborted, the end of the data cannot pass for the
        // end of the answer. The three chunks had already been emitted when the break came, so
        // they stay in the log.
        Script script = chunked_answer(
            {sse_text({openai_delta("1")}), sse_text({openai_delta("2")}), sse_text({openai_delta("3")})});
        script.steps.pop_back();  // no closing chunk
        script.abort = true;
        auto server = serve(script);
        const std::string sentence = failed_stream(stream_request(ProviderKind::openai_compatible, server->base_url()));
        EXPECT_TRUE(sentence.starts_with("The openai_compatible stream broke off: ")) << sentence;
        EXPECT_TRUE(sentence.ends_with(". Try again.")) << sentence;
        EXPECT_EQ(chunks(), (std::vector<std::string>{"1", "2", "3"}));
    }
    {  // A status outside 2xx, with the provider's words.
        log.reset();
        // The provider's body is quoted as it came, as raw JSON text, after the advice for status
        // 429.
        auto server = serve(plain_answer(429, R"({"error":"slow down"})"));
        EXPECT_EQ(
            failed_stream(stream_request(ProviderKind::openai_compatible, server->base_url())),
            "openai_compatible refused the call for spend or rate reasons (status 429). Check the billing or rate "
            "limits on the provider account, wait, and try again. The provider said: {\"error\":\"slow down\"}");
    }
    {  // Refused before sending: the error event still tells the caller.
        log.reset();
        EXPECT_EQ(
            failed_stream(stream_request(ProviderKind::anthropic, "http://example.test")),
            "The provider endpoint http://example.test is not allowed for anthropic. Use the provider's own https "
            "address, or a local server address for a compatible endpoint.");
    }
    {  // Nothing listens.
        log.reset();
        std::string dead;
        {
            // The temporary server is destroyed at the end of this statement, after its address
            // was copied. The address is therefore well formed and was in use a moment ago, but
            // connecting to it should fail.
            dead = FakeProvider([](const RecordedRequest&) { return Script{}; }).base_url();
        }
        EXPECT_EQ(failed_stream(stream_request(ProviderKind::openai_compatible, dead)),
                  "Could not reach openai_compatible at " + dead +
                      "/v1/chat/completions. Check the base URL in provider setup, and for a local endpoint check the "
                      "server is running.");
    }
}

TEST_F(ProviderStreamCallTest, AStalledStreamEndsAtTheTotalTimeout) {
    // The route must stay in scope during the call. Its limit of 1000 runs out long before the
    // pause of 5000 ms set below.
    RouteScope route(ProviderTestRoute{{}, {}, 1000, std::nullopt, std::nullopt});
    Script script = chunked_answer({sse_text({openai_delta("a")}), sse_text({openai_delta("b")})});
    script.steps.back().pause_ms = 5000;  // the closing chunk never comes in time
    auto server = serve(script);
    const std::string sentence = failed_stream(stream_request(ProviderKind::openai_compatible, server->base_url()));
    // A timeout uses the same opening sentence as a broken connection; only the detail after it
    // tells them apart. The chunks received before the stall stay delivered.
    EXPECT_TRUE(sentence.starts_with("The openai_compatible stream broke off: ")) << sentence;
    EXPECT_NE(sentence.find("timed out"), std::string::npos) << sentence;
    EXPECT_EQ(chunks(), (std::vector<std::string>{"a", "b"}));
}

// Two separate limits are tested: the bytes held for one line while its break has not arrived, and
// the total text of the answer. Both end the stream with an error event.
TEST_F(ProviderStreamCallTest, LineAndTextLimits) {
    {  // One line of 1,048,576 bytes is still waited on until its break arrives.
        // The line is first built with empty text to measure its fixed part. The letter x needs no
        // JSON escape, so each one adds exactly one byte, and the padded line comes out at the
        // limit itself.
        std::string line = "data: " + openai_delta("").dump();
        const std::size_t pad = kStreamLineLimit - line.size();
        line = "data: " + openai_delta(std::string(pad, 'x')).dump();
        ASSERT_EQ(line.size(), kStreamLineLimit);
        // After the second piece the reader holds a full line of 1,048,576 bytes with no break
        // yet, because the break is a piece of its own. That length must still be accepted, so the
        // limit is inclusive.
        auto server = serve(chunked_answer({line.substr(0, 700000), line.substr(700000), "\n\n"}, 20));
        ASSERT_TRUE(stream_call(log.emitter(), stream_request(ProviderKind::openai_compatible, server->base_url())));
        EXPECT_EQ(chunks().at(0).size(), pad);
    }
    {  // One byte more without a break is stopped.
        log.reset();
        // This is 1,048,577 bytes. The first piece of 600,000 is below the limit, the second
        // passes it by one, and the break in the third piece comes too late to matter.
        const std::string line(kStreamLineLimit + 1, 'd');
        auto server = serve(chunked_answer({line.substr(0, 600000), line.substr(600000), "\n"}, 20));
        EXPECT_EQ(failed_stream(stream_request(ProviderKind::openai_compatible, server->base_url())),
                  "The openai_compatible stream sent one event past the 1048576 byte line limit and was stopped.");
    }
    {  // The answer's text may not grow past 16 MiB.
        log.reset();
        // Each line stays below the line limit, so only the total can stop this stream. Sixteen
        // pieces make 16,000,000 bytes and fit within 16,777,216; the seventeenth brings the total
        // to 17,000,000.
        const std::string piece = sse_text({openai_delta(std::string(1000000, 't'))});
        auto server = serve(chunked_answer(std::vector<std::string>(18, piece), 0));
        EXPECT_EQ(failed_stream(stream_request(ProviderKind::openai_compatible, server->base_url())),
                  "The openai_compatible answer grew past the 16777216 byte limit mid-stream and was stopped.");
        // The piece that crosses the limit is still delivered, and the eighteenth is not.
        EXPECT_EQ(chunks().size(), 17u);
    }
}

// The log's emitter is told to fail for names with a given prefix, one kind of event per block.
// The first two blocks can share a server because it gives the same answer to each request.
TEST_F(ProviderStreamCallTest, DeliveryFailures) {
    auto server = serve(chunked_answer({sse_text({openai_delta("a"), openai_delta("b")})}));
    {  // A chunk that cannot be delivered: no final event, the first failure answers.
        log.fail_names_starting("llm-chunk-");
        auto r = stream_call(log.emitter(), stream_request(ProviderKind::openai_compatible, server->base_url()));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(),
                  "Could not deliver the provider event llm-chunk-c1: the window is gone. Try again.");
        // Neither a done nor an error event follows the failed chunk, so the command's answer is
        // the only report.
        EXPECT_TRUE(log.events().empty());
    }
    {  // The done event cannot be delivered.
        // The chunk failure set in the block above no longer applies from here on; otherwise the
        // two chunks expected below could not arrive.
        log.reset();
        log.fail_names_starting("llm-done-");
        auto r = stream_call(log.emitter(), stream_request(ProviderKind::openai_compatible, server->base_url()));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(),
                  "Could not deliver the provider event llm-done-c1: the window is gone. Try again.");
        EXPECT_EQ(chunks().size(), 2u);
        // The stream itself succeeded, so failing to deliver its done event does not lead to an
        // error event as well.
        EXPECT_TRUE(log.payloads("llm-error-c1").empty());
    }
    {  // The error event cannot be delivered: the command says so instead.
        log.reset();
        log.fail_names_starting("llm-error-");
        auto r = stream_call(log.emitter(), stream_request(ProviderKind::anthropic, "http://example.test"));
        // The call was refused because of its endpoint, but the answer names the failed delivery
        // instead of that refusal.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(),
                  "Could not deliver the provider event llm-error-c1: the window is gone. Try again.");
    }
}

TEST_F(ProviderStreamCallTest, AStoredEmptyKeyIsSentAsStored) {
    // The key is put straight into the store, not saved through save_llm_key as in the other
    // tests.
    secrets.store().put(kLlmService, "anthropic", "");
    // A lone message_stop is enough for a successful stream, even without text or counts.
    auto server = serve(chunked_answer({"data: {\"type\":\"message_stop\"}\n\n"}));
    ASSERT_TRUE(stream_call(log.emitter(), stream_request(ProviderKind::anthropic, server->base_url())));
    EXPECT_EQ(server->requests().at(0).header("x-api-key"), "");
}

// Runs the whole path through the command and the application's own event delivery instead of the
// log's emitter.
TEST_F(ProviderStreamCallTest, TheCommandDeliversThroughTheApplication) {
    TestContext app;
    auto server = serve(chunked_answer(split_every(sse_text({openai_delta("x"), openai_delta("y")}), 5)));
    auto answered = commands::llm_stream(app, stream_request(ProviderKind::openai_compatible, server->base_url()));
    ASSERT_TRUE(answered);
    // The command answers null on success; the text reaches the caller through the events alone.
    EXPECT_EQ(answered.value(), json(nullptr));
    // Delivery goes through the main loop, so the events need not be there when the command
    // returns. The loop is run until all three have arrived: two chunks and the done event.
    ASSERT_TRUE(app.run_main_until([&] { return app.events().size() == 3; }));
    const auto events = app.events();
    EXPECT_EQ(events[0], (std::pair<std::string, json>{"llm-chunk-c1", "x"}));
    EXPECT_EQ(events[1], (std::pair<std::string, json>{"llm-chunk-c1", "y"}));
    EXPECT_EQ(events[2].first, "llm-done-c1");
    EXPECT_EQ(events[2].second["text"], "xy");

    auto failed = commands::llm_stream(app, stream_request(ProviderKind::openai_compatible, "ftp://x", "c2"));
    ASSERT_FALSE(failed);
    // The application's event list is not reset, so the error event is the fourth entry, at index
    // 3.
    ASSERT_TRUE(app.run_main_until([&] { return app.events().size() == 4; }));
    EXPECT_EQ(app.events()[3], (std::pair<std::string, json>{"llm-error-c2", failed.error().display()}));
}

}  // namespace
}  // namespace marlix::llm
