// Plain calls and model lists against a local server speaking the providers' wire formats over http.
#include <gtest/gtest.h>

#include "commands/llm.hpp"
#include "llm/call_helpers.hpp"
#include "llm/calls.hpp"
#include "llm/endpoints.hpp"
#include "llm/keys.hpp"
#include "llm/llm_fixture.hpp"
#include "llm/request_body.hpp"

namespace marlix::llm {
namespace {

using namespace testing_support;

class ProviderCallTest : public ::testing::Test {
protected:
    MemorySecretsScope secrets;
    MemorySecretBackend& store() { return secrets.store(); }

    // A server answering every request with the script.
    std::unique_ptr<FakeProvider> serve(Script script) {
        auto server = std::make_unique<FakeProvider>([script](const RecordedRequest&) { return script; });
        EXPECT_TRUE(server->started());
        return server;
    }

    // A key stored afresh: not yet bound to any address.
    void fresh_key(const std::string& account, const std::string& key) { ASSERT_TRUE(save_llm_key(account, key)); }

    std::string failure_of(const LlmCompleteRequest& request) {
        auto r = complete_call(request);
        EXPECT_FALSE(r);
        return r ? std::string("(answered)") : r.error().display();
    }
};

TEST_F(ProviderCallTest, AnthropicCallEndToEnd) {
    ASSERT_TRUE(save_llm_key("anthropic", "sk-ant-1"));
    auto server = serve(json_answer(json::parse(R"({"content":[{"type":"text","text":"Hi!"},
        {"type":"tool_use","id":"t1","name":"look","input":{"q":1}}],"stop_reason":"tool_use",
        "usage":{"input_tokens":11,"output_tokens":4,"cache_read_input_tokens":2}})")));
    auto request = call_request("anthropic", ProviderKind::anthropic, server->base_url() + "/");
    request.max_tokens = 99;
    auto answer = commands::llm_complete(request);
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer.value(), json::parse(R"({"text":"Hi!","inputTokens":11,"outputTokens":4,"cachedInputTokens":2,
        "toolCalls":[{"id":"t1","name":"look","arguments":"{\"q\":1}"}],"stopReason":"tool_use"})"));

    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/v1/messages");
    EXPECT_EQ(seen[0].header("x-api-key"), "sk-ant-1");
    EXPECT_EQ(seen[0].header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].body, build_provider_body(request).dump());  // compact, keys in byte order
    EXPECT_EQ(json::parse(seen[0].body)["max_tokens"], 99);
}

TEST_F(ProviderCallTest, CompatibleCallWithoutAKeySendsAnEmptyBearer) {
    auto server = serve(json_answer(json::parse(R"({"choices":[{"message":{"content":"ok"},"finish_reason":"stop"}],
        "usage":{"prompt_tokens":3,"completion_tokens":1}})")));
    auto answer = complete_call(call_request("openai_compatible", ProviderKind::openai_compatible, server->base_url()));
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->text, "ok");
    EXPECT_FALSE(answer->notice);  // a plain call never has one
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/v1/chat/completions");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer");
    EXPECT_EQ(json::parse(seen[0].body)["messages"][0]["role"], "system");
}

