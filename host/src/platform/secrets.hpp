// Credential-store access by service and account. Secrets are read only inside the host and never travel
// to the interface. The rules (empty-value refusal, the sentences) live here; the system call lives in the
// platform's SecretBackend.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace marlix {

inline constexpr const char* kDeployService = "tolvane-deploy";
inline constexpr const char* kLlmService = "tolvane-llm";
// Deploy accounts with this prefix hold a pinned host-key fingerprint, not a secret (deploy/targets.cpp).
inline constexpr const char* kHostKeyAccountPrefix = "deploy-hostkey-";

// The platform store's calls. A failure is store_failure(the store's own text); an account the store holds
// nothing for is no failure: read answers nullopt, remove answers success.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    [[nodiscard]] virtual Result<std::optional<std::string>> read(const std::string& service,
                                                                  const std::string& account) = 0;
    [[nodiscard]] virtual Result<void> write(const std::string& service, const std::string& account,
                                             const std::string& value) = 0;
    [[nodiscard]] virtual Result<void> remove(const std::string& service, const std::string& account) = 0;
};

// A store call's failure; `store_text` (the store's words, lower case, no final period) is what
// failure_text gives back, to be set inside the caller's sentence.
[[nodiscard]] AppError store_failure(std::string store_text);

// The process-wide backend (the system keyring unless replaced).
SecretBackend& secret_backend();
// Replaces the backend; answers the previous one. For tests.
std::unique_ptr<SecretBackend> replace_secret_backend(std::unique_ptr<SecretBackend> backend);

// "Could not <operation> the secret for <account> in the OS keychain: <the store's text>. ..."
[[nodiscard]] AppError keychain_error(const std::string& account, const std::string& operation,
                                      const AppError& failure);

// Service "tolvane-deploy".
[[nodiscard]] bool has_secret(const std::string& account);
[[nodiscard]] Result<std::string> read_secret(const std::string& account);
[[nodiscard]] Result<void> store_secret(const std::string& account, const std::string& value);
[[nodiscard]] Result<void> delete_secret(const std::string& account);
// One read that tells "nothing stored" (nullopt) apart from a store that could not be read (the error).
[[nodiscard]] Result<std::optional<std::string>> find_secret(const std::string& account);

// The same operations under another service (the model keys use "tolvane-llm").
[[nodiscard]] bool has_secret_in(const std::string& service, const std::string& account);
[[nodiscard]] Result<std::string> read_secret_in(const std::string& service, const std::string& account);
[[nodiscard]] Result<void> store_secret_in(const std::string& service, const std::string& account,
                                           const std::string& value);
[[nodiscard]] Result<void> delete_secret_in(const std::string& service, const std::string& account);
[[nodiscard]] Result<std::optional<std::string>> find_secret_in(const std::string& service, const std::string& account);

}  // namespace marlix
