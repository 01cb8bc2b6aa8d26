#include <gtest/gtest.h>

#include <thread>

#include "commands/llm.hpp"
#include "llm/endpoints.hpp"
#include "llm/keys.hpp"
#include "llm/llm_fixture.hpp"

namespace marlix::llm {
namespace {

using testing_support::MemorySecretsScope;

LlmCompleteRequest request_for(std::string provider_id, ProviderKind::Value kind, std::string base_url) {
    LlmCompleteRequest r;
    r.provider_id = std::move(provider_id);
    r.kind = ProviderKind{kind};
    r.base_url = std::move(base_url);
    r.model = "m";
    return r;
}

class ModelKeysTest : public ::testing::Test {
protected:
    MemorySecretsScope secrets;
    testing_support::MemorySecretBackend& store() { return secrets.store(); }
};

TEST_F(ModelKeysTest, SaveDeleteAndStatusThroughTheCommands) {
    // The five kinds, and the local setup's own account.
    const json none = json{{"anthropic", false},         {"gemini", false}, {"openai", false}, {"openrouter", false},
                           {"openai_compatible", false}, {"local", false}};
    EXPECT_EQ(commands::llm_key_status().value(), none);

    auto empty = commands::llm_save_key("openai", "");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().display(),
              "The key for openai is empty, so there is nothing to store. Paste the key first.");
    EXPECT_FALSE(store().get(kLlmService, "openai"));

    ASSERT_TRUE(commands::llm_save_key("openai", "  sk-1 \n"));
    EXPECT_EQ(store().get(kLlmService, "openai"), "  sk-1 \n");  // exactly as received
    ASSERT_TRUE(commands::llm_save_key("my-local", "x"));
    json status = commands::llm_key_status().value();
    EXPECT_EQ(status["openai"], true);
    EXPECT_EQ(status.size(), 6u);  // other provider ids are not reported
    EXPECT_EQ(status.dump().find("sk-1"), std::string::npos);

