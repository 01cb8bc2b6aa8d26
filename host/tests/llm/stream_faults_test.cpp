// Streams that end badly or early, against a local server: the provider's error mid-stream, a body that is
// no stream at all, silence, tool-call fragments past the size limit, and a stop asked for by the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "commands/llm.hpp"
#include "llm/call_helpers.hpp"
#include "llm/calls.hpp"
#include "llm/keys.hpp"
#include "llm/llm_fixture.hpp"
#include "llm/stream_stops.hpp"

namespace marlix::llm {
namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

// Fixture for running a whole stream_call against a local FakeProvider and reading back its chunk,
// error and done events from the log. gtest builds a new object for each TEST_F, so the log starts
// empty there; a test that runs several cases under one call id has to call log.reset() between
// them, or the counts of earlier cases would be mixed in.
class StreamFaultsTest : public ::testing::Test {
protected:
    MemorySecretsScope secrets;
    EventLog log;

    // Members are built before this body runs, so the store is ready to take the key. Only the
    // anthropic name gets one; the openai_compatible requests run without a key stored here.
    StreamFaultsTest() { secrets.store().put(kLlmService, "anthropic", "sk-test-key"); }

    // The script is captured by value, so the server still has it after the argument is gone, and
    // repeated requests get the same answer. The caller must hold the returned pointer until its
    // stream has ended. A failed start is an EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    std::unique_ptr<FakeProvider> serve(Script script) {
        auto server = std::make_unique<FakeProvider>([script](const RecordedRequest&) { return script; });
        EXPECT_TRUE(server->started());
        return server;
    }

    // The call id becomes the suffix of the event names, so chunks() has to be asked for the same
    // id.
    LlmCompleteRequest request(ProviderKind::Value kind, const std::string& base, const char* call_id = "c1") {
        auto r = call_request(kind == ProviderKind::anthropic ? "anthropic" : "openai_compatible", kind, base);
        r.call_id = call_id;
        return r;
    }

    std::vector<std::string> chunks(const std::string& id = "c1") {
        std::vector<std::string> out;
        // get<std::string>() throws on a payload that is not a JSON string, so a chunk of the
        // wrong shape fails the test too.
        for (const auto& p : log.payloads("llm-chunk-" + id)) out.push_back(p.get<std::string>());
        return out;
    }

    // A stream that must fail: the error event and the command carry the same sentence, and no done event.
    std::string failed(const LlmCompleteRequest& r) {
        auto outcome = stream_call(log.emitter(), r);
        EXPECT_FALSE(outcome);
        // An unexpected success has no error to read. This text matches none of the expected
        // sentences, so the caller's comparison fails as well.
        if (outcome) return "(streamed)";
        const auto errors = log.payloads("llm-error-" + *r.call_id);
        EXPECT_EQ(errors.size(), 1u);
        // The EXPECT_EQ above does not leave the function, so an empty list must be kept away from
        // errors[0].
        if (!errors.empty()) {
            EXPECT_EQ(errors[0], json(outcome.error().display()));
        }
        EXPECT_TRUE(log.payloads("llm-done-" + *r.call_id).empty());
        return outcome.error().display();
    }
};

