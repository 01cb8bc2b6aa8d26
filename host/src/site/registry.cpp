/*
 * Finds the application database, brings its schema up to date and answers which folder a project
 * id is registered to, with the clock, path-text and file-reading helpers that go with it. A
 * connection from open_app_database belongs to its caller, who hands it to registered_project_path
 * or insert_project_row. project_path instead uses one process-wide connection with a cached
 * statement, both guarded by a mutex, and reopens it when the file at the path changes identity.
 * Failures travel as Result errors; an unregistered id is an empty optional in
 * registered_project_path but an error in project_path.
 */
#include "site/registry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

#include "http/body_reader.hpp"
#include "base/app_dirs.hpp"
#include "base/statement_cache.hpp"
#include "site/text_rules.hpp"
#include "base/leaving_text.hpp"

namespace marlix {

namespace {

// One schema step. The version is its identity: once recorded in schema_migrations, the step is
// skipped at later opens.
struct Migration {
    std::int64_t version;
    const char* description;
    const char* sql;
};

// Applied in array order. Editing the SQL of an entry does not reach databases that already
// recorded its version, so a schema change takes a new entry with an unused version.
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
    // A bare file name has an empty parent path, which names no directory to create.
    if (!path.parent_path().empty()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return AppError::io("database directory's creation", path_text(path.parent_path()), ec.message());
    }
    auto db = Database::open(path.string());
    if (!db) return db.error();
    sqlite3_busy_timeout(db->handle(), 5000);
    // SQLite keeps this setting per connection, not in the file, so it is issued at each open.
    if (auto r = db->exec("PRAGMA foreign_keys = ON;"); !r) return r.error();
    if (auto r = db->exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, description "
                          "TEXT NOT NULL, applied_at TEXT NOT NULL DEFAULT (datetime('now')))");
        !r)
        return r.error();
    std::vector<std::int64_t> applied;
    {
        // The inner scope ends this statement before the migrations start their transactions.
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
        // The schema change and its version row share one transaction, so a step that fails
        // halfway leaves neither behind and is tried again at the next open.
        if (auto r = db->exec("BEGIN"); !r) return r.error();
        if (auto r = db->exec(m.sql); !r) {
            (void)db->exec("ROLLBACK");
            const Cause* sqlite_text = r.error().cause();
            return AppError::storage("migration " + std::to_string(m.version) + " (" + m.description + ") failed",
                                     Cause{sqlite_text ? sqlite_text->text : "", nullptr});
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
        // A failed COMMIT can leave the transaction open, hence the rollback before the error is
        // answered.
        if (auto r = db->exec("COMMIT"); !r) {
            (void)db->exec("ROLLBACK");
            return r.error();
        }
    }
    return std::move(db.value());
}

// Tells three outcomes apart: an error, an empty optional for an unknown id, and the stored path.
// The id is the primary key, so one step is enough.
Result<std::optional<std::string>> registered_project_path(Database& db, const std::string& id) {
    auto st = db.prepare("SELECT path FROM projects WHERE id = ?1");
    if (!st) return st.error();
    st->bind(1, id);
    auto row = st->step();
    if (!row) return row.error();
    if (!*row) return std::optional<std::string>{};
    return std::optional<std::string>{st->column_text(0)};
}

// A plain INSERT: an id that is already registered fails on the primary key instead of having its
// row replaced.
Result<void> insert_project_row(Database& db, const std::string& id, const std::string& name, const std::string& path,
                                const std::string& updated_at) {
    auto st = db.prepare("INSERT INTO projects (id, name, path, updated_at) VALUES (?1, ?2, ?3, ?4)");
    if (!st) return st.error();
    st->bind(1, id).bind(2, name).bind(3, path).bind(4, updated_at);
    return st->run();
}

namespace {

// Device and inode together tell whether a path still leads to the same file, even when another
// file has taken over its name.
struct FileIdentity {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileIdentity&) const = default;
};

// stat follows symbolic links, so the identity is that of the target. A failed stat and anything
// but a regular file both give the absent identity.
FileIdentity identity_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return FileIdentity{true, st.st_dev, st.st_ino};
}

// The connection every project lookup shares, kept open between commands with its one statement. It is
// opened again (creating and migrating the file, as every open does) whenever the file at the path is no
// longer the one it was opened on: deleted, replaced, or never opened.
struct KeptRegistry {
    // Taken by project_path for its whole lookup, because the connection, the statement and its
    // bindings are shared; open() does not lock by itself.
    std::mutex mu;
    std::filesystem::path path;
    FileIdentity file;
    Database db;
    StatementCache statements;

    Result<Database*> open(const std::filesystem::path& wanted) {
        // Two absent identities compare equal, so present is tested as well; otherwise a missing
        // file could pass for the one that was opened.
        if (db.handle() && wanted == path && identity_of(wanted) == file && file.present) return &db;
        // Prepared statements belong to their connection, so they are dropped before it is closed.
        statements.clear();
        db.close();
        auto opened = open_app_database(wanted);
        if (!opened) return opened.error();
        db = std::move(*opened);
        path = wanted;
        // Taken after the open, which may just have created the file.
        file = identity_of(wanted);
        return &db;
    }
};

