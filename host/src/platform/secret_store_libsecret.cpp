/*
 * Reads, stores and clears passwords through libsecret's synchronous calls, each bounded by a
 * deadline. An operation opens a Call, which picks its limit from the backend's silent flag and
 * registers a cancellable with the single watcher thread. It then ends in one of two ways:
 * answered() clears the flag, while failure() sets it after a timeout or clears it otherwise, and
 * turns the GError into an AppError. The Call must outlive the libsecret call, because its
 * destructor withdraws the deadline and drops the cancellable.
 */
#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/secret_store.hpp"

namespace marlix {

namespace {

// All three operations pass this one schema. Its name is part of what libsecret matches, so items
// stored under another name would not be found; the null entry ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "local.quindel.builder.Secret",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

// Whole seconds are written as seconds, the rest stays in milliseconds: 60000 gives "60 seconds",
// 1000 "1 second", 1500 "1500 milliseconds".
std::string describe(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 1000 != 0) return std::to_string(ms) + (ms == 1 ? " millisecond" : " milliseconds");
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

// Cancels libsecret calls that outlive their limits. The synchronous calls run their own loop on the calling
// thread and give up with G_IO_ERROR_CANCELLED once their cancellable fires; the service may still carry out a
// write it had already received. One thread watches every call's deadline: a thread started per call cost
// more than the call itself on a busy machine. It lives as long as the process and is never joined.
class DeadlineWatcher {
public:
    using Clock = std::chrono::steady_clock;

    static DeadlineWatcher& instance() {
        static DeadlineWatcher* watcher = new DeadlineWatcher();  // never destroyed: its thread outlives main
        return *watcher;
    }

    // The entry takes its own reference, so the watcher can cancel without relying on the
    // caller's. The wake-up makes run() work out its wait anew, since this deadline may come
    // before the one it sleeps towards.
    std::uint64_t add(Clock::time_point at, GCancellable* cancellable) {
        std::lock_guard lock(mu_);
        const std::uint64_t id = ++next_id_;
        entries_.emplace(id, Entry{at, G_CANCELLABLE(g_object_ref(cancellable)), false});
        cv_.notify_all();
        return id;
    }
    // An id already removed answers false, so ask before remove().
    bool expired(std::uint64_t id) {
        std::lock_guard lock(mu_);
        auto it = entries_.find(id);
        return it != entries_.end() && it->second.expired;
    }
    void remove(std::uint64_t id) {
        GCancellable* cancellable = nullptr;
        {
            std::lock_guard lock(mu_);
            auto it = entries_.find(id);
            if (it == entries_.end()) return;
            cancellable = it->second.cancellable;
            entries_.erase(it);
        }
        g_object_unref(cancellable);
    }

private:
    struct Entry {
        Clock::time_point at;
        GCancellable* cancellable;
        bool expired;
    };

    DeadlineWatcher() {
        std::thread([this] { run(); }).detach();
    }

    // Holds the lock except while waiting. Each pass cancels what is due and sleeps until the
    // nearest remaining deadline, or until add() when there is none; a spurious wake-up merely
    // costs another pass.
    void run() {
        std::unique_lock lock(mu_);
        for (;;) {
            std::optional<Clock::time_point> next;
            const auto now = Clock::now();
            for (auto& [id, e] : entries_) {
                // An expired entry stays until its call removes it; without this skip each pass
                // would take it as due again.
                if (e.expired) continue;
                if (e.at <= now) {
                    // Set under the lock that expired() takes, so a call woken by the cancellation
                    // cannot find the flag still false.
                    e.expired = true;
                    g_cancellable_cancel(e.cancellable);
                } else if (!next || e.at < *next) {
                    next = e.at;
                }
            }
            if (next)
                cv_.wait_until(lock, *next);
            else
                cv_.wait(lock);
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t next_id_ = 0;
};

// One libsecret call's deadline.
class CallDeadline {
public:
    explicit CallDeadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
        id_ = DeadlineWatcher::instance().add(DeadlineWatcher::Clock::now() + limit, cancellable_);
    }
    ~CallDeadline() {
        DeadlineWatcher::instance().remove(id_);
        g_object_unref(cancellable_);
    }
    // A copy would release the same reference twice.
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    bool expired() { return DeadlineWatcher::instance().expired(id_); }

private:
    GCancellable* cancellable_;
    std::uint64_t id_ = 0;
};

class LibsecretBackend final : public SecretBackend {
public:
    explicit LibsecretBackend(SecretStoreTimeouts timeouts) : timeouts_(timeouts) {}

    Result<std::optional<std::string>> read(const std::string& service, const std::string& account) override {
        Call call(*this);
        GError* err = nullptr;
        gchar* pw = secret_password_lookup_sync(schema(), call.cancellable(), &err, "service", service.c_str(),
                                                "account", account.c_str(), nullptr);
        // A null password alone does not tell a failure from an absent item, so the error is
        // checked first.
        if (err) return call.failure(err);
        call.answered();
        if (!pw) return std::optional<std::string>();
        std::string value(pw);
        secret_password_free(pw);
        return std::optional<std::string>(std::move(value));
    }

    Result<void> write(const std::string& service, const std::string& account, const std::string& value) override {
        Call call(*this);
        GError* err = nullptr;
        // The label is for display; the item is found by its attributes, and storing the same pair
        // again replaces it.
        const std::string label = service + ":" + account;
        gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 call.cancellable(), &err, "service", service.c_str(), "account",
                                                 account.c_str(), nullptr);
        // FALSE with no error set also lands here, and failure() accepts the null pointer.
        if (!ok || err) return call.failure(err);
        call.answered();
        return {};
    }

    Result<void> remove(const std::string& service, const std::string& account) override {
        Call call(*this);
        GError* err = nullptr;
        secret_password_clear_sync(schema(), call.cancellable(), &err, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
        if (err) return call.failure(err);
        call.answered();
        return {};  // FALSE without an error means nothing was stored: removed all the same
    }

private:
    // One call under its deadline; a call that runs out marks the service silent until one is answered.
    class Call {
    public:
        // Members are initialised in declaration order, so limit_ is settled before deadline_
        // starts counting. With the defaults, a call that times out after 60 seconds leaves the
        // next one 5 seconds.
        explicit Call(LibsecretBackend& owner)
            : owner_(owner),
              limit_(owner.silent_.load() ? owner.timeouts_.after_silence : owner.timeouts_.call),
              deadline_(limit_) {}
        GCancellable* cancellable() const { return deadline_.cancellable(); }
        void answered() { owner_.silent_.store(false); }

        // Takes ownership of err and copies its message before freeing it. The watcher's flag
        // decides what counts as a timeout, whatever error libsecret reports.
        AppError failure(GError* err) {
            std::string text;
            if (deadline_.expired()) {
                owner_.silent_.store(true);
                text = "the credential store did not answer within " + describe(limit_);
            } else {
                answered();  // the service spoke, if only to refuse
                text = err && err->message ? err->message : "the credential store gave no reason";
            }
            if (err) g_error_free(err);
            return store_failure(std::move(text));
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