    ASSERT_TRUE(commands::llm_save_key("openai", "sk-2"));
    EXPECT_EQ(store().get(kLlmService, "openai"), "sk-2");
    EXPECT_EQ(commands::llm_delete_key("openai").value(), json(nullptr));
    EXPECT_EQ(commands::llm_delete_key("never-stored").value(), json(nullptr));
    EXPECT_EQ(commands::llm_key_status().value(), none);
}

TEST_F(ModelKeysTest, StoreFailuresAreSentences) {
    store().put(kLlmService, "anthropic", "k");
    store().fail_everything("the keyring is locked");
    auto saved = commands::llm_save_key("anthropic", "new");
    ASSERT_FALSE(saved);
    EXPECT_EQ(
        saved.error().display(),
        "Could not store the key for anthropic in the OS keychain: the keyring is locked. The key never leaves the "
        "keychain; try again.");
    auto deleted = commands::llm_delete_key("anthropic");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(
        deleted.error().display(),
        "Could not remove the key for anthropic in the OS keychain: the keyring is locked. The key never leaves the "
        "keychain; try again.");
    auto read = read_llm_key("anthropic");
    ASSERT_FALSE(read);
    EXPECT_EQ(
        read.error().display(),
        "Could not read the key for anthropic in the OS keychain: the keyring is locked. The key never leaves the "
        "keychain; try again.");
    EXPECT_FALSE(has_llm_key("anthropic"));
    EXPECT_EQ(commands::llm_key_status().value()["anthropic"], false);
    store().fail_everything(std::nullopt);
    EXPECT_EQ(store().get(kLlmService, "anthropic"), "k");  // a failed save left the old key
    auto gone = read_llm_key("gone");
    ASSERT_TRUE(gone);
    EXPECT_EQ(*gone, std::nullopt);
    EXPECT_EQ(read_llm_key("anthropic").value(), std::optional<std::string>("k"));
}

TEST_F(ModelKeysTest, RequiredKeysAreRefusedAndOptionalOnesAbsent) {
    auto missing = request_key(request_for("my-anthropic", ProviderKind::anthropic, "https://api.anthropic.test"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(),
              "No key is stored for my-anthropic. Add one in provider setup first; the key lives in the OS keychain, "
              "never in the project.");
    auto optional =
        request_key(request_for("openai_compatible", ProviderKind::openai_compatible, "http://127.0.0.1:1"));
    ASSERT_TRUE(optional);
    EXPECT_FALSE(optional->key);
    // A store that cannot answer counts as no key for the optional kind too.
    store().fail_everything("locked");
    EXPECT_FALSE(
        request_key(request_for("openai_compatible", ProviderKind::openai_compatible, "http://127.0.0.1:1"))->key);
}

TEST_F(ModelKeysTest, AKeyIsBoundToTheFirstOriginItIsSentTo) {
    ASSERT_TRUE(save_llm_key("anthropic", "sk-ant"));
    auto first = request_key(request_for("anthropic", ProviderKind::anthropic, "https://api.anthropic.test/"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->key, "sk-ant");
    EXPECT_TRUE(first->newly_bound);
    EXPECT_EQ(store().get(kKeyOriginService, "anthropic"), "https://api.anthropic.test");

    // The same origin with another path, case or the default port is the same address.
    auto again = request_key(request_for("anthropic", ProviderKind::anthropic, "https://API.anthropic.test:443/v2"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->key, "sk-ant");
    EXPECT_FALSE(again->newly_bound);

    // Any other https host is refused for the kind that needs its key, even though the endpoint policy admits it.
    for (const char* elsewhere : {"https://evil.test", "https://api.anthropic.test:8443", "http://127.0.0.1:9"}) {
        auto refused = request_key(request_for("anthropic", ProviderKind::anthropic, elsewhere));
        ASSERT_FALSE(refused) << elsewhere;
        EXPECT_EQ(refused.error().display(),
                  "The key stored for anthropic belongs to https://api.anthropic.test, so it was not sent to " +
                      *url_origin(elsewhere) +
                      ". Check the base URL in provider setup, or store the key again to use it with this address.");
    }
    // The same key asked for through the kind whose key is optional: the call goes on without it.
    auto withheld = request_key(request_for("anthropic", ProviderKind::openai_compatible, "https://evil.test"));
    ASSERT_TRUE(withheld);
    EXPECT_FALSE(withheld->key);

    // Storing the key again lets the next call bind afresh; forgetting it clears the binding too.
    ASSERT_TRUE(save_llm_key("anthropic", "sk-ant"));
    EXPECT_FALSE(store().get(kKeyOriginService, "anthropic"));
    ASSERT_TRUE(request_key(request_for("anthropic", ProviderKind::anthropic, "https://elsewhere.anthropic.test")));
    EXPECT_EQ(store().get(kKeyOriginService, "anthropic"), "https://elsewhere.anthropic.test");
    ASSERT_TRUE(delete_llm_key("anthropic"));
    EXPECT_FALSE(store().get(kKeyOriginService, "anthropic"));
}

TEST_F(ModelKeysTest, TheOptionalKeyStaysHomeForAnotherOrigin) {
    // "local" and "openai" setups share this account: the key bound to the remote endpoint is not handed to a
    // local server, and the local call still goes on.
    ASSERT_TRUE(save_llm_key("openai_compatible", "sk-remote"));
    ASSERT_TRUE(
        request_key(request_for("openai_compatible", ProviderKind::openai_compatible, "https://compatible.test/v1")));
    auto local =
        request_key(request_for("openai_compatible", ProviderKind::openai_compatible, "http://127.0.0.1:11434"));
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->key);
    EXPECT_EQ(store().get(kKeyOriginService, "openai_compatible"), "https://compatible.test");
}

TEST_F(ModelKeysTest, KeysNamedLikeAPinnedKindOnlyGoToThatHost) {
    ASSERT_TRUE(save_llm_key("gemini", "g-key"));
    ASSERT_TRUE(save_llm_key("openai", "o-key"));
    // Even before any use, through a kind that accepts any https host.
    auto refused = request_key(request_for("gemini", ProviderKind::anthropic, "https://evil.test"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "The key stored for gemini belongs to https://generativelanguage.googleapis.com, so it was not sent to "
              "https://evil.test. Check the base URL in provider setup.");
    EXPECT_FALSE(request_key(request_for("openai", ProviderKind::openrouter, "https://openrouter.ai/api/v1")));
    EXPECT_FALSE(request_key(request_for("openai", ProviderKind::openai_compatible, "https://evil.test"))->key);
    auto right = request_key(request_for("openai", ProviderKind::openai, "https://api.openai.com/v1"));
    ASSERT_TRUE(right);
    EXPECT_EQ(right->key, "o-key");
    EXPECT_FALSE(store().get(kKeyOriginService, "gemini"));  // nothing to record for a fixed address
    EXPECT_FALSE(store().get(kKeyOriginService, "openai"));
}

TEST_F(ModelKeysTest, ModelListKeys) {
    ASSERT_TRUE(save_llm_key("anthropic", "a"));
    ASSERT_TRUE(model_list_key(ProviderKind{ProviderKind::anthropic}, "https://api.anthropic.test"));
    auto refused = model_list_key(ProviderKind{ProviderKind::anthropic}, "https://evil.test");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        refused.error().display().starts_with("The key stored for anthropic belongs to https://api.anthropic.test"));
    // No key, or a store that fails, means no key.
    auto none = model_list_key(ProviderKind{ProviderKind::openai_compatible}, "http://localhost:1");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->key);
    store().fail_everything("locked");
    auto failing = model_list_key(ProviderKind{ProviderKind::anthropic}, "https://evil.test");
    ASSERT_TRUE(failing);
    EXPECT_FALSE(failing->key);
}

TEST_F(ModelKeysTest, EachSetupsCallsCarryItsOwnKeyOnly) {
    const ProviderKind compatible{ProviderKind::openai_compatible};
    ASSERT_TRUE(save_llm_key("openai_compatible", "sk-openai-key"));
    ASSERT_TRUE(save_llm_key("local", "sk-local-key"));
    // Each setup's calls and model lists carry its own key only.
    {
        auto local = request_key(request_for("local", ProviderKind::openai_compatible, "http://127.0.0.1:9001"));
        ASSERT_TRUE(local);
        EXPECT_EQ(local->key, "sk-local-key");
        auto remote =
            request_key(request_for("openai_compatible", ProviderKind::openai_compatible, "https://llm.test"));
        ASSERT_TRUE(remote);
        EXPECT_EQ(remote->key, "sk-openai-key");
        auto listed = model_list_key(compatible, "http://127.0.0.1:9001", std::string("local"));
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->key, "sk-local-key");
    }  // the grants end: no key is held by a call any more
}

TEST_F(ModelKeysTest, AKeyStaysUnderTheAccountItWasStoredUnderWhereverItWasSent) {
    // The OpenAI-compatible setup pointed at a server on this machine: its key is bound to a loopback origin,
    // just as an older release's shared key of the local setup was.
    const std::string url = "http://127.0.0.1:9001";
    ASSERT_TRUE(commands::llm_save_key("openai_compatible", "sk-openai-key"));
    {
        auto first = request_key(request_for("openai_compatible", ProviderKind::openai_compatible, url));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->key, "sk-openai-key");
        EXPECT_EQ(store().get(kKeyOriginService, "openai_compatible"), "http://127.0.0.1:9001");
    }  // the call has ended: nothing holds the key any more
    // Settings reopened (the key status), the local setup's model list, a local key stored and forgotten: none
    // of them takes the key away from the account it was stored under.
    for (int reopen = 0; reopen < 2; ++reopen) {
        const json status = commands::llm_key_status().value();
        EXPECT_EQ(status["openai_compatible"], true);
        EXPECT_EQ(status["local"], false);
    }
    EXPECT_FALSE(model_list_key(ProviderKind{ProviderKind::openai_compatible}, url, std::string("local"))->key);
    ASSERT_TRUE(commands::llm_save_key("local", "sk-local-key"));
    ASSERT_TRUE(commands::llm_delete_key("local"));
    (void)commands::llm_key_status();
    auto later = request_key(request_for("openai_compatible", ProviderKind::openai_compatible, url));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->key, "sk-openai-key");
    EXPECT_EQ(store().get(kLlmService, "openai_compatible"), "sk-openai-key");
    EXPECT_FALSE(store().get(kLlmService, "local"));
}