TEST_F(StreamFaultsTest, AnErrorPayloadEndsTheStreamWithTheProvidersWords) {
    struct Case {
        const char* name;
        ProviderKind::Value kind;
        std::string body;
        std::string sentence;
    };
    // A good delta ahead of the error shows that text received earlier is still delivered; the
    // Anthropic case carries its own "a" for the same purpose.
    const std::string head = sse_text({openai_delta("a")});
    // The first body goes on with a valid delta after the error, and "never" must not come out:
    // reading stops at the error. The second ends without a line break, so the error is found only
    // if the unfinished last line is read at the end of the body. The third has no message to
    // quote, so the error object itself appears as quoted JSON.
    const std::vector<Case> cases = {
        {"openai error object", ProviderKind::openai_compatible,
         head +
             R"(data: {"error":{"message":"The model is overloaded","type":"server_error"}})"
             "\n\n" +
             sse_text({openai_delta("never")}, true),
         "The openai_compatible stream ended with an error from the provider: The model is overloaded. Try again."},
        {"error as text, last line without a break", ProviderKind::openai_compatible,
         head + R"(data: {"error":"context length exceeded"})",
         "The openai_compatible stream ended with an error from the provider: context length exceeded. Try again."},
        {"error without a message", ProviderKind::openai_compatible,
         head + R"(data: {"error":{"code":500}})"
                "\n\n",
         "The openai_compatible stream ended with an error from the provider: \"{\\\"code\\\":500}\". Try again."},
        {"anthropic error event", ProviderKind::anthropic,
         R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a"}})"
         "\n\n"
         "event: error\n"
         R"(data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"
         "\n\n",
         "The anthropic stream ended with an error from the provider: Overloaded. Try again."},
    };
    for (const auto& c : cases) {
        log.reset();
        // Pieces of 16 bytes cut the data lines in the middle, so the error must be recognised
        // after the line has been put together again.
        auto server = serve(chunked_answer(split_every(c.body, 16), 0));
        EXPECT_EQ(failed(request(c.kind, server->base_url())), c.sentence) << c.name;
        EXPECT_EQ(chunks(), (std::vector<std::string>{"a"})) << c.name;
    }
    // A null error member is no error.
    log.reset();
    auto server = serve(chunked_answer({R"(data: {"error":null,"choices":[{"delta":{"content":"x"}}]})"
                                        "\n\n"}));
    // ASSERT rather than EXPECT, since at(0) below would throw if the stream had failed and left
    // no done event.
    ASSERT_TRUE(stream_call(log.emitter(), request(ProviderKind::openai_compatible, server->base_url())));
    EXPECT_EQ(log.payloads("llm-done-c1").at(0)["text"], "x");
}

TEST_F(StreamFaultsTest, ASuccessfulAnswerThatIsNoStreamIsRefused) {
    const std::string not_stream =
        "The openai_compatible answer carried no event of a streamed answer. Check that the base URL points at the "
        "provider's API, then try again.";
    struct Case {
        const char* name;
        Script script;
        std::string sentence;
    };
    // All of these answer without an HTTP error, so only the body shows that something is wrong.
    // An error object is reported as the provider's error, just as in mid-stream; other bodies are
    // quoted after the fixed sentence, without their trailing line breaks. With an empty body
    // there is nothing to quote and the "The provider said" part is left out.
    const std::vector<Case> cases = {
        {"a plain answer", plain_answer(200, R"({"choices":[{"message":{"content":"hi"}}]})"),
         not_stream + " The provider said: \"{\\\"choices\\\":[{\\\"message\\\":{\\\"content\\\":\\\"hi\\\"}}]}\""},
        {"an error object", plain_answer(200, R"({"error":{"message":"Unknown model: model-1"}})"),
         "The openai_compatible stream ended with an error from the provider: Unknown model: model-1. Try again."},
        {"an error page", plain_answer(200, "<html>Gateway</html>\n", "text/html"),
         not_stream + " The provider said: <html>Gateway</html>"},
        {"an empty body", plain_answer(200, ""), not_stream},
        {"only comments", chunked_answer({": keep-alive\n\n", "event: ping\n\n"}),
         not_stream + " The provider said: \": keep-alive\\n\\nevent: ping\""},
    };
    for (const auto& c : cases) {
        log.reset();
        auto server = serve(c.script);
        EXPECT_EQ(failed(request(ProviderKind::openai_compatible, server->base_url())), c.sentence) << c.name;
        EXPECT_TRUE(chunks().empty()) << c.name;
    }
}

