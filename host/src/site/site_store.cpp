#include "site/site_store.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>

#include <future>
#include <optional>
#include <system_error>

#include "site/atomic_write.hpp"
#include "site/project_files.hpp"
#include "site/legacy.hpp"
#include "site/record_checks.hpp"
#include "site/registry.hpp"
#include "site/site_record.hpp"
#include "site/text_rules.hpp"
#include "site/tree_scan.hpp"
#include "base/leaving_text.hpp"

namespace marlix {

namespace {

// Whether the file is there. A file whose presence cannot be told is an error, never "absent": answering
// "empty" for a project whose record is merely unreachable would let the next autosave replace it.
Result<bool> present_on_disk(const std::filesystem::path& path, const char* operation) {
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    if (!ec) return std::filesystem::exists(st);
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return false;
    return AppError::io(operation, path_text(path), ec.message());
}

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// A project file as UTF-8 text, read as project_files reads (no link, regular, capped).
Result<std::optional<std::string>> read_project_text(const std::filesystem::path& folder, const char* relative,
                                                     const char* operation) {
    auto bytes = read_project_bytes(folder, relative, operation);
    if (!bytes) return bytes.error();
    if (*bytes && !is_valid_utf8(**bytes))
        return AppError::io(operation, path_text(folder / relative), "stream did not contain valid UTF-8");
    return bytes;
}

// A document larger than a read takes would be saved once and never opened again.
Result<void> within_cap(const std::string& text, const char* what) {
    if (text.size() <= kMaxProjectFileBytes) return {};
    return invalid_error(std::string("The ") + what + " is larger than " + std::to_string(kMaxProjectFileBytes >> 20) +
                         " MB, the most the app saves and opens again, so it was not saved. Make it smaller, then "
                         "try again.");
}

// Finds the project and checks the page id, in that order.
Result<std::filesystem::path> page_file_of(const std::string& id, const std::string& page_id) {
    auto folder = project_dir(id);
    if (!folder) return folder.error();
    if (!is_slug_id(page_id))
        return invalid_error(echo_text(page_id) + " is not a valid page id, so it cannot name a page file");
    // Refused here rather than by the file system, which answers so only where the pages folder exists.
    if (page_id.size() + std::string_view(".json").size() > NAME_MAX)
        return invalid_error(echo_text(page_id) + " is too long to be a page id, so it cannot name a page file");
    return page_file_path(*folder, page_id);
}

// Registers an unknown id: trimmed name, slug id, folder, path text, time, row.
Result<std::filesystem::path> register_project(Database& db, const std::filesystem::path& projects,
                                               const std::string& id, const std::string& name) {
    const std::string trimmed(trim_unicode_space(name));
    if (trimmed.empty()) return invalid_error("A project name must not be empty. Type a name for the project.");
    if (!is_slug_id(id))
        return invalid_error(echo_text(id) + " is not a valid project id, so it cannot name a project directory");
    const auto folder = projects / id;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return AppError::io("project directory's creation", path_text(folder), ec.message());
    auto text = project_path_text(folder);
    if (!text) return text.error();
    auto now = unix_now();
    if (!now) return now.error();
    if (auto r = insert_project_row(db, id, trimmed, *text, iso_utc_from_unix(*now)); !r) return r.error();
    return folder;
}

// The legacy history goes into the home page's folder once the site names a valid home page.
Result<void> move_history_of_existing_site(const std::filesystem::path& folder, const std::string& site_json) {
    auto read = read_site_record(site_json);
    if (!read) return {};
    const SiteRecord& site = read.value();
    // A hand-edited record must not steer files outside ".versions".
    if (!is_slug_id(site.home_page_id)) return {};
    for (const auto& page : site.pages) {
        if (page.id != site.home_page_id) continue;
        auto moved = move_legacy_versions(folder, site.home_page_id);
        if (!moved) return moved.error();
        return {};
    }
    return {};
}

// Whether the text is a tree whose element map has a key outside the current id grammar.
bool holds_foreign_element_ids(const std::string& text) {
    auto parsed = parse_json_text(text);
    if (!parsed || !parsed->is_object()) return false;
    const json& tree = parsed.value();
    auto elements = tree.find("elements");
    if (elements == tree.end() || !elements->is_object()) return false;
    for (const auto& [key, value] : elements->items())
        if (!is_element_id(key)) return true;
    return false;
}

// The copy's name: "<page>.json<suffix>", then "-2", "-3", ... after it.
std::string copy_name(const std::string& page_file_name, const char* suffix, int n) {
    return page_file_name + suffix + (n == 1 ? std::string() : "-" + std::to_string(n));
}

constexpr int kMaxCopies = 100;

std::string too_many_copies(const std::filesystem::path& file, const char* why) {
    return "The page file " + path_text(file) + " " + why + ", and a hundred earlier copies of it are kept beside it " +
           "already, so it was not loaded. Move those copies elsewhere and open the project again.";
}

// Writes the bytes beside the page file under the first free copy name, or answers the copy that already holds
// these very bytes. A copy, once written, is never written again.
Result<std::string> keep_copy(int pages_fd, const std::filesystem::path& file, const std::string& bytes,
                              const char* suffix, const char* why) {
    const std::string base = file.filename().native();
    for (int n = 1; n <= kMaxCopies; ++n) {
        const std::string name = copy_name(base, suffix, n);
        const auto shown = file.parent_path() / name;
        struct stat st {};
        if (::fstatat(pages_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return AppError::io("page copy's read", path_text(shown), os_error_text(errno));
            if (auto w = write_atomically_at(pages_fd, name, bytes, shown); !w) return w.error();
            return name;
        }
        if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) != bytes.size()) continue;
        auto held = read_file_at(pages_fd, name, shown, "page copy's read");
        if (!held) return held.error();
        if (*held && **held == bytes) return name;
    }
    return invalid_error(too_many_copies(file, why));
}

// Moves a page file too large to read aside under the first free ".too-large" name, byte for byte.
Result<std::string> move_aside(int pages_fd, const std::filesystem::path& file) {
    const std::string base = file.filename().native();
    for (int n = 1; n <= kMaxCopies; ++n) {
        const std::string name = copy_name(base, ".too-large", n);
        if (::renameat2(pages_fd, base.c_str(), pages_fd, name.c_str(), RENAME_NOREPLACE) == 0) return name;
        if (errno != EEXIST) return AppError::io("page file's move aside", path_text(file), os_error_text(errno));
    }
    return invalid_error(too_many_copies(file, "is larger than the app reads"));
}

// Why the bytes cannot be a page's tree, or nothing when they may be one (the interface judges the rest, and
// repairs what it can). Only what no load could ever read is named here.
std::optional<std::string> page_damage(const std::string& bytes) {
    if (!is_valid_utf8(bytes)) return std::string("is not UTF-8 text, so it cannot hold a page's tree");
    if (scan_page_tree(bytes, is_element_id) == TreeScan::passes) return std::nullopt;
    auto parsed = parse_json_text(bytes);
    if (!parsed) return "holds a tree that is not valid JSON (" + failure_text(parsed.error()) + ")";
    const json& tree = parsed.value();
    auto root = tree.is_object() ? tree.find("root") : tree.end();
    auto elements = tree.is_object() ? tree.find("elements") : tree.end();
    if (!tree.is_object() || root == tree.end() || !root->is_string() || elements == tree.end() ||
        !elements->is_object())
        return std::string("holds JSON that is not a page's tree (no root element and element map)");
    return std::nullopt;
}

}  // namespace

