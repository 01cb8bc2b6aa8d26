// Deploys and connection tests against real OpenSSH servers on 127.0.0.1: host-key pinning, the changed-key
// refusal and its confirmation, full runs through the command layer, and uploads that fail or stall.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "commands/deploy.hpp"
#include "support/deploy_fixture.hpp"
#include "support/read_record.hpp"
#include "deploy/failure_advice.hpp"
#include "deploy/run.hpp"
#include "deploy/sftp_transport.hpp"
#include "deploy/targets.hpp"
#include "deploy/text.hpp"
#include "site/atomic_write.hpp"
#include "support/test_context.hpp"
#include "support/needs_service.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using namespace deploy_test;
using namespace std::chrono_literals;

// The expected sentences below spell this login out as "sftptest", so a new name in the fixture
// header has to be carried into them as well.
constexpr const char* kUser = kSftpUser;
constexpr const char* kPassword = kSftpPassword;

std::string b64(const std::string& bytes) { return deploy::base64_encode(bytes); }

// Splits its state by cost. The login, the two host keys and the two servers are static and shared
// by the whole suite, while the secrets, the project and the remote folder are made anew for each
// test. Tests can therefore run in any order against the same servers without meeting each other's
// files or pins.
class DeploySftpTest : public ::testing::Test {
protected:
    // Runs once before the first test of a suite. It asserts nothing: whatever is missing is
    // written into unavailable_ as a reason, and SetUp then reports that reason for each test. The
    // fixture derived from this one is a suite of its own, so this runs again for it and fills the
    // same static members anew.
    static void SetUpTestSuite() {
        unavailable_ = server_tests_unavailable({"/usr/sbin/sshd", "/usr/bin/ssh-keygen", "/usr/sbin/useradd"});
        if (unavailable_) return;
        auto home = ensure_user(kUser, kPassword);
        if (!home) {
            unavailable_ = "the test user could not be created";
            return;
        }
        home_ = *home;
        // mkdtemp writes the final name over the X characters in place, so this has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/marlix-sshd-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        // Two different keys are the least that lets a test present a key other than the pinned
        // one.
        for (const char* key : {"key_a", "key_b"}) {
            if (!make_host_key(dir_ / key)) {
                unavailable_ = "ssh-keygen could not make a host key";
                return;
            }
        }
        // A fingerprint that cannot be read becomes an empty string, which the check below turns
        // into a reason not to run. Without that, the tests would store and compare empty pins.
        fp_a_ = key_fingerprint(dir_ / "key_a.pub").value_or("");
        fp_b_ = key_fingerprint(dir_ / "key_b.pub").value_or("");
        // Server A writes files of at most 1 MiB, so a larger upload fails half-way.
        if (fp_a_.empty() || fp_b_.empty()) {
            unavailable_ = "ssh-keygen could not read a host key's fingerprint";
            return;
        }
        std::string why;
        server_a_ =
            start_sshd({.dir = dir_, .name = "a", .host_key = dir_ / "key_a", .file_size_limit = 1 << 20}, &why);
        // Server B is started only when A is up, so a failure of A leaves its own reason in why
        // instead of having it overwritten by B's.
        if (server_a_) server_b_ = start_sshd({.dir = dir_, .name = "b", .host_key = dir_ / "key_b"}, &why);
        if (!server_a_ || !server_b_) unavailable_ = why;
    }

