// Servers that misbehave after the TCP connection stands, played by a small scripted listener on loopback: one
// that takes the FTP login and then hangs up, and one that answers the SSH key exchange with garbage. Each is told
// in one sentence that names what failed and what to do.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "deploy/failure_advice.hpp"
#include "deploy/transport.hpp"

namespace marlix {
namespace {

// Accepts one connection and plays a script: each step waits for a line from the client (unless it is the
// first), then sends its bytes; after the last step the connection is closed.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<std::string> steps) : steps_(std::move(steps)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    [[nodiscard]] std::uint16_t port() const { return port_; }

private:
    bool wait_readable(int fd) {
        for (int i = 0; i < 100 && !stop_; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) return true;
        }
        return false;
    }
    void serve() {
        if (!wait_readable(fd_)) return;
        const int conn = ::accept(fd_, nullptr, nullptr);
        if (conn < 0) return;
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            if (i > 0) {  // one line from the client first
                std::string line;
                char c = 0;
                while (wait_readable(conn) && ::recv(conn, &c, 1, 0) == 1 && c != '\n') line += c;
            }
            (void)::send(conn, steps_[i].data(), steps_[i].size(), MSG_NOSIGNAL);
        }
        ::shutdown(conn, SHUT_RDWR);
        ::close(conn);
    }

    std::vector<std::string> steps_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

DeployTargetConfig target_on(DeployProtocol protocol, std::uint16_t port) {
    return DeployTargetConfig{"bad", "Bad host", protocol, "127.0.0.1", port, "webmaster", "site"};
}

TEST(DeployBadServers, AnFtpServerThatTakesTheLoginAndHangsUpIsToldSo) {
    ScriptedServer server({"220 Welcome\r\n", "331 Password please\r\n", "230 Logged in\r\n", ""});
    auto transport = open_transport(target_on(DeployProtocol::Ftp, server.port()), "pw", HostKeyPolicy{});
    ASSERT_TRUE(transport.ok());
    auto connected = (*transport)->connect();
    ASSERT_FALSE(connected.ok());
    EXPECT_EQ(failure_text(connected.error()),
              "the server closed the connection right after the login for webmaster (the server closed the "
              "connection). " +
                  std::string(deploy::kClosedAfterLogin));
    EXPECT_FALSE((*transport)->connected());
}

TEST(DeployBadServers, AnSshServerThatAnswersTheKeyExchangeWithGarbageIsToldSo) {
    ScriptedServer server({"SSH-2.0-Scripted\r\n", std::string("\x00\x00\x00\x0c\x0a\x14garbage!\xff\xfe", 16)});
    HostKeyPolicy policy;
    bool asked = false;
    policy.pin_first_seen_key = [&](const std::string&) -> Result<void> {
        asked = true;
        return {};
    };
    TransportTimings timings;
    timings.connect = std::chrono::seconds(10);
    auto transport = open_transport(target_on(DeployProtocol::Sftp, server.port()), "pw", policy, timings);
    ASSERT_TRUE(transport.ok());
    auto connected = (*transport)->connect();
    ASSERT_FALSE(connected.ok());
    const std::string text = failure_text(connected.error());
    EXPECT_TRUE(text.starts_with("the server did not answer (")) << text;
    EXPECT_TRUE(text.ends_with("). " + std::string(deploy::kNotAnSshServer))) << text;
    EXPECT_FALSE(asked);  // no key was ever presented, so nothing was pinned
}

}  // namespace
}  // namespace marlix
