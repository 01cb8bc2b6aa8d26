/*
 * Picks the folder for application data from environment variables and creates it on request. The
 * variable lookup is passed in as a function, so the same rule runs on the real environment or on
 * a given set of values. Nothing is cached: each call reads the variables again, and a failure to
 * find a base folder passes unchanged through the functions built on it.
 */
#include "base/app_dirs.hpp"

#include <cstdlib>
#include <system_error>

namespace marlix {

EnvLookup process_env() {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

Result<std::filesystem::path> app_data_base(const EnvLookup& env) {
    // A variable set to an empty text counts as unset, so an empty LOCALAPPDATA falls through to
    // XDG_DATA_HOME.
    auto set_and_not_empty = [&](const char* name) -> std::optional<std::string> {
        auto v = env(name);
        if (v && !v->empty()) return v;
        return std::nullopt;
    };
    if (auto v = set_and_not_empty("LOCALAPPDATA")) return std::filesystem::path(*v);
    if (auto v = set_and_not_empty("XDG_DATA_HOME")) return std::filesystem::path(*v);
    // An empty HOME is not passed over for USERPROFILE.
    std::optional<std::string> home = env("HOME");
    if (!home) home = env("USERPROFILE");
    // HOME=/home/u gives /home/u/.local/share.
    if (home && !home->empty()) return std::filesystem::path(*home) / ".local" / "share";
    return invalid_error(
        "no home directory is set (tried XDG_DATA_HOME, HOME and USERPROFILE), so no app data location can be "
        "derived");
}

Result<std::filesystem::path> app_data_dir(const EnvLookup& env) {
    auto base = app_data_base(env);
    if (!base) return base.error();
    std::filesystem::path dir = *base / "Tolvane";
    std::error_code ec;
    // A folder that already exists is no error here, so repeated calls succeed.
    std::filesystem::create_directories(dir, ec);
    if (ec) return AppError::io("app data directory's creation", dir.string(), ec.message());
    return dir;
}

Result<std::filesystem::path> app_data_dir() { return app_data_dir(process_env()); }

Result<std::filesystem::path> toolchain_dir() {
    auto dir = app_data_dir();
    if (!dir) return dir.error();
    return *dir / "toolchain";
}

}  // namespace marlix