json ensure_site_response(const SiteLoad& load) {
    return json{{"status", load.status},
                {"siteJson", text_or_null(load.site_json)},
                {"homePageTreeJson", text_or_null(load.home_page_tree_json)}};
}

Result<SiteLoad> ensure_site_load(const std::string& id, const std::string& name, const std::string& now_iso) {
    auto db_path = app_database_path();
    if (!db_path) return db_path.error();
    auto db = open_app_database(*db_path);
    if (!db) return db.error();
    auto projects = projects_dir();
    if (!projects) return projects.error();
    auto row = registered_project_path(*db, id);
    if (!row) return row.error();

    std::filesystem::path folder;
    if (row->has_value()) {
        folder = std::filesystem::path(**row);
    } else {
        auto registered = register_project(*db, *projects, id, name);
        if (!registered) return registered.error();
        folder = *registered;
    }
    db->close();

    SiteLoad load;
    const auto site_file = folder / "site.json";
    const auto legacy_file = folder / "page.json";
    auto has_site = project_entry_present(folder, "site.json", "project file's read");
    if (!has_site) return has_site.error();
    auto has_legacy =
        *has_site ? Result<bool>(false) : project_entry_present(folder, "page.json", "legacy page tree's read");
    if (!has_legacy) return has_legacy.error();
    if (*has_site) {
        auto text = read_project_text(folder, "site.json", "project file's read");
        if (!text) return text.error();
        if (!*text) return invalid_error(path_text(site_file) + " exists but could not be read");
        load.status = "existing";
        load.site_json = std::move(**text);
        if (auto r = move_history_of_existing_site(folder, *load.site_json); !r) return r.error();
    } else if (*has_legacy) {
        auto legacy = read_project_bytes(folder, "page.json", "legacy page tree's read");
        if (!legacy) return legacy.error();
        if (!*legacy || !is_valid_utf8(**legacy))
            return AppError::io("legacy page tree's read", path_text(legacy_file),
                                *legacy ? "stream did not contain valid UTF-8" : "the file vanished while it was read");
        auto record = migrate_legacy_project(folder, **legacy, name, now_iso);
        if (!record) return record.error();
        load.status = "migrated";
        load.site_json = std::move(*record);
        load.home_page_tree_json = std::move(**legacy);
        auto moved = move_legacy_versions(folder, "home");
        if (!moved) return moved.error();
    } else {
        load.status = "empty";
    }
    return load;
}

