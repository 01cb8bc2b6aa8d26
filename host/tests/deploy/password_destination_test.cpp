// A saved deploy password goes only to the destination it was saved for. Each route by which a target can come
// to point elsewhere (a new port or host, a new login, SFTP switched to FTP, another project's "deploy.json"
// with the same target id) is driven through the dispatcher against FTP listeners on loopback that record
// every byte they are sent: the new destination gets no connection at all, and the answer asks for the
// password. Saving the password again for the new destination then delivers it there, which shows the
// listener would have seen a leak.
#include <gtest/gtest.h>

#include "deploy/records.hpp"
#include "deploy/targets.hpp"
#include "app/dispatcher.hpp"
#include "site/registry.hpp"
#include "support/deploy_fixture.hpp"
#include "support/recording_ftp.hpp"
#include "support/test_context.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using namespace deploy_test;
using namespace std::chrono_literals;

class PasswordDestination : public ::testing::Test {
protected:
    void SetUp() override {
        secrets_ = std::make_unique<SecretScope>();
        project_ = std::make_unique<ProjectScope>();
        // A second project in the same registry, with a folder of its own.
        other_id_ = "proj-other-" + random_suffix();
        other_folder_ = project_->root() / "other";
        fs::create_directories(other_folder_);
        auto db_path = app_database_path();
        ASSERT_TRUE(db_path.ok());
        auto db = open_app_database(*db_path);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(
            insert_project_row(*db, other_id_, "Other site", other_folder_.string(), "2024-01-02T00:00:00Z").ok());
    }
    void TearDown() override {
        project_.reset();
        secrets_.reset();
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

    std::string new_id() {
        std::string id = "route-" + random_suffix();
        secrets_->track(target_password_account(project_->id(), id));
        secrets_->track(target_hostkey_account(project_->id(), id));
        secrets_->track(target_password_account(other_id_, id));
        secrets_->track(target_hostkey_account(other_id_, id));
        return id;
    }

    static json target(const std::string& id, const char* protocol, const char* host, std::uint16_t port,
                       const std::string& user) {
        return {{"id", id},     {"name", "Live"},   {"protocol", protocol}, {"host", host},
                {"port", port}, {"username", user}, {"remotePath", "site"}};
    }

    Answer save(const std::string& project, const json& t, const json& password) {
        return call("deploy_targets_save", {{"projectId", project}, {"target", t}, {"password", password}});
    }

    Answer connect(const std::string& project, const std::string& id, const std::string& command) {
        if (command == "deploy_test_connection") return call(command, {{"projectId", project}, {"targetId", id}});
        return call(command, {{"projectId", project},
                              {"targetId", id},
                              {"files", json::array({{{"path", "index.html"}, {"contentBase64", "aGk="}}})},
                              {"fontFiles", nullptr},
                              {"projectAssets", nullptr},
                              {"jobId", "route"}});
    }

    testing_support::TestContext ctx_;
    std::unique_ptr<SecretScope> secrets_;
    std::unique_ptr<ProjectScope> project_;
    std::string other_id_;
    fs::path other_folder_;
};

TEST_F(PasswordDestination, AStoredPasswordIsNeverSentToAnotherDestination) {
    RecordingFtpServer saved_for;                                  // where every password below was saved for
    RecordingFtpServer other_port;                                 // same address, another port
    RecordingFtpServer other_host("127.0.0.2", saved_for.port());  // same port, another loopback address
    ASSERT_TRUE(saved_for.listening() && other_port.listening() && other_host.listening());
    const std::uint16_t port = saved_for.port();

    // The listener sees a password that was saved for it: the check below would catch a leak.
    {
        const std::string id = new_id();
        ASSERT_TRUE(save(project_->id(), target(id, "ftp", "127.0.0.1", port, "webmaster"), "pw-control").ok);
        Answer tested = connect(project_->id(), id, "deploy_test_connection");
        ASSERT_TRUE(tested.ok) << tested.value;
        EXPECT_NE(saved_for.received().find("PASS pw-control\r\n"), std::string::npos) << saved_for.received();
    }

    struct Route {
        const char* what;
        json before;                  // the target as its password was saved (id filled in below)
        json after;                   // the target as it is when the connection starts
        bool other_project;           // `after` comes from the other project's "deploy.json"
        RecordingFtpServer* reached;  // the listener `after` points at
        const char* command;
        std::string destination;  // as the sentence names it
    };
    const std::vector<Route> routes = {
        {"port changed", target("", "ftp", "127.0.0.1", port, "webmaster"),
         target("", "ftp", "127.0.0.1", other_port.port(), "webmaster"), false, &other_port, "deploy_test_connection",
         "ftp://webmaster@127.0.0.1:" + std::to_string(other_port.port())},
        {"host changed", target("", "ftp", "127.0.0.1", port, "webmaster"),
         target("", "ftp", "127.0.0.2", port, "webmaster"), false, &other_host, "deploy_run",
         "ftp://webmaster@127.0.0.2:" + std::to_string(port)},
        {"login changed", target("", "ftp", "127.0.0.1", port, "webmaster"),
         target("", "ftp", "127.0.0.1", port, "intruder"), false, &saved_for, "deploy_test_connection",
         "ftp://intruder@127.0.0.1:" + std::to_string(port)},
        {"SFTP switched to FTP", target("", "sftp", "127.0.0.1", port, "webmaster"),
         target("", "ftp", "127.0.0.1", port, "webmaster"), false, &saved_for, "deploy_test_connection",
         "ftp://webmaster@127.0.0.1:" + std::to_string(port)},
        {"SFTP switched to FTP, run", target("", "sftp", "127.0.0.1", port, "webmaster"),
         target("", "ftp", "127.0.0.1", port, "webmaster"), false, &saved_for, "deploy_run",
         "ftp://webmaster@127.0.0.1:" + std::to_string(port)},
        {"another project, same id and server", target("", "ftp", "127.0.0.1", port, "webmaster"),
         target("", "ftp", "127.0.0.1", port, "webmaster"), true, &saved_for, "deploy_test_connection",
         "ftp://webmaster@127.0.0.1:" + std::to_string(port)},
        {"another project, same id, its own server", target("", "ftp", "127.0.0.1", port, "webmaster"),
         target("", "ftp", "127.0.0.1", other_port.port(), "webmaster"), true, &other_port, "deploy_run",
         "ftp://webmaster@127.0.0.1:" + std::to_string(other_port.port())},
    };

    for (const auto& route : routes) {
        SCOPED_TRACE(route.what);
        const std::string id = new_id();
        const std::string password = "pw-" + random_suffix();
        json before = route.before, after = route.after;
        before["id"] = after["id"] = id;
        Answer saved = save(project_->id(), before, password);
        ASSERT_TRUE(saved.ok) << saved.value;

        std::string project = project_->id();
        if (route.other_project) {
            project = other_id_;
            write_text(other_folder_ / "deploy.json", json{{"targets", json::array({after})}}.dump(2));
        } else {
            Answer edited = save(project, after, nullptr);  // saved without a password: the stored one stays
            ASSERT_TRUE(edited.ok) << edited.value;
        }

        const int connections_before = route.reached->connections();
        Answer refused = connect(project, id, route.command);
        EXPECT_FALSE(refused.ok) << refused.value;
        // Another project's target of the same id has a keychain entry of its own, which holds nothing yet.
        const std::string expected =
            route.other_project
                ? "No password is stored for the deploy target Live. Edit the target in the Deploy panel and save it "
                  "with its password again."
                : "No password is stored for the deploy target Live at " + route.destination +
                      "; a saved password is only sent to the server and project it was saved for. Edit the target "
                      "in the Deploy panel and save it with its password again.";
        EXPECT_EQ(refused.value, expected);
        EXPECT_EQ(route.reached->connections(), connections_before);
        for (const auto* server : {&saved_for, &other_port, &other_host})
            EXPECT_EQ(server->received().find(password), std::string::npos) << server->received();

        // Typing the password again for the new destination is all it takes.
        ASSERT_TRUE(save(project, after, password).ok);
        Answer retried = connect(project, id, route.command);
        EXPECT_EQ(route.reached->connections(), connections_before + 1) << retried.value;
        EXPECT_NE(route.reached->received().find("PASS " + password + "\r\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace marlix
