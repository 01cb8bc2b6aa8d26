// The application shell: one native window with a web view, the command bridge, events to the page, custom
// URI schemes and the native open dialog. Platform-neutral declarations; the GTK/WebKitGTK implementation is
// in the files of this folder.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "platform/scheme.hpp"
#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"

namespace marlix {

// Answers false when the name is not a command. The arguments are handed over, so a task on a pool takes them
// without a copy (a document may be a megabyte).
using CommandHandler = std::function<bool(HostContext&, const std::string& name, json args,
                                          std::function<void(bool ok, json value)> reply)>;
using SetupStep = std::function<Result<void>()>;

struct ShellOptions {
    bool automation = false;
    std::filesystem::path web_data_dir;  // WebKit's own storage (localStorage, caches)
    std::filesystem::path web_cache_dir;
};

class ShellBuilder {
public:
    void add_dialog_facility() { dialogs_ = true; }
    void register_scheme(std::string name, SchemeHandler handler) { schemes_[std::move(name)] = std::move(handler); }
    void set_setup(SetupStep step) { setup_ = std::move(step); }
    void set_command_handler(CommandHandler handler) { commands_ = std::move(handler); }

    bool dialogs_ = false;
    std::map<std::string, SchemeHandler> schemes_;
    SetupStep setup_;
    CommandHandler commands_;
};

class Shell {
public:
    virtual ~Shell() = default;
    virtual HostContext& context() = 0;
    // Runs the event loop until the last window closes; answers the process exit code.
    virtual int run() = 0;
};

// Builds the shell. Fails when there is no display or the web view cannot be created.
[[nodiscard]] Result<std::unique_ptr<Shell>> build_shell(ShellBuilder builder, GeneratedContext config,
                                                         ShellOptions options);

// The web engine the window runs on: the version of the WebKitGTK library loaded at run time (the oldest one the
// build accepts is kWebEngineMinimum).
std::string web_engine_version();

}  // namespace marlix
