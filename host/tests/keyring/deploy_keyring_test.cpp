// Deploy credentials in a real Secret Service: a target saved with its password through the dispatcher lands
// in gnome-keyring (seen with secret-tool, not through our own reader), a deploy to a real sshd and vsftpd on
// 127.0.0.1 logs in with it, the SFTP pin lands beside it, and deleting the target clears both.
#include <gtest/gtest.h>

#include <random>

#include "deploy/records.hpp"
#include "deploy/target_password.hpp"
#include "deploy/targets.hpp"
#include "deploy/sftp_transport.hpp"
#include "deploy/text.hpp"
#include "app/dispatcher.hpp"
#include "support/deploy_fixture.hpp"
#include "support/recording_ftp.hpp"
#include "site/registry.hpp"
#include "support/test_context.hpp"
#include "support/needs_service.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using namespace deploy_test;
using namespace std::chrono_literals;

// What gnome-keyring itself holds for the account, or nothing.
std::optional<std::string> keyring_lookup(const std::string& account, const char* service = kDeployService) {
    auto out = run_program({"/usr/bin/secret-tool", "lookup", "service", service, "account", account});
    if (out.status != 0) return std::nullopt;
    if (!out.out.empty() && out.out.back() == '\n') out.out.pop_back();
    return out.out;
}

class KeyringDeploy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servers_ = new LoopbackServers;
        unavailable_ = servers_->start();
        if (!unavailable_ && ::access("/usr/bin/secret-tool", X_OK) != 0) unavailable_ = "secret-tool is not installed";
    }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }
    void SetUp() override {
        if (unavailable_) MARLIX_NEEDS_SERVICE("sshd and vsftpd", *unavailable_);
    }
    void TearDown() override {
        if (auto why = servers_ ? servers_->ended() : std::nullopt) ADD_FAILURE() << *why;
    }

    Answer call(const std::string& name, const json& args) {
        Answer out;
        bool answered = false;
        EXPECT_TRUE(dispatch_command(ctx_, name, args, [&](Answer a) {
            out = std::move(a);
            answered = true;
        }));
        EXPECT_TRUE(ctx_.run_main_until([&] { return answered; }, 60s)) << name << " did not answer";
        return out;
    }

    static inline LoopbackServers* servers_ = nullptr;
    static inline std::optional<std::string> unavailable_;
    testing_support::TestContext ctx_;
};

TEST_F(KeyringDeploy, PasswordSavedInTheKeyringCarriesTheDeployToBothServers) {
    struct Case {
        const char* protocol;
        std::uint16_t port;
        const char* user;
        const char* password;
        fs::path home;
    };
    const std::vector<Case> cases = {
        {"sftp", servers_->sshd_port(), kSftpUser, kSftpPassword, servers_->sftp_home()},
        {"ftp", servers_->vsftpd_port(), kFtpUser, kFtpPassword, servers_->ftp_home()},
    };
    std::mt19937 rng(5);
    std::string image(200 * 1024, '\0');
    for (auto& c : image) c = char(rng() & 0xFF);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        ProjectScope project;
        const std::string id = std::string("target-") + c.protocol + "-" + random_suffix();
        const std::string folder = "keyring-" + random_suffix();
        json target = {{"id", id},       {"name", "Keyring host"}, {"protocol", c.protocol}, {"host", "127.0.0.1"},
                       {"port", c.port}, {"username", c.user},     {"remotePath", folder}};
        Answer saved =
            call("deploy_targets_save", {{"projectId", project.id()}, {"target", target}, {"password", c.password}});
        ASSERT_TRUE(saved.ok) << saved.value.dump();

        // The keyring holds the password; the project folder does not.
        EXPECT_EQ(keyring_lookup(target_password_account(project.id(), id)), c.password);
        for (const auto& e : fs::recursive_directory_iterator(project.folder())) {
            if (e.is_regular_file()) {
                EXPECT_EQ(read_text(e.path()).find(c.password), std::string::npos) << e.path();
            }
        }

        Answer run = call(
            "deploy_run",
            {{"projectId", project.id()},
             {"targetId", id},
             {"files", json::array({{{"path", "index.html"}, {"contentBase64", deploy::base64_encode("<h1>Hi</h1>")}},
                                    {{"path", "img/a.bin"}, {"contentBase64", deploy::base64_encode(image)}}})},
             {"fontFiles", nullptr},
             {"projectAssets", nullptr},
             {"jobId", "keyring-1"}});
        ASSERT_TRUE(run.ok) << run.value.dump();
        EXPECT_EQ(run.value["ok"], true) << run.value.dump(2);
        EXPECT_EQ(read_text(c.home / folder / "index.html"), "<h1>Hi</h1>");
        EXPECT_TRUE(read_text(c.home / folder / "img/a.bin") == image);

        // The SFTP run pinned the server's key in the keyring: the fingerprint ssh-keygen prints.
        const std::string pin_account = target_hostkey_account(project.id(), id);
        const auto pin = keyring_lookup(pin_account);
        if (std::string(c.protocol) == "sftp") {
            EXPECT_EQ(pin, servers_->host_key_fingerprint());
        } else {
            EXPECT_EQ(pin, std::nullopt);
        }

        Answer deleted = call("deploy_targets_delete", {{"projectId", project.id()}, {"targetId", id}});
        ASSERT_TRUE(deleted.ok) << deleted.value.dump();
        EXPECT_EQ(keyring_lookup(target_password_account(project.id(), id)), std::nullopt);
        EXPECT_EQ(keyring_lookup(target_password_account(project.id(), id), kDeployDestinationService), std::nullopt);
        EXPECT_EQ(keyring_lookup(pin_account), std::nullopt);

        std::error_code ec;
        fs::remove_all(c.home / folder, ec);
    }
}

