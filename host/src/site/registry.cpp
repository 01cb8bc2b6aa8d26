#include "site/registry.hpp"

#include <chrono>
#include <ctime>
#include <system_error>
#include <algorithm>
#include <vector>

#include "http/body_reader.hpp"
#include "lib/app_dirs.hpp"

namespace marlix {

namespace {

struct Migration {
    std::int64_t version;
    const char* description;
    const char* sql;
};

const Migration kMigrations[] = {
    {1, "project registry",
     "CREATE TABLE IF NOT EXISTS projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, path TEXT NOT NULL, "
     "updated_at TEXT NOT NULL)"},
};

}  // namespace

Result<std::filesystem::path> app_database_path() {
    auto dir = app_data_dir();
    if (!dir) return dir.error();
    return *dir / "quindel.db";
}

Result<Database> open_app_database(const std::filesystem::path& path) {
    std::error_code ec;
    if (!path.parent_path().empty()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return AppError::io("database directory's creation", path.parent_path().string(), ec.message());
    }
    auto db = Database::open(path.string());
    if (!db) return db.error();
    sqlite3_busy_timeout(db->handle(), 5000);
    if (auto r = db->exec("PRAGMA foreign_keys = ON;"); !r) return r.error();
    if (auto r = db->exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, description "
                          "TEXT NOT NULL, applied_at TEXT NOT NULL DEFAULT (datetime('now')))");
        !r)
        return r.error();
    std::vector<std::int64_t> applied;
    {
        auto st = db->prepare("SELECT version FROM schema_migrations ORDER BY version");
        if (!st) return st.error();
        for (;;) {
            auto row = st->step();
            if (!row) return row.error();
            if (!*row) break;
            applied.push_back(st->column_int(0));
        }
    }
    for (const auto& m : kMigrations) {
        if (std::find(applied.begin(), applied.end(), m.version) != applied.end()) continue;
        if (auto r = db->exec("BEGIN"); !r) return r.error();
        if (auto r = db->exec(m.sql); !r) {
            (void)db->exec("ROLLBACK");
            return AppError::storage("migration " + std::to_string(m.version) + " (" + m.description + ") failed",
                                     r.error().as_cause());
        }
        auto ins = db->prepare("INSERT INTO schema_migrations (version, description) VALUES (?1, ?2)");
        if (!ins) {
            (void)db->exec("ROLLBACK");
            return ins.error();
        }
        ins->bind(1, m.version).bind(2, std::string_view(m.description));
        if (auto r = ins->run(); !r) {
            (void)db->exec("ROLLBACK");
            return r.error();
        }
        if (auto r = db->exec("COMMIT"); !r) {
            (void)db->exec("ROLLBACK");
            return r.error();
        }
    }
    return std::move(db.value());
}

Result<std::optional<std::string>> registered_project_path(Database& db, const std::string& id) {
    auto st = db.prepare("SELECT path FROM projects WHERE id = ?1");
    if (!st) return st.error();
    st->bind(1, id);
    auto row = st->step();
    if (!row) return row.error();
    if (!*row) return std::optional<std::string>{};
    return std::optional<std::string>{st->column_text(0)};
}

Result<void> insert_project_row(Database& db, const std::string& id, const std::string& name,
                                const std::string& path, const std::string& updated_at) {
    auto st = db.prepare("INSERT INTO projects (id, name, path, updated_at) VALUES (?1, ?2, ?3, ?4)");
    if (!st) return st.error();
    st->bind(1, id).bind(2, name).bind(3, path).bind(4, updated_at);
    return st->run();
}

Result<std::filesystem::path> project_path(const std::string& id) {
    auto dbp = app_database_path();
    if (!dbp) return dbp.error();
    auto db = open_app_database(*dbp);
    if (!db) return db.error();
    auto path = registered_project_path(*db, id);
    if (!path) return path.error();
    if (!path->has_value()) return invalid_error("no project with the identifier " + id + " is registered");
    return std::filesystem::path(**path);
}

Result<std::filesystem::path> projects_dir() {
    auto dir = app_data_dir();
    if (!dir) return dir.error();
    auto p = *dir / "projects";
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec) return AppError::io("projects directory's creation", p.string(), ec.message());
    return p;
}

Result<std::string> project_path_text(const std::filesystem::path& folder) {
    std::string text = folder.string();
    if (utf8_lossy(text) != text)
        return invalid_error("the project path " + utf8_lossy(text) +
                             " cannot be stored exactly, so the project cannot be registered");
    return text;
}

Result<std::int64_t> unix_now() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    if (now.count() < 0) return AppError::storage("the system clock is set before 1970", Cause{"time went backwards", nullptr});
    return std::int64_t(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::string iso_utc_from_unix(std::int64_t seconds) {
    std::time_t t = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace marlix
