/*
 * Deletes old leftovers from the temporary folder and the tools folder at start-up.
 * sweep_stale_temp_dirs pairs each folder with a test on names, and sweep_folder puts each listed
 * entry through the filters of name, owner and age before it removes the entry. Entries are
 * examined with lstat, so a link is judged and removed as itself. The time, the log and the
 * listing are passed in, and empty functions select standard error and the system's listing.
 */
#include "base/sweep.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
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
    // The shortest match is "php-.tmp": four characters of prefix and four of suffix.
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
    // An entry that has vanished or cannot be examined counts as not old, so it stays.
    if (!st) return false;
    auto modified = mtime_of(*st);
    if (modified > now) return false;
    // The comparison is strict: an entry exactly 86400 seconds old is kept.
    return now - modified > std::chrono::seconds(86400);
}

FolderListing open_directory_listing(const std::filesystem::path& folder, std::error_code& ec) {
    // std::function may copy the closure, so the position and the first-call flag are shared and
    // all copies advance together.
    auto it = std::make_shared<std::filesystem::directory_iterator>(folder, ec);
    if (ec) return {};
    auto first = std::make_shared<bool>(true);
    return [it, first](std::error_code& error) -> std::optional<std::filesystem::path> {
        // The iterator already stands on the first entry, so the first call must not advance.
        // Later calls advance before they read, and an iterator at the end must not be
        // incremented.
        if (!*first && *it != std::filesystem::directory_iterator()) it->increment(error);
        *first = false;
        if (error || *it == std::filesystem::directory_iterator()) return std::nullopt;
        return (*it)->path();
    };
}

namespace {

void log_line(const SweepLog& log, const std::string& line) {
    if (log)
        log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

void sweep_folder(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& candidate,
                  SweepClock::time_point now, const SweepLog& log, const OpenListing& open) {
    std::error_code ec;
    FolderListing next = open ? open(folder, ec) : open_directory_listing(folder, ec);
    if (ec) {
        // A folder that does not exist has nothing to sweep.
        if (ec != std::errc::no_such_file_or_directory)
            log_line(log, "The start-up sweep could not list " + folder.string() + ": " + ec.message() + ".");
        return;
    }
    const uid_t me = ::geteuid();
    while (auto path = next(ec)) {
        // The name is tested first, which spares unrelated entries the lstat.
        if (!candidate(path->filename().string())) continue;
        auto st = lstat_of(*path);
        if (!st || st->st_uid != me) continue;  // a shared temporary folder holds other users' entries too
        if (!older_than_one_day(*path, now)) continue;
        remove_quietly(*path, *st);
    }
    // The loop stops both at the end of the listing and on a failure; the error code tells them
    // apart.
    if (ec)
        log_line(log, "The start-up sweep could not list all of " + folder.string() + ": " + ec.message() +
                          ". What it did not reach is left for the next start.");
}

void sweep_folders(const std::vector<SweepTarget>& targets, SweepClock::time_point now, const SweepLog& log,
                   const OpenListing& open) {
    for (const auto& target : targets) sweep_folder(target.folder, target.candidate, now, log, open);
}

Result<void> sweep_stale_temp_dirs() {
    auto data = app_data_dir();
    if (!data) return data.error();
    std::vector<SweepTarget> targets;
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    // A temporary or tools folder that cannot be determined only drops its own target; the other
    // is still swept.
    if (!ec) targets.push_back({temp, is_stale_temp_candidate});
    auto tools = toolchain_dir();
    if (tools) targets.push_back({*tools, is_php_staging_dir});
    sweep_folders(targets, SweepClock::now());
    return {};
}

}  // namespace marlix