    // The servers go first because their keys and other files live in dir_. Each step copes with a
    // set-up that ended early: resetting an empty pointer does nothing, and dir_ is still empty if
    // the folder was never made. The error code keeps a failed removal from throwing.
    static void TearDownTestSuite() {
        server_a_.reset();
        server_b_.reset();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // Gives the test a remote folder with a random name under the login's home. The test process
    // creates it, so it is handed over to the login, which could not otherwise be relied on to
    // write there.
    void SetUp() override {
        if (unavailable_) MARLIX_NEEDS_SERVICE("sshd", *unavailable_);
        secrets_ = std::make_unique<SecretScope>();
        project_ = std::make_unique<ProjectScope>();
        remote_ = "deploy-" + random_suffix();
        fs::create_directories(home_ / remote_);
        chown_tree(home_ / remote_, kUser);
    }

    // GoogleTest calls this even when a test stopped at a failed ASSERT or SetUp did not finish.
    // That is why it first undoes what a test may have left switched on, the write fault and the
    // paused server children, and why it checks each shared object before using it.
    void TearDown() override {
        set_atomic_write_fault_for_tests(0);
        if (server_a_) server_a_->resume_children();
        // A server that died during the test is reported here as a failure of that test, so that
        // the tests after it are not the first to show it. A server that was never started counts
        // as nothing to report.
        for (auto* server : {server_a_.get(), server_b_.get()})
            if (auto why = server ? server->ended() : std::nullopt) ADD_FAILURE() << *why;
        std::error_code ec;
        // The check matters: with an empty remote_ the path would be the login's home itself, and
        // the removal would take everything in it.
        if (!remote_.empty()) fs::remove_all(home_ / remote_, ec);
        project_.reset();
        secrets_.reset();
    }

    // Saves a target through the same command the page uses and returns its id. The id is random,
    // so a new target starts without a pinned key. Both keychain accounts are tracked before the
    // save, so they are known to the scope even if the save fails. Passing another password stores
    // one the server will refuse.
    std::string save_target(std::uint16_t port, const std::string& password = kPassword,
                            const std::string& name = "Test host") {
        DeployTargetConfig t;
        t.id = "sftp-" + random_suffix();
        t.name = name;
        t.protocol = DeployProtocol::Sftp;
        t.host = "127.0.0.1";
        t.port = port;
        t.username = kUser;
        // A relative path: the server resolves it against the login's home, which is why on_server
        // looks under home_ / remote_.
        t.remote_path = remote_;
        secrets_->track(target_password_account(project_->id(), t.id));
        secrets_->track(target_hostkey_account(project_->id(), t.id));
        EXPECT_TRUE(commands::deploy_targets_save(project_->id(), t, password).ok());
        return t.id;
    }

    // A refused connection is still an ok result here, with "ok": false and the sentence in
    // "detail". An error result would mean the job itself could not run; it fails the test and
    // yields a null json, so callers can go on comparing without touching a missing value.
    json test_connection(const std::string& target_id, TransportTimings timings = {}) {
        auto answer = test_connection_job(project_->id(), target_id, timings);
        EXPECT_TRUE(answer.ok());
        return answer.ok() ? *answer : json();
    }

    // Runs the deploy command body on this thread as the blocking pool would, with the page's JSON
    // arguments read by the record readers; answers its answer and the events the page receives.
    std::pair<Result<json>, std::vector<std::pair<std::string, json>>> run_command(const json& args) {
        testing_support::TestContext ctx;
        std::vector<DeployFile> files;
        for (const auto& f : args["files"]) {
            DeployFile file;
            EXPECT_EQ(testing_support::read_why(f, file), "");
            files.push_back(file);
        }
        // An absent list and a null one both stay nullopt, which keeps them apart from an empty
        // list.
        std::optional<std::vector<ProjectAssetRef>> assets;
        if (args.contains("projectAssets") && !args["projectAssets"].is_null()) {
            assets.emplace();
            for (const auto& a : args["projectAssets"]) {
                ProjectAssetRef ref;
                EXPECT_EQ(testing_support::read_why(a, ref), "");
                assets->push_back(ref);
            }
        }
        // The font list is passed as nullopt whatever the arguments hold; fonts are covered by the
        // test that calls run_deploy_job directly.
        auto answer =
            commands::deploy_run(ctx, args["projectId"], args["targetId"], files, std::nullopt, assets, args["jobId"]);
        EXPECT_TRUE(ctx.run_main_until([] { return true; }, 5s));  // deliver the queued events
        return {std::move(answer), ctx.events()};
    }

    fs::path on_server(const std::string& path) const { return home_ / remote_ / path; }
    std::string where(std::uint16_t port) const { return "127.0.0.1: " + std::to_string(port); }

    // Empty means the servers are up and the tests may run; otherwise it holds the reason they
    // cannot.
    static inline std::optional<std::string> unavailable_;
    static inline fs::path dir_, home_;
    static inline std::unique_ptr<ServerProcess> server_a_, server_b_;
    static inline std::string fp_a_, fp_b_;

    std::unique_ptr<SecretScope> secrets_;
    std::unique_ptr<ProjectScope> project_;
    std::string remote_;
};

// Checks pinning at two levels: first through the connection test, where the pin ends up in the
// keychain, then on a single transport with a hand-made policy that counts how often a key is
// taken as new.
TEST_F(DeploySftpTest, FirstConnectionPinsTheKeyAndLaterOnesCompareAgainstIt) {
    const std::string id = save_target(server_a_->port());
    auto first = test_connection(id);
    EXPECT_EQ(first, (json{{"ok", true},
                           {"detail", "Connected to 127.0.0.1:" + std::to_string(server_a_->port()) +
                                          " and logged in as sftptest."}}));
    // The pin is the fingerprint ssh-keygen prints for the server's key; no confirmation record is written.
    EXPECT_EQ(read_secret(target_hostkey_account(project_->id(), id)).value(), fp_a_);
    // OpenSSH prints "SHA256:" (7 characters) and then the 32-byte digest as base64 without
    // padding (43 characters), 50 in all. The check guards against comparing two equally cut or
    // empty strings above.
    EXPECT_EQ(fp_a_.size(), 50u);
    EXPECT_FALSE(fs::exists(project_->folder() / "deploy-hostkeys.json"));
    // This time a pin exists, so the same answer comes from the comparing path and not from the
    // pinning one.
    EXPECT_EQ(test_connection(id)["ok"], true);

    // One transport connecting twice: the second connect compares against the key the first stored.
    auto resolved = resolve_deploy_target(project_->id(), id);
    ASSERT_TRUE(resolved.ok());
    int first_seen_calls = 0;
    HostKeyPolicy policy;
    // Reports success but stores nothing, so the second connect below can only compare against
    // what the transport itself remembers.
    policy.pin_first_seen_key = [&](const std::string&) -> Result<void> {
        ++first_seen_calls;
        return {};
    };
    // Returns an error, so if the transport took the same key for a changed one, the second
    // connect would not pass quietly.
    policy.record_changed_key = [](const std::string&) -> Result<void> { return invalid_error("unexpected"); };
    auto transport = open_transport(resolved->target, kPassword, policy);
    ASSERT_TRUE(transport.ok());
    EXPECT_EQ(failure_of((*transport)->connect()), std::nullopt);
    EXPECT_EQ(failure_of((*transport)->connect()), std::nullopt);
    // One call for two connects: had the transport forgotten the key in between, the count would
    // be 2.
    EXPECT_EQ(first_seen_calls, 1);
}

TEST_F(DeploySftpTest, WrongPasswordIsRefusedAfterTheKeyWasPinned) {
    // Only the saved password is wrong; the login on the server still has kPassword, so the
    // refusal comes from authentication and not from a missing user.
    const std::string id = save_target(server_a_->port(), "not-the-password");
    EXPECT_EQ(test_connection(id),
              (json{{"ok", false},
                    {"detail", "Could not connect to " + where(server_a_->port()) +
                                   ": the server refused the password for sftptest. Check the username and "
                                   "the password saved for this target: edit the target, type the "
                                   "password again and save it, then try again."}}));
    // The key exchange, and with it the pin, comes before the password.
    EXPECT_EQ(read_secret(target_hostkey_account(project_->id(), id)).value(), fp_a_);
}

TEST_F(DeploySftpTest, ChangedKeyIsRefusedRecordedAndOnlyThePresentedKeyIsAccepted) {
    const std::string id = save_target(server_b_->port());
    // Puts server A's fingerprint into the keychain for a target that points at server B. To the
    // client this looks exactly like a server whose key has changed, without any server being
    // restarted.
    ASSERT_TRUE(store_secret(target_hostkey_account(project_->id(), id), fp_a_).ok());

    // Written out in full on purpose: this is the test that fixes the wording, while a later one
    // builds the same text with changed_host_key_refusal.
    const std::string refusal =
        "The server's host key has changed since the last connection. Stored key: " + fp_a_ +
        ". Presented key: " + fp_b_ +
        ". This can mean a man-in-the-middle, or that your hosting provider genuinely changed its key. If you can "
        "confirm the change with your provider, update the key from the deploy panel; if you cannot, stop and check "
        "your network.";
    EXPECT_EQ(test_connection(id),
              (json{{"ok", false}, {"detail", "Could not connect to " + where(server_b_->port()) + ": " + refusal}}));
    // A refusal must not move the pin. If it did, simply connecting a second time would accept the
    // new key.
    EXPECT_EQ(read_secret(target_hostkey_account(project_->id(), id)).value(), fp_a_);
    // Compares the file byte for byte, so the two-space indent and the absence of a final newline
    // are part of what is checked.
    EXPECT_EQ(read_text(project_->folder() / "deploy-hostkeys.json"),
              "{\n  \"targets\": {\n    \"" + id + "\": {\n      \"PendingConfirm\": {\n        \"presented\": \"" +
                  fp_b_ + "\"\n      }\n    }\n  }\n}");

    // A run against the changed server uploads nothing and records the failure.
    testing_support::TestContext ctx;
    // The command itself succeeds even though nothing could be sent; the connection failure is
    // carried by the entry of each file, here the only one.
    auto run = commands::deploy_run(ctx, project_->id(), id, {DeployFile{"index.html", b64("<p>hi</p>")}}, std::nullopt,
                                    std::nullopt, "job1");
    ASSERT_TRUE(run.ok());
    EXPECT_EQ((*run)["entries"][0]["error"], "Could not connect to " + where(server_b_->port()) + ": " + refusal);
    EXPECT_FALSE(fs::exists(on_server("index.html")));

    // Only the key the refusal presented is taken; then the server is trusted again.
    EXPECT_FALSE(commands::deploy_host_key_update(project_->id(), id, fp_a_).ok());
    ASSERT_TRUE(commands::deploy_host_key_update(project_->id(), id, fp_b_).ok());
    EXPECT_EQ(read_secret(target_hostkey_account(project_->id(), id)).value(), fp_b_);
    EXPECT_EQ(test_connection(id)["ok"], true);
}

// The server's log once it holds one of the needles, or as it stands after five seconds (its children write
// it late).
std::string log_once_it_holds(const ServerProcess& server, const std::vector<std::string>& needles) {
    // Uses the steady clock so that a change of the system time cannot stretch or cut the wait.
    const auto until = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        // Reads the whole log again on each round. The deadline is looked at only after the
        // search, so the log is read and searched at least once. A log returned at the deadline
        // may hold none of the needles, so callers have to check for what they need.
        std::string log = read_text(server.log());
        for (const auto& needle : needles)
            if (log.find(needle) != std::string::npos) return log;
        if (std::chrono::steady_clock::now() >= until) return log;
        std::this_thread::sleep_for(20ms);
    }
}

