/*
 * Looks a statement up by its exact SQL text and prepares it on a miss; a miss on a full cache
 * finalizes all the others first, so no borrowed statement may still be in use then.
 */
#include "base/statement_cache.hpp"

namespace marlix {

Result<CachedStatement> StatementCache::get(Database& db, std::string_view sql) {
    if (auto it = statements_.find(sql); it != statements_.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return CachedStatement(it->second);
    }
    if (statements_.size() >= capacity_) clear();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db.handle(), sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(st);
        return db.error();
    }
    statements_.emplace(std::string(sql), st);
    return CachedStatement(st);
}

void StatementCache::clear() {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    // The pointers dangle once finalized, so the map must drop them too.
    statements_.clear();
}

}  // namespace marlix