TEST_F(StreamFaultsTest, SilenceIsLimitedAndALongSteadyStreamIsNot) {
    // The 1000 is the silence limit in milliseconds, which the error sentence gives as "1 second".
    // The scope object lives to the end of the test, so all three blocks below run under it.
    RouteScope route(ProviderTestRoute{{}, {}, std::nullopt, std::nullopt, 1000});
    const std::string silent =
        "The openai_compatible stream sent nothing for 1 second, so it was given up on. The model may be slow to "
        "start or the network stalled; try again.";
    {  // Silent after the first piece.
        Script script = chunked_answer({sse_text({openai_delta("a")}), sse_text({openai_delta("b")})});
        // Step 0 comes before the headers, step 1 is the first piece and step 2 the second, so
        // this pause falls between "a" and "b".
        script.steps[2].pause_ms = 8000;
        auto server = serve(script);
        const auto started = Clock::now();
        EXPECT_EQ(failed(request(ProviderKind::openai_compatible, server->base_url())), silent);
        // The server itself is silent for 8 seconds, so finishing in under 7 proves that the
        // client gave up by itself and did not wait for the next piece.
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(7));
        EXPECT_EQ(chunks(), (std::vector<std::string>{"a"}));
    }
    {  // Silent before any header.
        log.reset();
        Script script = chunked_answer({sse_text({openai_delta("a")})});
        // Pausing step 0 holds back the headers too, so the limit must already run while waiting
        // for the answer to begin.
        script.steps[0].pause_ms = 8000;
        auto server = serve(script);
        EXPECT_EQ(failed(request(ProviderKind::openai_compatible, server->base_url())), silent);
    }
    {  // Eight pieces 300 ms apart outlast the silence limit and are all read.
        log.reset();
        std::vector<std::string> pieces;
        for (int i = 0; i < 8; ++i) pieces.push_back(sse_text({openai_delta(std::to_string(i))}));
        auto server = serve(chunked_answer(pieces, 300));
        const auto started = Clock::now();
        ASSERT_TRUE(stream_call(log.emitter(), request(ProviderKind::openai_compatible, server->base_url())));
        // Seven gaps of 300 ms make at least 2100 ms, well over the 1000 ms limit, yet no single
        // gap reaches it. The limit therefore counts from the last arrival, not from the start of
        // the stream. The bound of 1500 leaves room for timing differences.
        EXPECT_GT(Clock::now() - started, std::chrono::milliseconds(1500));
        EXPECT_EQ(log.payloads("llm-done-c1").at(0)["text"], "01234567");
    }
}

TEST_F(StreamFaultsTest, ToolCallFragmentsCountAgainstTheAnswerLimit) {
    // Sixteen fragments of this size are 16,000,000 bytes and stay under the limit of 16,777,216;
    // the seventeenth makes 17,000,000 and goes past it.
    const std::string fragment(1000000, 'f');
    // json::array is spelled out because nlohmann::json may read a plain brace list of pairs as an
    // object instead of an array.
    auto delta = [&](const std::string& key, const json& value) {
        return "data: " + json{{"choices", json::array({json{{"delta", {{key, value}}}}})}}.dump() + "\n\n";
    };
    {  // OpenAI-style argument fragments on one call.
        // Only this first piece has the id and the name. The fragments that follow carry just
        // index 0 and must be added to the same call.
        std::vector<std::string> pieces = {
            delta("tool_calls", json::array({json{{"index", 0}, {"id", "t1"}, {"function", {{"name", "f"}}}}}))};
        for (int i = 0; i < 17; ++i)
            pieces.push_back(
                delta("tool_calls", json::array({json{{"index", 0}, {"function", {{"arguments", fragment}}}}})));
        auto server = serve(chunked_answer(pieces, 0));
        EXPECT_EQ(failed(request(ProviderKind::openai_compatible, server->base_url())),
                  "The openai_compatible answer grew past the 16777216 byte limit mid-stream and was stopped.");
    }
    {  // Anthropic partial_json, after some text: text and arguments count together.
        log.reset();
        // The 900,000 bytes of text matter: sixteen fragments alone make 16,000,000 and would
        // pass, but together with the text they make 16,900,000. The test fails if text and
        // arguments are measured separately.
        std::vector<std::string> pieces = {
            R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
                std::string(900000, 't') + "\"}}\n\n",
            R"(data: {"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"tu","name":"f"}})"
            "\n\n"};
        for (int i = 0; i < 16; ++i)
            pieces.push_back("data: " +
                             json{{"type", "content_block_delta"},
                                  {"index", 1},
                                  {"delta", {{"type", "input_json_delta"}, {"partial_json", fragment}}}}
                                 .dump() +
                             "\n\n");
        auto server = serve(chunked_answer(pieces, 0));
        EXPECT_EQ(failed(request(ProviderKind::anthropic, server->base_url())),
                  "The anthropic answer grew past the 16777216 byte limit mid-stream and was stopped.");
    }
}

