/*
 * Stores, reads and deletes secrets by service and account through one process-wide backend that
 * is created on first use. The functions ending in _in take the service, and the shorter forms
 * pass kDeployService to them. A backend's StoreFailure leaves here as an AppError worded by
 * keychain_error, except in has_secret_in, which folds it into false.
 */
#include "lib/secrets.hpp"

#include <mutex>

#include "platform/secret_store.hpp"

namespace marlix {

namespace {
// Guards the slot only, not the calls made on the backend once its reference has been handed out.
std::mutex g_backend_mu;
std::unique_ptr<SecretBackend>& backend_slot() {
    static std::unique_ptr<SecretBackend> slot;
    return slot;
}
}  // namespace

SecretBackend& secret_backend() {
    std::lock_guard lock(g_backend_mu);
    auto& slot = backend_slot();
    if (!slot) slot = make_system_secret_backend();
    return *slot;
}

// Gives the old backend to the caller, because references from secret_backend may still point to
// it: keep it alive until no call uses them. Passing null empties the slot, and the next
// secret_backend call builds the system backend again.
std::unique_ptr<SecretBackend> replace_secret_backend(std::unique_ptr<SecretBackend> backend) {
    std::lock_guard lock(g_backend_mu);
    auto old = std::move(backend_slot());
    backend_slot() = std::move(backend);
    return old;
}

AppError keychain_error(const std::string& account, const std::string& operation, const StoreFailure& failure) {
    if (failure.no_entry)
        return invalid_error("No secret is stored for " + account + ". Save it first from the form that asked for it.");
    return invalid_error("Could not " + operation + " the secret for " + account + " in the OS keychain: " +
                         failure.text + ". The secret never leaves the keychain; try again.");
}

// False covers a failed read as well as a missing entry; find_secret_in tells the two apart.
bool has_secret_in(const std::string& service, const std::string& account) {
    auto answer = secret_backend().read(service, account);
    return answer.value.has_value() && !answer.failure;
}

Result<std::string> read_secret_in(const std::string& service, const std::string& account) {
    auto answer = secret_backend().read(service, account);
    if (answer.failure) return keychain_error(account, "read", *answer.failure);
    // An answer with neither value nor failure is reported as a missing entry.
    if (!answer.value) return keychain_error(account, "read", StoreFailure{true, {}});
    return *answer.value;
}

Result<std::optional<std::string>> find_secret_in(const std::string& service, const std::string& account) {
    auto answer = secret_backend().read(service, account);
    // Only a missing entry becomes the empty optional; other failures stay errors.
    if (answer.failure && !answer.failure->no_entry) return keychain_error(account, "read", *answer.failure);
    if (answer.failure || !answer.value) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(*answer.value)};
}

Result<void> store_secret_in(const std::string& service, const std::string& account, const std::string& value) {
    if (value.empty())
        return invalid_error("The secret for " + account + " is empty, so there is nothing to store. Paste the value first.");
    if (auto failure = secret_backend().write(service, account, value)) return keychain_error(account, "store", *failure);
    return {};
}

Result<void> delete_secret_in(const std::string& service, const std::string& account) {
    // A store that cannot be reached is a failure, never a silent success: the secret would stay behind.
    if (auto failure = secret_backend().remove(service, account)) {
        // An entry that is already gone is the wanted end state, so deleting twice succeeds.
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
