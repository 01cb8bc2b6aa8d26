/*
 * Starts the application: reads the automation flag, registers the URL schemes, the setup step and
 * the command handler on a shell builder, builds the generated configuration on a separate thread,
 * then builds and runs the shell. The setup step is a sweep that deletes leftover working folders
 * from the temporary and toolchain folders. An entry goes only if its name matches, it belongs to
 * this user and it is more than a day old.
 */
#include "lib/startup.hpp"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "fonts/scheme.hpp"
#include "lib/app_dirs.hpp"
#include "lib/config.hpp"
#include "lib/dispatcher.hpp"
#include "platform/shell.hpp"
#include "preview/scheme.hpp"

namespace marlix {

// Judges the name alone; sweep_folder adds the owner and age checks. The first name must match in
// full, the others are prefixes.
bool is_stale_temp_candidate(std::string_view name) {
    if (name == "quindel-isolation-render") return true;
    for (std::string_view prefix : {"quindel-discover-", "quindel-apps-add-", "quindel-php-"})
        if (name.starts_with(prefix)) return true;
    return false;
}

bool is_php_staging_dir(std::string_view name) {
    return name == "php.tmp" || (name.starts_with("php-") && name.ends_with(".tmp") && name.size() >= 8);
}

namespace {

// Uses lstat, so a symbolic link is judged by its own owner, age and type, not by its target's.
std::optional<struct stat> lstat_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// Relies on SweepClock counting from the Unix epoch, as st_mtim does.
SweepClock::time_point mtime_of(const struct stat& st) {
    auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return SweepClock::time_point(std::chrono::duration_cast<SweepClock::duration>(since_epoch));
}

// Errors are dropped: an entry that cannot be removed stays for a later sweep.
void remove_quietly(const std::filesystem::path& p, const struct stat& st) {
    std::error_code ec;
    if (S_ISDIR(st.st_mode)) std::filesystem::remove_all(p, ec);  // does not follow links inside
    else std::filesystem::remove(p, ec);                          // a link is removed, never its target
}

}  // namespace

// Every doubtful case answers false and so keeps the entry: one that cannot be examined, one dated
// in the future, and one aged exactly 86400 seconds.
bool older_than_one_day(const std::filesystem::path& entry, SweepClock::time_point now) {
    auto st = lstat_of(entry);
    if (!st) return false;
    auto modified = mtime_of(*st);
    if (modified > now) return false;
    return now - modified > std::chrono::seconds(86400);
}

void sweep_folder(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& candidate,
                  SweepClock::time_point now) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return;
    const uid_t me = ::geteuid();
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        // The cheap name test comes first, so unrelated entries are not examined on disk.
        if (!candidate(path.filename().string())) continue;
        auto st = lstat_of(path);
        if (!st || st->st_uid != me) continue;  // a shared temporary folder holds other users' entries too
        if (!older_than_one_day(path, now)) continue;
        remove_quietly(path, *st);
    }
}

// Fails only when the application-data folder cannot be determined; an unknown temporary or
// toolchain folder is just skipped.
Result<void> sweep_stale_temp_dirs() {
    auto data = app_data_dir();
    if (!data) return data.error();
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (!ec) sweep_folder(temp, is_stale_temp_candidate, SweepClock::now());
    auto tools = toolchain_dir();
    if (tools) sweep_folder(*tools, is_php_staging_dir, SweepClock::now());
    return {};
}

namespace {

struct ConfigJob {
    // Starts as an error, so the job reads as failed until the thread has stored its result.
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
    // The job lives on this stack frame and the thread writes into it, so the join must come
    // before the result is read or the function returns.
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
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) automation = true;

    ShellBuilder builder;
    builder.add_dialog_facility();
    builder.register_scheme("mxfont", serve_font);
    builder.register_scheme("mxpreview", serve_preview);
    builder.set_setup(sweep_stale_temp_dirs);
    builder.set_command_handler([](HostContext& ctx, const std::string& name, const json& args,
                                   std::function<void(bool, json)> reply) {
        return dispatch_command(ctx, name, args, [reply](Answer a) { reply(a.ok, std::move(a.value)); });
    });
    // The shared states (jobs, installs, previews) are members of the shell's context, created empty.

    auto config = build_config_on_large_stack();
    // The same exit code as a failed thread creation; a shell that cannot be built gives 1.
    if (!config) return 101;

    ShellOptions options;
    options.automation = automation;
    // Without an application-data folder the web folders stay unset and startup goes on.
    if (auto data = app_data_dir()) {
        options.web_data_dir = *data / "webview" / "data";
        options.web_cache_dir = *data / "webview" / "cache";
    }
    auto shell = build_shell(std::move(builder), std::move(*config), std::move(options));
    if (!shell) {
        std::fprintf(stderr, "failed to start the Tolvane application shell: %s\n",
                     shell.error().display().c_str());
        return 1;
    }
    return shell.value()->run();
}

}  // namespace marlix