TEST_F(DeploySftpTest, AnotherKeyOnThePinnedAddressIsRefusedBeforeAnyPasswordIsSent) {
    // One address served first with key A, then by a server with key B; both log every authentication request.
    const std::uint16_t port = free_port();
    // Logging of authentication is switched on for both servers, because the proof below rests on
    // what is missing from the second log.
    auto first =
        start_sshd({.dir = dir_, .name = "same-a", .host_key = dir_ / "key_a", .port = port, .log_auth = true});
    ASSERT_TRUE(first);
    const std::string id = save_target(port);
    ASSERT_EQ(test_connection(id)["ok"], true);
    ASSERT_EQ(read_secret(target_hostkey_account(project_->id(), id)).value(), fp_a_);
    // What a password attempt looks like in such a log.
    const std::string first_log = log_once_it_holds(*first, {"Accepted password for sftptest"});
    // The control for the checks below: a password attempt does leave "method password" in a log
    // of this kind, so its absence later means something.
    EXPECT_NE(first_log.find("method password"), std::string::npos) << first_log;
    // The port has to be free again before the second server can listen on it.
    first->stop();

    auto second =
        start_sshd({.dir = dir_, .name = "same-b", .host_key = dir_ / "key_b", .port = port, .log_auth = true});
    ASSERT_TRUE(second);
    EXPECT_EQ(
        test_connection(id),
        (json{{"ok", false},
              {"detail", "Could not connect to " + where(port) + ": " + changed_host_key_refusal(fp_a_, fp_b_)}}));
    // The connection reached the server and ended in the key exchange: no authentication request of any
    // kind, so no password, ever arrived.
    const std::vector<std::string> endings = {"Connection closed by 127.0.0.1", "Received disconnect from 127.0.0.1",
                                              "Disconnected from 127.0.0.1", "Connection reset by 127.0.0.1"};
    // Waits for a line that marks the end of the connection. Checking sooner could find no
    // "userauth" merely because the server had not written it yet.
    const std::string log = log_once_it_holds(*second, endings);
    // Shows that the client did reach this server. Without it, a connection that never arrived
    // would pass the two absence checks as well.
    EXPECT_NE(log.find("Connection from 127.0.0.1"), std::string::npos) << log;
    EXPECT_TRUE(std::any_of(endings.begin(), endings.end(), [&](const std::string& e) {
        return log.find(e) != std::string::npos;
    })) << log;
    EXPECT_EQ(log.find("userauth"), std::string::npos) << log;
    EXPECT_EQ(log.find("password"), std::string::npos) << log;

    // The pin stays; the presented key waits for confirmation.
    EXPECT_EQ(read_secret(target_hostkey_account(project_->id(), id)).value(), fp_a_);
    auto states = read_host_key_states(read_text(project_->folder() / "deploy-hostkeys.json"));
    ASSERT_TRUE(states) << states.error().debug();
    EXPECT_EQ(*states, (HostKeyStates{{id, PinState::pending(fp_b_)}}));
}

