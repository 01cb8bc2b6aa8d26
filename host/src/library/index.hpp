// The library index: "library.db" in the application-data folder, one row per snippet record, a full-text
// table over name, description and tags, and a meta table recording which set of record files it was built
// from.
//
// Contract:
// - No cache between commands: every open locates the corpus, compares the recorded fingerprint (count of
//   record files and their newest modification time) with the folders, and rebuilds when they differ.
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
#include <optional>
#include <string>

#include "lib/error.hpp"
#include "lib/sqlite.hpp"
#include "library/corpus_files.hpp"

namespace marlix::library {

inline constexpr std::int64_t kLibrarySchemaVersion = 2;
inline constexpr const char* kLibraryDatabaseName = "library.db";

// Where one open looks: the corpus search and the application-data folder (null: `app_data_dir`).
struct IndexLocation {
    CorpusSearch corpus;
    std::optional<std::filesystem::path> app_data;
};

// Opens the index for this process, rebuilding it first when stale. The caller closes the connection.
[[nodiscard]] Result<Database> open_library_index();
[[nodiscard]] Result<Database> open_library_index(const IndexLocation& where);

// A decimal integer value of library_meta, or nothing for a missing row or a value that is not one.
[[nodiscard]] Result<std::optional<std::int64_t>> library_meta_value(Database& db, const std::string& key);

// Strict decimal reading: optional sign, then digits only, within the 64-bit range.
std::optional<std::int64_t> parse_decimal_i64(const std::string& text);

}  // namespace marlix::library
