// A listener on a loopback address that speaks just enough FTP to be sent a login, and records everything
// it is sent: the tests that must see what a client gives away (a password in clear) cannot learn it from
// vsftpd, which never logs one. It greets with 220, answers USER with 331, PASS with 530 and anything else
// with 500, and serves one connection at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace marlix::deploy_test {

class RecordingFtpServer {
public:
    // `address` is a 127.x.y.z text; `port` 0 takes a free one.
    explicit RecordingFtpServer(const char* address = "127.0.0.1", std::uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        a.sin_port = htons(port);
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0;
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (listening_) thread_ = std::thread([this] { serve(); });
    }
    ~RecordingFtpServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    RecordingFtpServer(const RecordingFtpServer&) = delete;
    RecordingFtpServer& operator=(const RecordingFtpServer&) = delete;

    [[nodiscard]] bool listening() const { return listening_; }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    // Connections accepted so far.
    [[nodiscard]] int connections() const { return connections_.load(); }
    // Every byte received on every connection, in order.
    [[nodiscard]] std::string received() const {
        std::lock_guard lock(mu_);
        return received_;
    }

private:
    // Waits for `fd` to become readable, checking the stop flag every 50 ms.
    bool readable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }

    void say(int fd, const char* line) { (void)!::send(fd, line, std::char_traits<char>::length(line), MSG_NOSIGNAL); }

    void serve() {
        while (readable(fd_)) {
            const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) continue;
            ++connections_;
            say(conn, "220 ready\r\n");
            std::string line;
            char c;
            while (readable(conn) && ::recv(conn, &c, 1, 0) == 1) {
                {
                    std::lock_guard lock(mu_);
                    received_ += c;
                }
                if (c != '\n') {
                    line += c;
                    continue;
                }
                if (line.starts_with("USER"))
                    say(conn, "331 Password required\r\n");
                else if (line.starts_with("PASS"))
                    say(conn, "530 Login incorrect\r\n");
                else if (line.starts_with("QUIT")) {
                    say(conn, "221 Bye\r\n");
                    break;
                } else
                    say(conn, "500 Not understood\r\n");
                line.clear();
            }
            ::close(conn);
        }
    }

    int fd_ = -1;
    bool listening_ = false;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mu_;
    std::string received_;
    std::thread thread_;
};

}  // namespace marlix::deploy_test