TEST_F(DeploySftpTest, RefusalGrowsWhenTheChangeCannotBeRecordedAndFirstSeenNeedsTheKeychain) {
    const std::string changed = save_target(server_b_->port());
    ASSERT_TRUE(store_secret(target_hostkey_account(project_->id(), changed), fp_a_).ok());
    // Makes the write of the pending-key file fail. It is switched off right after the connection,
    // before any check, so the fault touches nothing else in this test.
    set_atomic_write_fault_for_tests(1);
    const std::string detail = test_connection(changed)["detail"];
    set_atomic_write_fault_for_tests(0);
    // The usual refusal has to be there unshortened, with the extra sentence behind it. The text
    // is checked in pieces because the part between them holds details of the failed write.
    EXPECT_TRUE(detail.find("Presented key: " + fp_b_ + ". This can mean") != std::string::npos) << detail;
    EXPECT_TRUE(detail.find(" The changed key could not be recorded for the confirmation flow (The temporary "
                            "file's write could not be completed for ") != std::string::npos)
        << detail;
    EXPECT_TRUE(
        detail.ends_with("), so the deploy panel will refuse its update until this project folder is "
                         "writable again."))
        << detail;
    EXPECT_FALSE(fs::exists(project_->folder() / "deploy-hostkeys.json"));

    // A key seen for the first time is refused when it cannot be pinned.
    const std::string fresh = save_target(server_a_->port());
    json answer;
    {
        // The inner block limits the refusing keychain to this one connection; answer is declared
        // outside it so that it can be checked afterwards.
        RefusingSecrets refusing;
        answer = test_connection(fresh);
    }
    EXPECT_EQ(answer["ok"], false);
    // Three layers speak in this sentence: the connection wraps the pinning failure, which in turn
    // quotes the keychain's own error with the account name.
    EXPECT_EQ(answer["detail"],
              "Could not connect to " + where(server_a_->port()) +
                  ": The server's host key was seen for the first time but could not be pinned (the keychain refused "
                  "the write (Could not store the secret for " +
                  target_hostkey_account(project_->id(), fresh) +
                  " in the OS keychain: the keyring is locked. The secret never leaves the keychain; try again.)), so "
                  "the connection was refused rather than trusted without a record. Fix the keychain and connect "
                  "again.");
    EXPECT_FALSE(has_secret(target_hostkey_account(project_->id(), fresh)));
}

