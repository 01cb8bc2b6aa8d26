#include "base/sweep.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <system_error>

#include "base/app_dirs.hpp"

namespace marlix {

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

std::optional<struct stat> lstat_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return st;
}

SweepClock::time_point mtime_of(const struct stat& st) {
    auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return SweepClock::time_point(std::chrono::duration_cast<SweepClock::duration>(since_epoch));
}

void remove_quietly(const std::filesystem::path& p, const struct stat& st) {
    std::error_code ec;
    if (S_ISDIR(st.st_mode))
        std::filesystem::remove_all(p, ec);  // does not follow links inside
    else
        std::filesystem::remove(p, ec);  // a link is removed, never its target
}

}  // namespace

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
        if (!candidate(path.filename().string())) continue;
        auto st = lstat_of(path);
        if (!st || st->st_uid != me) continue;  // a shared temporary folder holds other users' entries too
        if (!older_than_one_day(path, now)) continue;
        remove_quietly(path, *st);
    }
}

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

}  // namespace marlix
