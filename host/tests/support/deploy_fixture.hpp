// Shared pieces of the deploy tests: a registered project in a temporary data folder and the credential
// store (the real one when reachable, else an in-memory one). The servers are in deploy_servers.hpp.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "deploy/target_password.hpp"
#include "platform/secrets.hpp"
#include "platform/secret_store.hpp"
#include "site/registry.hpp"
#include "support/deploy_servers.hpp"

namespace marlix::deploy_test {

namespace fs = std::filesystem;

// ------------------------------------------------------------------------------------- credential store

class MemorySecrets final : public SecretBackend {
public:
    Result<std::optional<std::string>> read(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mu_);
        auto it = map_.find(service + "\n" + account);
        if (it == map_.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Result<void> write(const std::string& service, const std::string& account, const std::string& value) override {
        std::lock_guard lock(mu_);
        if (refuse_writes) return store_failure("the keyring is locked");
        map_[service + "\n" + account] = value;
        return {};
    }
    Result<void> remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mu_);
        map_.erase(service + "\n" + account);
        return {};
    }
    bool refuse_writes = false;

private:
    std::mutex mu_;
    std::map<std::string, std::string> map_;
};

// Uses the system store when a Secret Service answers, else an in-memory store; the accounts a test
// touches are removed again either way.
class SecretScope {
public:
    SecretScope() {
        auto probe = make_system_secret_backend();
        auto answer = probe->read(kDeployService, "deploy-probe-" + random_suffix());
        const bool reachable = answer.ok();
        if (!reachable) {
            auto memory = std::make_unique<MemorySecrets>();
            memory_ = memory.get();
            previous_ = replace_secret_backend(std::move(memory));
            replaced_ = true;
        }
    }
    ~SecretScope() {
        for (const auto& account : accounts_) {
            (void)delete_secret(account);
            (void)delete_secret_in(kDeployDestinationService, account);
        }
        if (replaced_) replace_secret_backend(std::move(previous_));
    }
    // Remembers an account for removal at the end.
    void track(const std::string& account) { accounts_.push_back(account); }
    [[nodiscard]] bool in_memory() const { return memory_ != nullptr; }

private:
    MemorySecrets* memory_ = nullptr;
    bool replaced_ = false;
    std::unique_ptr<SecretBackend> previous_;
    std::vector<std::string> accounts_;
};

// A store that refuses every write while reads still reach the store it replaced; restores that store when
// it ends.
class RefusingSecrets {
public:
    RefusingSecrets() {
        auto wrapper = std::make_unique<Refusing>();
        Refusing* raw = wrapper.get();
        raw->inner = replace_secret_backend(std::move(wrapper));
        if (!raw->inner) raw->inner = make_system_secret_backend();
        raw_ = raw;
    }
    ~RefusingSecrets() { replace_secret_backend(std::move(raw_->inner)); }

private:
    struct Refusing final : SecretBackend {
        std::unique_ptr<SecretBackend> inner;
        Result<std::optional<std::string>> read(const std::string& service, const std::string& account) override {
            return inner->read(service, account);
        }
        Result<void> write(const std::string&, const std::string&, const std::string&) override {
            return store_failure("the keyring is locked");
        }
        Result<void> remove(const std::string& service, const std::string& account) override {
            return inner->remove(service, account);
        }
    };
    Refusing* raw_ = nullptr;
};

// -------------------------------------------------------------------------------------------- transport

// A transport operation's clause, or nullopt when it succeeded.
inline std::optional<std::string> failure_of(const Result<void>& r) {
    if (r) return std::nullopt;
    return failure_text(r.error());
}

// ------------------------------------------------------------------------------------------ project

// A temporary application-data folder with one registered project.
class ProjectScope {
public:
    ProjectScope() {
        char tmpl[] = "/tmp/marlix-deploy-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        if (const char* old = std::getenv("LOCALAPPDATA")) old_env_ = old;
        ::setenv("LOCALAPPDATA", (root_ / "data").c_str(), 1);
        folder_ = root_ / "project";
        fs::create_directories(folder_);
        id_ = "proj-" + random_suffix();
        auto db_path = app_database_path();
        EXPECT_TRUE(db_path.ok());
        auto db = open_app_database(*db_path);
        EXPECT_TRUE(db.ok());
        EXPECT_TRUE(insert_project_row(*db, id_, "Test site", folder_.string(), "2024-01-01T00:00:00Z").ok());
    }
    ~ProjectScope() {
        if (old_env_)
            ::setenv("LOCALAPPDATA", old_env_->c_str(), 1);
        else
            ::unsetenv("LOCALAPPDATA");
        std::error_code ec;
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    const std::string& id() const { return id_; }
    const fs::path& folder() const { return folder_; }
    const fs::path& root() const { return root_; }

private:
    fs::path root_, folder_;
    std::string id_;
    std::optional<std::string> old_env_;
};

}  // namespace marlix::deploy_test