TEST_F(StreamFaultsTest, AStopEndsTheStreamAtOnceWithWhatArrived) {
    {  // Stopped while the provider is silent mid-answer.
        Script script = chunked_answer({R"(data: {"type":"message_start","message":{"usage":{"input_tokens":40}}})"
                                        "\n\n"
                                        R"(data: {"type":"content_block_delta","index":0,"delta":{"text":"par"}})"
                                        "\n\n",
                                        R"(data: {"type":"content_block_delta","index":0,"delta":{"text":"never"}})"
                                        "\n\n"});
        // The second piece is held back for 30 seconds, far longer than the 10 seconds allowed for
        // the stop below, so a stream that merely waited for the provider could not pass.
        script.steps[2].pause_ms = 30000;
        auto server = serve(script);
        // stream_call blocks until the stream ends, so it needs its own thread while this one asks
        // for the stop. The future is declared after the server and its destructor waits for the
        // thread, so even a failed ASSERT cannot destroy the server or the log while the stream
        // still uses them.
        auto running = std::async(std::launch::async, [&] {
            return stream_call(log.emitter(), request(ProviderKind::anthropic, server->base_url(), "stop-1"));
        });
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        // Waiting for the first chunk makes sure that the stream is really running when the stop
        // is asked for; otherwise this would turn into the early-stop case below.
        while (chunks("stop-1").empty() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(chunks("stop-1"), (std::vector<std::string>{"par"}));
        const auto asked = Clock::now();
        auto answered = commands::llm_stream_stop("stop-1");
        ASSERT_TRUE(answered);
        // True means that a running stream was found under this id; the early stop below gets
        // false.
        EXPECT_EQ(answered.value(), json(true));
        ASSERT_EQ(running.wait_for(std::chrono::seconds(15)), std::future_status::ready);
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(10));
        // A stopped stream counts as a success: it sends a done event with the text and token
        // counts received so far, and no error event.
        ASSERT_TRUE(running.get());
        EXPECT_EQ(log.payloads("llm-done-stop-1").at(0),
                  json::parse(R"({"text":"par","inputTokens":40,"outputTokens":0,"cachedInputTokens":0,
                      "toolCalls":[],"stopReason":"stopped"})"));
        EXPECT_TRUE(log.payloads("llm-error-stop-1").empty());
    }
    {  // A stop that comes before its stream starts: nothing is sent, the stream ends stopped.
        log.reset();
        auto server = serve(chunked_answer({sse_text({openai_delta("a")})}));
        // False says that no stream of this id is running, but the stop is remembered all the same
        // and applies to the next stream that starts with the id.
        EXPECT_EQ(commands::llm_stream_stop("stop-early").value(), json(false));
        ASSERT_TRUE(
            stream_call(log.emitter(), request(ProviderKind::openai_compatible, server->base_url(), "stop-early")));
        EXPECT_EQ(log.payloads("llm-done-stop-early").at(0)["stopReason"], "stopped");
        EXPECT_TRUE(server->requests().empty());
        // The early stop was used up: the next stream of that id runs.
        log.reset();
        ASSERT_TRUE(
            stream_call(log.emitter(), request(ProviderKind::openai_compatible, server->base_url(), "stop-early")));
        EXPECT_EQ(log.payloads("llm-done-stop-early").at(0)["text"], "a");
    }
    {  // A bad id is refused.
        auto refused = commands::llm_stream_stop("has space");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(),
                  "The provider call id must be a short name of letters, digits, hyphens or underscores; generate a "
                  "fresh one and try again.");
    }
}

}  // namespace
}  // namespace marlix::llm
