/*
 * Puts the credential store behind one process-wide backend and turns its failures into sentences
 * for the user. The functions ending in _in call secret_backend(), a wrapper that registers secret
 * values for redaction and forwards each call to the backend in the slot. The system backend is
 * created there on first use, unless replace_secret_backend() has put another in. The functions
 * without that ending are the same operations for the deploy service.
 */
#include "platform/secrets.hpp"

#include <mutex>

#include "base/leaving_text.hpp"
#include "platform/secret_store.hpp"

namespace marlix {

namespace {
// Guards the slot only; store calls run after it is released, so a slow one does not block the
// lookup for others.
std::mutex g_backend_mu;
std::unique_ptr<SecretBackend>& backend_slot() {
    static std::unique_ptr<SecretBackend> slot;
    return slot;
}

SecretBackend& installed_backend() {
    std::lock_guard lock(g_backend_mu);
    auto& slot = backend_slot();
    // An empty slot, at first use or after a null replacement, is filled with the system backend.
    if (!slot) slot = make_system_secret_backend();
    return *slot;
}

// Whether the value is a secret: model keys and deploy passwords are; the key-origin bindings (addresses)
// and the pinned host-key fingerprints (shown to the user when a server's key changes) are not.
bool holds_secret(const std::string& service, const std::string& account) {
    // Every account of the model service counts. A service named in neither line does not, so a
    // new one that holds secrets must be added here or its values go unregistered.
    if (service == kLlmService) return true;
    return service == kDeployService && !account.starts_with(kHostKeyAccountPrefix);
}

// Every value read from or handed to the store passes here, so no text leaving the host can carry it; a model
// key also joins what is blotted out of provider output.
void remember(const std::string& service, const std::string& account, const std::string& value) {
    if (!holds_secret(service, account)) return;
    if (service == kLlmService)
        remember_model_key(value);
    else
        remember_secret(value);
}

// Keeps no backend of its own: it looks up the slot on every call, so a replacement takes effect
// even for callers that hold this object.
class RememberingBackend final : public SecretBackend {
public:
    Result<std::optional<std::string>> read(const std::string& service, const std::string& account) override {
        auto answer = installed_backend().read(service, account);
        // Needs both a successful read and a stored value; the value is registered before the
        // caller can use it.
        if (answer && *answer) remember(service, account, **answer);
        return answer;
    }
    Result<void> write(const std::string& service, const std::string& account, const std::string& value) override {
        // Registered before the write, so the value is covered even when the store fails and its
        // text goes into an error.
        remember(service, account, value);
        return installed_backend().write(service, account, value);
    }
    Result<void> remove(const std::string& service, const std::string& account) override {
        return installed_backend().remove(service, account);
    }
};

AppError no_secret_error(const std::string& account) {
    return invalid_error("No secret is stored for " + echo_text(account) +
                         ". Save it first from the form that asked for it.");
}
}  // namespace

SecretBackend& secret_backend() {
    static RememberingBackend remembering;
    return remembering;
}

std::unique_ptr<SecretBackend> replace_secret_backend(std::unique_ptr<SecretBackend> backend) {
    std::lock_guard lock(g_backend_mu);
    // Moved out first: assigning over the slot would destroy the previous backend instead of
    // returning it.
    auto old = std::move(backend_slot());
    backend_slot() = std::move(backend);
    return old;
}

AppError store_failure(std::string store_text) { return AppError::storage(std::move(store_text)); }

AppError keychain_error(const std::string& account, const std::string& operation, const AppError& failure) {
    return invalid_error("Could not " + operation + " the secret for " + echo_text(account) + " in the OS keychain: " +
                         failure_text(failure) + ". The secret never leaves the keychain; try again.");
}

// False covers both an absent secret and a store that could not be read; find_secret_in() tells
// them apart.
bool has_secret_in(const std::string& service, const std::string& account) {
    auto answer = secret_backend().read(service, account);
    return answer && answer->has_value();
}

Result<std::string> read_secret_in(const std::string& service, const std::string& account) {
    auto answer = secret_backend().read(service, account);
    // The outer Result says whether the store answered, the inner optional whether it held
    // anything; each case has its own sentence.
    if (!answer) return keychain_error(account, "read", answer.error());
    if (!*answer) return no_secret_error(account);
    return std::move(**answer);
}

Result<std::optional<std::string>> find_secret_in(const std::string& service, const std::string& account) {
    auto answer = secret_backend().read(service, account);
    if (!answer) return keychain_error(account, "read", answer.error());
    return answer;
}

Result<void> store_secret_in(const std::string& service, const std::string& account, const std::string& value) {
    // Refused before the store is touched, so a secret already stored stays as it was.
    if (value.empty())
        return invalid_error("The secret for " + echo_text(account) +
                             " is empty, so there is nothing to store. Paste the value first.");
    if (auto written = secret_backend().write(service, account, value); !written)
        return keychain_error(account, "store", written.error());
    return {};
}

Result<void> delete_secret_in(const std::string& service, const std::string& account) {
    // A store that cannot be reached is a failure, never a silent success: the secret would stay behind.
    if (auto removed = secret_backend().remove(service, account); !removed)
        return keychain_error(account, "remove", removed.error());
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
