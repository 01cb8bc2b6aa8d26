// The keyring locked between two calls (its own D-Bus session, see CMakeLists: a locked keyring cannot be
// unlocked again without a person at a prompt). The second call reads the store afresh and meets the lock:
// it answers with the sentences of a key that cannot be read, and no key leaves the machine.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "platform/secrets.hpp"
#include "llm/call_helpers.hpp"
#include "llm/keys.hpp"
#include "support/test_context.hpp"

namespace marlix {
namespace {

using testing_support::TestContext;

Answer call(TestContext& app, const char* name, const json& args) {
    Answer out;
    bool answered = false;
    EXPECT_TRUE(dispatch_command(app, name, args, [&](Answer a) {
        out = std::move(a);
        answered = true;
    }));
    EXPECT_TRUE(app.run_main_until([&] { return answered; })) << name;
    return out;
}

// Locks the default collection through the Secret Service itself; locking needs no prompt.
bool lock_default_collection() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    const char* paths[] = {"/org/freedesktop/secrets/aliases/default", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
        g_variant_new("(^ao)", paths), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

TEST(KeyringLocked, ACallAfterTheKeyringWasLockedNeverUsesTheKeyItReadBefore) {
    using namespace testing_support;
    TestContext app;
    FakeProvider server([](const RecordedRequest&) {
        return json_answer(json::parse(R"({"content":[{"type":"text","text":"ok"}],"stop_reason":"end_turn"})"));
    });
    ASSERT_TRUE(server.started());
    const json request = {{"providerId", "anthropic"},
                          {"kind", "anthropic"},
                          {"baseUrl", server.base_url()},
                          {"model", "m"},
                          {"messages", json::array({json{{"role", "user"}, {"content", "hi"}}})}};

    ASSERT_TRUE(call(app, "llm_save_key", {{"providerId", "anthropic"}, {"key", "sk-ant-locked"}}).ok);
    Answer first = call(app, "llm_complete", {{"request", request}});
    ASSERT_TRUE(first.ok) << first.value;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("x-api-key"), "sk-ant-locked");

    ASSERT_TRUE(lock_default_collection());
    Answer second = call(app, "llm_complete", {{"request", request}});
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(
        second.value,
        "No key is stored for anthropic. Add one in provider setup first; the key lives in the OS keychain, never "
        "in the project.");
    EXPECT_EQ(server.requests().size(), 1u) << "nothing was sent";
    Answer status = call(app, "llm_key_status", json::object());
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.value["anthropic"], false) << "a key that cannot be read is not reported as there";
}

}  // namespace
}  // namespace marlix