Result<void> store_site(const std::string& id, const std::string& site_json) {
    auto read = read_site_record(site_json);
    if (!read) return AppError::unlogged("the site record is not readable: " + failure_text(read.error()));
    const SiteRecord& site = read.value();
    auto folder = project_dir(id);
    if (!folder) return folder.error();
    if (auto r = within_cap(site_json, "site record"); !r) return r.error();
    if (auto r = validate_site_record(site_json); !r) return r.error();
    if (auto w = write_project_file(*folder, "site.json", site_json); !w) return w.error();

    // The registry follows the file: a failure here leaves the new "site.json" and answers the failure.
    auto db_path = app_database_path();
    if (!db_path) return db_path.error();
    auto db = open_app_database(*db_path);
    if (!db) return db.error();
    auto row = registered_project_path(*db, id);
    if (!row) return row.error();
    if (!row->has_value()) return invalid_error("no project with the identifier " + echo_text(id) + " is registered");
    auto text = project_path_text(std::filesystem::path(**row));
    if (!text) return text.error();
    auto now = unix_now();
    if (!now) return now.error();
    auto st = db->prepare(
        "INSERT INTO projects (id, name, path, updated_at) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, path = excluded.path, updated_at = excluded.updated_at");
    if (!st) return st.error();
    st->bind(1, id).bind(2, site.name).bind(3, *text).bind(4, iso_utc_from_unix(*now));
    return st->run();
}