TEST_F(ModelKeysTest, AnOlderReleasesSharedKeyMovesToTheLocalSetupOnceAndOnlyWhenItWentToThisMachine) {
    struct Row {
        const char* label;
        std::optional<std::string> bound;  // the shared key's binding, as an older release left it
        bool moves;
    };
    const Row rows[] = {
        {"bound to this machine", "http://127.0.0.1:11434", true},
        {"bound to localhost", "http://localhost:8080", true},
        {"bound to a service", "https://api.openai.com", false},
        {"never sent", std::nullopt, false},
    };
    for (const auto& row : rows) {
        MemorySecretsScope older;  // the keyring as an older release left it: no mark, one shared key
        auto& kept = older.store();
        kept.put(kLlmService, "openai_compatible", "sk-shared");
        if (row.bound) kept.put(kKeyOriginService, "openai_compatible", *row.bound);
        auto granted = request_key(request_for("local", ProviderKind::openai_compatible, "http://127.0.0.1:11434"));
        ASSERT_TRUE(granted) << row.label;
        if (row.moves) {
            // Sent on only to the origin it was bound to.
            const bool same = row.bound == std::optional<std::string>("http://127.0.0.1:11434");
            EXPECT_EQ(granted->key, same ? std::optional<std::string>("sk-shared") : std::nullopt) << row.label;
            EXPECT_EQ(kept.get(kLlmService, "local"), "sk-shared") << row.label;
            EXPECT_EQ(kept.get(kKeyOriginService, "local"), row.bound) << row.label;
            EXPECT_FALSE(kept.get(kLlmService, "openai_compatible")) << row.label;
            EXPECT_FALSE(kept.get(kKeyOriginService, "openai_compatible")) << row.label;
        } else {
            EXPECT_FALSE(granted->key) << row.label;
            EXPECT_EQ(kept.get(kLlmService, "openai_compatible"), "sk-shared") << row.label;
            EXPECT_FALSE(kept.get(kLlmService, "local")) << row.label;
        }
        // Decided once: a compatible key sent to this machine afterwards stays where it is, even with the local
        // account empty again.
        (void)delete_llm_key("local");
        kept.put(kLlmService, "openai_compatible", "sk-after");
        kept.put(kKeyOriginService, "openai_compatible", "http://127.0.0.1:11434");
        (void)commands::llm_key_status();
        EXPECT_FALSE(request_key(request_for("local", ProviderKind::openai_compatible, "http://127.0.0.1:11434"))->key)
            << row.label;
        EXPECT_EQ(kept.get(kLlmService, "openai_compatible"), "sk-after") << row.label;
        EXPECT_FALSE(kept.get(kLlmService, "local")) << row.label;
    }
}

