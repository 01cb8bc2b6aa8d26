// What command bodies may use of the running application: the main loop, events to the page, the pools
// and the states that commands share. The GTK shell implements it; tests use a synchronous one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include <nlohmann/json.hpp>

namespace marlix {

class ThreadPool;

class HostContext {
public:
    virtual ~HostContext() = default;
    // Runs fn on the main loop (the GTK main thread), later.
    virtual void post_to_main(std::function<void()> fn) = 0;
    // Sends an event to the page; callable from any thread, delivered in order on the main loop.
    virtual void emit_event(const std::string& name, const nlohmann::json& payload) = 0;
    // Asynchronous tasks that only wait on the network.
    virtual ThreadPool& worker_pool() = 0;
    // Work that blocks: child processes, files, transfers.
    virtual ThreadPool& blocking_pool() = 0;
    // The library commands, one at a time in the order they came (a sync of the captures is never overtaken by
    // a search sent after it), away from the main loop while a first search builds the index.
    virtual ThreadPool& library_lane() = 0;

    // The version of the web engine the window runs on, as "major.minor.micro"; set by the shell that owns it.
    std::string web_engine_version;

    // The one state of type T that commands share (the preview documents, the running install, the running
    // extraction): made empty on first use and kept for the life of the context. Each area declares its own
    // type, a plain struct behind its own mutex held only to test and set.
    template <class T>
    T& state() {
        std::lock_guard lock(states_mu_);
        auto& slot = states_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    std::mutex states_mu_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace marlix
