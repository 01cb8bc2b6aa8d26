#include "base/thread_pool.hpp"

#include "base/error.hpp"

namespace marlix {

ThreadPool::ThreadPool(unsigned threads) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

bool ThreadPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        if (stopping_) return false;
        queue_.push_back(std::move(task));
    }
    cv_.notify_one();
    return true;
}

void ThreadPool::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // The last guard: a task that lets an exception out is reported and the worker carries on. Tasks that
        // owe an answer catch their own faults first (run_command), so nothing waits on this one.
        try {
            task();
        } catch (...) {
            (void)report_error(AppError::storage("A background task failed on an unexpected fault in the application.",
                                                 Cause{current_exception_text(), nullptr}));
        }
    }
}

}  // namespace marlix
