/*
 * Converts a project in the older flat layout to per-page storage. One path checks a single page
 * tree and writes it as the home page, together with a site record composed around it. The other
 * moves the regular files lying directly in `.versions` into a folder named after the page,
 * merging the two history files when both exist. The flat `history.jsonl` marks unfinished work:
 * its absence makes the move return false, so a move that was cut short can be run again.
 */
#include "site/legacy.hpp"

#include <set>
#include <system_error>
#include <vector>

#include "base/json_read.hpp"
#include "site/atomic_write.hpp"
#include "site/project_files.hpp"
#include "site/record_checks.hpp"
#include "site/registry.hpp"
#include "site/text_rules.hpp"
#include "site/version_records.hpp"

namespace marlix {

namespace {

// Serializing through the JSON library supplies the surrounding quotes and escapes, so a name such
// as `A "B"` cannot break the hand-built record. The replace handler substitutes invalid UTF-8
// where the default would throw.
std::string quoted(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

// The page's own lines keep their order and come first: with `b` in the target and `a`, `b` in the
// legacy file, the result is `b`, `a`. The legacy file is left for the caller to remove.
Result<void> merge_history(const std::filesystem::path& legacy, const std::filesystem::path& target) {
    auto theirs = read_whole_file(legacy, "legacy version file's move");
    if (!theirs) return theirs.error();
    auto ours = read_whole_file(target, "legacy version file's move");
    if (!ours) return ours.error();
    std::vector<std::string> lines = split_history_lines(ours->value_or(""));
    // Lines already present are skipped, so a merge repeated after a crash adds nothing twice.
    std::set<std::string> present(lines.begin(), lines.end());
    for (auto& line : split_history_lines(theirs->value_or("")))
        if (present.insert(line).second) lines.push_back(std::move(line));
    return write_atomically(target, join_history_lines(lines));
}

}  // namespace

std::string compose_legacy_site_record(const std::string& name, const std::string& now_iso) {
    const std::string n = quoted(name);
    const std::string t = quoted(now_iso);
    return "{\"schemaVersion\":2,\"name\":" + n + ",\"homePageId\":\"home\",\"pages\":[{\"id\":\"home\",\"name\":" + n +
           ",\"fileName\":\"home\",\"createdAt\":" + t + ",\"updatedAt\":" + t + "}],\"tokens\":[]}";
}

Result<std::string> migrate_legacy_project(const std::filesystem::path& project, const std::string& legacy_tree,
                                           const std::string& name, const std::string& now_iso) {
    const std::string record = compose_legacy_site_record(name, now_iso);
    // Both documents are checked before either is written, so a rejected one leaves the project
    // untouched.
    if (auto r = validate_site_record(record); !r) return r.error();
    if (auto r = validate_page_tree(legacy_tree, is_legacy_element_id); !r) return r.error();
    if (auto w = write_project_file(project, "pages/home.json", legacy_tree); !w) return w.error();
    // Written after the page, so a failed page write never leaves a new record pointing at it.
    if (auto w = write_project_file(project, "site.json", record); !w) return w.error();
    return record;
}

Result<bool> move_legacy_versions(const std::filesystem::path& project, const std::string& page_id) {
    const auto versions = project / ".versions";
    const auto legacy_history = versions / "history.jsonl";
    std::error_code ec;
    auto st = std::filesystem::status(legacy_history, ec);
    if (ec || !std::filesystem::exists(st)) return false;

    const auto page_dir = versions / page_id;
    std::filesystem::create_directories(page_dir, ec);
    if (ec) return AppError::io("page versions directory's creation", path_text(page_dir), ec.message());

    // Paths are gathered first, so the renames below do not change the folder while it is being
    // iterated.
    std::vector<std::filesystem::path> files;
    std::filesystem::directory_iterator it(versions, ec);
    if (ec) return AppError::io("versions directory's read", path_text(versions), ec.message());
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return AppError::io("versions directory entry's read", path_text(versions), ec.message());
        // The entry itself is examined, not what a link points to, so links and page folders stay
        // where they are.
        auto type = it->symlink_status(ec);
        if (ec) return AppError::io("versions directory entry's read", path_text(versions), ec.message());
        if (std::filesystem::is_regular_file(type)) files.push_back(it->path());
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop, so its
    // error has to be caught here.
    if (ec) return AppError::io("versions directory entry's read", path_text(versions), ec.message());

    // The history goes last: while it is still in the flat folder, the move is unfinished and runs again.
    for (const auto& file : files) {
        if (file.filename() == "history.jsonl") continue;
        std::filesystem::rename(file, page_dir / file.filename(), ec);
        if (ec) return AppError::io("legacy version file's move", path_text(file), ec.message());
    }
    const auto page_history = page_dir / "history.jsonl";
    if (std::filesystem::exists(std::filesystem::status(page_history, ec)) && !ec) {
        if (auto r = merge_history(legacy_history, page_history); !r) return r.error();
        // Removed only once the merged file is written, so a failure in between loses no lines.
        std::filesystem::remove(legacy_history, ec);
    } else {
        std::filesystem::rename(legacy_history, page_history, ec);
    }
    if (ec) return AppError::io("legacy version file's move", path_text(legacy_history), ec.message());
    return true;
}

}  // namespace marlix
