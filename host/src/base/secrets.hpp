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

// What the platform store reports.
struct StoreFailure {
    bool no_entry = false;  // the store answered that it holds nothing for the account
    std::string text;       // the store's own error text otherwise
};

template <typename T>
struct StoreAnswer {
    std::optional<T> value;
    std::optional<StoreFailure> failure;
};

class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual StoreAnswer<std::string> read(const std::string& service, const std::string& account) = 0;
    virtual std::optional<StoreFailure> write(const std::string& service, const std::string& account,
                                              const std::string& value) = 0;
    // Removing an account with nothing stored is success.
    virtual std::optional<StoreFailure> remove(const std::string& service, const std::string& account) = 0;
};

// The process-wide backend (the system keyring unless replaced).
SecretBackend& secret_backend();
// Replaces the backend; answers the previous one. For tests.
std::unique_ptr<SecretBackend> replace_secret_backend(std::unique_ptr<SecretBackend> backend);

[[nodiscard]] AppError keychain_error(const std::string& account, const std::string& operation,
                                      const StoreFailure& failure);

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
