// Deploys and connection tests against a real vsftpd on 127.0.0.1. The server is told to name 127.0.0.2 in
// its passive replies: every transfer here works only because the data connection goes to the control
// connection's own peer.
#include <gtest/gtest.h>

#include "commands/deploy.hpp"
#include "support/deploy_fixture.hpp"
#include "support/recording_ftp.hpp"
#include "deploy/ftp_transport.hpp"
#include "deploy/run.hpp"
#include "deploy/targets.hpp"
#include "deploy/text.hpp"
#include "support/needs_service.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using namespace deploy_test;

constexpr const char* kUser = kFtpUser;
constexpr const char* kPassword = kFtpPassword;

// DeployFile carries its contents as base64 text, so test contents pass through here.
std::string b64(const std::string& bytes) { return deploy::base64_encode(bytes); }

// A control connection driven by hand, to see what the server itself does.
class RawFtp {
public:
    // Connects and takes in the greeting at once. Left unread, it would be answered to the first
    // say(), and each later reply would be one command behind.
    explicit RawFtp(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (connected_) line();  // the greeting
    }
    ~RawFtp() { ::close(fd_); }
    [[nodiscard]] bool connected() const { return connected_; }

    // One reply line.
    std::string line() {
        // Reads one byte at a time so that nothing past the line end is consumed and the next call
        // starts at the next reply. A closed or failed connection ends the loop too, with whatever
        // had come by then, possibly nothing.
        std::string out;
        char c;
        while (::recv(fd_, &c, 1, 0) == 1) {
            if (c == '\n') break;
            if (c != '\r') out += c;
        }
        return out;
    }
    // Sends one command and answers the first line of its reply.
    std::string say(const std::string& command) {
        // Only one reply line is taken, so this fits commands with single-line replies; further
        // lines would be handed to the next call as its answer.
        const std::string l = command + "\r\n";
        (void)!::send(fd_, l.data(), l.size(), MSG_NOSIGNAL);
        return line();
    }
    // The reply to USER is read and dropped to stay in step. Code 230 after PASS means that the
    // user is logged in.
    bool login() {
        say(std::string("USER ") + kUser);
        return say(std::string("PASS ") + kPassword).starts_with("230");
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class DeployFtpTest : public ::testing::Test {
protected:
    // One server and one system user serve the whole suite. Whatever prevents them is kept as a
    // sentence in unavailable_, which SetUp checks before each test.
    static void SetUpTestSuite() {
        unavailable_ = server_tests_unavailable({"/usr/sbin/vsftpd", "/usr/sbin/useradd"});
        if (unavailable_) return;
        auto home = ensure_user(kUser, kPassword);
        if (!home) {
            unavailable_ = "the test user could not be created";
            return;
        }
        home_ = *home;
        char tmpl[] = "/tmp/marlix-vsftpd-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        std::string why;
        server_ = start_vsftpd(dir_, "127.0.0.2", &why);
        if (!server_) unavailable_ = why;
    }

    static void TearDownTestSuite() {
        // The server stops before its folder is deleted, so it does not lose files it is still
        // using. dir_ is empty when the setup ended before creating it.
        server_.reset();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    void SetUp() override {
        if (unavailable_) MARLIX_NEEDS_SERVICE("vsftpd", *unavailable_);
        secrets_ = std::make_unique<SecretScope>();
        project_ = std::make_unique<ProjectScope>();
        remote_ = "deploy-" + random_suffix();
        // The folder is created by root, so it is handed to the FTP user; otherwise the server
        // could not write into it on that user's behalf.
        fs::create_directories(home_ / remote_);
        chown_tree(home_ / remote_, kUser);
    }

    void TearDown() override {
        if (auto why = server_ ? server_->ended() : std::nullopt) ADD_FAILURE() << *why;
        std::error_code ec;
        // remote_ is still empty when SetUp left early. Without the check the path would be the
        // home folder itself, and all of it would be removed.
        if (!remote_.empty()) fs::remove_all(home_ / remote_, ec);
        project_.reset();
        secrets_.reset();
    }

    DeployTargetConfig target(std::uint16_t port) const {
        DeployTargetConfig t;
        // A new id on each call, so several targets saved in one test keep separate entries and
        // separate password accounts.
        t.id = "ftp-" + random_suffix();
        t.name = "FTP host";
        t.protocol = DeployProtocol::Ftp;
        t.host = "127.0.0.1";
        t.port = port;
        t.username = kUser;
        t.remote_path = remote_;
        return t;
    }

    std::string save_target(std::uint16_t port, const std::string& password = kPassword) {
        auto t = target(port);
        // Tracked before saving, so the password entry is cleaned up even if the save fails
        // halfway.
        secrets_->track(target_password_account(project_->id(), t.id));
        EXPECT_TRUE(commands::deploy_targets_save(project_->id(), t, password).ok());
        return t.id;
    }

    // Answers null when the transport cannot be opened, so callers assert on the pointer before
    // using it. A failed connect() is recorded as a test failure, but the transport is still
    // returned.
    std::unique_ptr<DeployTransport> connected() {
        auto transport = open_transport(target(server_->port()), kPassword, HostKeyPolicy{});
        EXPECT_TRUE(transport.ok());
        if (!transport.ok()) return nullptr;
        EXPECT_EQ(failure_of((*transport)->connect()), std::nullopt);
        return std::move(*transport);
    }

    fs::path on_server(const std::string& path) const { return home_ / remote_ / path; }
    std::string where() const { return "127.0.0.1: " + std::to_string(server_->port()); }

    // Shared by the whole suite, while the members below are made anew for each test.
    static inline std::optional<std::string> unavailable_;
    static inline fs::path dir_, home_;
    static inline std::unique_ptr<ServerProcess> server_;

    std::unique_ptr<SecretScope> secrets_;
    std::unique_ptr<ProjectScope> project_;
    std::string remote_;
};

TEST_F(DeployFtpTest, TheServerNamesAnotherAddressForDataYetTransfersReachItsPeer) {
    // What the server itself says: its passive replies point at 127.0.0.2, where nothing listens.
    {
        RawFtp raw(server_->port());
        ASSERT_TRUE(raw.connected());
        ASSERT_TRUE(raw.login());
        const std::string pasv = raw.say("PASV");
        ASSERT_NE(pasv.find("(127,0,0,2,"), std::string::npos) << pasv;
    }

    auto t = connected();
    ASSERT_TRUE(t);
    // Success here, together with the bytes on disk, shows that the transport took the port from
    // the reply but not the address.
    EXPECT_EQ(failure_of(t->upload(remote_ + "/probe.txt", "reached")), std::nullopt);
    EXPECT_EQ(read_text(on_server("probe.txt")), "reached");
}

TEST_F(DeployFtpTest, UploadsAreBinaryOnAServerThatRewritesTextTransfers) {
    // Every byte value, CR LF pairs and lone CR and LF, across many copy buffers.
    std::string bytes;
    // Each round adds 256 byte values and 4 line-end characters, so 300 rounds give 300 * 260 =
    // 78,000 bytes.
    for (int round = 0; round < 300; ++round) {
        for (int b = 0; b < 256; ++b) bytes += char(b);
        // A CR LF pair, then a lone LF, then a lone CR. The next round starts with a zero byte, so
        // that last CR stays alone.
        bytes += "\r\n\n\r";
    }

    // The same bytes sent in text mode come out changed: this server rewrites line ends.
    {
        RawFtp raw(server_->port());
        ASSERT_TRUE(raw.login());
        ASSERT_TRUE(raw.say("TYPE A").starts_with("200"));
        // Only the port is taken from the reply. The socket below connects to the loopback address
        // itself, because the address in the reply is the misleading one.
        auto port = parse_pasv_port(raw.say("PASV"));
        ASSERT_TRUE(port);
        const int data = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(*port);
        ASSERT_EQ(::connect(data, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The data connection is already open, so the server can answer 150 and start to receive
        // at once.
        ASSERT_TRUE(raw.say("STOR " + remote_ + "/text-mode.bin").starts_with("150"));
        EXPECT_EQ(::send(data, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        ::close(data);
        // In stream mode, closing the data connection marks the end of the file. The 226 comes
        // after that, so waiting for it ensures that the file is complete before it is read back.
        ASSERT_TRUE(raw.line().starts_with("226"));
    }
    const std::string text_mode = read_text(on_server("text-mode.bin"));
    // Only "shorter" is checked, which is enough to show that line ends were rewritten. Without
    // this proof, the equality below could hold even for an upload in text mode.
    EXPECT_LT(text_mode.size(), bytes.size());

    auto t = connected();
    ASSERT_TRUE(t);
    EXPECT_EQ(failure_of(t->upload(remote_ + "/binary.bin", bytes)), std::nullopt);
    EXPECT_TRUE(read_text(on_server("binary.bin")) == bytes);  // not printed: 78 KB of binary
}

TEST_F(DeployFtpTest, FullRunUploadsFileByFileAndReportsEachOutcome) {
    const std::string id = save_target(server_->port());
    write_text(on_server("index.html"), "old page");
    // The old page was written by root; the FTP user must own it for the deploy to replace it.
    chown_tree(on_server("index.html"), kUser);
    fs::create_directories(on_server("locked"));
    // Mode 0555 lets the FTP user enter and list the folder but not create files in it, which
    // makes exactly one entry fail on the server's side.
    fs::permissions(on_server("locked"), fs::perms(0555));
    const fs::path fonts = project_->root() / "fonts";
    write_text(fonts / "Lato-Bold.woff2", "wOF2-bytes");

    std::vector<json> progress;
    DeployJobEnv env;
    // Stands in for the font folder of the application, so the run finds the requested font in the
    // temporary project root.
    env.font_library = [&]() -> Result<fs::path> { return fonts; };
    env.emit_progress = [&](const json& p) { progress.push_back(p); };
    const std::string big(200 * 1024 + 3, 'q');
    DeployJobRequest request{project_->id(),
                             id,
                             {DeployFile{"index.html", b64("<h1>New</h1>")}, DeployFile{"css/site.css", b64(big)},
                              DeployFile{"locked/page.html", b64("no")}, DeployFile{"data/x/menu.json", b64("{}")},
                              DeployFile{"empty.txt", ""}, DeployFile{"a\\b.html", b64("x")}},
                             {"Lato-Bold.woff2"}};
    auto report = run_deploy_job(request, env);
    ASSERT_TRUE(report.ok()) << report.error().display();

    const std::string r = remote_;
    // Six files and one font make seven entries, with the font last.
    ASSERT_EQ(report->entries.size(), 7u);
    // The failures at 2 and 5 differ in kind: the server refuses the first, while the second is
    // turned down for its name. Entries after each of them still succeed.
    const std::vector<bool> ok = {true, true, false, true, true, false, true};
    for (std::size_t i = 0; i < ok.size(); ++i) EXPECT_EQ(report->entries[i].ok, ok[i]) << i;
    EXPECT_EQ(report->entries[2].error, "The server refused " + r +
                                            "/locked/page.html: the transfer failed (its reply: 553 Could not create "
                                            "file). The server does not let this account write there: check the "
                                            "remote path saved for this target and the account's rights on the "
                                            "host.");
    EXPECT_EQ(report->entries[5].error,
              "The file name \"a\\\\b.html\" must be a plain name with forward slashes only.");
    EXPECT_FALSE(report->ok);
    EXPECT_EQ(report->uploaded_count, 5u);

    EXPECT_EQ(read_text(on_server("index.html")), "<h1>New</h1>");
    EXPECT_EQ(read_text(on_server("css/site.css")), big);
    EXPECT_EQ(read_text(on_server("data/x/menu.json")), "{}");
    // file_size throws for a missing file, so this also proves that the empty file was created;
    // read_text would give an empty string either way.
    EXPECT_EQ(fs::file_size(on_server("empty.txt")), 0u);
    EXPECT_EQ(read_text(on_server("Lato-Bold.woff2")), "wOF2-bytes");

    ASSERT_EQ(progress.size(), 5u);
    // "uploaded" counts successes, while "total" counts all entries, failed ones included. The
    // last event therefore says 5 of 7.
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i]["uploaded"], i + 1);
        EXPECT_EQ(progress[i]["total"], 7);
    }
    // The fourth success is the fifth entry, because locked/page.html failed before it and sent no
    // event. Progress names the path with the remote folder in front.
    EXPECT_EQ(progress[3]["path"], r + "/empty.txt");

    auto history = read_deploy_history(project_->folder()).value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].protocol, DeployProtocol::Ftp);
    EXPECT_EQ(history[0].file_count, 7u);
    // The history keeps the paths as they were requested, without the remote folder, in the order
    // of the entries.
    EXPECT_EQ(history[0].failures, (std::vector<std::string>{"locked/page.html", "a\\b.html"}));
}

// A refused login is tried once for the whole run, however many files it holds: a host's intrusion guard counts
// attempts, and every file gets the same one sentence, which the panel tells once.
TEST_F(DeployFtpTest, AWrongPasswordIsTriedOnceForAWholeRun) {
    // A recording server takes the place of vsftpd here, because the test has to count the
    // connections and commands that arrive.
    RecordingFtpServer server;
    ASSERT_TRUE(server.listening());
    const std::string id = save_target(server.port(), "not-it");
    std::vector<DeployFile> files;
    for (const char* path : {"index.html", "about.html", "css/site.css", "img/a/logo.png", "robots.txt"})
        files.push_back(DeployFile{path, b64(path)});
    // Left at its defaults: no fonts are requested, and the progress events do not matter here.
    DeployJobEnv env;
    auto report = run_deploy_job(DeployJobRequest{project_->id(), id, files, {}}, env);
    ASSERT_TRUE(report.ok()) << report.error().display();

    EXPECT_EQ(server.connections(), 1);
    // Counts occurrences in everything the server received. The text is fetched once per call, so
    // the search runs over a single snapshot.
    auto count = [&](const std::string& what) {
        const std::string text = server.received();
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("USER "), 1) << server.received();
    EXPECT_EQ(count("PASS "), 1) << server.received();
    ASSERT_EQ(report->entries.size(), files.size());
    const std::string sentence = "Could not connect to 127.0.0.1: " + std::to_string(server.port()) +
                                 ": the server refused the login for ftptest (its reply: 530 Login incorrect). Check "
                                 "the username and the password saved for this target: edit the target, type the "
                                 "password again and save it, then try again.";
    // Every file gets the full sentence, including those for which no further login was tried.
    for (const auto& entry : report->entries) EXPECT_EQ(entry.error, sentence) << entry.path;
    auto history = read_deploy_history(project_->folder()).value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].failures.size(), files.size());
}