// Sends eight items through the command in one run, of which three fail for different reasons: a
// name that climbs out of the folder, base64 that is cut short, and a folder without write
// permission. It then checks the same outcome in four places: the report, the server's disk, the
// progress events and the history.
TEST_F(DeploySftpTest, FullRunThroughTheCommandLayer) {
    const std::string id = save_target(server_a_->port(), kPassword, "Live site");
    // A live page that the run replaces, keeping its permissions; a folder the login cannot write into.
    write_text(on_server("index.html"), "old page");
    chown_tree(on_server("index.html"), kUser);
    // An unusual mode, so that a file created with default permissions would show up in the check
    // further down.
    fs::permissions(on_server("index.html"), fs::perms(0640));
    fs::create_directories(on_server("locked"));
    fs::permissions(on_server("locked"), fs::perms(0555));
    // The length is given because the text contains a zero byte: built from the literal alone, the
    // string would end after 8 of its 10 bytes.
    write_text(project_->folder() / "assets/img/logo.png", std::string("\x89PNG\r\n\x1a\n\0\x01", 10));

    // 307,207 bytes. The odd 7 keeps the size from being a multiple of a round block size, so the
    // last write is a partial one.
    const std::string big(300 * 1024 + 7, 'x');  // crosses several write requests
    json args = {{"projectId", project_->id()},
                 {"targetId", id},
                 {"files", json::array({{{"path", "index.html"}, {"contentBase64", b64("<h1>New</h1>")}},
                                        {{"path", "../escape.html"}, {"contentBase64", b64("x")}},
                                        {{"path", "css/site.css"}, {"contentBase64", b64(big)}},
                                        {{"path", "bad.txt"}, {"contentBase64", "aGk"}},
                                        {{"path", "locked/page.html"}, {"contentBase64", b64("no")}},
                                        {{"path", "data/deep/menu.json"}, {"contentBase64", b64("{}")}},
                                        {{"path", "empty.txt"}, {"contentBase64", ""}}})},
                 {"fontFiles", nullptr},
                 {"projectAssets", json::array({{{"fileName", "img/logo.png"}, {"assetPath", "assets/img/logo.png"}}})},
                 {"jobId", "run-7"}};
    auto [answer, events] = run_command(args);
    ASSERT_TRUE(answer.ok()) << answer.error().display();
    const json& report = *answer;

    const std::string r = remote_;
    // In the order of the report: the files as they were listed, then the project assets. A
    // missing second value means the upload succeeded.
    const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
        {"index.html", std::nullopt},
        {"../escape.html", "The file name \"../escape.html\" must not contain empty, ., or .. segments."},
        {"css/site.css", std::nullopt},
        {"bad.txt",
         "The contents of bad.txt are not valid base64 (the length 3 is not a multiple of 4, so the padding "
         "is missing or the text was cut) and the file cannot be uploaded."},
        {"locked/page.html",
         "The server refused " + r + "/locked/page.html: the server refused " + r +
             "/locked/page.html: Permission denied. The server does not let this account write there: "
             "check the remote path saved for this target and the account's rights on the host."},
        {"data/deep/menu.json", std::nullopt},
        {"empty.txt", std::nullopt},
        {"img/logo.png", std::nullopt},
    };
    // Stops the test on a wrong count, since the loop below indexes the report by the positions of
    // this list.
    ASSERT_EQ(report["entries"].size(), expected.size()) << report.dump(2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const json& e = report["entries"][i];
        EXPECT_EQ(e["path"], expected[i].first);
        EXPECT_EQ(e["ok"], !expected[i].second.has_value()) << e.dump();
        // A successful entry carries "error" as an explicit null, which is compared here like any
        // other value.
        EXPECT_EQ(e["error"], expected[i].second ? json(*expected[i].second) : json(nullptr)) << e.dump();
    }
    EXPECT_EQ(report["ok"], false);
    // Eight items less the three failures. One failure is enough to make the whole report not ok,
    // although the other files did go up.
    EXPECT_EQ(report["uploadedCount"], 5);

    // The bytes on the server's disk; the replaced page kept its mode; no temporary file is left.
    EXPECT_EQ(read_text(on_server("index.html")), "<h1>New</h1>");
    EXPECT_EQ(fs::status(on_server("index.html")).permissions() & fs::perms::mask, fs::perms(0640));
    EXPECT_EQ(read_text(on_server("css/site.css")), big);
    EXPECT_EQ(read_text(on_server("data/deep/menu.json")), "{}");
    EXPECT_TRUE(fs::exists(on_server("empty.txt")));
    EXPECT_EQ(fs::file_size(on_server("empty.txt")), 0u);
    EXPECT_EQ(read_text(on_server("img/logo.png")), std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
    // "../escape.html" taken from the remote folder would land in the login's home, so that is
    // where to look for it.
    EXPECT_FALSE(fs::exists(home_ / "escape.html"));
    // Treats each name beginning with a dot as a leftover. It depends on temporary files being
    // named that way and on no test file here starting with a dot.
    for (const auto& entry : fs::recursive_directory_iterator(home_ / remote_))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();

    // One progress event per uploaded file, in upload order, each with the run's total.
    std::vector<std::string> paths;
    // The number counts uploads that succeeded, not items handled, so it runs 1 to 5 without gaps
    // while the total stays at 8. A failed item sends no event.
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].first, "deploy-progress-run-7");
        EXPECT_EQ(events[i].second["uploaded"], i + 1);
        EXPECT_EQ(events[i].second["total"], 8);
        paths.push_back(events[i].second["path"]);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{r + "/index.html", r + "/css/site.css", r + "/data/deep/menu.json",
                                               r + "/empty.txt", r + "/img/logo.png"}));

    // The history line of the run.
    auto history = commands::deploy_history_list(project_->id());
    ASSERT_TRUE(history.ok());
    ASSERT_EQ(history->size(), 1u);
    const json& h = (*history)[0];
    EXPECT_EQ(h["targetName"], "Live site");
    EXPECT_EQ(h["protocol"], "sftp");
    // Counts everything the run was asked to send, failures included, unlike uploadedCount in the
    // report.
    EXPECT_EQ(h["fileCount"], 8);
    EXPECT_EQ(h["ok"], false);
    EXPECT_EQ(h["failures"], json::array({"../escape.html", "bad.txt", "locked/page.html"}));
    // A UTC time to the second, such as 2024-01-02T00:00:00Z, is 20 characters long. The value
    // itself changes with each run, so only its length is checked.
    EXPECT_EQ(std::string(h["timestampIso"]).size(), 20u);
}

