#include "llm/keys.hpp"

#include <atomic>
#include <future>
#include <map>
#include <mutex>

#include "llm/endpoints.hpp"
#include "base/leaving_text.hpp"

namespace marlix::llm {

namespace {

std::mutex g_binding_mu;
std::map<std::string, int> g_in_flight;  // granted keys per account, under g_binding_mu
// Counts this process's changes to any binding; moved under g_binding_mu, after the store has the change.
std::atomic<std::uint64_t> g_binding_changes{0};

// The binding's read, made beside the key's read so that a call waits for one credential-store round trip
// rather than two. Its answer stands only while no binding changed in this process since it was started;
// otherwise the binding is read again under the lock, as it always was.
struct EarlyBinding {
    std::future<Result<std::optional<std::string>>> answer;
    std::uint64_t changes = 0;
};

// Called with g_binding_mu held, in the same step as the check, so a release cannot slip in between.
std::shared_ptr<void> take_lease_locked(const std::string& account) {
    ++g_in_flight[account];
    return std::shared_ptr<void>(nullptr, [account](void*) {
        std::lock_guard lock(g_binding_mu);
        if (--g_in_flight[account] <= 0) g_in_flight.erase(account);
    });
}

std::string no_key_sentence(const std::string& provider_id) {
    return "No key is stored for " + echo_text(provider_id) +
           ". Add one in provider setup first; the key lives in the OS keychain, never in the project.";
}

// The origin fixed for an account named like a kind with a pinned host.
std::optional<std::string> fixed_origin(const std::string& account) {
    auto kind = ProviderKind::from_name(account);
    if (!kind) return std::nullopt;
    if (auto host = spec_of(*kind).pinned_host) return "https://" + std::string(*host);
    return std::nullopt;
}

struct Claim {
    std::shared_ptr<void> lease;
    bool allowed = false;
    bool newly_bound = false;
    bool fixed = false;
    std::string bound_origin;
};

EarlyBinding start_binding_read(const std::string& account) {
    EarlyBinding early;
    if (fixed_origin(account)) return early;  // never read: the origin is fixed
    early.changes = g_binding_changes.load();
    early.answer =
        std::async(std::launch::async, [account] { return secret_backend().read(kKeyOriginService, account); });
    return early;
}

// Checks the origin against the account's binding, binding it when there is none yet.
Result<Claim> claim_origin(const std::string& account, const std::string& origin, EarlyBinding* early) {
    Claim claim;
    if (auto fixed = fixed_origin(account)) {
        claim.fixed = true;
        claim.bound_origin = *fixed;
        claim.allowed = *fixed == origin;
        return claim;
    }
    std::lock_guard lock(g_binding_mu);
    auto bound = [&]() -> Result<std::optional<std::string>> {
        if (early && early->answer.valid()) {
            auto answer = early->answer.get();
            if (early->changes == g_binding_changes.load()) return answer;
        }
        return secret_backend().read(kKeyOriginService, account);
    }();
    if (!bound) return llm_key_error(account, "read", bound.error());
    if (*bound) {
        claim.bound_origin = **bound;
        claim.allowed = **bound == origin;
        if (claim.allowed) claim.lease = take_lease_locked(account);
        return claim;
    }
    auto written = secret_backend().write(kKeyOriginService, account, origin);
    ++g_binding_changes;  // even a failed write may have reached the store
    if (!written) return llm_key_error(account, "store", written.error());
    claim.allowed = claim.newly_bound = true;
    claim.bound_origin = origin;
    claim.lease = take_lease_locked(account);
    return claim;
}

AppError mismatch_sentence(const std::string& account, const Claim& claim, const std::string& origin) {
    std::string text = "The key stored for " + account + " belongs to " + claim.bound_origin +
                       ", so it was not sent to " + origin + ". Check the base URL in provider setup";
    text += claim.fixed ? "." : ", or store the key again to use it with this address.";
    return invalid_error(text);
}

// Grants `key` for `base_url`, or withholds or refuses it when the key belongs to another origin.
Result<KeyGrant> grant(const std::string& account, std::optional<std::string> key, const std::string& base_url,
                       bool refuse_on_mismatch, EarlyBinding* early) {
    KeyGrant g;
    g.account = account;
    // An empty key carries nothing worth guarding; it is sent as it is.
    if (!key || key->empty()) {
        g.key = std::move(key);
        return g;
    }
    auto origin = url_origin(base_url);
    if (!origin)
        return invalid_error("The provider endpoint " + echo_text(base_url) +
                             " is not an address a key can be sent to.");
    auto claim = claim_origin(account, *origin, early);
    if (!claim) return claim.error();
    if (!claim->allowed) {
        if (refuse_on_mismatch) return mismatch_sentence(account, *claim, *origin);
        return g;  // the optional key stays at home
    }
    g.key = std::move(key);
    g.origin = *origin;
    g.newly_bound = claim->newly_bound;
    g.lease = std::move(claim->lease);
    return g;
}

bool is_loopback_origin(const std::string& origin) {
    for (const char* prefix :
         {"http://127.", "https://127.", "http://localhost", "https://localhost", "http://[::1]", "https://[::1]"})
        if (origin.rfind(prefix, 0) == 0) return true;
    return false;
}

// The "local" setup once shared the compatible kind's account with the "openai" setup. A key found there that
// was already bound to a server on this machine was saved for the local setup: it moves to the local account
// with its binding, so the "openai" setup never sends it and never finds its own key bound to the local server.
// Any other shared key stays with the "openai" setup. This is decided once: the accounts are then marked apart,
// and a key stored since (the mark is written before it) is never moved, wherever its calls went. A store that
// fails decides nothing: the key is read as it stands, and the next call decides.
void migrate_shared_key(const std::string& account) {
    if (account != kLocalKeyAccount) return;
    auto own = secret_backend().read(kLlmService, account);
    if (!own || *own) return;
    auto apart = secret_backend().read(kKeyAccountsService, kLocalKeyAccount);
    if (!apart || *apart) return;
    auto mark_apart = [] { (void)secret_backend().write(kKeyAccountsService, kLocalKeyAccount, kAccountsApartMark); };
    const std::string shared(ProviderKind{ProviderKind::openai_compatible}.name());
    std::lock_guard lock(g_binding_mu);
    auto bound = secret_backend().read(kKeyOriginService, shared);
    if (!bound) return;
    if (!*bound || !is_loopback_origin(**bound)) return mark_apart();
    if (g_in_flight.count(shared)) return;  // moved by a later call, once nothing holds it
    auto key = secret_backend().read(kLlmService, shared);
    if (!key) return;
    if (!*key) return mark_apart();
    // The binding first: a key that lands under the local account is never found there unbound.
    ++g_binding_changes;
    if (!secret_backend().write(kKeyOriginService, account, **bound)) return;
    if (!secret_backend().write(kLlmService, account, **key)) {
        (void)secret_backend().remove(kKeyOriginService, account);
        return;
    }
    (void)secret_backend().remove(kLlmService, shared);
    (void)secret_backend().remove(kKeyOriginService, shared);
    mark_apart();
}

// Whether a key stored under this account could otherwise be taken for an older release's shared key.
bool is_split_account(const std::string& account) {
    return account == kLocalKeyAccount || account == ProviderKind{ProviderKind::openai_compatible}.name();
}

// Clears the binding so the next use binds afresh.
Result<void> clear_binding(const std::string& account) {
    std::lock_guard lock(g_binding_mu);
    auto removed = secret_backend().remove(kKeyOriginService, account);
    ++g_binding_changes;
    return removed;
}

}  // namespace

AppError llm_key_error(const std::string& account, const std::string& action, const AppError& failure) {
    return invalid_error("Could not " + action + " the key for " + echo_text(account) + " in the OS keychain: " +
                         failure_text(failure) + ". The key never leaves the keychain; try again.");
}

Result<std::optional<std::string>> read_llm_key(const std::string& account) {
    auto answer = secret_backend().read(kLlmService, account);
    if (!answer) return llm_key_error(account, "read", answer.error());
    return answer;
}

bool has_llm_key(const std::string& account) {
    auto stored = read_llm_key(account);
    return stored && stored->has_value();
}

Result<void> save_llm_key(const std::string& provider_id, const std::string& key) {
    if (key.empty())
        return invalid_error("The key for " + echo_text(provider_id) +
                             " is empty, so there is nothing to store. Paste the key first.");
    // Marked before the key lands, so no later call can take it for an older release's key and move it.
    if (is_split_account(provider_id))
        if (auto marked = secret_backend().write(kKeyAccountsService, kLocalKeyAccount, kAccountsApartMark); !marked)
            return llm_key_error(provider_id, "store", marked.error());
    if (auto written = secret_backend().write(kLlmService, provider_id, key); !written)
        return llm_key_error(provider_id, "store", written.error());
    // A key stored again is bound afresh by its next call.
    if (auto cleared = clear_binding(provider_id); !cleared)
        return llm_key_error(provider_id, "store", cleared.error());
    return {};
}

Result<void> delete_llm_key(const std::string& provider_id) {
    if (auto removed = secret_backend().remove(kLlmService, provider_id); !removed)
        return llm_key_error(provider_id, "remove", removed.error());
    if (auto cleared = clear_binding(provider_id); !cleared)
        return llm_key_error(provider_id, "remove", cleared.error());
    return {};
}

json llm_key_status_json() {
    json status = json::object();
    for (const auto& spec : PROVIDER_SPECS) {
        const std::string account(spec.kind_name);
        status[account] = has_llm_key(account);
    }
    migrate_shared_key(kLocalKeyAccount);
    status[kLocalKeyAccount] = has_llm_key(kLocalKeyAccount);
    return status;
}

Result<KeyGrant> request_key(const LlmCompleteRequest& request) {
    migrate_shared_key(request.provider_id);
    EarlyBinding early = start_binding_read(request.provider_id);
    // A store that cannot answer counts as no key, for the kinds that need one and those that do not.
    auto stored = read_llm_key(request.provider_id);
    std::optional<std::string> key;
    if (stored) key = std::move(*stored);
    if (spec_of(request.kind).key_required) {
        if (!key) return invalid_error(no_key_sentence(request.provider_id));
        return grant(request.provider_id, std::move(key), request.base_url, /*refuse_on_mismatch=*/true, &early);
    }
    return grant(request.provider_id, std::move(key), request.base_url, /*refuse_on_mismatch=*/false, &early);
}

Result<KeyGrant> model_list_key(ProviderKind kind, const std::string& base_url,
                                const std::optional<std::string>& given) {
    const std::string account = given && !given->empty() ? *given : std::string(kind.name());
    migrate_shared_key(account);
    EarlyBinding early = start_binding_read(account);
    auto stored = read_llm_key(account);
    std::optional<std::string> key;
    if (stored) key = std::move(*stored);
    return grant(account, std::move(key), base_url, /*refuse_on_mismatch=*/spec_of(kind).key_required, &early);
}

void release_new_binding(const KeyGrant& grant) {
    if (!grant.newly_bound) return;
    std::lock_guard lock(g_binding_mu);
    // Another call holding the key may already have sent it to this origin: then the binding stays.
    if (auto it = g_in_flight.find(grant.account); it != g_in_flight.end() && it->second > 1) return;
    auto bound = secret_backend().read(kKeyOriginService, grant.account);
    if (bound && *bound == grant.origin) {
        (void)secret_backend().remove(kKeyOriginService, grant.account);
        ++g_binding_changes;
    }
}

}  // namespace marlix::llm
