// Model keys in the credential store (service "tolvane-llm", account = provider id), and the address each
// key is bound to.
//
// Contract:
// - A key is stored exactly as received and never leaves the host except in the headers of a call.
// - A key goes to one origin only (scheme, host and port). For the accounts named like a kind with a pinned
//   host ("gemini", "openai", "openrouter") that origin is the pinned https host from the start. Any other
//   account is bound to the origin of the first call that sends its key; the binding is kept in the credential
//   store under "tolvane-llm-origin" and cleared when the key is stored again or forgotten.
// - A call to another origin never carries the key: a kind that needs a key refuses with a sentence; the
//   compatible kind, whose key is optional, goes on without it.
// - Binding is atomic within the process: two first calls to different origins cannot both be granted.
// - A call reads its key and the key's binding side by side (one round trip's wait, not two); the binding read
//   early counts only when no binding changed in this process meanwhile, else it is read again under the lock.
// - A key stays under the account it was stored under. The one exception is a key an older release kept under
//   the compatible kind's account for both setups: it moves to the local account once, when it was already
//   sent to this machine, and never again once the accounts are marked apart.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json_read.hpp"
#include "platform/secrets.hpp"
#include "llm/records.hpp"

namespace marlix::llm {

inline constexpr const char* kKeyOriginService = "tolvane-llm-origin";
// The account of the "local" setup's key, apart from the compatible kind's that the "openai" setup keeps.
inline constexpr const char* kLocalKeyAccount = "local";
// Holds, under the account kLocalKeyAccount, the mark that the two setups' keys are kept apart: written when a
// key is stored under either account and once an older release's shared key has been sorted out. From then on
// no key moves between the two accounts.
inline constexpr const char* kKeyAccountsService = "tolvane-llm-accounts";
inline constexpr const char* kAccountsApartMark = "apart";

// "Could not <action> the key for <account> in the OS keychain: <the store's text>. ..."
[[nodiscard]] AppError llm_key_error(const std::string& account, const std::string& action, const AppError& failure);

// The key, nullopt when none is stored, or llm_key_error(account, "read", ...) when the store cannot answer.
[[nodiscard]] Result<std::optional<std::string>> read_llm_key(const std::string& account);
[[nodiscard]] bool has_llm_key(const std::string& account);

[[nodiscard]] Result<void> save_llm_key(const std::string& provider_id, const std::string& key);
[[nodiscard]] Result<void> delete_llm_key(const std::string& provider_id);
// {kind name: whether a key is stored} for the five kinds; never a key.
[[nodiscard]] json llm_key_status_json();

// A key granted for one call to one origin.
struct KeyGrant {
    std::optional<std::string> key;
    std::string account;
    std::string origin;
    bool newly_bound = false;     // this call made the binding
    std::shared_ptr<void> lease;  // marks the key as in flight while the grant lives
};

// The key of a model call for the request's base URL (which the endpoint policy has already admitted).
[[nodiscard]] Result<KeyGrant> request_key(const LlmCompleteRequest& request);
// The key of a model-list call: the account given, else the one named like the kind; any failure means no key.
[[nodiscard]] Result<KeyGrant> model_list_key(ProviderKind kind, const std::string& base_url,
                                              const std::optional<std::string>& account = std::nullopt);
// Undoes a binding this call made when its key never left the machine, unless another call holds the key.
void release_new_binding(const KeyGrant& grant);

}  // namespace marlix::llm