// Unlike a bad file name, which costs only its own entry, a bad asset path fails the whole
// command. Nothing is uploaded, no event is sent and no history line is written, even though
// index.html was fine.
TEST_F(DeploySftpTest, AnUnreadableAssetStopsTheRunBeforeAnyUpload) {
    const std::string id = save_target(server_a_->port());
    json args = {{"projectId", project_->id()},
                 {"targetId", id},
                 {"files", json::array({{{"path", "index.html"}, {"contentBase64", b64("x")}}})},
                 {"projectAssets", json::array({{{"fileName", "a.png"}, {"assetPath", "../secret.txt"}}})},
                 {"jobId", "j"}};
    auto [answer, events] = run_command(args);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().display(),
              "the asset path \"../secret.txt\" is not a project asset path; asset paths are relative, "
              "start with \"assets/\", and name a file inside the project");
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(fs::exists(on_server("index.html")));
    EXPECT_FALSE(fs::exists(project_->folder() / "deploy-history.json"));
}

TEST_F(DeploySftpTest, FontsDeadlineAndAnEmptyRun) {
    const std::string id = save_target(server_a_->port());
    const fs::path fonts = project_->root() / "fonts";
    write_text(fonts / "Lato-Bold.woff2", "wOF2-bytes");

    // The environment lets a test replace the font library, the progress sink and the clock; the
    // three parts of this test share one and change only the clock.
    DeployJobEnv env;
    env.font_library = [&]() -> Result<fs::path> { return fonts; };
    std::vector<json> progress;
    env.emit_progress = [&](const json& p) { progress.push_back(p); };
    DeployJobRequest request{project_->id(),
                             id,
                             {DeployFile{"index.html", b64("page")}},
                             {"Lato-Bold.woff2", "Missing.woff2", "../x.woff2"}};
    auto report = run_deploy_job(request, env);
    ASSERT_TRUE(report.ok());
    // One page and three fonts: a bad or missing font gets an entry of its own and does not stop
    // the run.
    ASSERT_EQ(report->entries.size(), 4u);
    EXPECT_TRUE(report->entries[1].ok);
    EXPECT_EQ(report->entries[1].path, "Lato-Bold.woff2");
    EXPECT_EQ(read_text(on_server("Lato-Bold.woff2")), "wOF2-bytes");  // beside the pages
    EXPECT_EQ(report->entries[2].error,
              "The font file Missing.woff2 is not in the bundled font library, so it was not uploaded.");
    EXPECT_EQ(report->entries[3].error, "The file name \"../x.woff2\" must not contain empty, ., or .. segments.");
    // The last event belongs to the second success. The two fonts after it failed and therefore
    // sent nothing, so the count ends at 2 of 4.
    EXPECT_EQ(progress.back(), (json{{"path", remote_ + "/Lato-Bold.woff2"}, {"uploaded", 2}, {"total", 4}}));

    // A clock that jumps 400 s per look: the first file uploads, the deadline passes before the second.
    auto start = std::chrono::steady_clock::now();
    int looks = 0;
    // Successive looks read 0, 400 and 800 s. With the run starting at 0, the first file is
    // checked at 400, inside the 600 s, and the second at 800, past it. The test thus depends on
    // how often the job looks at the clock: one more look before the first file would make that
    // one late too.
    env.clock = [&] { return start + std::chrono::seconds(400 * looks++); };
    request.files = {DeployFile{"one.html", b64("1")}, DeployFile{"two.html", b64("2")}};
    request.font_files = {"Lato-Bold.woff2"};
    report = run_deploy_job(request, env);
    ASSERT_TRUE(report.ok());
    const std::string late = "The deploy to 127.0.0.1:" + std::to_string(server_a_->port()) +
                             " ran past its deadline of 600 seconds, so this file was not uploaded.";
    ASSERT_EQ(report->entries.size(), 3u);
    EXPECT_TRUE(report->entries[0].ok);
    EXPECT_EQ(report->entries[1].error, late);
    EXPECT_EQ(report->entries[2].error, late);
    EXPECT_FALSE(fs::exists(on_server("two.html")));

    // Nothing to send: connects, prepares the folder, answers ok with no entries, and is recorded.
    env.clock = [] { return std::chrono::steady_clock::now(); };
    report = run_deploy_job(DeployJobRequest{project_->id(), id, {}, {}}, env);
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report->ok);
    EXPECT_TRUE(report->entries.empty());
    auto history = read_deploy_history(project_->folder()).value();
    // All three runs of this test are recorded in the order they ran, so index 1 is the run that
    // hit its deadline and index 2 the empty one.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[2].file_count, 0u);
    EXPECT_TRUE(history[2].ok);
    EXPECT_EQ(history[1].failures, (std::vector<std::string>{"two.html", "Lato-Bold.woff2"}));
}

