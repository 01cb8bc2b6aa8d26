/*
 * Builds the SQLite search index of snippet records and reads back the fingerprint that tells
 * which corpus state it was built from. A rebuild loads and checks all records in memory, fills a
 * database beside the real one, and renames it into place once it is complete. The fingerprint and
 * schema version are stored in library_meta, where recorded_fingerprint finds them for comparison.
 * Lookups go through run_single_row, with or without a statement cache.
 */
#include "library/index.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "library/snippet_row.hpp"

namespace marlix::library {

namespace {

// The snippets table holds the whole row, while snippets_fts holds only the searched text. There
// id is UNINDEXED, so it is stored but not matched, and porter stemming lets "running" find "run".
// renders_no_visible_text may be NULL, meaning the record does not say.
constexpr const char* kSchemaBatch = R"SQL(
CREATE TABLE IF NOT EXISTS snippets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  category TEXT NOT NULL,
  subcategory TEXT NOT NULL,
  description TEXT NOT NULL,
  tags TEXT NOT NULL,
  dependencies TEXT NOT NULL,
  hooks TEXT NOT NULL,
  parameter_types TEXT NOT NULL,
  mobile_state TEXT NOT NULL,
  verdict TEXT NOT NULL,
  validation_state TEXT NOT NULL,
  parameter_count INTEGER NOT NULL,
  origin TEXT NOT NULL,
  renders_no_visible_text INTEGER,
  payload TEXT NOT NULL
);
CREATE VIRTUAL TABLE IF NOT EXISTS snippets_fts USING fts5(id UNINDEXED, name, description, tags, tokenize = 'porter unicode61');
CREATE INDEX IF NOT EXISTS idx_snippets_category ON snippets(category);
CREATE INDEX IF NOT EXISTS idx_snippets_mobile ON snippets(mobile_state);
CREATE INDEX IF NOT EXISTS idx_snippets_validation ON snippets(validation_state);
CREATE INDEX IF NOT EXISTS idx_snippets_origin ON snippets(origin);
)SQL";

constexpr const char* kMetaBatch =
    "CREATE TABLE IF NOT EXISTS library_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

// The placeholder numbers must stay in step with the bind calls in fill_build_database.
constexpr const char* kInsertSnippet =
    "INSERT INTO snippets (id, name, category, subcategory, description, tags, dependencies, hooks, "
    "parameter_types, mobile_state, verdict, validation_state, parameter_count, origin, renders_no_visible_text, "
    "payload) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
constexpr const char* kInsertFts = "INSERT INTO snippets_fts (id, name, description, tags) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kInsertMeta = "INSERT INTO library_meta (key, value) VALUES (?1, ?2)";

// Steps a statement to its first row; answers whether there was one, and its first column as text when asked.
Result<bool> run_single_row(Database& db, StatementCache* cache, const char* sql, std::optional<std::string> param,
                            std::optional<std::string>* first_column = nullptr) {
    // One of these two owns the statement until the function returns; st only borrows it.
    std::optional<Statement> own;
    std::optional<CachedStatement> kept;
    sqlite3_stmt* st = nullptr;
    if (cache) {
        auto got = cache->get(db, sql);
        if (!got) return got.error();
        kept.emplace(std::move(got.value()));
        st = kept->get();
    } else {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db.handle(), sql, -1, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            return db.error();
        }
        own.emplace(db.handle(), raw);
        st = raw;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, since a cached statement can outlive param.
    if (param) sqlite3_bind_text(st, 1, param->data(), int(param->size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return db.error();
    if (rc == SQLITE_ROW && first_column) {
        const unsigned char* text = sqlite3_column_text(st, 0);
        // The length is asked for after the text, so it counts UTF-8 bytes. An SQL NULL leaves
        // first_column untouched.
        if (text) *first_column = std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(st, 0)));
    }
    return rc == SQLITE_ROW;
}

