/*
 * Turns the process's arguments into a running shell and answers its exit code.
 * `start_application` fills a builder with the schemes, the setup step and the command handler,
 * has the configuration built on a second thread, and moves both into `build_shell` with the
 * storage options. It then stays in the shell's event loop until that ends. A failed configuration
 * or thread gives 101, a failed shell 1.
 */
#include "shell/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "app/config.hpp"
#include "app/dispatcher.hpp"
#include "base/app_dirs.hpp"
#include "base/sweep.hpp"
#include "fonts/scheme.hpp"
#include "shell/shell.hpp"
#include "preview/scheme.hpp"

namespace marlix {

namespace {

struct ConfigJob {
    // Starts as an error, so a result that was not written reads as a failure rather than as an
    // empty configuration.
    Result<GeneratedContext> result = AppError::storage("the generated configuration was not built");
};

void* build_config_thread(void* ud) {
    auto* job = static_cast<ConfigJob*>(ud);
    job->result = build_generated_context();
    return nullptr;
}

// Built on a thread of its own with an 8 MiB stack, as the shell's generated code expects.
std::optional<GeneratedContext> build_config_on_large_stack() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8388608);
    ConfigJob job;
    pthread_t thread;
    if (pthread_create(&thread, &attr, build_config_thread, &job) != 0) {
        pthread_attr_destroy(&attr);
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::exit(101);
    }
    pthread_attr_destroy(&attr);
    // The job lives on this function's stack and the thread writes into it, so the join must come
    // before the result is read and before any return.
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "The generated configuration failed during its creation: %s\n",
                     job.result.error().display().c_str());
        return std::nullopt;
    }
    return std::move(job.result.value());
}

}  // namespace

int start_application(int argc, char** argv) {
    bool automation = false;
    // Starts at 1 to pass over the program's name; arguments other than the flag are ignored.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) automation = true;

    ShellBuilder builder;
    builder.add_dialog_facility();
    builder.register_scheme("mxfont", serve_font);
    builder.register_scheme("mxpreview", serve_preview);
    builder.set_setup(sweep_stale_temp_dirs);
    builder.set_command_handler(
        [](HostContext& ctx, const std::string& name, json args, std::function<void(bool, json)> reply) {
            return dispatch_command(ctx, name, std::move(args), [reply](Answer a) { reply(a.ok, std::move(a.value)); });
        });
    // The shared states (jobs, installs, previews) are members of the shell's context, created empty.

    auto config = build_config_on_large_stack();
    if (!config) return 101;

    ShellOptions options;
    options.automation = automation;
    // Without a data directory both paths stay empty and start-up goes on.
    if (auto data = app_data_dir()) {
        options.web_data_dir = *data / "webview" / "data";
        options.web_cache_dir = *data / "webview" / "cache";
    }
    auto shell = build_shell(std::move(builder), std::move(*config), std::move(options));
    if (!shell) {
        std::fprintf(stderr, "failed to start the Tolvane application shell: %s\n", shell.error().display().c_str());
        return 1;
    }
    return shell.value()->run();
}

}  // namespace marlix