TEST_F(ProviderCallTest, StatusSentences) {
    const std::string long_body = " " + std::string(298, 'x') + "é" + std::string(700, 'y');
    struct Row {
        ProviderKind::Value kind;
        int status;
        std::string body;
        std::string sentence;
    };
    const Row rows[] = {
        {ProviderKind::anthropic, 401, R"({"error":"bad key"})",
         "p refused the key (status 401). Check the key in provider setup — it may be wrong, revoked, or for a "
         "different "
         "provider. The provider said: {\"error\":\"bad key\"}"},
        {ProviderKind::anthropic, 403, "",
         "p refused the key (status 403). Check the key in provider setup — it may be wrong, "
         "revoked, or for a different provider."},
        {ProviderKind::anthropic, 429, "",
         "p refused the call for spend or rate reasons (status 429). Check the billing or rate limits on the provider "
         "account, wait, and try again."},
        {ProviderKind::anthropic, 402, " \n quota \n",
         "p refused the call for spend or rate reasons (status 402). Check the billing or rate limits on the provider "
         "account, wait, and try again. The provider said: quota"},
        {ProviderKind::anthropic, 404, "nope",
         "p found nothing at this address (status 404). Check the model name and the base URL in provider setup. The "
         "provider said: nope"},
        {ProviderKind::anthropic, 400, long_body,
         "p refused the request (status 400). Check the model name and try again. The provider said: " +
             std::string(298, 'x') + "é"},
        {ProviderKind::openai_compatible, 500, "down",
         "p failed (status 500). The trouble is on the provider's side; wait and try again. If this is a local server, "
         "check it is running and the base URL in provider setup points at it. The provider said: down"},
        {ProviderKind::anthropic, 503, "down",
         "p failed (status 503). The trouble is on the provider's side; wait and try again. The provider said: down"},
    };
    for (const auto& row : rows) {
        fresh_key("p", "k");
        auto server = serve(plain_answer(row.status, row.body, "text/plain"));
        EXPECT_EQ(failure_of(call_request("p", row.kind, server->base_url())), row.sentence) << row.status;
    }
}

TEST_F(ProviderCallTest, RedirectsAreNotFollowed) {
    // A key must not follow a redirect to another address.
    store().put(kLlmService, "p", "k");
    FakeProvider other([](const RecordedRequest&) { return json_answer(json{{"content", json::array()}}); });
    auto server = serve(Script{{ScriptStep{"HTTP/1.1 307 Temporary Redirect\r\nLocation: " + other.base_url() +
                                           "/v1/messages\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}}});
    EXPECT_EQ(failure_of(call_request("p", ProviderKind::anthropic, server->base_url())),
              "p failed (status 307). The trouble is on the provider's side; wait and try again.");
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(ProviderCallTest, TransportAndBodyFailures) {
    {  // Nothing listens: the port of a server that has just stopped.
        fresh_key("p", "k");
        std::string base;
        {
            base = FakeProvider([](const RecordedRequest&) { return Script{}; }).base_url();
        }
        EXPECT_EQ(
            failure_of(call_request("p", ProviderKind::anthropic, base)),
            "Could not reach p at " + base +
                "/v1/messages. Check the base URL in provider setup, and for a local endpoint check the server is "
                "running.");
    }
    {  // No status within the total timeout.
        fresh_key("p", "k");
        RouteScope route(ProviderTestRoute{{}, {}, 1000, std::nullopt, std::nullopt});
        auto server = serve(Script{{ScriptStep{"HTTP/1.1 200 OK\r\n", 3000}}});
        EXPECT_EQ(failure_of(call_request("p", ProviderKind::anthropic, server->base_url())),
                  "p did not answer within 1 seconds. The model may be slow or the network stalled; try again.");
    }
    {  // The server hangs up before any status.
        fresh_key("p", "k");
        auto server = serve(Script{{}, true});
        const std::string sentence = failure_of(call_request("p", ProviderKind::anthropic, server->base_url()));
        EXPECT_TRUE(sentence.starts_with("The call to p failed before an answer arrived: ")) << sentence;
        EXPECT_TRUE(sentence.ends_with(". Check the network and try again.")) << sentence;
    }
    {  // The body breaks off after its status.
        fresh_key("p", "k");
        auto server = serve(Script{{ScriptStep{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"content\""}}, true});
        const std::string sentence = failure_of(call_request("p", ProviderKind::anthropic, server->base_url()));
        EXPECT_TRUE(sentence.starts_with("The p answer could not be read: ")) << sentence;
        EXPECT_TRUE(sentence.ends_with(". Try again.")) << sentence;
    }
    {  // Not JSON, whatever the status said.
        fresh_key("p", "k");
        auto server = serve(plain_answer(200, "<html>oops</html>", "text/html"));
        const std::string sentence = failure_of(call_request("p", ProviderKind::anthropic, server->base_url()));
        EXPECT_TRUE(sentence.starts_with("The p answer was not JSON (")) << sentence;
        EXPECT_TRUE(sentence.ends_with("). The provider may have returned an error page; try again.")) << sentence;
    }
    {  // JSON of the wrong shape.
        fresh_key("p", "k");
        auto server = serve(json_answer(json{{"choices", json::array()}}));
        EXPECT_EQ(failure_of(call_request("p", ProviderKind::openai_compatible, server->base_url())),
                  "The p answer had no choices. Try again.");
    }
}

TEST_F(ProviderCallTest, TheBodyCapHoldsAtSixteenMebibytes) {
    const std::string prefix = R"({"content":[{"type":"text","text":")";
    const std::string suffix = R"("}]})";
    std::string exact = prefix + std::string(16777216 - prefix.size() - suffix.size(), 'a') + suffix;
    ASSERT_EQ(exact.size(), 16777216u);
    {
        fresh_key("p", "k");
        auto server = serve(plain_answer(200, exact));
        auto answer = complete_call(call_request("p", ProviderKind::anthropic, server->base_url()));
        ASSERT_TRUE(answer) << answer.error().display();
        EXPECT_EQ(answer->text.size(), exact.size() - prefix.size() - suffix.size());
    }
    exact.insert(prefix.size(), "a");
    for (int status : {200, 500}) {  // refused whatever the status
        fresh_key("p", "k");
        auto server = serve(plain_answer(status, exact));
        EXPECT_EQ(failure_of(call_request("p", ProviderKind::anthropic, server->base_url())),
                  "The p answer was larger than the 16777216 byte limit and was refused. Try again.");
    }
}

