/*
 * Turns a host name and port into a connected, blocking TCP socket and bounds how long each step
 * may take. Addresses come from the resolver ready to use, one of them is connected against an
 * absolute deadline, and the descriptor passes to the caller, who closes it. The FTP transport
 * then applies read and write timeouts, and later combines the peer's address with a new port to
 * open its data connection to the same machine.
 */
#include "deploy/net.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace marlix::deploy {

std::string errno_text(int err) {
    // This form of strerror_r returns a pointer that need not be `buf`, so the returned pointer is
    // read, not the buffer.
    char buf[256];
    const char* s = strerror_r(err, buf, sizeof buf);
    return s ? std::string(s) : std::string("unknown error");
}

namespace {
// Closes the socket of a failed connect and answers its cause.
AppError close_with(int fd, std::string cause) {
    ::close(fd);
    // Callers build `cause` from errno as an argument, before ::close can overwrite errno.
    return invalid_error(std::move(cause));
}
}  // namespace

Result<std::vector<SocketAddress>> resolve_host(const std::string& host, std::uint16_t port) {
    std::vector<SocketAddress> out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    // Passing the port as the service puts it into each returned address, so tcp_connect can use
    // them unchanged.
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    // EAI_SYSTEM means the real cause is in errno; other codes have their own text.
    if (rc != 0) return invalid_error(rc == EAI_SYSTEM ? errno_text(errno) : std::string(::gai_strerror(rc)));
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress sa;
        std::memcpy(&sa.storage, a->ai_addr, a->ai_addrlen);
        sa.length = a->ai_addrlen;
        out.push_back(sa);
    }
    ::freeaddrinfo(list);
    return out;
}

Result<int> tcp_connect(const SocketAddress& address, std::chrono::steady_clock::time_point deadline) {
    // Non-blocking from the start, so connect returns at once and the wait happens in poll, where
    // the deadline can end it.
    const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) return invalid_error(errno_text(errno));
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
    if (rc != 0 && errno != EINPROGRESS) return close_with(fd, errno_text(errno));
    if (rc != 0) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The remainder is recomputed on each pass, so an interrupted poll does not extend the
            // wait. It is cut to whole milliseconds: with 0.9 ms left it counts as 0 and times
            // out.
            if (left.count() <= 0) return close_with(fd, "connection timed out");
            pollfd p{fd, POLLOUT, 0};
            rc = ::poll(&p, 1, int(left.count()));
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) return close_with(fd, errno_text(errno));
            if (rc == 0) continue;
            // Writable only means the attempt has ended; SO_ERROR tells success (0) from a
            // refusal.
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) return close_with(fd, errno_text(err));
            break;
        }
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Requests and replies are small and strictly alternate; without this each can wait for a delayed ACK.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

Result<int> tcp_connect_any(const std::string& host, std::uint16_t port,
                            std::chrono::steady_clock::time_point deadline) {
    auto resolved = resolve_host(host, port);
    if (!resolved || resolved->empty()) return invalid_error("could not resolve to any address");
    Result<int> last = invalid_error("could not resolve to any address");
    for (const auto& address : *resolved) {
        last = tcp_connect(address, deadline);
        // A connect that ran into the deadline leaves none for the next address.
        if (last || std::chrono::steady_clock::now() >= deadline) return last;
    }
    return last;
}

std::optional<SocketAddress> peer_address(int fd) {
    SocketAddress sa;
    // getpeername reads the length as the room available and writes back the size used.
    sa.length = sizeof sa.storage;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa.storage), &sa.length) != 0) return std::nullopt;
    return sa;
}

SocketAddress with_port(SocketAddress address, std::uint16_t port) {
    if (address.storage.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
    else if (address.storage.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
    return address;
}

void set_io_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 µs. Zero in
    // both fields means no timeout at all.
    tv.tv_sec = time_t(timeout.count() / 1000);
    tv.tv_usec = suseconds_t((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace marlix::deploy