std::string join_with_space(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) {
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

// One record file read and checked: its row, or the failure the rebuild answers when it meets this file first.
struct ReadRecord {
    std::optional<SnippetIndexRow> row;
    std::optional<AppError> failure;
};

ReadRecord read_record(const fs::path& file) {
    auto text = read_whole_file(file, "snippet record's read");
    if (!text) return {std::nullopt, text.error()};
    auto doc = parse_json_text(*text);
    if (!doc)
        return {std::nullopt, AppError::invalid(file.string() + " is not a snippet record",
                                                Cause{failure_text(doc.error()), nullptr})};
    auto row = parse_snippet_record(*doc);
    if (!row)
        return {std::nullopt,
                invalid_error(file.string() + " is not a usable snippet record: " + failure_text(row.error()))};
    return {std::move(*row), std::nullopt};
}

// Reads the files on a few threads (each file on its own is independent work); the answers keep file order.
std::vector<ReadRecord> read_records(const std::vector<fs::path>& files) {
    std::vector<ReadRecord> out(files.size());
    // hardware_concurrency may answer 0 when the count is unknown.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    // One more worker for every 64 files, up to four or the hardware's count: 63 files give 63 /
    // 64 + 1 = 1 and stay on the calling thread, while 200 files give 3 + 1 = 4.
    const size_t workers = std::min<size_t>({4, hardware, files.size() / 64 + 1});
    std::atomic<size_t> next{0};
    auto work = [&] {
        // fetch_add hands each index to one worker, so the workers write to different elements and
        // need no lock.
        for (size_t i; (i = next.fetch_add(1)) < files.size();) out[i] = read_record(files[i]);
    };
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread is itself a worker.
    for (size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
    return out;
}

// Reads every record file of every root, in order, before anything is written; the first failure in that order
// is the answer.
Result<std::vector<SnippetIndexRow>> read_all_records(const std::vector<LibraryRoot>& roots) {
    std::vector<SnippetIndexRow> rows;
    std::set<std::string> taken;
    for (const auto& root : roots) {
        auto files = list_record_files(root);
        if (!files) return files.error();
        for (auto& read : read_records(*files)) {
            if (read.failure) return std::move(*read.failure);
            // The first record with an id wins and later ones are dropped silently. With the roots
            // in library_roots order, a corpus record beats a user snippet with the same id;
            // within one root, a.json beats b.json.
            if (!taken.insert(read.row->id).second) continue;
            rows.push_back(std::move(*read.row));
        }
    }
    return rows;
}

Result<void> fill_build_database(Database& db, const std::vector<SnippetIndexRow>& rows, const CorpusFingerprint& fp) {
    // The build file is deleted whenever a build fails, so its rollback journal need not survive a crash; a
    // cache that holds the whole build keeps pages from spilling to the file before the commit syncs it.
    if (auto r = db.exec("PRAGMA journal_mode = MEMORY; PRAGMA cache_size = -131072"); !r) return r.error();
    if (auto r = db.exec(kSchemaBatch); !r) return r.error();
    if (auto r = db.exec(kMetaBatch); !r) return r.error();
    // One transaction covers all the inserts. An early return leaves it open, and the caller then
    // closes the database and deletes the file.
    if (auto r = db.exec("BEGIN"); !r) return r.error();
    auto snippet = db.prepare(kInsertSnippet);
    if (!snippet) return snippet.error();
    auto fts = db.prepare(kInsertFts);
    if (!fts) return fts.error();
    auto meta = db.prepare(kInsertMeta);
    if (!meta) return meta.error();

    // Each row goes into both tables in the same pass. Both start empty, so the nth row gets the
    // same rowid in each, which is what rowids_aligned checks.
    for (const auto& row : rows) {
        Statement& s = *snippet;
        s.bind(1, row.id).bind(2, row.name).bind(3, row.category).bind(4, row.subcategory).bind(5, row.description);
        s.bind(6, json_string_list(row.tags)).bind(7, json_string_list(row.dependencies));
        s.bind(8, json_string_list(row.hooks)).bind(9, json_string_list(row.parameter_types));
        s.bind(10, row.mobile_state).bind(11, row.verdict).bind(12, row.validation_state);
        s.bind(13, row.parameter_count).bind(14, row.origin);
        // sqlite3_reset alone keeps earlier bindings, so a missing value is bound as null
        // explicitly; otherwise the previous row's value could carry over.
        if (row.renders_no_visible_text)
            s.bind(15, std::int64_t(*row.renders_no_visible_text ? 1 : 0));
        else
            s.bind_null(15);
        s.bind(16, row.payload);
        if (auto r = s.run(); !r) return r.error();
        if (auto r = s.reset(); !r) return r.error();

        Statement& f = *fts;
        // Tags go in as plain words here, unlike the list text stored in snippets.
        f.bind(1, row.id).bind(2, row.name).bind(3, row.description).bind(4, join_with_space(row.tags));
        if (auto r = f.run(); !r) return r.error();
        if (auto r = f.reset(); !r) return r.error();
    }

    // record_count is the number of record files, not of rows: files dropped for a repeated id
    // still count. The keys must match those recorded_fingerprint asks for.
    const std::pair<const char*, std::string> meta_rows[] = {
        {"record_count", std::to_string(fp.count)},
        {"newest_modified", std::to_string(fp.newest_modified_ms)},
        {"schema_version", std::to_string(kLibrarySchemaVersion)},
    };
    for (const auto& [key, value] : meta_rows) {
        meta->bind(1, key).bind(2, value);
        if (auto r = meta->run(); !r) return r.error();
        if (auto r = meta->reset(); !r) return r.error();
    }
    return db.exec("COMMIT");
}

}  // namespace

// Accepts an optional sign followed by digits and nothing else: "+42" gives 42, while "", "-" and
// "4 2" give nothing. A number beyond 64 bits, such as 9223372036854775808, also gives nothing.
std::optional<std::int64_t> parse_decimal_i64(const std::string& text) {
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse with the sign in place so the most negative value fits.
    std::string digits;
    // Only the minus is put back, because from_chars does not accept a leading plus.
    if (negative) digits += '-';
    digits.append(s);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// A missing key and a value that is not a number both answer an empty optional; an error means the
// query itself failed.
Result<std::optional<std::int64_t>> library_meta_value(Database& db, const std::string& key, StatementCache* cache) {
    std::optional<std::string> value;
    auto row = run_single_row(db, cache, "SELECT value FROM library_meta WHERE key = ?1", key, &value);
    if (!row) return row.error();
    if (!*row || !value) return std::optional<std::int64_t>{};
    return parse_decimal_i64(*value);
}

// An empty optional means the database holds no fingerprint usable with this schema version, which
// is different from a failed query.
Result<std::optional<CorpusFingerprint>> recorded_fingerprint(Database& db, StatementCache* cache) {
    // Asked first because a query on a table that does not exist fails to prepare, which would
    // turn a database without library_meta into an error.
    auto has_meta =
        run_single_row(db, cache, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'library_meta'", {});
    if (!has_meta) return has_meta.error();
    if (!*has_meta) return std::optional<CorpusFingerprint>{};

    auto version = library_meta_value(db, "schema_version", cache);
    if (!version) return version.error();
    // An empty optional never equals the constant, so a missing version is rejected along with a
    // different one.
    if (*version != kLibrarySchemaVersion) return std::optional<CorpusFingerprint>{};
    auto count = library_meta_value(db, "record_count", cache);
    if (!count) return count.error();
    auto newest = library_meta_value(db, "newest_modified", cache);
    if (!newest) return newest.error();
    if (!*count || !*newest) return std::optional<CorpusFingerprint>{};
    return std::optional<CorpusFingerprint>{CorpusFingerprint{**count, **newest}};
}

Result<RebuiltIndex> rebuild_library_index(const fs::path& db_path, const std::vector<LibraryRoot>& roots) {
    // Everything is read before the disk is touched, so one bad record fails the rebuild and
    // leaves the installed index as it was.
    auto rows = read_all_records(roots);
    if (!rows) return rows.error();
    bool plain = false;
    auto fp = corpus_fingerprint(roots, &plain);
    if (!fp) return fp.error();

    std::error_code ec;
    fs::create_directories(db_path.parent_path(), ec);
    if (ec)
        return AppError::io("library directory's creation", db_path.parent_path().string(), os_error_text(ec.value()));

    fs::path building = db_path;
    // For a database named x.db this gives x.db.building in the same folder, which keeps the later
    // rename within one file system.
    building.replace_extension("db.building");
    // A leftover has to go because the tables are created only if absent: its old rows would stay,
    // and inserting their ids again would break the primary key.
    fs::remove(building, ec);  // a leftover of an earlier failed rebuild; its absence is the usual case

    {
        auto db = Database::open(building.string());
        Result<void> filled = db ? fill_build_database(*db, *rows, *fp) : Result<void>(db.error());
        // Closed before the file is deleted or renamed, so no connection is left on it.
        if (db) db->close();
        if (!filled) {
            fs::remove(building, ec);
            return filled.error();
        }
    }

    // The rename replaces the old index in one step. A connection already open on the old file
    // goes on reading the old content.
    if (std::rename(building.c_str(), db_path.c_str()) != 0)
        return AppError::io("library index's installation", db_path.string(), os_error_text(errno));
    return RebuiltIndex{*fp, plain};
}

// The counts are compared because the join starts from snippets and would miss extra rows in
// snippets_fts. IS NOT also catches a missing partner, whose NULL id would slip through <>. Two
// empty tables count as aligned.
Result<bool> rowids_aligned(Database& db) {
    std::optional<std::string> answer;
    auto row = run_single_row(db, nullptr,
                              "SELECT (SELECT count(*) FROM snippets) = (SELECT count(*) FROM snippets_fts) AND NOT "
                              "EXISTS (SELECT 1 FROM snippets s LEFT JOIN snippets_fts f ON f.rowid = s.rowid WHERE "
                              "f.id IS NOT s.id)",
                              std::nullopt, &answer);
    if (!row) return row.error();
    return answer && *answer == "1";
}

// The callback does nothing: the call is made so that a failure in with_library_index is answered
// before the database is opened.
Result<Database> open_library_index(const IndexLocation& where) {
    auto kept = with_library_index(where, [](IndexSession&) -> Result<json> { return json(nullptr); });
    if (!kept) return kept.error();
    auto app_data = where.app_data ? Result<fs::path>(*where.app_data) : app_data_dir();
    if (!app_data) return app_data.error();
    // Opened without SQLITE_OPEN_CREATE, so a missing database is an error instead of a new empty
    // one.
    return Database::open((*app_data / kLibraryDatabaseName).string(), SQLITE_OPEN_READWRITE);
}

Result<Database> open_library_index() {
    // With no folder given, the application-data folder comes from app_data_dir.
    return open_library_index(IndexLocation{process_corpus_search(), std::nullopt});
}

}  // namespace marlix::library
