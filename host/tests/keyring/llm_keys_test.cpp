// The model-key commands through the dispatcher against a real Secret Service (gnome-keyring in a D-Bus session
// of its own, see CMakeLists), and against a bus address where nothing listens.
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "platform/secrets.hpp"
#include "llm/call_helpers.hpp"
#include "llm/keys.hpp"
#include "support/test_context.hpp"

namespace marlix {
namespace {

using testing_support::TestContext;

const char* const kKinds[] = {"anthropic", "gemini", "openai", "openrouter", "openai_compatible", "local"};

class ModelKeyCommands {
public:
    Answer call(const char* name, const json& args) {
        Answer out;
        bool answered = false;
        EXPECT_TRUE(dispatch_command(app_, name, args, [&](Answer a) {
            out = std::move(a);
            answered = true;
        }));
        EXPECT_TRUE(app_.run_main_until([&] { return answered; })) << name;
        return out;
    }

    json status() {
        Answer a = call("llm_key_status", json::object());
        EXPECT_TRUE(a.ok) << a.value;
        return a.value;
    }

private:
    TestContext app_;
};

json all_kinds(bool value) {
    json out = json::object();
    for (const char* kind : kKinds) out[kind] = value;
    return out;
}

TEST(KeyringModelKeys, SaveStatusAndDeleteThroughTheCommands) {
    ModelKeyCommands c;
    // Whatever an earlier run left behind goes first.
    for (const char* account :
         {"anthropic", "gemini", "openai", "openrouter", "openai_compatible", "local", "my-local"})
        ASSERT_EQ(c.call("llm_delete_key", {{"providerId", account}}).value, json(nullptr)) << account;
    EXPECT_EQ(c.status(), all_kinds(false));

    Answer empty = c.call("llm_save_key", {{"providerId", "openai"}, {"key", ""}});
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.value, "The key for openai is empty, so there is nothing to store. Paste the key first.");
    EXPECT_EQ(c.status(), all_kinds(false));

    // Stored exactly as received, spaces and line break included; the answer never holds the key.
    Answer saved = c.call("llm_save_key", {{"providerId", "openai"}, {"key", "  sk-first \n"}});
    ASSERT_TRUE(saved.ok) << saved.value;
    EXPECT_EQ(saved.value, json(nullptr));
    EXPECT_EQ(*read_secret_in(kLlmService, "openai"), "  sk-first \n");
    json expected = all_kinds(false);
    expected["openai"] = true;
    const json status = c.status();
    EXPECT_EQ(status, expected);
    EXPECT_EQ(status.dump().find("sk-first"), std::string::npos);

    // Another provider id is stored but not reported.
    ASSERT_TRUE(c.call("llm_save_key", {{"providerId", "my-local"}, {"key", "x"}}).ok);
    EXPECT_EQ(c.status(), expected);
    EXPECT_EQ(*read_secret_in(kLlmService, "my-local"), "x");

    // Saving again replaces the key.
    ASSERT_TRUE(c.call("llm_save_key", {{"providerId", "openai"}, {"key", "sk-second"}}).ok);
    EXPECT_EQ(*read_secret_in(kLlmService, "openai"), "sk-second");

    EXPECT_EQ(c.call("llm_delete_key", {{"providerId", "openai"}}).value, json(nullptr));
    EXPECT_FALSE(has_secret_in(kLlmService, "openai"));
    EXPECT_EQ(c.status(), all_kinds(false));
    // Deleting what is not stored is no error.
    Answer again = c.call("llm_delete_key", {{"providerId", "openai"}});
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.value, json(nullptr));
    EXPECT_TRUE(c.call("llm_delete_key", {{"providerId", "my-local"}}).ok);

    // A missing argument is refused before the store is touched.
    Answer refused = c.call("llm_save_key", {{"providerId", "openai"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value,
              "invalid args `key` for command `llm_save_key`: command llm_save_key missing required key key");
    EXPECT_FALSE(has_secret_in(kLlmService, "openai"));
}

TEST(KeyringModelKeys, AKeyReadFromTheKeyringTravelsOnlyInItsCallsHeader) {
    using namespace testing_support;
    ModelKeyCommands c;
    FakeProvider server([](const RecordedRequest&) {
        return json_answer(json::parse(R"({"content":[{"type":"text","text":"ok"}],"stop_reason":"end_turn"})"));
    });
    ASSERT_TRUE(server.started());
    const json request = {{"providerId", "anthropic"},
                          {"kind", "anthropic"},
                          {"baseUrl", server.base_url()},
                          {"model", "m"},
                          {"messages", json::array({json{{"role", "user"}, {"content", "hi"}}})}};

    ASSERT_TRUE(c.call("llm_save_key", {{"providerId", "anthropic"}, {"key", "sk-ant-keyring"}}).ok);
    Answer answered = c.call("llm_complete", {{"request", request}});
    ASSERT_TRUE(answered.ok) << answered.value;
    EXPECT_EQ(answered.value["text"], "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("x-api-key"), "sk-ant-keyring");
    EXPECT_EQ(server.requests()[0].body.find("sk-ant-keyring"), std::string::npos);
    // The key is now bound to the address it was sent to, in the keyring too.
    EXPECT_EQ(*read_secret_in(llm::kKeyOriginService, "anthropic"), server.base_url());

    // Forgotten: the binding goes with it, and the next call is refused before anything is sent.
    ASSERT_TRUE(c.call("llm_delete_key", {{"providerId", "anthropic"}}).ok);
    EXPECT_FALSE(has_secret_in(llm::kKeyOriginService, "anthropic"));
    Answer refused = c.call("llm_complete", {{"request", request}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(
        refused.value,
        "No key is stored for anthropic. Add one in provider setup first; the key lives in the OS keychain, never "
        "in the project.");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(KeyringNoService, ModelKeyCommandsAnswerWithSentences) {
    ModelKeyCommands c;
    EXPECT_EQ(c.status(), all_kinds(false));
    Answer saved = c.call("llm_save_key", {{"providerId", "openai"}, {"key", "sk"}});
    ASSERT_FALSE(saved.ok);
    const std::string sentence = saved.value.get<std::string>();
    EXPECT_TRUE(sentence.starts_with("Could not store the key for openai in the OS keychain: ")) << sentence;
    EXPECT_TRUE(sentence.ends_with(". The key never leaves the keychain; try again.")) << sentence;
    // A removal that cannot reach the store is not reported as done.
    Answer removed = c.call("llm_delete_key", {{"providerId", "openai"}});
    ASSERT_FALSE(removed.ok);
    EXPECT_TRUE(
        removed.value.get<std::string>().starts_with("Could not remove the key for openai in the OS keychain: "))
        << removed.value;
}

}  // namespace
}  // namespace marlix
