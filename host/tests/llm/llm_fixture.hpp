// Shared pieces of the model-call tests: an in-memory credential store, a recording event emitter, and a
// scope that routes provider hosts to local servers.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/leaving_text.hpp"
#include "platform/secrets.hpp"
#include "llm/events.hpp"
#include "llm/provider_http.hpp"

namespace marlix::testing_support {

class MemorySecretBackend final : public SecretBackend {
public:
    Result<std::optional<std::string>> read(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mu_);
        ++reads_;
        if (fail_text_) return store_failure(*fail_text_);
        auto it = entries_.find({service, account});
        if (it == entries_.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Result<void> write(const std::string& service, const std::string& account, const std::string& value) override {
        std::lock_guard lock(mu_);
        if (fail_text_) return store_failure(*fail_text_);
        entries_[{service, account}] = value;
        return {};
    }
    Result<void> remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mu_);
        if (fail_text_) return store_failure(*fail_text_);
        entries_.erase({service, account});
        return {};
    }

    void put(const std::string& service, const std::string& account, const std::string& value) {
        std::lock_guard lock(mu_);
        entries_[{service, account}] = value;
    }
    std::optional<std::string> get(const std::string& service, const std::string& account) {
        std::lock_guard lock(mu_);
        auto it = entries_.find({service, account});
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }
    void fail_everything(std::optional<std::string> text) {
        std::lock_guard lock(mu_);
        fail_text_ = std::move(text);
    }
    int reads() {
        std::lock_guard lock(mu_);
        return reads_;
    }

private:
    std::mutex mu_;
    std::map<std::pair<std::string, std::string>, std::string> entries_;
    std::optional<std::string> fail_text_;
    int reads_ = 0;
};

// Installs a fresh in-memory store for the life of the scope.
class MemorySecretsScope {
public:
    // The secrets earlier tests handed to the store are forgotten, so no test sees another's redactions.
    MemorySecretsScope() {
        forget_secrets_for_tests();
        auto backend = std::make_unique<MemorySecretBackend>();
        store_ = backend.get();
        previous_ = replace_secret_backend(std::move(backend));
    }
    ~MemorySecretsScope() {
        replace_secret_backend(std::move(previous_));
        forget_secrets_for_tests();
    }
    MemorySecretBackend& store() { return *store_; }

private:
    MemorySecretBackend* store_;
    std::unique_ptr<SecretBackend> previous_;
};

// Sets the provider test route for the life of the scope.
class RouteScope {
public:
    explicit RouteScope(llm::ProviderTestRoute route) { llm::set_provider_test_route(std::move(route)); }
    ~RouteScope() { llm::set_provider_test_route(std::nullopt); }
};

class EventLog {
public:
    // Records every event; a name in `failing` is refused with the description "the window is gone".
    llm::EventEmitter emitter() {
        return [this](const std::string& name, const nlohmann::json& payload) -> Result<void> {
            std::lock_guard lock(mu_);
            for (const auto& prefix : failing_)
                if (name.rfind(prefix, 0) == 0) return invalid_error("the window is gone");
            events_.emplace_back(name, payload);
            return {};
        };
    }
    // Forgets every event and every refusal.
    void reset() {
        std::lock_guard lock(mu_);
        events_.clear();
        failing_.clear();
    }
    void fail_names_starting(std::string prefix) {
        std::lock_guard lock(mu_);
        failing_.push_back(std::move(prefix));
    }
    std::vector<std::pair<std::string, nlohmann::json>> events() {
        std::lock_guard lock(mu_);
        return events_;
    }
    // The payloads of the events with that name, in order.
    std::vector<nlohmann::json> payloads(const std::string& name) {
        std::lock_guard lock(mu_);
        std::vector<nlohmann::json> out;
        for (const auto& [n, p] : events_)
            if (n == name) out.push_back(p);
        return out;
    }

private:
    std::mutex mu_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
    std::vector<std::string> failing_;
};

}  // namespace marlix::testing_support
