// Prepared statements kept for a connection that stays open between commands, so a repeated query skips its
// preparation. The cache finalizes every statement it holds when it is cleared or destroyed, which must
// happen before the connection closes.
#pragma once

#include <sqlite3.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/sqlite.hpp"

namespace marlix {

// A statement borrowed from the cache; it is reset when the borrow ends, so no read stays open between
// commands and holds back another connection's write.
class CachedStatement {
public:
    explicit CachedStatement(sqlite3_stmt* st) : st_(st) {}
    CachedStatement(CachedStatement&& o) noexcept : st_(std::exchange(o.st_, nullptr)) {}
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement() {
        if (st_) sqlite3_reset(st_);
    }
    sqlite3_stmt* get() const { return st_; }

private:
    sqlite3_stmt* st_;
};

class StatementCache {
public:
    // Beyond this many statements the cache starts afresh: the texts of filtered searches vary.
    explicit StatementCache(std::size_t capacity = 64) : capacity_(capacity) {}
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement for the text, reset and with no bindings, owned by the cache.
    [[nodiscard]] Result<CachedStatement> get(Database& db, std::string_view sql);
    void clear();

private:
    std::size_t capacity_;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

}  // namespace marlix
