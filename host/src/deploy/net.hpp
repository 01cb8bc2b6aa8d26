// Plain TCP helpers of the transports: name resolution and a connect under a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace marlix::deploy {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

struct Resolved {
    std::vector<SocketAddress> addresses;
    std::optional<std::string> failure;  // the resolver's own text
};

Resolved resolve_host(const std::string& host, std::uint16_t port);

struct Connected {
    std::optional<int> fd;  // a blocking socket, owned by the caller
    bool timed_out = false;
    std::string cause;
};

// One address, under the deadline.
Connected tcp_connect(const SocketAddress& address, std::chrono::steady_clock::time_point deadline);

// Every resolved address in order until one connects; the cause is the last failure, or
// "could not resolve to any address".
Connected tcp_connect_any(const std::string& host, std::uint16_t port, std::chrono::steady_clock::time_point deadline);

// The address of the other end of a connected socket.
std::optional<SocketAddress> peer_address(int fd);
// The same address with another port.
SocketAddress with_port(SocketAddress address, std::uint16_t port);

// Read and write timeouts of a blocking socket; failures are ignored.
void set_io_timeouts(int fd, std::chrono::milliseconds timeout);

// The system's text for an errno value, without the number.
std::string errno_text(int err);

}  // namespace marlix::deploy
