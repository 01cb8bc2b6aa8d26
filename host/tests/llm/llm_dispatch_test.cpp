// Model calls as the page makes them: through dispatch_command with wire-format arguments, answered on the main
// loop, events delivered through the application, against a local server speaking the providers' formats.
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "llm/call_helpers.hpp"
#include "llm/llm_fixture.hpp"
#include "support/test_context.hpp"

namespace marlix::llm {
namespace {

using namespace testing_support;

// What one dispatched command left behind: its answer, the events that carry its call id and the
// stderr output captured while it ran. The fixture's call() fills it, so a test can compare what
// the page would receive with what was printed.
struct Settled {
    Answer answer;
    // Stays empty when call() is given no call id, even if the application delivered events
    // meanwhile.
    std::vector<std::pair<std::string, json>> events;  // every event of the call id, in arrival order
    // Counted over the application's events since the call began, without the call id filter, so
    // comparing it with events.size() also shows that no event under another name came in before
    // the answer.
    std::size_t events_before_answer = 0;              // how many of them had arrived when the command answered
    std::string stderr_text;
};

// The tests share one path: serve() starts a scripted server, request_json() builds arguments
// pointing at it, and call() dispatches the command and gathers the outcome. Because secrets is
// declared before app, it is constructed first and destroyed last.
class LlmDispatchTest : public ::testing::Test {
protected:
    MemorySecretsScope secrets;
    TestContext app;

    std::unique_ptr<FakeProvider> serve(Script script) {
        // The script is captured by value, so the handler stays valid after serve() returns and
        // gives the same answer to each request.
        auto server = std::make_unique<FakeProvider>([script](const RecordedRequest&) { return script; });
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(server->started());
        return server;
    }

    // The request record as the interface sends it.
    static json request_json(const std::string& kind, const std::string& base_url, const char* call_id = nullptr) {
        // The kind doubles as the provider id, so a test must store its key under the kind's name,
        // such as "anthropic", for the call to find it.
        json r = {
            {"providerId", kind},
            {"kind", kind},
            {"baseUrl", base_url},
            {"model", "local-model"},
            {"messages", json::array({json{{"role", "system"}, {"content", "Be brief."}},
                                      json{{"role", "user"}, {"content", "Hello"}}})},
            {"tools", json::array({json{
                          {"name", "look"}, {"description", "Looks things up."}, {"schema", {{"type", "object"}}}}})},
            {"maxTokens", 64}};
        // Left out rather than sent as null when there is no call id, which is how the
        // llm_complete calls here are made.
        if (call_id) r["callId"] = call_id;
        return r;
    }

    // Dispatches the command and drains the main loop until it has answered and, for a stream, until its
    // final event has had time to arrive (it is posted before the answer, so it is already queued).
    Settled call(const char* name, const json& args, const std::string& call_id = "") {
        Settled out;
        bool answered = false;
        // Events from an earlier call in the same test are still in the application's list;
        // starting from this index keeps them out of the result.
        const std::size_t before = app.events().size();
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(dispatch_command(app, name, args, [&](Answer a) {
            out.answer = std::move(a);
            // Read inside the callback, so it is the number at the moment of answering; an event
            // delivered later would make it smaller than the final list.
            out.events_before_answer = app.events().size() - before;
            answered = true;
        }));
        EXPECT_TRUE(app.run_main_until([&] { return answered; }));
        out.stderr_text = ::testing::internal::GetCapturedStderr();
        const auto all = app.events();
        // Events are matched by name suffix: for the id "s-1", both "llm-chunk-s-1" and
        // "llm-done-s-1" end with "-s-1". An id that is the tail of another after a hyphen, such
        // as "1" beside "s-1", would match both calls, so ids within a test must not overlap that
        // way.
        for (std::size_t i = before; i < all.size(); ++i)
            if (!call_id.empty() && all[i].first.ends_with("-" + call_id)) out.events.push_back(all[i]);
        return out;
    }