Result<void> store_page(const std::string& id, const std::string& page_id, const std::string& tree_json) {
    auto file = page_file_of(id, page_id);
    if (!file) return file.error();
    if (auto r = within_cap(tree_json, "page"); !r) return r.error();
    const auto project = file->parent_path().parent_path();
    const std::filesystem::path relative = std::filesystem::path("pages") / file->filename();
    // The tree is checked while its bytes are written and synced beside it (the sync is most of a save's
    // time); only a tree that passes is renamed into place, so a refused document still changes nothing.
    auto check = std::async(std::launch::async, [&] { return validate_page_tree(tree_json, is_element_id); });
    std::optional<Result<void>> verdict;
    auto written = write_project_file(project, relative, tree_json, [&]() -> Result<void> {
        verdict.emplace(check.get());
        return *verdict;
    });
    if (!verdict) verdict.emplace(check.get());
    // A refused tree is reported as such, whatever became of the write.
    if (!*verdict) return verdict->error();
    return written;
}

Result<std::optional<std::string>> fetch_page(const std::string& id, const std::string& page_id) {
    auto file = page_file_of(id, page_id);
    if (!file) return file.error();
    auto pages = open_project_folder(file->parent_path().parent_path(), "pages", false);
    if (!pages) return pages.error();
    if (!*pages) return std::optional<std::string>{};
    const int dir = (*pages)->get();
    const std::string name = file->filename().native();

    // Too large to read: its bytes go aside whole before any save could replace them.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        std::uint64_t(st.st_size) > kMaxProjectFileBytes) {
        auto aside = move_aside(dir, *file);
        if (!aside) return aside.error();
        return invalid_error(too_large_sentence(*file) + " It was moved, byte for byte, to " +
                             path_text(file->parent_path() / *aside) +
                             ", which no save touches; the page opens empty.");
    }
    auto text = read_file_at(dir, name, *file, "project file's read");
    if (!text || !*text) return text;

    // The page opens empty and its next save replaces this file, so the bytes are kept first, where no save
    // reaches them, and the sentence says where.
    if (auto damage = page_damage(**text)) {
        auto kept = keep_copy(dir, *file, **text, ".damaged", "cannot be read as a page");
        if (!kept) return kept.error();
        return invalid_error("The page file " + path_text(*file) + " " + *damage +
                             ". Its bytes are kept unchanged in " + path_text(file->parent_path() / *kept) +
                             ", which no save touches; the page opens empty, and its next save writes a new page "
                             "file.");
    }
    // The interface renames such ids as it loads the page and its next save replaces this file, so the
    // file as it stands is kept first; a page whose copy cannot be made is not served at all.
    if (holds_foreign_element_ids(**text)) {
        auto kept = keep_copy(dir, *file, **text, ".before-migration",
                              "holds element ids the app renames when it loads the page");
        if (!kept) return kept.error();
    }
    return text;
}

Result<void> remove_page(const std::string& id, const std::string& page_id) {
    auto file = page_file_of(id, page_id);
    if (!file) return file.error();
    const auto versions = file->parent_path().parent_path() / ".versions";
    const auto history = versions / page_id;
    // The history is first moved out of the page id's reach: a rename needs no right on the files inside, so
    // a history that cannot be removed can still never be inherited by a new page given the same id. The
    // aside name starts with a dot, which no page id does.
    std::error_code ec;
    auto present = present_on_disk(history, "page version history's deletion");
    if (!present) return present.error();
    std::optional<std::filesystem::path> aside;
    if (*present) {
        for (int n = 1; !aside; ++n) {
            auto candidate = versions / (".deleted-" + page_id + "-" + std::to_string(n));
            auto taken = present_on_disk(candidate, "page version history's deletion");
            if (!taken) return taken.error();
            if (!*taken) aside = candidate;
        }
        std::filesystem::rename(history, *aside, ec);
        if (ec) return AppError::io("page version history's deletion", path_text(history), ec.message());
    }
    if (auto removed = remove_project_file(file->parent_path().parent_path(),
                                           std::filesystem::path("pages") / file->filename(), "page tree's deletion");
        !removed) {
        // The page stays, so its history goes back beside it.
        std::error_code back;
        if (aside) std::filesystem::rename(*aside, history, back);
        return removed.error();
    }
    if (aside) {
        std::filesystem::remove_all(*aside, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return AppError::io("page version history's deletion", path_text(*aside), ec.message());
    }
    return {};
}

}  // namespace marlix