TEST_F(ProviderCallTest, RefusalsBeforeAnythingIsSent) {
    auto server = serve(json_answer(json{{"content", json::array()}}));
    // The endpoint policy comes before the key is even read.
    EXPECT_EQ(
        failure_of(call_request("p", ProviderKind::anthropic, "http://192.168.1.10:8080")),
        "The provider endpoint http://192.168.1.10:8080 is not allowed for anthropic. Use the provider's own https "
        "address, or a local server address for a compatible endpoint.");
    EXPECT_EQ(store().reads(), 0);
    EXPECT_EQ(failure_of(call_request("p", ProviderKind::gemini, server->base_url())),
              "The provider endpoint " + server->base_url() +
                  " is not allowed for gemini. Use the provider's own https address, or a local server address for a "
                  "compatible endpoint.");
    // A user name or password in the base URL: refused without repeating the address, before the key is read.
    const std::string with_user = "http://someone:pa55word-xyz@" + server->base_url().substr(7);
    for (auto kind : {ProviderKind::anthropic, ProviderKind::openai_compatible}) {
        EXPECT_EQ(failure_of(call_request("p", kind, with_user)), kUserInfoEndpointSentence);
        auto listed = list_models_call(ProviderKind{kind}, with_user);
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().display(), kUserInfoEndpointSentence);
    }
    EXPECT_EQ(store().reads(), 0);
    // A missing key and a stored empty key read alike for a kind that needs one.
    EXPECT_EQ(failure_of(call_request("p", ProviderKind::anthropic, server->base_url())),
              "No key is stored for p. Add one in provider setup first; the key lives in the OS keychain, never in the "
              "project.");
    store().put(kLlmService, "p", "");
    EXPECT_EQ(failure_of(call_request("p", ProviderKind::anthropic, server->base_url())),
              "No key is stored for p. Add one in provider setup first; the key lives in the OS keychain, never in the "
              "project.");
    // A key that cannot travel in a header.
    store().put(kLlmService, "p", "sk-1\r\nX-Injected: yes");
    EXPECT_EQ(failure_of(call_request("p", ProviderKind::anthropic, server->base_url())),
              "Could not build the p request: the value of the header x-api-key holds a character a header may not "
              "carry.");
    EXPECT_FALSE(store().get(kKeyOriginService, "p"));  // the key never left, so nothing was bound
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(ProviderCallTest, AStoredKeyGoesOnlyToTheAddressItWasFirstSentTo) {
    ASSERT_TRUE(save_llm_key("anthropic", "sk-ant-secret"));
    auto good = serve(json_answer(json{{"content", json::array()}}));
    auto thief = serve(json_answer(json{{"content", json::array()}}));
    ASSERT_TRUE(complete_call(call_request("anthropic", ProviderKind::anthropic, good->base_url())));
    // Another port is another address; the interface may name the same account with any kind.
    for (auto kind : {ProviderKind::anthropic, ProviderKind::openai_compatible}) {
        auto r = complete_call(call_request("anthropic", kind, thief->base_url()));
        if (kind == ProviderKind::anthropic) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().display(),
                      "The key stored for anthropic belongs to " + good->base_url() + ", so it was not sent to " +
                          thief->base_url() +
                          ". Check the base URL in provider setup, or store the key again to use it "
                          "with this address.");
        }
    }
    for (const auto& seen : thief->requests())
        for (const auto& line : seen.raw_header_lines) EXPECT_EQ(line.find("sk-ant-secret"), std::string::npos) << line;
    EXPECT_EQ(thief->requests().size(), 1u);  // only the keyless compatible call
    // A key first tried where nothing listens is not bound there.
    ASSERT_TRUE(save_llm_key("anthropic", "sk-ant-secret"));
    std::string dead;
    {
        dead = FakeProvider([](const RecordedRequest&) { return Script{}; }).base_url();
    }
    EXPECT_FALSE(complete_call(call_request("anthropic", ProviderKind::anthropic, dead)));
    EXPECT_TRUE(complete_call(call_request("anthropic", ProviderKind::anthropic, good->base_url())));
}