// The local static is built at the first call, and only once even when several threads arrive
// together.
KeptRegistry& kept_registry() {
    static KeptRegistry registry;
    return registry;
}

}  // namespace

Result<std::filesystem::path> project_path(const std::string& id) {
    auto dbp = app_database_path();
    if (!dbp) return dbp.error();
    KeptRegistry& kept = kept_registry();
    std::lock_guard lock(kept.mu);
    auto db = kept.open(*dbp);
    if (!db) return db.error();
    auto st = kept.statements.get(**db, "SELECT path FROM projects WHERE id = ?1");
    if (!st) return st.error();
    // SQLITE_TRANSIENT makes SQLite copy the id, so the kept statement holds no pointer into the
    // caller's string.
    sqlite3_bind_text(st->get(), 1, id.data(), int(id.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st->get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return (*db)->error();
    if (rc == SQLITE_DONE) return invalid_error("no project with the identifier " + echo_text(id) + " is registered");
    // The text is fetched before its byte count, since sqlite3_column_text may convert the value
    // and the count must be that of the converted form. A null text becomes an empty path.
    const unsigned char* text = sqlite3_column_text(st->get(), 0);
    return std::filesystem::path(
        text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(st->get(), 0)))
             : std::string());
}

Result<std::filesystem::path> projects_dir() {
    auto dir = app_data_dir();
    if (!dir) return dir.error();
    auto p = *dir / "projects";
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec) return AppError::io("projects directory's creation", path_text(p), ec.message());
    return p;
}

// Accepts a path only when utf8_lossy leaves it unchanged, so that the stored text leads back to
// the same folder.
Result<std::string> project_path_text(const std::filesystem::path& folder) {
    std::string text = folder.string();
    if (utf8_lossy(text) != text)
        return invalid_error("the project path " + utf8_lossy(text) +
                             " cannot be stored exactly, so the project cannot be registered");
    return text;
}

Result<std::int64_t> unix_now() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return AppError::storage(
            "the system clock is set before 1970, so no timestamp can be recorded; correct the clock and try again",
            Cause{os_error_text(errno), nullptr});
    // A clock before the epoch is read without an error and shows only as negative seconds, so it
    // needs its own test.
    if (now.tv_sec < 0)
        return AppError::storage(
            "the system clock is set before 1970, so no timestamp can be recorded; correct the clock and try again",
            Cause{"second time provided was later than self", nullptr});
    return std::int64_t(now.tv_sec);
}

std::string iso_utc_from_unix(std::int64_t seconds) {
    // Days and seconds of the day with floor division, then the civil date of the day count.
    std::int64_t days = seconds / 86400;
    // C++ division truncates toward zero, so a negative remainder is moved into the day before: -1
    // gives day 0 and rem -1, which become day -1 and rem 86399, the last second of 1969-12-31.
    std::int64_t rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Shifts the count to start at 0000-03-01, so that a leap day falls at the end of its counted
    // year. Day 0 gives z 719468, era 4 (400-year blocks of 146097 days) and doe 135080.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The divisions take out the leap days before dividing by 365. For doe 135080: (135080 - 92 +
    // 3 - 0) / 365 = 369, and doy is then 306.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. With doy 306, mp is 10, the day is 306 - 306 + 1 = 1 and the
    // month is 1; January and February belong to the next civil year, so 369 + 1600 + 1 gives
    // 1970.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rem / 3600),
                  static_cast<long long>(rem % 3600 / 60), static_cast<long long>(rem % 60));
    return buf;
}

Result<std::filesystem::path> project_dir(const std::string& id) { return project_path(id); }

// Joins the id as it stands; page_file_of in site_store.cpp checks its form and length before
// calling this.
std::filesystem::path page_file_path(const std::filesystem::path& project, const std::string& page_id) {
    return project / "pages" / (page_id + ".json");
}

Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& path, const std::string& operation) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT counts as "no file"; a refused permission, for one, stays an error, so
        // callers do not take an unreadable file for a missing one.
        if (errno == ENOENT) return std::optional<std::string>{};
        return AppError::io(operation, path_text(path), os_error_text(errno));
    }
    std::string bytes;
    // Read into room taken once: a page of a megabyte would otherwise be copied at each growth.
    struct stat st {};
    // The size is only a hint for the reservation. The loop below reads until end of file, so a
    // file that grows or shrinks meanwhile is still read to its end.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            int err = errno;
            ::close(fd);
            return AppError::io(operation, path_text(path), os_error_text(err));
        }
        if (n == 0) break;
        bytes.append(buf, size_t(n));
    }
    ::close(fd);
    return std::optional<std::string>{std::move(bytes)};
}

// A missing file passes through as an empty optional; only bytes that were read are checked for
// UTF-8.
Result<std::optional<std::string>> read_project_file(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path, "project file's read");
    if (!bytes) return bytes.error();
    if (*bytes && !is_valid_utf8(**bytes))
        return AppError::io("project file's read", path_text(path), "stream did not contain valid UTF-8");
    return bytes;
}

}  // namespace marlix
