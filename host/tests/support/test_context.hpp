// A HostContext for tests: real pools, a main loop that the test drains itself, and recorded events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/host_context.hpp"
#include "base/thread_pool.hpp"

namespace marlix::testing_support {

// Work posted from any thread waits in one queue and runs only on the thread that calls
// run_main_until, so a test decides when main-loop work happens.
class TestContext final : public HostContext {
public:
    TestContext() : worker_(2), blocking_(4), library_(1) {}

    void post_to_main(std::function<void()> fn) override {
        {
            std::lock_guard lock(mu_);
            main_.push_back(std::move(fn));
        }
        // Notified after the lock is released, so the woken thread can take it at once.
        cv_.notify_all();
    }

    // Recorded by way of the queue, so events() shows an event only after run_main_until has
    // reached it.
    void emit_event(const std::string& name, const nlohmann::json& payload) override {
        post_to_main([this, name, payload] {
            std::lock_guard lock(events_mu_);
            events_.emplace_back(name, payload);
        });
    }

    ThreadPool& worker_pool() override { return worker_; }
    ThreadPool& blocking_pool() override { return blocking_; }
    ThreadPool& library_lane() override { return library_; }

    // Runs queued main-loop work until `done` holds or the timeout passes; answers whether it held.
    bool run_main_until(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mu_);
                // done is asked only when the queue is empty, and with mu_ held: it must not call
                // post_to_main, which would deadlock.
                if (main_.empty()) {
                    if (done()) return true;
                    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && main_.empty()) return done();
                    continue;
                }
                fn = std::move(main_.front());
                main_.pop_front();
            }
            // Runs with mu_ released, so the work may itself post more.
            fn();
        }
    }

    std::vector<std::pair<std::string, nlohmann::json>> events() {
        std::lock_guard lock(events_mu_);
        return events_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> main_;
    std::mutex events_mu_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
    // Declared last and so destroyed first, while the queue and mutex their jobs may post to still
    // exist.
    ThreadPool worker_;
    ThreadPool blocking_;
    ThreadPool library_;
};

}  // namespace marlix::testing_support
