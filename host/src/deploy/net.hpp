// Plain TCP helpers of the transports: name resolution and a connect under a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "base/error.hpp"

namespace marlix::deploy {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// The addresses of a name, or an error whose failure_text is the resolver's own text.
[[nodiscard]] Result<std::vector<SocketAddress>> resolve_host(const std::string& host, std::uint16_t port);

// One address, under the deadline: a blocking socket owned by the caller, or an error whose failure_text is the
// cause ("connection timed out" once the deadline passed).
[[nodiscard]] Result<int> tcp_connect(const SocketAddress& address, std::chrono::steady_clock::time_point deadline);

// Every resolved address in order until one connects or the deadline passes; the cause is the last failure, or
// "could not resolve to any address".
[[nodiscard]] Result<int> tcp_connect_any(const std::string& host, std::uint16_t port,
                                          std::chrono::steady_clock::time_point deadline);

// The address of the other end of a connected socket.
std::optional<SocketAddress> peer_address(int fd);
// The same address with another port.
SocketAddress with_port(SocketAddress address, std::uint16_t port);

// Read and write timeouts of a blocking socket; failures are ignored.
void set_io_timeouts(int fd, std::chrono::milliseconds timeout);

// The system's text for an errno value, without the number.
std::string errno_text(int err);

}  // namespace marlix::deploy