    static std::vector<std::string> chunk_texts(const Settled& s) {
        // A chunk's payload is a bare JSON string, while the done event carries an object, so
        // selecting by name also keeps get<std::string>() from throwing on the latter.
        std::vector<std::string> out;
        for (const auto& [name, payload] : s.events)
            if (name.starts_with("llm-chunk-")) out.push_back(payload.get<std::string>());
        return out;
    }
};

TEST_F(LlmDispatchTest, APlainCallAnswersTheResponseRecord) {
    secrets.store().put(kLlmService, "anthropic", "sk-ant");
    auto server = serve(json_answer(json::parse(R"({"content":[{"type":"text","text":"Hi there"},
        {"type":"tool_use","id":"t1","name":"look","input":{"q":"x"}}],"stop_reason":"tool_use",
        "usage":{"input_tokens":12,"output_tokens":7}})")));
    const Settled s = call("llm_complete", {{"request", request_json("anthropic", server->base_url())}});
    ASSERT_TRUE(s.answer.ok) << s.answer.value;
    // The tool input arrives as a JSON object but is answered as a string of JSON text, and
    // cachedInputTokens is 0 although the provider's usage did not mention it.
    EXPECT_EQ(s.answer.value, json::parse(R"({"text":"Hi there","inputTokens":12,"outputTokens":7,"cachedInputTokens":0,
        "toolCalls":[{"id":"t1","name":"look","arguments":"{\"q\":\"x\"}"}],"stopReason":"tool_use"})"));
    EXPECT_EQ(s.stderr_text, "");
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("x-api-key"), "sk-ant");
    const json body = json::parse(seen[0].body);
    // The request's "schema" field has to reach this provider under the name "input_schema".
    EXPECT_EQ(body["tools"][0]["input_schema"], (json{{"type", "object"}}));
    EXPECT_EQ(body["max_tokens"], 64);
    EXPECT_FALSE(body.contains("stream"));
}

TEST_F(LlmDispatchTest, AStreamDeliversItsPiecesInOrderAndEndsWithDone) {
    std::vector<json> events;
    std::vector<std::string> pieces;
    for (int i = 0; i < 40; ++i) {
        // Every seventh piece holds a character that takes two bytes in UTF-8, so a cut of the
        // byte stream can also land inside a character.
        pieces.push_back("piece " + std::to_string(i) + (i % 7 == 0 ? " ü " : " "));
        events.push_back(openai_delta(pieces.back()));
    }
    // The closing event has an empty delta and so must produce no chunk event; its usage supplies
    // the 40 output tokens checked below.
    events.push_back(json::parse(R"({"choices":[{"delta":{},"finish_reason":"stop"}],
                                     "usage":{"prompt_tokens":9,"completion_tokens":40}})"));
    // Cutting the text every 13 bytes ignores line and event borders, so the reader has to
    // reassemble events across chunks. The pieces must still come out one per delta, not one per
    // network chunk.
    auto server = serve(chunked_answer(split_every(sse_text(events, /*with_done=*/true), 13), 1));
    const Settled s =
        call("llm_stream", {{"request", request_json("openai_compatible", server->base_url(), "s-1")}}, "s-1");
    ASSERT_TRUE(s.answer.ok) << s.answer.value;
    EXPECT_EQ(s.answer.value, json(nullptr));
    EXPECT_EQ(chunk_texts(s), pieces);
    // 40 chunk events plus the single done event make 41.
    ASSERT_EQ(s.events.size(), pieces.size() + 1);
    EXPECT_EQ(s.events.back().first, "llm-done-s-1");
    std::string text;
    for (const auto& p : pieces) text += p;
    EXPECT_EQ(s.events.back().second["text"], text);
    EXPECT_EQ(s.events.back().second["outputTokens"], 40);
    EXPECT_FALSE(s.events.back().second.contains("notice"));
    // Every event was delivered before the command answered.
    EXPECT_EQ(s.events_before_answer, s.events.size());
    const json sent = json::parse(server->requests().at(0).body);
    EXPECT_EQ(sent["stream"], true);
    EXPECT_EQ(sent["tools"][0]["function"]["name"], "look");
}

TEST_F(LlmDispatchTest, AStreamThatBreaksMidwayEndsWithTheErrorEventAndNoDone) {
    // The third piece stops inside a JSON string with no blank line to end the event, so its "thr"
    // must never show up as a chunk.
    Script script = chunked_answer({sse_text({openai_delta("one ")}), sse_text({openai_delta("two ")}),
                                    "data: {\"choices\":[{\"delta\":{\"content\":\"thr"});
    script.steps.pop_back();  // no closing chunk: the connection just ends
    script.abort = true;
    auto server = serve(script);
    const Settled s =
        call("llm_stream", {{"request", request_json("openai_compatible", server->base_url(), "s-2")}}, "s-2");
    ASSERT_FALSE(s.answer.ok);
    const std::string sentence = s.answer.value.get<std::string>();
    EXPECT_TRUE(sentence.starts_with("The openai_compatible stream broke off: ")) << sentence;
    EXPECT_TRUE(sentence.ends_with(". Try again.")) << sentence;
    EXPECT_EQ(chunk_texts(s), (std::vector<std::string>{"one ", "two "}));
    // Two chunks and one error event, which leaves no room for a done event.
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events.back(), (std::pair<std::string, json>{"llm-error-s-2", sentence}));
    EXPECT_EQ(s.events_before_answer, 3u);
    EXPECT_EQ(s.stderr_text, sentence + "\n");  // one line for the failed command
}

