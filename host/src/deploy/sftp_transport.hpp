// The SFTP transport: SSH password authentication, the host key checked against the target's pin before
// the password is sent, and uploads that never leave a half-written live file.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "deploy/transport.hpp"

namespace marlix {

// "SHA256:" and the unpadded Base64 of the SHA-256 digest of a key blob.
std::string host_key_fingerprint_from_digest(std::string_view digest);

// The refusal of a key that differs from the pin.
std::string changed_host_key_refusal(const std::string& pin, const std::string& presented);

// What one connect hands to its host-key check.
struct HostKeyCheck {
    std::optional<std::string> pin;  // the transport's pin as it stood when connect started
    std::function<Result<void>(const std::string&)> first_seen;
    std::function<Result<void>(const std::string&)> changed;
};

// Accepts the presented key, or refuses it with an error whose failure_text is the whole refusal sentence.
[[nodiscard]] Result<void> verify_host_key(const HostKeyCheck& check, const std::string& fingerprint);

class SftpTransport final : public DeployTransport {
public:
    SftpTransport(std::string host, std::uint16_t port, std::string username, std::string password,
                  HostKeyPolicy policy, TransportTimings timings);
    ~SftpTransport() override;

    [[nodiscard]] Result<void> connect() override;
    [[nodiscard]] Result<void> upload(const std::string& remote_path, std::string_view bytes) override;
    [[nodiscard]] Result<void> ensure_dirs(const std::string& remote_path) override;
    void close() override;
    [[nodiscard]] bool connected() const override;

private:
    struct Connection;
    // A key that changed under a running connection (a re-key) ends it.
    Result<void> recheck_host_key();

    std::string host_;
    std::uint16_t port_;
    std::string username_;
    std::string password_;
    TransportTimings timings_;
    std::mutex pin_mu_;
    std::optional<std::string> pin_;
    std::function<Result<void>(const std::string&)> pin_first_seen_key_;
    std::function<Result<void>(const std::string&)> record_changed_key_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace marlix