TEST_F(DeploySftpTest, RefusedPortFailsEveryEntryWithTheConnectSentence) {
    // A port that nothing listens on, so the system refuses the connection at once and no timeout
    // is involved.
    const std::uint16_t closed = free_port();
    const std::string id = save_target(closed);
    const std::string sentence = "Could not connect to " + where(closed) +
                                 ": the server did not answer (Connection refused). Check the host and port saved for "
                                 "this target and that the server is running, then try again.";
    EXPECT_EQ(test_connection(id), (json{{"ok", false}, {"detail", sentence}}));

    std::vector<json> progress;
    DeployJobEnv env;
    env.emit_progress = [&](const json& p) { progress.push_back(p); };
    auto report = run_deploy_job(
        DeployJobRequest{project_->id(), id, {DeployFile{"a.html", b64("a")}, DeployFile{"b/c.html", b64("c")}}, {}},
        env);
    ASSERT_TRUE(report.ok());
    EXPECT_FALSE(report->ok);
    EXPECT_EQ(report->uploaded_count, 0u);
    // The connection fails before any file is looked at, so each entry gets the same sentence as
    // the connection test above.
    for (const auto& e : report->entries) EXPECT_EQ(e.error, sentence);
    EXPECT_TRUE(progress.empty());
    auto history = read_deploy_history(project_->folder()).value();
    // A run that could not connect is still a run and leaves a history line, with all its files as
    // failures.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].failures, (std::vector<std::string>{"a.html", "b/c.html"}));

    // A server that takes the connection and never speaks runs into the connect deadline.
    SilentListener silent;
    const std::uint16_t silent_port = silent.port();
    const std::string quiet = save_target(silent_port);
    TransportTimings fast;
    // Only the connect limit is shortened. The sentence below names the limit that was set, so it
    // reads 300 milliseconds.
    fast.connect = 300ms;
    EXPECT_EQ(test_connection(quiet, fast)["detail"],
              "Could not connect to " + where(silent_port) +
                  ": the server did not answer within 300 milliseconds. Check the host and port saved for this target "
                  "and that the server is running, then try again.");
}

// A folder renamed on the server while the run goes on: the run prepared it once and remembers it, yet the next
// file into it makes it again instead of failing, and the files after it still arrive.
TEST_F(DeploySftpTest, AFolderRenamedOnTheServerDuringTheRunIsMadeAgain) {
    const std::string id = save_target(server_a_->port());
    DeployJobEnv env;
    // Lets the rename happen once, on the first progress event, when a/one.html has just arrived.
    // A second rename would try to move the new folder onto a-moved, which is not empty, and
    // throw.
    bool moved = false;
    env.emit_progress = [&](const json&) {
        if (moved) return;
        moved = true;
        fs::rename(on_server("a"), on_server("a-moved"));
    };
    auto report =
        run_deploy_job(DeployJobRequest{project_->id(),
                                        id,
                                        {DeployFile{"a/one.html", b64("1")}, DeployFile{"a/two.html", b64("2")},
                                         DeployFile{"a/three.html", b64("3")}, DeployFile{"b.html", b64("b")}},
                                        {}},
                       env);
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_TRUE(report->ok) << json(to_ordered_json(*report)).dump(2);
    // The first file went along with the renamed folder; the two after it are in the new folder of
    // the old name.
    EXPECT_EQ(read_text(on_server("a-moved/one.html")), "1");
    EXPECT_EQ(read_text(on_server("a/two.html")), "2");
    EXPECT_EQ(read_text(on_server("a/three.html")), "3");
    EXPECT_EQ(read_text(on_server("b.html")), "b");

    // Where the folder cannot be made again (a file took its name), the file fails alone with its sentence.
    fs::remove_all(on_server("a"));
    write_text(on_server("a"), "a file where the folder was");
    chown_tree(on_server("a"), kUser);
    // Keeps the callback from renaming anything in this second run, where c.html still reports
    // progress.
    moved = true;
    report = run_deploy_job(
        DeployJobRequest{project_->id(), id, {DeployFile{"a/two.html", b64("2")}, DeployFile{"c.html", b64("c")}}, {}},
        env);
    ASSERT_TRUE(report.ok());
    ASSERT_EQ(report->entries.size(), 2u);
    EXPECT_EQ(report->entries[0].error, "The server refused " + remote_ + "/a/two.html: the server refused " + remote_ +
                                            "/a/two.html: No such file. " + std::string(deploy::kFolderGone));
    // The failure stays with its own file: the connection is still good and the next upload goes
    // through.
    EXPECT_TRUE(report->entries[1].ok);
}

