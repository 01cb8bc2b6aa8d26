// A thin RAII wrapper over SQLite: every failure becomes AppError::database with SQLite's own text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace marlix {

// Declared early because Database::prepare names it in its return type.
class Statement;

// Sole owner of the connection: it can be moved but not copied, and the moved-from object holds
// null.
class Database {
public:
    Database() = default;
    explicit Database(sqlite3* db) : db_(db) {}
    Database(Database&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
    Database& operator=(Database&& o) noexcept {
        if (this != &o) {
            // The connection held so far is closed first, or it would leak when the pointer is
            // overwritten.
            close();
            db_ = std::exchange(o.db_, nullptr);
        }
        return *this;
    }
    ~Database() { close(); }

    // Opens read-write, creating the file when missing.
    [[nodiscard]] static Result<Database> open(const std::string& path,
                                               int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);

    [[nodiscard]] Result<void> exec(const std::string& sql);
    [[nodiscard]] Result<Statement> prepare(std::string_view sql);
    [[nodiscard]] AppError error() const;
    // Ownership stays with the Database, so callers must not close this handle.
    sqlite3* handle() const { return db_; }
    void close();

private:
    sqlite3* db_ = nullptr;
};

// Owns the prepared statement but only borrows the connection, which it uses for error messages.
// Keep the Database open while stepping or resetting.
class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    // The source's statement becomes null, so its destructor skips the finalize and the statement
    // is released once.
    Statement(Statement&& o) noexcept : db_(o.db_), st_(std::exchange(o.st_, nullptr)) {}
    Statement& operator=(Statement&&) = delete;
    ~Statement() {
        if (st_) sqlite3_finalize(st_);
    }

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bind_null(int index);

    // Answers true while a row is available, false at the end.
    [[nodiscard]] Result<bool> step();
    // Runs to completion.
    [[nodiscard]] Result<void> run();
    // Needed before binding new values once the statement has been stepped.
    [[nodiscard]] Result<void> reset();

    std::string column_text(int col) const;
    std::optional<std::string> column_text_or_null(int col) const;
    std::int64_t column_int(int col) const;
    // Ask this before reading the column as another type, because a conversion can leave the
    // reported type undefined.
    bool column_is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

private:
    sqlite3* db_;
    sqlite3_stmt* st_;
};

}  // namespace marlix
