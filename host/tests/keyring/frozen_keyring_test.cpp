// The keyring commands while gnome-keyring is stopped (SIGSTOP): it holds its bus name and never answers, as
// a wedged or prompting Secret Service does. The main loop is never the one waiting: each keyring command
// leaves dispatch without an answer, a synchronous command dispatched meanwhile answers at once, and the keyring
// command then answers with its sentence within its bound instead of the bus's 25 seconds per call.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <gio/gio.h>

#include "deploy/records.hpp"
#include "deploy/targets.hpp"
#include "app/dispatcher.hpp"
#include "platform/secret_store.hpp"
#include "support/deploy_fixture.hpp"
#include "support/test_context.hpp"

namespace marlix {
namespace {

using namespace deploy_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The process that owns the Secret Service name on this session bus, or 0.
pid_t secret_service_pid() {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        g_clear_error(&err);
        return 0;
    }
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&err);
        return 0;
    }
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid_t(pid);
}

std::string process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Stops the keyring daemon of this test's own session for the life of the object.
class StoppedKeyring {
public:
    explicit StoppedKeyring(pid_t pid) : pid_(pid) { stopped_ = ::kill(pid_, SIGSTOP) == 0; }
    ~StoppedKeyring() {
        if (stopped_) ::kill(pid_, SIGCONT);
    }
    StoppedKeyring(const StoppedKeyring&) = delete;
    StoppedKeyring& operator=(const StoppedKeyring&) = delete;
    [[nodiscard]] bool stopped() const { return stopped_; }

private:
    pid_t pid_;
    bool stopped_ = false;
};

constexpr auto kCallLimit = 1500ms;
constexpr auto kSilentLimit = 500ms;

TEST(KeyringFrozen, KeyringCommandsNeverHoldTheMainLoopAndAnswerWithinTheirBound) {
    // The short limits of this test; the application's are longer (a person may be typing into an unlock prompt).
    auto previous = replace_secret_backend(make_system_secret_backend({kCallLimit, kSilentLimit}));
    struct Restore {
        std::unique_ptr<SecretBackend>& previous;
        ~Restore() { replace_secret_backend(std::move(previous)); }
    } restore{previous};

    // The store answers before it is stopped.
    auto warm = find_secret("deploy-warm-" + random_suffix());
    ASSERT_TRUE(warm.ok()) << warm.error().display();
    const pid_t pid = secret_service_pid();
    ASSERT_GT(pid, 0) << "no process owns org.freedesktop.secrets on this bus";
    ASSERT_EQ(process_name(pid), "gnome-keyring-d");

    ProjectScope project;
    const std::string id = "frozen-" + random_suffix();
    DeployTargetConfig target{id, "Frozen", DeployProtocol::Sftp, "127.0.0.1", 22, "me", "site"};
    ASSERT_TRUE(write_deploy_targets_file(project.folder(), {target}).ok());
    ASSERT_TRUE(set_host_key_state(project.folder(), id, PinState::pending("SHA256:presented")).ok());
    json target_json = {{"id", id},   {"name", "Frozen"}, {"protocol", "sftp"},  {"host", "127.0.0.1"},
                        {"port", 22}, {"username", "me"}, {"remotePath", "site"}};

    const std::string did_not_answer = "in the OS keychain: the credential store did not answer within ";
    struct Row {
        const char* command;
        json args;
        std::string starts;  // the answer's sentence begins so
        int calls;           // keyring calls the command makes before it gives up
    };
    const std::vector<Row> rows = {
        {"deploy_targets_save",
         {{"projectId", project.id()}, {"target", target_json}, {"password", "pw"}},
         "The deploy target \"Frozen\" was saved, but its password did not reach the keychain: Could not store the "
         "secret for " +
             target_password_account(project.id(), id) + " " + did_not_answer,
         1},
        {"deploy_test_connection",
         {{"projectId", project.id()}, {"targetId", id}},
         "Could not read the secret for " + target_password_account(project.id(), id) + " " + did_not_answer,
         1},
        {"deploy_host_key_update",
         {{"projectId", project.id()}, {"targetId", id}, {"fingerprint", "SHA256:presented"}},
         "Could not store the secret for " + target_hostkey_account(project.id(), id) + " " + did_not_answer,
         1},
        {"deploy_targets_delete",
         {{"projectId", project.id()}, {"targetId", id}},
         "Could not remove the secret for " + target_password_account(project.id(), id) + " " + did_not_answer,
         1},
        {"llm_save_key",
         {{"providerId", "openai"}, {"key", "sk-frozen"}},
         "Could not store the key for openai " + did_not_answer,
         1},
        {"llm_delete_key", {{"providerId", "openai"}}, "Could not remove the key for openai " + did_not_answer, 1},
        {"llm_key_status", json::object(), "", 5},
    };

    testing_support::TestContext ctx;
    StoppedKeyring stopped(pid);
    ASSERT_TRUE(stopped.stopped());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        Answer answer;
        bool answered = false;
        const auto start = Clock::now();
        ASSERT_TRUE(dispatch_command(ctx, row.command, row.args, [&](Answer a) {
            answer = std::move(a);
            answered = true;
        }));
        // The main loop got its thread back before the keyring said anything.
        EXPECT_FALSE(answered);

        bool sync_answered = false;
        ASSERT_TRUE(dispatch_command(ctx, "deploy_targets_list", {{"projectId", project.id()}}, [&](Answer a) {
            EXPECT_TRUE(a.ok) << a.value;
            sync_answered = true;
        }));
        EXPECT_TRUE(sync_answered);

        ASSERT_TRUE(ctx.run_main_until([&] { return answered; }, 60s));
        const auto took = Clock::now() - start;
        // Each call gives up after its limit; the bus alone would wait 25 seconds per call. The slack is for a
        // loaded machine.
        EXPECT_LT(took, kCallLimit + (row.calls - 1) * kSilentLimit + 10s)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        if (row.starts.empty()) {
            ASSERT_TRUE(answer.ok) << answer.value;
            for (const auto& [kind, has] : answer.value.items()) EXPECT_EQ(has, false) << kind;
        } else {
            ASSERT_FALSE(answer.ok);
            const std::string text = answer.value.get<std::string>();
            EXPECT_TRUE(text.starts_with(row.starts)) << text;
            EXPECT_TRUE(text.ends_with("; try again.") || text.ends_with("save once more.")) << text;
        }
    }
}

}  // namespace
}  // namespace marlix