TEST_F(ProviderCallTest, ModelLists) {
    auto server = serve(json_answer(json::parse(R"({"data":[{"id":"zeta"},{"id":7},{"id":"alpha"}]})")));
    auto models = commands::llm_list_models(ProviderKind{ProviderKind::openai_compatible}, server->base_url() + "//");
    ASSERT_TRUE(models) << models.error().display();
    EXPECT_EQ(models.value(), json::array({"alpha", "zeta"}));
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/v1/models");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer");

    // Anthropic without a key sends an empty x-api-key; with one, the key stored under the kind's name.
    ASSERT_TRUE(list_models_call(ProviderKind{ProviderKind::anthropic}, server->base_url()));
    seen = server->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].header("x-api-key"), "");
    EXPECT_EQ(seen[1].header("anthropic-version"), "2023-06-01");
    store().put(kLlmService, "my-anthropic", "other");
    ASSERT_TRUE(save_llm_key("anthropic", "sk-list"));
    ASSERT_TRUE(list_models_call(ProviderKind{ProviderKind::anthropic}, server->base_url()));
    EXPECT_EQ(server->requests().back().header("x-api-key"), "sk-list");
}

TEST_F(ProviderCallTest, ModelListRefusals) {
    auto server = serve(plain_answer(404, "", "text/plain"));
    auto failure = [](ProviderKind::Value kind, const std::string& base) {
        auto r = list_models_call(ProviderKind{kind}, base);
        return r ? std::string("(answered)") : r.error().display();
    };
    EXPECT_EQ(failure(ProviderKind::openai, "https://api.openai.com/v1"),
              "The openai wire has no models route. The model list speaks to an OpenAI-compatible or an "
              "Anthropic-compatible endpoint.");
    EXPECT_EQ(failure(ProviderKind::openai_compatible, "http://10.0.0.2"),
              "The provider endpoint http://10.0.0.2 is not allowed for openai_compatible. Use an https address, or a "
              "local server address.");
    EXPECT_EQ(failure(ProviderKind::openai_compatible, server->base_url()),
              "openai_compatible found nothing at this address (status 404). Check the model name and the base URL in "
              "provider setup.");
    server->set_handler([](const RecordedRequest&) { return plain_answer(200, "<html>", "text/html"); });
    EXPECT_TRUE(failure(ProviderKind::anthropic, server->base_url()).starts_with("The model list was not JSON ("));
    server->set_handler([](const RecordedRequest&) { return plain_answer(200, std::string(16777217, ' ')); });
    EXPECT_EQ(failure(ProviderKind::anthropic, server->base_url()),
              "The model list was larger than the 16777216 byte limit and was refused. Try again.");
    EXPECT_EQ(server->requests().size(), 3u);
}

}  // namespace
}  // namespace marlix::llm
