// The one interface through which a deploy run or a connection test talks to a server, and the host-key
// rule an SFTP connection carries.
//
// Operations answer success, or an error whose failure_text is a clause (lower case, no final period; for a
// refused host key the whole refusal sentence) that the caller places in its own sentence.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deploy/records.hpp"
#include "base/error.hpp"

namespace marlix {

// The host-key rule of one connection. Both operations answer success or an error whose failure_text is the
// clause the refusal quotes, and may be called any number of times while the connection lives.
struct HostKeyPolicy {
    std::optional<std::string> pin;
    std::function<Result<void>(const std::string& fingerprint)> pin_first_seen_key;
    std::function<Result<void>(const std::string& presented)> record_changed_key;
};

class DeployTransport {
public:
    virtual ~DeployTransport() = default;
    [[nodiscard]] virtual Result<void> connect() = 0;
    [[nodiscard]] virtual Result<void> upload(const std::string& remote_path, std::string_view bytes) = 0;
    [[nodiscard]] virtual Result<void> ensure_dirs(const std::string& remote_path) = 0;
    virtual void close() = 0;
    // Whether the connection still stands: false before connect, after close, and once it broke, when every
    // further upload would fail the same way.
    [[nodiscard]] virtual bool connected() const = 0;
};

inline constexpr std::chrono::seconds kTransportTimeout{30};
// A deploy run's deadline; no single wait of a transport outlasts it either.
inline constexpr std::chrono::seconds kDeployRunDeadline{600};

// Timings a transport works under. Tests shorten them; the application keeps the defaults.
struct TransportTimings {
    std::chrono::milliseconds connect = kTransportTimeout;  // the deadline of one connect
    std::chrono::milliseconds io = kTransportTimeout;       // one read or write, or one request's reply
    // The whole of a wait that a server can stretch by sending a little at a time, each piece within `io`: an FTP
    // listing with its replies, or an SFTP reply awaited among replies to requests nobody waits for.
    std::chrono::milliseconds whole_wait = kDeployRunDeadline;
};

// "30 seconds", "1 second", "300 milliseconds".
std::string describe_duration(std::chrono::milliseconds duration);

// The cumulative folders of a path: "/a//b/c/" gives "a", "a/b", "a/b/c".
std::vector<std::string> remote_dir_prefixes(std::string_view path);

// Builds the transport of a saved target; touches no network.
[[nodiscard]] Result<std::unique_ptr<DeployTransport>> open_transport(const DeployTargetConfig& target,
                                                                      const std::string& password, HostKeyPolicy policy,
                                                                      TransportTimings timings = {});

}  // namespace marlix