TEST_F(LlmDispatchTest, AKeyTheProviderEchoesNeverLeavesTheHost) {
    // A provider that quotes the key it refused, in the body of its error answer.
    const std::string key = "sk-live-0123456789abcdef";
    secrets.store().put(kLlmService, "openai_compatible", key);
    // The key sits directly before the full stop, so the expected text "[redacted]." also shows
    // that the redaction stops where the key ends.
    const std::string body = R"({"error":{"message":"Incorrect API key provided: )" + key + R"(."}})";
    auto server = serve(json_answer(json::parse(body), 401));

    const Settled plain = call("llm_complete", {{"request", request_json("openai_compatible", server->base_url())}});
    const Settled streamed =
        call("llm_stream", {{"request", request_json("openai_compatible", server->base_url(), "k-1")}}, "k-1");
    ASSERT_EQ(server->requests().size(), 2u);
    EXPECT_EQ(server->requests()[0].header("authorization"), "Bearer " + key) << "the key itself is still sent";
    // Both routes must give the same redacted sentence, in the answer as well as on stderr.
    for (const Settled* s : {&plain, &streamed}) {
        ASSERT_FALSE(s->answer.ok);
        const std::string sentence = s->answer.value.get<std::string>();
        EXPECT_TRUE(sentence.starts_with("openai_compatible refused the key (status 401).")) << sentence;
        EXPECT_NE(sentence.find("Incorrect API key provided: [redacted]."), std::string::npos) << sentence;
        EXPECT_EQ(sentence.find(key), std::string::npos);
        EXPECT_EQ(s->stderr_text, sentence + "\n");
    }
    // The refusal comes before any model text, so the error event is the only one the stream
    // emits.
    ASSERT_EQ(streamed.events.size(), 1u);
    EXPECT_EQ(streamed.events[0], (std::pair<std::string, json>{"llm-error-k-1", streamed.answer.value}));
}

TEST_F(LlmDispatchTest, AnswersKeepTheModelsWordsAndLoseOnlyTheModelKey) {
    // A deploy password the host holds, and the model key of the call.
    ASSERT_TRUE(store_secret("deploy-site", "summer2024!"));
    const std::string key = "sk-live-0123456789abcdef";
    secrets.store().put(kLlmService, "openai_compatible", key);
    // Four cases in one sentence: the unrelated password, the whole key, the key's first 12
    // characters and a run from its middle. Only the second and third are expected to be replaced;
    // a middle part such as 456789 could be an ordinary number and stays.
    const std::string said = "Use a summer colour palette, summer2024! style. Key " + key +
                             ", its start sk-live-0123, "
                             "its middle 456789 stays.";
    const std::string shown =
        "Use a summer colour palette, summer2024! style. Key [redacted], its start [redacted], its middle 456789 "
        "stays.";
    // One server, so the key (bound to the first address it goes to) goes to both calls.
    const Script plain_answer = json_answer(json{{"choices", json::array({json{{"message", {{"content", said}}}}})}});
    const Script stream_answer = chunked_answer({sse_text({openai_delta(said)}, /*with_done=*/true)}, 1);
    // Plain calls omit "stream", so the default of false selects the plain answer. The handler
    // refers to both scripts by reference, and declaring the server after them means it is
    // destroyed first.
    FakeProvider server([&](const RecordedRequest& r) {
        return json::parse(r.body).value("stream", false) ? stream_answer : plain_answer;
    });
    ASSERT_TRUE(server.started());

    const Settled plain = call("llm_complete", {{"request", request_json("openai_compatible", server.base_url())}});
    ASSERT_TRUE(plain.answer.ok) << plain.answer.value;
    EXPECT_EQ(plain.answer.value["text"], shown);
    const Settled streamed =
        call("llm_stream", {{"request", request_json("openai_compatible", server.base_url(), "r-1")}}, "r-1");
    ASSERT_TRUE(streamed.answer.ok) << streamed.answer.value;
    // The text travels as one delta and must arrive as one chunk already redacted, since a later
    // correction in the done event could not take back what was shown.
    EXPECT_EQ(chunk_texts(streamed), std::vector<std::string>{shown});
    EXPECT_EQ(streamed.events.back().second["text"], shown);
    // Redaction applies to what comes back; the outgoing header must still carry the key in full.
    for (const auto& request : server.requests()) EXPECT_EQ(request.header("authorization"), "Bearer " + key);
}