TEST_F(ModelKeysTest, ABindingIsReleasedOnlyWhenNoOtherCallHoldsTheKey) {
    ASSERT_TRUE(save_llm_key("anthropic", "a"));
    {
        auto first = request_key(request_for("anthropic", ProviderKind::anthropic, "https://typo.anthropic.test"));
        ASSERT_TRUE(first);
        release_new_binding(first.value());
        EXPECT_FALSE(store().get(kKeyOriginService, "anthropic"));
    }
    {
        auto first = request_key(request_for("anthropic", ProviderKind::anthropic, "https://api.anthropic.test"));
        auto second = request_key(request_for("anthropic", ProviderKind::anthropic, "https://api.anthropic.test"));
        ASSERT_TRUE(first && second);
        release_new_binding(first.value());  // the second call may already have sent the key there
        EXPECT_EQ(store().get(kKeyOriginService, "anthropic"), "https://api.anthropic.test");
    }
}

TEST_F(ModelKeysTest, ConcurrentFirstCallsBindOneOrigin) {
    ASSERT_TRUE(save_llm_key("anthropic", "a"));
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::atomic<int> granted{0};
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            auto g = request_key(request_for("anthropic", ProviderKind::anthropic,
                                             "https://host" + std::to_string(i) + ".anthropic.test"));
            if (g && g->key) ++granted;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(granted.load(), 1);
}

}  // namespace
}  // namespace marlix::llm