TEST_F(DeployFtpTest, ConnectionTestAnswers) {
    const std::string good = save_target(server_->port());
    auto answer = commands::deploy_test_connection(project_->id(), good);
    ASSERT_TRUE(answer.ok());
    // The whole object is compared, so an additional key in the answer would fail the test as
    // well.
    EXPECT_EQ(*answer, (json{{"ok", true},
                             {"detail", "Connected to 127.0.0.1:" + std::to_string(server_->port()) +
                                            " and logged in as ftptest. Note: FTP sends the password in cleartext by "
                                            "the protocol's own design; prefer SFTP when your host supports it."}}));

    // A wrong password (the server's own refusal delay makes this the slow case).
    const std::string wrong = save_target(server_->port(), "not-it");
    answer = commands::deploy_test_connection(project_->id(), wrong);
    // A refused login is still a successful command: the refusal is told by "ok" being false and
    // by the detail, not by an error result.
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, (json{{"ok", false},
                             {"detail", "Could not connect to " + where() +
                                            ": the server refused the login for ftptest (its reply: 530 Login "
                                            "incorrect). Check the username and the password saved for this "
                                            "target: edit the target, type the password again and save it, then try "
                                            "again."}}));

    // The port was released a moment ago and nothing listens on it, so the connection is refused
    // at once and no timeout is involved.
    const std::uint16_t closed = free_port();
    const std::string refused = save_target(closed);
    answer = commands::deploy_test_connection(project_->id(), refused);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ((*answer)["detail"], "Could not connect to 127.0.0.1: " + std::to_string(closed) +
                                       ": the server did not answer (Connection refused). Check the host and port "
                                       "saved for this target and that the server is running, then try again.");

    // A server that takes the connection and never greets runs into the read timeout.
    std::optional<SilentListener> silent(std::in_place);
    // Kept in a variable because the listener is gone by the time the expected sentence is built.
    const std::uint16_t silent_port = silent->port();
    const std::string mute = save_target(silent_port);
    TransportTimings fast;
    // Shortens the read timeout to 300 ms. The job is called directly below because it accepts
    // timings, which the command calls above do not pass.
    fast.io = std::chrono::milliseconds(300);
    auto quiet = test_connection_job(project_->id(), mute, fast);
    silent.reset();
    ASSERT_TRUE(quiet.ok());
    EXPECT_EQ((*quiet)["detail"],
              "Could not connect to 127.0.0.1: " + std::to_string(silent_port) +
                  ": the server did not answer (the server did not respond in time). Check the host and port saved for "
                  "this target and that the server is running, then try again.");

    // A target that is not saved fails the command itself.
    auto missing = commands::deploy_test_connection(project_->id(), "nope");
    // Here the result itself is an error, unlike the connection failures above, which come back as
    // an answer with "ok" false.
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(),
              "No deploy target with the id nope is saved on this project. Add the target in the Deploy panel first.");

    // Ports outside the range are refused before anything connects.
    for (std::int64_t port : {0, 65536}) {
        auto t = target(server_->port());
        // 0 and 65536 are the nearest values outside the range. In sixteen bits 65536 would turn
        // into 0, so the check has to see the wider number.
        t.port = port;
        auto transport = open_transport(t, kPassword, HostKeyPolicy{});
        ASSERT_FALSE(transport.ok());
        EXPECT_EQ(transport.error().display(), "the port for FTP host must be between 1 and 65535");
    }
}