TEST_F(LlmDispatchTest, AStalledStreamEndsAtTheTimeLimit) {
    // Has to stay in scope until the call has settled, as it holds the 800 ms limit the call runs
    // under.
    RouteScope route(ProviderTestRoute{{}, {}, 800, std::nullopt, std::nullopt});
    Script script = chunked_answer(
        {sse_text({openai_delta("a")}), sse_text({openai_delta("b")}), sse_text({openai_delta("never")})}, 0);
    // The third event stalls far past the 800 ms limit, so a loaded machine cannot blur the two.
    script.steps[3].pause_ms = 120000;
    auto server = serve(script);
    const auto started = std::chrono::steady_clock::now();
    const Settled s =
        call("llm_stream", {{"request", request_json("openai_compatible", server->base_url(), "s-3")}}, "s-3");
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(s.answer.ok);
    const std::string sentence = s.answer.value.get<std::string>();
    EXPECT_TRUE(sentence.starts_with("The openai_compatible stream broke off: ")) << sentence;
    EXPECT_NE(sentence.find("timed out"), std::string::npos) << sentence;
    EXPECT_EQ(chunk_texts(s), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.events.back(), (std::pair<std::string, json>{"llm-error-s-3", sentence}));
    EXPECT_TRUE(
        std::none_of(s.events.begin(), s.events.end(), [](const auto& e) { return e.first == "llm-done-s-3"; }));
    // The bound lies between the 0.8 s limit and the 120 s pause: a slow machine still passes,
    // while waiting out the stall would fail.
    EXPECT_LT(waited, std::chrono::seconds(60)) << "the stall was not cut at the limit";
}

TEST_F(LlmDispatchTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
    // The script would succeed if asked, so an empty request list at the end shows that both calls
    // were stopped before reaching the network.
    auto server = serve(chunked_answer({sse_text({openai_delta("x")})}));
    json bad_kind = request_json("openai_compatible", server->base_url(), "s-4");
    // A hyphen in place of the underscore is enough to make the kind unknown, and the refusal
    // names the argument and the command.
    bad_kind["kind"] = "openai-compatible";
    const Settled refused = call("llm_stream", {{"request", bad_kind}}, "s-4");
    ASSERT_FALSE(refused.answer.ok);
    EXPECT_TRUE(
        refused.answer.value.get<std::string>().starts_with("invalid args `request` for command `llm_stream`: "))
        << refused.answer.value;
    EXPECT_TRUE(refused.events.empty());

    // The dot in "a.b" is outside the permitted characters; the rest of the request is valid, so
    // the id alone causes the refusal.
    const Settled bad_id =
        call("llm_stream", {{"request", request_json("openai_compatible", server->base_url(), "a.b")}}, "a.b");
    ASSERT_FALSE(bad_id.answer.ok);
    EXPECT_EQ(bad_id.answer.value,
              "The provider call id must be a short name of letters, digits, hyphens or underscores; generate a fresh "
              "one and try again.");
    // Looks at the application's whole list rather than the filtered one, so an event under any
    // name from either call would fail here.
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace marlix::llm
