#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/secret_store.hpp"

namespace marlix {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "local.quindel.builder.Secret",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

std::string describe(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 1000 != 0) return std::to_string(ms) + (ms == 1 ? " millisecond" : " milliseconds");
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

// Cancels one libsecret call when it outlives its limit. The synchronous calls run their own loop on the
// calling thread and give up with G_IO_ERROR_CANCELLED once the cancellable fires; the service may still
// carry out a write it had already received.
class CallDeadline {
public:
    explicit CallDeadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, limit] {
            std::unique_lock lock(mu_);
            if (!cv_.wait_for(lock, limit, [this] { return finished_; })) {
                expired_ = true;
                g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~CallDeadline() {
        {
            std::lock_guard lock(mu_);
            finished_ = true;
        }
        cv_.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    bool expired() {
        std::lock_guard lock(mu_);
        return expired_;
    }

private:
    GCancellable* cancellable_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool finished_ = false;
    bool expired_ = false;
    std::thread watcher_;
};

class LibsecretBackend final : public SecretBackend {
public:
    explicit LibsecretBackend(SecretStoreTimeouts timeouts) : timeouts_(timeouts) {}

    StoreAnswer<std::string> read(const std::string& service, const std::string& account) override {
        Call call(*this);
        GError* err = nullptr;
        gchar* pw = secret_password_lookup_sync(schema(), call.cancellable(), &err, "service", service.c_str(),
                                                "account", account.c_str(), nullptr);
        if (err) return {std::nullopt, call.failure(err)};
        call.answered();
        if (!pw) return {std::nullopt, StoreFailure{true, {}}};
        std::string value(pw);
        secret_password_free(pw);
        return {std::move(value), std::nullopt};
    }

    std::optional<StoreFailure> write(const std::string& service, const std::string& account,
                                      const std::string& value) override {
        Call call(*this);
        GError* err = nullptr;
        const std::string label = service + ":" + account;
        gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 call.cancellable(), &err, "service", service.c_str(), "account",
                                                 account.c_str(), nullptr);
        if (!ok || err) return call.failure(err);
        call.answered();
        return std::nullopt;
    }

    std::optional<StoreFailure> remove(const std::string& service, const std::string& account) override {
        Call call(*this);
        GError* err = nullptr;
        secret_password_clear_sync(schema(), call.cancellable(), &err, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
        if (err) return call.failure(err);
        call.answered();
        return std::nullopt;  // FALSE without an error means nothing was stored: removed all the same
    }

private:
    // One call under its deadline; a call that runs out marks the service silent until one is answered.
    class Call {
    public:
        explicit Call(LibsecretBackend& owner)
            : owner_(owner),
              limit_(owner.silent_.load() ? owner.timeouts_.after_silence : owner.timeouts_.call),
              deadline_(limit_) {}
        GCancellable* cancellable() const { return deadline_.cancellable(); }
        void answered() { owner_.silent_.store(false); }

        StoreFailure failure(GError* err) {
            StoreFailure f{false, {}};
            if (deadline_.expired()) {
                owner_.silent_.store(true);
                f.text = "the credential store did not answer within " + describe(limit_);
            } else {
                answered();  // the service spoke, if only to refuse
                f.text = err && err->message ? err->message : "the credential store gave no reason";
            }
            if (err) g_error_free(err);
            return f;
        }

    private:
        LibsecretBackend& owner_;
        std::chrono::milliseconds limit_;
        CallDeadline deadline_;
    };

    SecretStoreTimeouts timeouts_;
    std::atomic<bool> silent_{false};
};

}  // namespace

std::unique_ptr<SecretBackend> make_system_secret_backend(SecretStoreTimeouts timeouts) {
    return std::make_unique<LibsecretBackend>(timeouts);
}

}  // namespace marlix