// Drives a transport directly, without the job around it, so that single calls and their exact
// failure sentences can be checked. It inherits the servers and the per-test folder from the base
// fixture.
class SftpTransportOnServer : public DeploySftpTest {
protected:
    // Returns a transport logged in to server A, built with the host-key policy made for the saved
    // target. It uses EXPECT because ASSERT needs a function that returns void. A transport that
    // could not be opened comes back as nullptr, so callers assert on the pointer; a failed
    // connect is recorded, but the transport is still returned.
    std::unique_ptr<DeployTransport> connected(TransportTimings timings = {}) {
        const std::string id = save_target(server_a_->port());
        auto resolved = resolve_deploy_target(project_->id(), id);
        EXPECT_TRUE(resolved.ok());
        auto transport = open_transport(resolved->target, resolved->password,
                                        host_key_policy(resolved->project, project_->id(), id, resolved->pin), timings);
        EXPECT_TRUE(transport.ok());
        if (!transport.ok()) return nullptr;
        EXPECT_EQ(failure_of((*transport)->connect()), std::nullopt);
        return std::move(*transport);
    }
};

TEST_F(SftpTransportOnServer, FoldersFilesAndClosing) {
    auto t = connected();
    ASSERT_TRUE(t);
    // Three folders of which only the first exists; then a path whose last piece is a regular file.
    EXPECT_EQ(failure_of(t->ensure_dirs(remote_ + "/x/y")), std::nullopt);
    EXPECT_TRUE(fs::is_directory(on_server("x/y")));
    EXPECT_EQ(failure_of(t->upload(remote_ + "/x/file.txt", "first version, longer")), std::nullopt);
    // A path that exists is accepted even when it is a regular file. The mistake shows only when
    // something is wanted beneath it, as in the last check on folders below.
    EXPECT_EQ(failure_of(t->ensure_dirs(remote_ + "/x/file.txt")), std::nullopt);
    // The new text is shorter (6 characters against 21), so an overwrite that did not replace the
    // file as a whole would leave the tail of the first version behind.
    EXPECT_EQ(failure_of(t->upload(remote_ + "/x/file.txt", "second")), std::nullopt);
    EXPECT_EQ(read_text(on_server("x/file.txt")), "second");
    EXPECT_EQ(failure_of(t->ensure_dirs(remote_ + "/x/file.txt/deeper")),
              "the remote directory " + remote_ +
                  "/x/file.txt/deeper is not usable after creation: No such file. Check that the remote path saved "
                  "for this target names a folder this account may create and write to.");

    // Closing twice has to be harmless. After it, both kinds of request answer with the same
    // sentence; the transport does not connect again on its own.
    t->close();
    t->close();
    EXPECT_EQ(
        failure_of(t->upload(remote_ + "/late.txt", "x")),
        "not connected. The connection was lost earlier in this deploy, so nothing more could be sent: deploy again.");
    EXPECT_EQ(
        failure_of(t->ensure_dirs(remote_)),
        "not connected. The connection was lost earlier in this deploy, so nothing more could be sent: deploy again.");
}

TEST_F(SftpTransportOnServer, AnUploadThatBreaksOffLeavesTheLiveFileWhole) {
    write_text(on_server("big.bin"), "the live file");
    chown_tree(on_server("big.bin"), kUser);
    auto t = connected();
    ASSERT_TRUE(t);
    // The server may write 1 MiB per file; this one is larger, so the server fails part-way.
    const std::string big(3 << 19, 'z');
    // The upload is 3 << 19 = 1,572,864 bytes against server A's limit of 1,048,576, so about two
    // thirds fit before the server's write fails.
    auto failure = failure_of(t->upload(remote_ + "/big.bin", big));
    ASSERT_TRUE(failure.has_value());
    // rfind with position 0 can match only at the start, so this tests for a prefix. What follows
    // it is the server's own reason and is left open.
    EXPECT_EQ(failure->rfind("the upload of " + remote_ + "/big.bin was interrupted: ", 0), 0u) << *failure;
    // The old content is intact although up to 1 MiB had been sent, so the upload must not write
    // into the live file before all its bytes have arrived.
    EXPECT_EQ(read_text(on_server("big.bin")), "the live file");
}

TEST_F(SftpTransportOnServer, AStalledServerIsReportedAndTheLiveFileStays) {
    write_text(on_server("index.html"), "the live page");
    chown_tree(on_server("index.html"), kUser);
    TransportTimings timings;
    // Shortens only the wait for a reply; connecting keeps its default limit, so a slow login does
    // not fail this test.
    timings.io = 500ms;
    auto t = connected(timings);
    ASSERT_TRUE(t);
    // Paused only after the login, so the stall falls on the upload of a session that is already
    // open.
    server_a_->pause_children();
    const auto started = std::chrono::steady_clock::now();
    auto failure = failure_of(t->upload(remote_ + "/index.html", "the new page"));
    const auto waited = std::chrono::steady_clock::now() - started;
    // Resumed before the first ASSERT, so a failed check does not leave the server stopped. It
    // also means that the last upload of this test fails because of the session's state and not
    // because the server is still silent.
    server_a_->resume_children();
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("the server did not reply within 500 milliseconds"), std::string::npos) << *failure;
    // Ten times the reply limit: loose enough for a slow machine, yet tight enough to show that
    // the limit ended the wait.
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(read_text(on_server("index.html")), "the live page");
    // The session is not trusted after a stall: later requests fail at once rather than wait again.
    EXPECT_TRUE(failure_of(t->upload(remote_ + "/other.html", "x")).has_value());
}

}  // namespace
}  // namespace marlix
