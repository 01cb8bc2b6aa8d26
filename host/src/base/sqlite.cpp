/*
 * Wraps SQLite connections and prepared statements so that failures come back as Result errors
 * carrying SQLite's message. A Database opens the file and prepares statements; a Statement is
 * then bound, stepped and read column by column, and can be reset to run again.
 */
#include "base/sqlite.hpp"

namespace marlix {

Result<Database> Database::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the close.
        std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (db) sqlite3_close(db);
        return AppError::database(text);
    }
    sqlite3_extended_result_codes(db, 1);
    return Database(db);
}

void Database::close() {
    // With statements still unfinalized, sqlite3_close_v2 puts off the real close until the last
    // one is finalized. Clearing the pointer makes a second close do nothing.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

AppError Database::error() const { return AppError::database(db_ ? sqlite3_errmsg(db_) : "database is not open"); }

Result<void> Database::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string text = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        return AppError::database(text);
    }
    return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* st = nullptr;
    // The length is passed, so the view needs no terminating zero. Only the first statement in the
    // text is compiled.
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &st, nullptr) != SQLITE_OK) return error();
    return Statement(db_, st);
}

Statement& Statement::bind(int index, std::string_view text) {
    // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may die
    // after this call.
    sqlite3_bind_text(st_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(st_, index, value);
    return *this;
}

Statement& Statement::bind_null(int index) {
    sqlite3_bind_null(st_, index);
    return *this;
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return AppError::database(sqlite3_errmsg(db_));
}

Result<void> Statement::run() {
    // Rows are stepped over and dropped.
    for (;;) {
        auto r = step();
        if (!r) return r.error();
        if (!*r) return {};
    }
}

Result<void> Statement::reset() {
    // Bindings survive a reset. If the last step failed, sqlite3_reset reports that failure again.
    if (sqlite3_reset(st_) != SQLITE_OK) return AppError::database(sqlite3_errmsg(db_));
    return {};
}

std::string Statement::column_text(int col) const {
    // The text is fetched before its byte count, since fetching may convert the value. Using the
    // count keeps embedded zero bytes; NULL becomes an empty string.
    const unsigned char* t = sqlite3_column_text(st_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st_, col))) : std::string();
}

std::optional<std::string> Statement::column_text_or_null(int col) const {
    if (column_is_null(col)) return std::nullopt;
    return column_text(col);
}

std::int64_t Statement::column_int(int col) const { return sqlite3_column_int64(st_, col); }

}  // namespace marlix
