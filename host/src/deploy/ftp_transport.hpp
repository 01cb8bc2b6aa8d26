// The plain-FTP transport: one control connection, binary passive transfers, folders made one level at a
// time. Blocking sockets on the job's thread; no event loop.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "deploy/net.hpp"
#include "deploy/transport.hpp"

namespace marlix {

// The port of a "227" reply ("Entering Passive Mode (h1,h2,h3,h4,p1,p2)"); the address it names is not
// used, so nothing but the port is read.
std::optional<std::uint16_t> parse_pasv_port(const std::string& reply_text);

// One reply as the control connection carries it: the code and the whole text, lines joined by "\n".
struct FtpReply {
    int code = 0;
    std::string text;
};

// Appends more of the server's bytes to the buffer, or answers why there are none (closed, timed out) as an
// error whose failure_text is the cause.
using FtpMoreBytes = std::function<Result<void>(std::string& buffer)>;

// Takes one whole reply (a multi-line one included) off the front of `buffer`, asking `more` for bytes while a
// line is incomplete; answers the reply or an error whose failure_text is the cause. Neither a line nor the
// reply grows past 64 KiB, and what follows the reply stays in the buffer for the next one.
[[nodiscard]] Result<FtpReply> read_ftp_reply(std::string& buffer, const FtpMoreBytes& more);

class FtpTransport final : public DeployTransport {
public:
    FtpTransport(std::string host, std::uint16_t port, std::string username, std::string password,
                 TransportTimings timings);
    ~FtpTransport() override;

    [[nodiscard]] Result<void> connect() override;
    [[nodiscard]] Result<void> upload(const std::string& remote_path, std::string_view bytes) override;
    [[nodiscard]] Result<void> ensure_dirs(const std::string& remote_path) override;
    void close() override;
    [[nodiscard]] bool connected() const override;

private:
    using Reply = FtpReply;
    class Control;
    struct WholeWait;

    // A passive data connection to the control connection's own peer, at the port the server names: a
    // blocking socket the caller closes. Its reply is awaited within `whole` when given.
    Result<int> open_data(WholeWait* whole = nullptr);

    std::string host_;
    std::uint16_t port_;
    std::string username_;
    std::string password_;
    TransportTimings timings_;
    std::unique_ptr<Control> control_;
};

}  // namespace marlix