// The password saved for the real sshd stays in the keyring when the target is edited to speak FTP to a
// listener that records what it is sent: nothing reaches it, and the answer asks for the password.
TEST_F(KeyringDeploy, PasswordSavedForSftpIsNotSentWhenTheTargetSwitchesToFtp) {
    ProjectScope project;
    const std::string id = "target-switch-" + random_suffix();
    json target = {{"id", id},
                   {"name", "Switch"},
                   {"protocol", "sftp"},
                   {"host", "127.0.0.1"},
                   {"port", servers_->sshd_port()},
                   {"username", kSftpUser},
                   {"remotePath", "site"}};
    ASSERT_TRUE(
        call("deploy_targets_save", {{"projectId", project.id()}, {"target", target}, {"password", kSftpPassword}}).ok);
    Answer tested = call("deploy_test_connection", {{"projectId", project.id()}, {"targetId", id}});
    ASSERT_TRUE(tested.ok) << tested.value;
    ASSERT_EQ(tested.value["ok"], true) << tested.value;

    // The destination lies beside the password in the keyring, with a digest of the password, not the password.
    auto record = keyring_lookup(target_password_account(project.id(), id), kDeployDestinationService);
    ASSERT_TRUE(record.has_value());
    const json parsed = json::parse(*record);
    EXPECT_EQ(parsed["destination"], json({{"project", project.id()},
                                           {"protocol", "sftp"},
                                           {"host", "127.0.0.1"},
                                           {"port", servers_->sshd_port()},
                                           {"username", kSftpUser}}));
    EXPECT_EQ(record->find(kSftpPassword), std::string::npos);

    RecordingFtpServer listener;
    ASSERT_TRUE(listener.listening());
    target["protocol"] = "ftp";
    target["port"] = listener.port();
    ASSERT_TRUE(
        call("deploy_targets_save", {{"projectId", project.id()}, {"target", target}, {"password", nullptr}}).ok);
    Answer refused = call("deploy_test_connection", {{"projectId", project.id()}, {"targetId", id}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "No password is stored for the deploy target Switch at ftp://" + std::string(kSftpUser) +
                                 "@127.0.0.1:" + std::to_string(listener.port()) +
                                 "; a saved password is only sent to the server and project it was saved for. Edit "
                                 "the target in the Deploy panel and save it with its password again.");
    EXPECT_EQ(listener.connections(), 0);
    EXPECT_EQ(listener.received(), "");
    EXPECT_EQ(keyring_lookup(target_password_account(project.id(), id)),
              kSftpPassword);  // kept for the server it belongs to

    ASSERT_TRUE(call("deploy_targets_delete", {{"projectId", project.id()}, {"targetId", id}}).ok);
}

// A second project registered beside `project`, with a folder of its own.
std::pair<std::string, fs::path> second_project(const ProjectScope& project) {
    const std::string id = "proj-second-" + random_suffix();
    const fs::path folder = project.root() / "second";
    fs::create_directories(folder);
    auto db = open_app_database(app_database_path().value());
    EXPECT_TRUE(db.ok());
    EXPECT_TRUE(insert_project_row(*db, id, "Second site", folder.string(), "2024-01-02T00:00:00Z").ok());
    return {id, folder};
}

// Two projects whose targets share an id: each keeps its own password in the keyring, each logs in with its own,
// and deleting one leaves the other's in place. Before, the second save replaced the first project's password.
TEST_F(KeyringDeploy, TwoProjectsWithATargetOfTheSameIdEachKeepTheirOwnPassword) {
    ProjectScope project;
    const auto [second, second_folder] = second_project(project);
    const std::string id = "t1-" + random_suffix();
    auto target = [&](const char* protocol, std::uint16_t port, const char* user) {
        return json{{"id", id},
                    {"name", "Same id"},
                    {"protocol", protocol},
                    {"host", "127.0.0.1"},
                    {"port", port},
                    {"username", user},
                    {"remotePath", "same-id-" + random_suffix()}};
    };
    ASSERT_TRUE(call("deploy_targets_save", {{"projectId", project.id()},
                                             {"target", target("sftp", servers_->sshd_port(), kSftpUser)},
                                             {"password", kSftpPassword}})
                    .ok);
    ASSERT_TRUE(call("deploy_targets_save", {{"projectId", second},
                                             {"target", target("ftp", servers_->vsftpd_port(), kFtpUser)},
                                             {"password", kFtpPassword}})
                    .ok);
    EXPECT_EQ(keyring_lookup(target_password_account(project.id(), id)), kSftpPassword);
    EXPECT_EQ(keyring_lookup(target_password_account(second, id)), kFtpPassword);
    for (const auto& p : {project.id(), second}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(call("deploy_password_state", {{"projectId", p}, {"targetId", id}}).value, "saved");
        Answer tested = call("deploy_test_connection", {{"projectId", p}, {"targetId", id}});
        ASSERT_TRUE(tested.ok) << tested.value;
        EXPECT_EQ(tested.value["ok"], true) << tested.value;
    }

    ASSERT_TRUE(call("deploy_targets_delete", {{"projectId", second}, {"targetId", id}}).ok);
    EXPECT_EQ(keyring_lookup(target_password_account(second, id)), std::nullopt);
    EXPECT_EQ(keyring_lookup(target_password_account(project.id(), id)), kSftpPassword);
    Answer still = call("deploy_test_connection", {{"projectId", project.id()}, {"targetId", id}});
    EXPECT_EQ(still.value["ok"], true) << still.value;

    // Moved to another port without its password: the form hears so from the host.
    json moved = target("sftp", servers_->sshd_port() == 1 ? 2 : 1, kSftpUser);
    ASSERT_TRUE(
        call("deploy_targets_save", {{"projectId", project.id()}, {"target", moved}, {"password", nullptr}}).ok);
    EXPECT_EQ(call("deploy_password_state", {{"projectId", project.id()}, {"targetId", id}}).value,
              "other-destination");
    EXPECT_EQ(call("deploy_password_state", {{"projectId", project.id()}, {"targetId", "not-saved"}}).value, "missing");
    ASSERT_TRUE(call("deploy_targets_delete", {{"projectId", project.id()}, {"targetId", id}}).ok);
}

// A password and pin stored by an earlier release, one per target id: the project the password was saved for
// takes it over on its first connection, another project with the same id does not, and the pin is copied.
TEST_F(KeyringDeploy, AnEarlierReleasesPasswordMovesToTheProjectItWasSavedFor) {
    ProjectScope project;
    const auto [second, second_folder] = second_project(project);
    const std::string id = "legacy-" + random_suffix();
    const json target = {{"id", id},
                         {"name", "Legacy"},
                         {"protocol", "sftp"},
                         {"host", "127.0.0.1"},
                         {"port", servers_->sshd_port()},
                         {"username", kSftpUser},
                         {"remotePath", "site"}};
    ASSERT_TRUE(
        call("deploy_targets_save", {{"projectId", project.id()}, {"target", target}, {"password", kSftpPassword}}).ok);
    write_text(second_folder / "deploy.json", json{{"targets", json::array({target})}}.dump(2));
    // As an earlier release left them: the same entries under the accounts of the target id alone.
    const std::string account = target_password_account(project.id(), id);
    const std::string record = keyring_lookup(account, kDeployDestinationService).value();
    ASSERT_TRUE(store_secret(legacy_target_password_account(id), kSftpPassword).ok());
    ASSERT_TRUE(store_secret_in(kDeployDestinationService, legacy_target_password_account(id), record).ok());
    ASSERT_TRUE(store_secret(legacy_target_hostkey_account(id), servers_->host_key_fingerprint()).ok());
    ASSERT_TRUE(delete_secret(account).ok());
    ASSERT_TRUE(delete_secret_in(kDeployDestinationService, account).ok());

    // The other project's target of that id is not given this password.
    EXPECT_EQ(call("deploy_password_state", {{"projectId", second}, {"targetId", id}}).value, "missing");
    EXPECT_EQ(keyring_lookup(legacy_target_password_account(id)), kSftpPassword);

    Answer tested = call("deploy_test_connection", {{"projectId", project.id()}, {"targetId", id}});
    ASSERT_TRUE(tested.ok) << tested.value;
    EXPECT_EQ(tested.value["ok"], true) << tested.value;
    EXPECT_EQ(keyring_lookup(account), kSftpPassword);
    EXPECT_EQ(keyring_lookup(account, kDeployDestinationService), record);
    EXPECT_EQ(keyring_lookup(legacy_target_password_account(id)), std::nullopt);
    EXPECT_EQ(keyring_lookup(legacy_target_password_account(id), kDeployDestinationService), std::nullopt);
    EXPECT_EQ(keyring_lookup(target_hostkey_account(project.id(), id)), servers_->host_key_fingerprint());

    ASSERT_TRUE(call("deploy_targets_delete", {{"projectId", project.id()}, {"targetId", id}}).ok);
    EXPECT_EQ(keyring_lookup(target_hostkey_account(project.id(), id)), std::nullopt);
    EXPECT_EQ(keyring_lookup(legacy_target_hostkey_account(id)), std::nullopt);
}

// A project whose target id is another project's id, "/" and that project's target id. Deleting it leaves the other
// project's pin, so when that project's server later shows another key, the connection is still refused. Before,
// the deletion removed the pin and the next connection pinned the new key silently.
TEST_F(KeyringDeploy, DeletingATargetWhoseIdNamesAnotherProjectsTargetLeavesThatPin) {
    ProjectScope project;
    const auto [hostile, hostile_folder] = second_project(project);
    // A server of this test's own, started again on its port with another key.
    const fs::path keys = servers_->dir() / ("pins-" + random_suffix());
    fs::create_directories(keys);
    ASSERT_TRUE(make_host_key(keys / "key_a") && make_host_key(keys / "key_b"));
    const std::string fp_a = key_fingerprint(keys / "key_a.pub").value_or("");
    const std::string fp_b = key_fingerprint(keys / "key_b.pub").value_or("");
    ASSERT_FALSE(fp_a.empty() || fp_b.empty());
    std::string why;
    auto server = start_sshd({.dir = keys, .name = "a", .host_key = keys / "key_a"}, &why);
    ASSERT_TRUE(server) << why;
    const std::uint16_t port = server->port();

    const std::string id = "t1";
    json target = {{"id", id},     {"name", "Shop"},        {"protocol", "sftp"},  {"host", "127.0.0.1"},
                   {"port", port}, {"username", kSftpUser}, {"remotePath", "site"}};
    ASSERT_TRUE(
        call("deploy_targets_save", {{"projectId", project.id()}, {"target", target}, {"password", kSftpPassword}}).ok);
    Answer first = call("deploy_test_connection", {{"projectId", project.id()}, {"targetId", id}});
    ASSERT_EQ(first.value["ok"], true) << first.value;
    const std::string pin_account = target_hostkey_account(project.id(), id);
    ASSERT_EQ(keyring_lookup(pin_account), fp_a);

    json decoy = target;
    decoy["id"] = project.id() + "/" + id;
    decoy["name"] = "Decoy";
    ASSERT_TRUE(call("deploy_targets_save", {{"projectId", hostile}, {"target", decoy}, {"password", "decoy-pw"}}).ok);
    Answer deleted = call("deploy_targets_delete", {{"projectId", hostile}, {"targetId", decoy["id"]}});
    ASSERT_TRUE(deleted.ok) << deleted.value;
    EXPECT_EQ(deleted.value, json::array());
    EXPECT_EQ(keyring_lookup(pin_account), fp_a);
    EXPECT_EQ(keyring_lookup(target_password_account(project.id(), id)), kSftpPassword);

    server.reset();
    auto changed = start_sshd({.dir = keys, .name = "b", .host_key = keys / "key_b", .port = port}, &why);
    ASSERT_TRUE(changed) << why;
    Answer refused = call("deploy_test_connection", {{"projectId", project.id()}, {"targetId", id}});
    ASSERT_TRUE(refused.ok) << refused.value;
    EXPECT_EQ(refused.value, (json{{"ok", false},
                                   {"detail", "Could not connect to 127.0.0.1: " + std::to_string(port) + ": " +
                                                  changed_host_key_refusal(fp_a, fp_b)}}));
    EXPECT_EQ(keyring_lookup(pin_account), fp_a);

    ASSERT_TRUE(call("deploy_targets_delete", {{"projectId", project.id()}, {"targetId", id}}).ok);
    EXPECT_EQ(keyring_lookup(pin_account), std::nullopt);
    changed.reset();
    std::error_code ec;
    fs::remove_all(keys, ec);
}

}  // namespace
}  // namespace marlix
