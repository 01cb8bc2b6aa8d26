// The library index: "library.db" in the application-data folder, one row per snippet record, a full-text
// table over name, description and tags, and a meta table recording which set of record files it was built
// from.
//
// Contract:
// - Every open locates the corpus, reads the fingerprint library.db records (count of record files and their
//   newest modification time) and compares it with the folders', rebuilding when they differ. The folders'
//   fingerprint is taken by listing them, unless a watch on both roots has reported nothing since it was last
//   taken (see kept_index.cpp): then the one taken before stands.
// - The commands keep library.db open between calls (with_library_index); the kept connection is dropped
//   whenever library.db is no longer the file it was opened on.
// - A rebuild reads and parses every record file before touching any database, so one bad file fails the
//   command and leaves the existing library.db as it was.
// - The new database is written as "library.db.building" and renamed over library.db: a reader sees the old
//   index or the new one, never a half-built one. A failed rename leaves the build file for the next rebuild
//   to delete.
// - When two records share an id the first one met wins (the corpus outranks the user's folder), silently.
// - Not promised: an edit that leaves both the file count and the newest modification time unchanged is not
//   noticed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json_read.hpp"
#include "base/sqlite.hpp"
#include "base/statement_cache.hpp"
#include "library/corpus_files.hpp"

namespace marlix::library {

inline constexpr std::int64_t kLibrarySchemaVersion = 2;
inline constexpr const char* kLibraryDatabaseName = "library.db";

// Where one open looks: the corpus search and the application-data folder (null: `app_data_dir`).
struct IndexLocation {
    CorpusSearch corpus;
    std::optional<std::filesystem::path> app_data;
};

// Opens the index for this process, rebuilding it first when stale: a connection of the caller's own, which
// the caller closes.
[[nodiscard]] Result<Database> open_library_index();
[[nodiscard]] Result<Database> open_library_index(const IndexLocation& where);

// The kept connection to a fresh library.db, with the statements kept beside it. They belong to the kept index:
// a caller must not keep them beyond its call.
struct IndexSession {
    Database& db;
    StatementCache& statements;
    bool rowids_aligned;  // see rowids_aligned below, checked for this connection's current view of the file
};
using IndexUse = std::function<Result<json>(IndexSession&)>;
[[nodiscard]] Result<json> with_library_index(const IndexUse& use);
[[nodiscard]] Result<json> with_library_index(const IndexLocation& where, const IndexUse& use);
// Closes the kept connection and drops the watch; the next open starts from the folders.
void forget_kept_library_index();

// A decimal integer value of library_meta, or nothing for a missing row or a value that is not one.
[[nodiscard]] Result<std::optional<std::int64_t>> library_meta_value(Database& db, const std::string& key,
                                                                     StatementCache* cache = nullptr);
// What library.db says it was built from (library_meta present, schema version 2, both values readable), or
// nothing when it is stale whatever the folders hold.
[[nodiscard]] Result<std::optional<CorpusFingerprint>> recorded_fingerprint(Database& db, StatementCache* cache);

// Whether snippets_fts holds exactly one row per snippets row under the same rowid and id, as a rebuild leaves
// them (both tables filled in one order, in one transaction). Reads every row: checked once per connection and
// again only when another connection changed the file.
[[nodiscard]] Result<bool> rowids_aligned(Database& db);

struct RebuiltIndex {
    CorpusFingerprint fingerprint;  // what library.db now records
    bool only_plain_files = false;  // every record file was a regular file with a single name
};
// Reads every record, builds library.db.building and renames it over library.db.
[[nodiscard]] Result<RebuiltIndex> rebuild_library_index(const std::filesystem::path& db_path,
                                                         const std::vector<LibraryRoot>& roots);

// Strict decimal reading: optional sign, then digits only, within the 64-bit range.
std::optional<std::int64_t> parse_decimal_i64(const std::string& text);

}  // namespace marlix::library
