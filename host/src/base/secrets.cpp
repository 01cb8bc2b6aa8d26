/*
 * Reads, writes and deletes credentials by service and account, and turns what the store reports
 * into errors a user can act on. Calls go through one wrapper that remembers secret values for
 * redaction as it forwards to the installed backend, which is created on first use and can be
 * swapped under a mutex. The functions ending in _in hold the rules for empty values and missing
 * entries; the shorter names call them with the deploy service filled in.
 */
#include "base/secrets.hpp"

#include <mutex>

#include "base/leaving_text.hpp"
#include "platform/secret_store.hpp"

namespace marlix {

namespace {
std::mutex g_backend_mu;
std::unique_ptr<SecretBackend>& backend_slot() {
    static std::unique_ptr<SecretBackend> slot;
    return slot;
}

// The lock covers only the lookup, not the call made on the result, so a backend taken out by
// replace_secret_backend must stay alive until calls already running on it return.
SecretBackend& installed_backend() {
    std::lock_guard lock(g_backend_mu);
    auto& slot = backend_slot();
    if (!slot) slot = make_system_secret_backend();
    return *slot;
}

// Whether the value is a secret: model keys and deploy passwords are; the key-origin bindings (addresses)
// and the pinned host-key fingerprints (shown to the user when a server's key changes) are not.
bool holds_secret(const std::string& service, const std::string& account) {
    // The model-key service counts whatever the account is. Under the deploy service, an account
    // such as "deploy-hostkey-a" answers false and "a" answers true; any other service answers
    // false.
    if (service == kLlmService) return true;
    return service == kDeployService && !account.starts_with(kHostKeyAccountPrefix);
}

// Every value read from or handed to the store passes here, so no text leaving the host can carry it.
class RememberingBackend final : public SecretBackend {
public:
    StoreAnswer<std::string> read(const std::string& service, const std::string& account) override {
        auto answer = installed_backend().read(service, account);
        // Remembered before the answer goes back, so the caller never holds a secret that
        // redaction has not been offered.
        if (answer.value && holds_secret(service, account)) remember_secret(*answer.value);
        return answer;
    }
    std::optional<StoreFailure> write(const std::string& service, const std::string& account,
                                      const std::string& value) override {
        // Comes before the write so that a failed write, whose error text may be shown, finds the
        // value already remembered.
        if (holds_secret(service, account)) remember_secret(value);
        return installed_backend().write(service, account, value);
    }
    std::optional<StoreFailure> remove(const std::string& service, const std::string& account) override {
        return installed_backend().remove(service, account);
    }
};
}  // namespace

SecretBackend& secret_backend() {
    static RememberingBackend remembering;
    return remembering;
}

// Swaps only the inner backend: references from secret_backend() stay valid and values are still
// remembered. Passing null empties the slot, and the next call then creates the system backend
// again.
std::unique_ptr<SecretBackend> replace_secret_backend(std::unique_ptr<SecretBackend> backend) {
    std::lock_guard lock(g_backend_mu);
    auto old = std::move(backend_slot());
    backend_slot() = std::move(backend);
    return old;
}

AppError keychain_error(const std::string& account, const std::string& operation, const StoreFailure& failure) {
    // A missing entry gets its own sentence, which uses neither the operation nor the store's
    // text.
    if (failure.no_entry)
        return invalid_error("No secret is stored for " + echo_text(account) +
                             ". Save it first from the form that asked for it.");
    return invalid_error("Could not " + operation + " the secret for " + echo_text(account) +
                         " in the OS keychain: " + failure.text + ". The secret never leaves the keychain; try again.");
}

bool has_secret_in(const std::string& service, const std::string& account) {
    auto answer = secret_backend().read(service, account);
    // A store that fails to answer gives false here, just like an empty one; find_secret_in tells
    // the two apart.
    return answer.value.has_value() && !answer.failure;
}

Result<std::string> read_secret_in(const std::string& service, const std::string& account) {
    auto answer = secret_backend().read(service, account);
    if (answer.failure) return keychain_error(account, "read", *answer.failure);
    // No value and no failure is treated as a missing entry, so the caller gets the "No secret is
    // stored" sentence.
    if (!answer.value) return keychain_error(account, "read", StoreFailure{true, {}});
    return *answer.value;
}

Result<std::optional<std::string>> find_secret_in(const std::string& service, const std::string& account) {
    auto answer = secret_backend().read(service, account);
    // Only a failure other than a missing entry is an error; a missing entry falls through to
    // nullopt.
    if (answer.failure && !answer.failure->no_entry) return keychain_error(account, "read", *answer.failure);
    if (answer.failure || !answer.value) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(*answer.value)};
}

Result<void> store_secret_in(const std::string& service, const std::string& account, const std::string& value) {
    // Refused before the backend is called, so an existing entry is left as it was.
    if (value.empty())
        return invalid_error("The secret for " + echo_text(account) +
                             " is empty, so there is nothing to store. Paste the value first.");
    if (auto failure = secret_backend().write(service, account, value))
        return keychain_error(account, "store", *failure);
    return {};
}

Result<void> delete_secret_in(const std::string& service, const std::string& account) {
    // A store that cannot be reached is a failure, never a silent success: the secret would stay behind.
    if (auto failure = secret_backend().remove(service, account)) {
        // Nothing to remove counts as done, so deleting twice succeeds.
        if (failure->no_entry) return {};
        return keychain_error(account, "remove", *failure);
    }
    return {};
}

bool has_secret(const std::string& account) { return has_secret_in(kDeployService, account); }
Result<std::string> read_secret(const std::string& account) { return read_secret_in(kDeployService, account); }
Result<void> store_secret(const std::string& account, const std::string& value) {
    return store_secret_in(kDeployService, account, value);
}
Result<void> delete_secret(const std::string& account) { return delete_secret_in(kDeployService, account); }
Result<std::optional<std::string>> find_secret(const std::string& account) {
    return find_secret_in(kDeployService, account);
}

}  // namespace marlix
