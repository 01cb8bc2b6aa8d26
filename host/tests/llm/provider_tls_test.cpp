// Calls to the kinds pinned to one public https host, sent to local TLS servers through the test route with a
// throw-away certificate authority: the release path, certificate checks included.
#include <gtest/gtest.h>

#include "llm/call_helpers.hpp"
#include "llm/calls.hpp"
#include "llm/keys.hpp"
#include "llm/llm_fixture.hpp"

namespace marlix::llm {
namespace {

using namespace testing_support;

// Tests run against local TLS servers while the requests keep their public https addresses. A test
// starts servers with serve_tls, maps host names to them with route, and holds the result in a
// RouteScope for as long as calls are made.
class PinnedHostCallTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so serve_tls and route can
    // dereference the certificate files without checking them again.
    void SetUp() override { ASSERT_TRUE(test_tls_files()) << "the openssl tool could not make the test certificates"; }

    MemorySecretsScope secrets;
    EventLog log;

    std::unique_ptr<FakeProvider> serve_tls(Script script) {
        auto server =
            std::make_unique<FakeProvider>([script](const RecordedRequest&) { return script; }, *test_tls_files());
        EXPECT_TRUE(server->started());
        return server;
    }

    // Sends each named https host to its local server, trusting the test authority.
    ProviderTestRoute route(const std::vector<std::pair<std::string, const FakeProvider*>>& hosts, bool trust = true) {
        ProviderTestRoute r;
        for (const auto& [host, server] : hosts)
            r.connect_to.push_back(host + ":443:127.0.0.1:" + std::to_string(server->port()));
        // Without the authority file, the local server's certificate has no trusted issuer and the
        // call must fail, which CertificatesAreChecked uses.
        if (trust) r.ca_file = test_tls_files()->ca_file;
        return r;
    }
};

TEST_F(PinnedHostCallTest, GeminiPlainAndStreamed) {
    ASSERT_TRUE(save_llm_key("gemini", "g-key"));
    // One answer mixes text with a function call, and the two have to end up in separate fields of
    // the result.
    auto plain = serve_tls(json_answer(json::parse(R"({"candidates":[{"content":{"parts":[{"text":"Bonjour"},
        {"functionCall":{"name":"look","args":{"q":"x"}}}]},"finishReason":"STOP"}],
        "usageMetadata":{"promptTokenCount":4,"candidatesTokenCount":2}})")));
    RouteScope scope(route({{"generativelanguage.googleapis.com", plain.get()}}));
    // The base address ends in a slash and the model name contains a space; the target checked
    // below must have neither a doubled slash nor a raw space.
    auto request =
        call_request("gemini", ProviderKind::gemini, "https://generativelanguage.googleapis.com/", "gemini 2.0");
    auto answer = complete_call(request);
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->text, "Bonjour");
    // The function call in the answer has no id, so one is made up for it, and its args object is
    // turned into compact JSON text.
    EXPECT_EQ(answer->tool_calls, (std::vector<LlmToolCall>{{"gemini-call-1", "look", "{\"q\":\"x\"}"}}));
    auto seen = plain->requests().at(0);
    EXPECT_EQ(seen.target, "/v1beta/models/gemini%202.0:generateContent");  // the URL parser encodes the space
    EXPECT_EQ(seen.header("x-goog-api-key"), "g-key");
    EXPECT_EQ(seen.header("host"), "generativelanguage.googleapis.com");
    EXPECT_EQ(json::parse(seen.body)["system_instruction"],
              (json{{"parts", json::array({json{{"text", "Be brief."}}})}}));

    const std::string events =
        sse_text({json::parse(R"({"candidates":[{"content":{"parts":[{"text":"Grüß "}]}}]})"),
                  json::parse(R"({"candidates":[{"content":{"parts":[{"text":"dich"}]},"finishReason":"STOP"}],
                                  "usageMetadata":{"promptTokenCount":4,"candidatesTokenCount":3}})")});
    // Cutting the body every three bytes tests the same reassembly of lines as in the local stream
    // tests, here through TLS.
    auto streamed = serve_tls(chunked_answer(split_every(events, 3), 0));
    // This scope takes over the host while the first one is still alive, so the calls below go to
    // the streaming server. Scopes end in reverse order, the inner one first.
    RouteScope stream_scope(route({{"generativelanguage.googleapis.com", streamed.get()}}));
    // A model name that the URL cannot carry never reaches the network.
    auto bad = request;
    // A space in a model name can be encoded, but this raw carriage return is refused while the
    // request is being built.
    bad.model = "bad\rmodel";
    auto unbuilt = complete_call(bad);
    ASSERT_FALSE(unbuilt);
    EXPECT_EQ(unbuilt.error().display(),
              "Could not build the gemini request: the address "
              "https://generativelanguage.googleapis.com/v1beta/models/bad\rmodel:generateContent is not one the HTTP "
              "client can send to.");
    EXPECT_EQ(plain->requests().size(), 1u);

    // The call id is set only now because the plain calls above do not need one; it names the
    // events read below.
    request.call_id = "g1";
    ASSERT_TRUE(stream_call(log.emitter(), request));
    EXPECT_EQ(log.payloads("llm-chunk-g1"), (std::vector<json>{"Grüß ", "dich"}));
    EXPECT_EQ(log.payloads("llm-done-g1").at(0)["stopReason"], "STOP");
    // The first request seen here is the streamed one, so the bad model call did not arrive at
    // this server either. Streaming is selected by the method name and alt=sse in the address.
    EXPECT_EQ(streamed->requests().at(0).target, "/v1beta/models/gemini%202.0:streamGenerateContent?alt=sse");
}

