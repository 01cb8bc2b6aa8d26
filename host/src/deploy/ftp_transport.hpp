// The plain-FTP transport: one control connection, binary passive transfers, folders made one level at a
// time. Blocking sockets on the job's thread; no event loop.
#pragma once

#include <optional>
#include <string>

#include "deploy/net.hpp"
#include "deploy/transport.hpp"

namespace marlix {

// The port of a "227" reply ("Entering Passive Mode (h1,h2,h3,h4,p1,p2)"); the address it names is not
// used, so nothing but the port is read.
std::optional<std::uint16_t> parse_pasv_port(const std::string& reply_text);

class FtpTransport final : public DeployTransport {
public:
    FtpTransport(std::string host, std::uint16_t port, std::string username, std::string password,
                 TransportTimings timings);
    ~FtpTransport() override;

    [[nodiscard]] TransportFailure connect() override;
    [[nodiscard]] TransportFailure upload(const std::string& remote_path, std::string_view bytes) override;
    [[nodiscard]] TransportFailure ensure_dirs(const std::string& remote_path) override;
    void close() override;

private:
    struct Reply {
        int code = 0;
        std::string text;  // the whole reply, lines joined by "\n"
    };
    class Control;

    // A passive data connection to the control connection's own peer, at the port the server names.
    std::optional<std::string> open_data(int& data_fd);

    std::string host_;
    std::uint16_t port_;
    std::string username_;
    std::string password_;
    TransportTimings timings_;
    std::unique_ptr<Control> control_;
};

}  // namespace marlix
