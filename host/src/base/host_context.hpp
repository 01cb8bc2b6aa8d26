// What command bodies may use of the running application: the main loop, events to the page, the two pools
// and the shared states. The GTK shell implements it; tests use a synchronous one.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/shared_states.hpp"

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

    // The version of the web engine the window runs on, as "major.minor.micro"; set by the shell that owns it.
    std::string web_engine_version;

    JobRegistry jobs;
    ProvisionRegistry installs;
    PreviewStore previews;
};

}  // namespace marlix
