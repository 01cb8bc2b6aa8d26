// A server that keeps one answer going a little at a time, each piece well within the read timeout: an FTP server
// that trickles its directory listing. Without a bound on the whole wait it would hold a deploy, and the panel, for
// ever; the run must end with a sentence once the bound passes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "deploy/failure_advice.hpp"
#include "deploy/run.hpp"
#include "deploy/targets.hpp"
#include "deploy/text.hpp"
#include "support/deploy_fixture.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;
using namespace deploy_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the servers below keep trickling before they finish their answer: far past every bound the tests set,
// so a run that waits for the end takes at least this long.
constexpr auto kTrickleFor = 30s;

int listen_loopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// An FTP server for one session that speaks the real protocol (login, TYPE, MKD, PASV, LIST, QUIT) and sends the
// listing of LIST one byte every `every`, until kTrickleFor has passed or the client goes away.
class TricklingFtpServer {
public:
    explicit TricklingFtpServer(std::chrono::milliseconds every) : every_(every) {
        fd_ = listen_loopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~TricklingFtpServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        if (data_fd_ >= 0) ::close(data_fd_);
    }
    TricklingFtpServer(const TricklingFtpServer&) = delete;
    TricklingFtpServer& operator=(const TricklingFtpServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // The bytes of the listing sent before the client gave up or the trickle ended.
    [[nodiscard]] int trickled() const { return trickled_.load(); }

private:
    bool readable(int fd, std::chrono::milliseconds within) {
        const auto until = Clock::now() + within;
        while (!stop_ && Clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }
    static void say(int fd, const std::string& line) {
        const std::string l = line + "\r\n";
        (void)!::send(fd, l.data(), l.size(), MSG_NOSIGNAL);
    }

    void trickle_listing(int conn) {
        if (!readable(data_fd_, 5s)) return;
        const int data = ::accept4(data_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (data < 0) return;
        say(conn, "150 Here comes the directory listing.");
        const std::string listing = "drwxr-xr-x 2 ftp ftp 4096 Jan 01 00:00 site\r\n";
        const auto end = Clock::now() + kTrickleFor;
        std::size_t i = 0;
        while (!stop_ && Clock::now() < end) {
            if (::send(data, &listing[i++ % listing.size()], 1, MSG_NOSIGNAL) != 1) break;  // the client hung up
            ++trickled_;
            std::this_thread::sleep_for(every_);
        }
        ::close(data);
        say(conn, "226 Directory send OK.");
    }

    void serve() {
        if (!readable(fd_, 30s)) return;
        const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) return;
        say(conn, "220 Trickle FTP ready.");
        std::string line;
        char c;
        while (readable(conn, 60s) && ::recv(conn, &c, 1, 0) == 1) {
            if (c != '\n') {
                if (c != '\r') line += c;
                continue;
            }
            const std::string verb = line.substr(0, line.find(' '));
            line.clear();
            if (verb == "USER") {
                say(conn, "331 Please specify the password.");
            } else if (verb == "PASS") {
                say(conn, "230 Login successful.");
            } else if (verb == "TYPE") {
                say(conn, "200 Switching to Binary mode.");
            } else if (verb == "MKD") {
                say(conn, "550 Create directory operation failed.");
            } else if (verb == "PASV") {
                if (data_fd_ >= 0) ::close(data_fd_);
                std::uint16_t p = 0;
                data_fd_ = listen_loopback(p);
                say(conn, "227 Entering Passive Mode (127,0,0,1," + std::to_string(p / 256) + "," +
                              std::to_string(p % 256) + ").");
            } else if (verb == "LIST") {
                trickle_listing(conn);
            } else if (verb == "QUIT") {
                say(conn, "221 Goodbye.");
                break;
            } else {
                say(conn, "500 Unknown command.");
            }
        }
        ::close(conn);
    }

    std::chrono::milliseconds every_;
    int fd_ = -1;
    int data_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> trickled_{0};
    std::thread thread_;
};

class TricklingServers : public ::testing::Test {
protected:
    void SetUp() override {
        secrets_ = std::make_unique<SecretScope>();
        project_ = std::make_unique<ProjectScope>();
    }
    void TearDown() override {
        project_.reset();
        secrets_.reset();
    }

    std::string save_target(DeployProtocol protocol, std::uint16_t port, const char* user, const char* password) {
        DeployTargetConfig t{"slow-" + random_suffix(), "Slow host", protocol, "127.0.0.1", port, user, "site"};
        secrets_->track(target_password_account(project_->id(), t.id));
        secrets_->track(target_hostkey_account(project_->id(), t.id));
        EXPECT_TRUE(save_deploy_target(project_->id(), project_->folder(), t, std::string(password)).ok());
        return t.id;
    }

    // Runs two files to the target; answers the report and how long the run took.
    std::pair<DeployReport, Clock::duration> run(const std::string& id, const DeployJobEnv& env) {
        DeployJobRequest request{project_->id(),
                                 id,
                                 {DeployFile{"index.html", deploy::base64_encode("<h1>Hi</h1>")},
                                  DeployFile{"css/site.css", deploy::base64_encode("h1{}")}},
                                 {}};
        const auto start = Clock::now();
        auto report = run_deploy_job(request, env);
        const auto took = Clock::now() - start;
        EXPECT_TRUE(report.ok());
        return {report.ok() ? *report : DeployReport{}, took};
    }

    // Every entry failed with the same sentence, and the history holds the run.
    void expect_every_entry(const DeployReport& report, const std::string& sentence) {
        EXPECT_FALSE(report.ok);
        EXPECT_EQ(report.uploaded_count, 0u);
        ASSERT_EQ(report.entries.size(), 2u);
        for (const auto& e : report.entries) {
            EXPECT_FALSE(e.ok);
            EXPECT_EQ(e.error, sentence) << e.path;
        }
        auto history = read_deploy_history(project_->folder());
        ASSERT_TRUE(history.ok());
        ASSERT_FALSE(history->empty());
        EXPECT_EQ(history->back().failures, (std::vector<std::string>{"index.html", "css/site.css"}));
    }

    std::unique_ptr<SecretScope> secrets_;
    std::unique_ptr<ProjectScope> project_;
};

// The bound a test sets, or the run's deadline when that is the shorter: either ends the listing.
TEST_F(TricklingServers, AnFtpListingSentAByteAtATimeEndsTheRunWithinTheBound) {
    struct Case {
        const char* name;
        std::chrono::milliseconds whole_wait;
        std::chrono::milliseconds deadline;
    };
    const Case cases[] = {
        {"the transport's bound", 2s, kDeployRunDeadline},
        {"the run's deadline", kDeployRunDeadline, 2s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TricklingFtpServer server(200ms);
        const std::string id = save_target(DeployProtocol::Ftp, server.port(), "webmaster", "pw");
        DeployJobEnv env;
        env.timings.io = 1s;  // five times the trickle's pace: no single read times out
        env.timings.whole_wait = c.whole_wait;
        env.deadline = c.deadline;
        const auto [report, took] = run(id, env);
        expect_every_entry(report,
                           "The remote directory site could not be prepared: the remote directory site is not usable "
                           "after creation (the server's listing did not end within 2 seconds). " +
                               std::string(deploy::kServerTooSlow));
        EXPECT_GT(server.trickled(), 3);  // the listing did flow, just never ended
        // Far below the trickle's own end: the run did not wait for it. Generous for a loaded machine.
        EXPECT_LT(took, kTrickleFor / 2);
    }
}

}  // namespace
}  // namespace marlix