TEST_F(PinnedHostCallTest, OpenAiAndOpenRouterHeaders) {
    ASSERT_TRUE(save_llm_key("openai", "sk-o"));
    ASSERT_TRUE(save_llm_key("openrouter", "sk-r"));
    const Script ok =
        json_answer(json::parse(R"({"choices":[{"message":{"content":"fine"},"finish_reason":"stop"}]})"));
    auto openai = serve_tls(ok);
    auto router = serve_tls(ok);
    // Both hosts are mapped in one route, so a call sent to the wrong provider would show up in
    // the other server's requests.
    RouteScope scope(route({{"api.openai.com", openai.get()}, {"openrouter.ai", router.get()}}));

    ASSERT_TRUE(complete_call(call_request("openai", ProviderKind::openai, "https://api.openai.com")));
    auto o = openai->requests().at(0);
    EXPECT_EQ(o.target, "/v1/chat/completions");
    EXPECT_EQ(o.header("authorization"), "Bearer sk-o");

    // This base address already ends in /v1, and the path is not doubled; the address without a
    // path above gets /v1 added.
    ASSERT_TRUE(complete_call(call_request("openrouter", ProviderKind::openrouter, "https://openrouter.ai/api/v1")));
    auto r = router->requests().at(0);
    EXPECT_EQ(r.target, "/api/v1/chat/completions");
    EXPECT_EQ(r.header("authorization"), "Bearer sk-r");
    EXPECT_EQ(r.header("http-referer"), "https://tolvane.app");
    EXPECT_EQ(r.header("x-title"), "Tolvane");
}

TEST_F(PinnedHostCallTest, CertificatesAreChecked) {
    ASSERT_TRUE(save_llm_key("openai", "sk-o"));
    auto server = serve_tls(json_answer(json::object()));
    // The host is still routed to the local server, so the only difference from the working calls
    // is that the test authority is not trusted.
    RouteScope scope(route({{"api.openai.com", server.get()}}, /*trust=*/false));
    auto r = complete_call(call_request("openai", ProviderKind::openai, "https://api.openai.com"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().display().starts_with("The call to openai failed before an answer arrived: "))
        << r.error().display();
    EXPECT_NE(r.error().display().find("certificate"), std::string::npos) << r.error().display();
    // The connection fails during the TLS handshake, before any HTTP request is sent, so the key
    // in the header never left either.
    EXPECT_TRUE(server->requests().empty());
}

// Follows two stored keys: the gemini key belongs to a fixed host from the start, while the
// anthropic key gets its host from its first use. Refused calls must not reach the second server
// at all.
TEST_F(PinnedHostCallTest, KeysDoNotFollowTheInterfaceToAnotherHost) {
    ASSERT_TRUE(save_llm_key("gemini", "g-secret"));
    ASSERT_TRUE(save_llm_key("anthropic", "a-secret"));
    // An empty content list still counts as a successful answer, which is all that the accepted
    // calls need here.
    const Script ok = json_answer(json{{"content", json::array()}});
    auto anthropic = serve_tls(ok);
    auto elsewhere = serve_tls(ok);
    RouteScope scope(route({{"api.anthropic.test", anthropic.get()}, {"elsewhere.anthropic.test", elsewhere.get()}}));

    // The gemini key asked for by a kind that accepts any https host.
    auto stolen = complete_call(call_request("gemini", ProviderKind::anthropic, "https://elsewhere.anthropic.test"));
    ASSERT_FALSE(stolen);
    EXPECT_EQ(stolen.error().display(),
              "The key stored for gemini belongs to https://generativelanguage.googleapis.com, so it was not sent to "
              "https://elsewhere.anthropic.test. Check the base URL in provider setup.");

    // The anthropic key is bound to its first https host; a second host never sees it.
    ASSERT_TRUE(complete_call(call_request("anthropic", ProviderKind::anthropic, "https://api.anthropic.test")));
    EXPECT_EQ(anthropic->requests().at(0).header("x-api-key"), "a-secret");
    auto moved =
        complete_call(call_request("anthropic", ProviderKind::anthropic, "https://elsewhere.anthropic.test/v1"));
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().display().starts_with(
        "The key stored for anthropic belongs to https://api.anthropic.test, so it was not sent to "
        "https://elsewhere.anthropic.test."));
    // Listing models uses the same stored key, so it is held to the same host as completing a
    // call.
    auto listed = list_models_call(ProviderKind{ProviderKind::anthropic}, "https://elsewhere.anthropic.test");
    ASSERT_FALSE(listed);
    // This covers all three refused calls: the gemini key, the moved anthropic call and the model
    // list.
    EXPECT_TRUE(elsewhere->requests().empty());

    // Stored again, the key goes where it is next used.
    ASSERT_TRUE(save_llm_key("anthropic", "a-secret"));
    ASSERT_TRUE(complete_call(call_request("anthropic", ProviderKind::anthropic, "https://elsewhere.anthropic.test")));
    EXPECT_EQ(elsewhere->requests().size(), 1u);
}

}  // namespace
}  // namespace marlix::llm