TEST_F(DeployFtpTest, TransportFoldersReplacementLineBreaksAndClosing) {
    auto t = connected();
    ASSERT_TRUE(t);
    // The first folder already exists and belongs to the FTP user, so ensure_dirs has to pass over
    // it and create only the second one inside.
    fs::create_directories(on_server("first"));
    chown_tree(on_server("first"), kUser);
    EXPECT_EQ(failure_of(t->ensure_dirs(remote_ + "/first/second")), std::nullopt);
    EXPECT_TRUE(fs::is_directory(on_server("first/second")));

    EXPECT_EQ(failure_of(t->upload(remote_ + "/first/f.txt", "a longer first version")), std::nullopt);
    // The second text is shorter on purpose: writing over the first without truncating it would
    // leave "shortger first version".
    EXPECT_EQ(failure_of(t->upload(remote_ + "/first/f.txt", "short")), std::nullopt);
    EXPECT_EQ(read_text(on_server("first/f.txt")), "short");
    EXPECT_EQ(failure_of(t->upload(remote_ + "/empty.bin", "")), std::nullopt);
    EXPECT_TRUE(fs::exists(on_server("empty.bin")));

    // A line break would smuggle a second command onto the control connection: refused before sending.
    EXPECT_EQ(failure_of(t->upload(remote_ + "/x\r\nDELE " + remote_ + "/first/f.txt", "evil")),
              "the transfer failed (the text \"" + remote_ + "/x\\r\\nDELE " + remote_ +
                  "/first/f.txt\" holds a line break, which FTP cannot carry). The file's name holds a line break, "
                  "which the protocol cannot carry: rename the file, then deploy again.");
    // The file named in the smuggled DELE is still there, so the second half of the name never ran
    // as a command.
    EXPECT_TRUE(fs::exists(on_server("first/f.txt")));
    // The control connection is still in step afterwards.
    EXPECT_EQ(failure_of(t->upload(remote_ + "/after.txt", "fine")), std::nullopt);

    t->close();
    // Closing twice must do no harm. After it, both kinds of work have to answer with a sentence
    // and must neither crash nor connect again.
    t->close();
    EXPECT_EQ(
        failure_of(t->upload(remote_ + "/late.txt", "x")),
        "not connected. The connection was lost earlier in this deploy, so nothing more could be sent: deploy again.");
    EXPECT_EQ(
        failure_of(t->ensure_dirs(remote_)),
        "not connected. The connection was lost earlier in this deploy, so nothing more could be sent: deploy again.");
}

}  // namespace
}  // namespace marlix
