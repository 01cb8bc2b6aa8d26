// Read-only questions to the library index: ranked search and filtered listing, the values each filter can
// take, and one whole record by id. The commands run them on the kept index (index.hpp) with its statement
// cache; without a cache each call prepares its statements afresh.
//
// Filter values and the match expression are always bound parameters; only the clamped limit is written into
// the statement text. A query word is always searched as a phrase, never read as full-text syntax.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json_read.hpp"
#include "base/sqlite.hpp"
#include "base/statement_cache.hpp"

namespace marlix::library {

struct LibraryFilters {
    std::optional<std::string> category;
    std::optional<std::string> subcategory;
    std::optional<std::vector<std::string>> mobile_states;
    std::optional<std::vector<std::string>> validation_states;
    std::optional<std::vector<std::string>> origin;
    std::optional<std::vector<std::string>> parameter_types;
    std::optional<std::vector<std::string>> hooks;
    std::optional<std::vector<std::string>> dependencies;
};

// Blank text is no filter. Refuses text that is not a filter object: "library filters are not a valid filter
// document", with the parser's or reader's complaint as the cause.
[[nodiscard]] Result<LibraryFilters> parse_library_filters(const std::string& text);

// The word with each double quote doubled; the caller wraps it in quotes to make one phrase.
std::string quote_fts_term(const std::string& word);
// The query's words, split at runs of Unicode white space.
std::vector<std::string> split_query_words(const std::string& query);
// The limit brought into 1..1000.
std::int64_t clamp_limit(std::int64_t limit);

// The statement and its text parameters for one search (exposed so tests can read the SQL built).
struct SearchStatement {
    std::string sql;
    std::vector<std::string> params;
    bool ranked = false;
};
// With `rowids_aligned` (every row of snippets_fts has the rowid of the snippets row of its id, as a rebuild
// leaves them; see rowids_aligned in index.hpp), the ranked search sorts the matches' rowids and ranks alone
// and joins by rowid: the same hits, without three lookups and a wide sort per match.
SearchStatement build_search_statement(const std::string& query, const LibraryFilters& filters, std::int64_t limit,
                                       bool rowids_aligned = false);

[[nodiscard]] Result<std::vector<json>> read_library_hits(Database& db, const std::string& sql,
                                                          const std::vector<std::string>& params, bool ranked,
                                                          StatementCache* cache = nullptr);
[[nodiscard]] Result<std::vector<std::string>> distinct_column_values(Database& db, const std::string& sql,
                                                                      StatementCache* cache = nullptr);
[[nodiscard]] Result<std::vector<std::string>> union_of_list_documents(Database& db, const std::string& sql,
                                                                       StatementCache* cache = nullptr);

// The three index-backed answers, on an open index.
[[nodiscard]] Result<json> search_in(Database& db, const std::string& query, const LibraryFilters& filters,
                                     std::int64_t limit, StatementCache* cache = nullptr, bool rowids_aligned = false);
[[nodiscard]] Result<json> filter_options_in(Database& db, StatementCache* cache = nullptr);
[[nodiscard]] Result<json> load_snippet_in(Database& db, const std::string& id, StatementCache* cache = nullptr);

}  // namespace marlix::library
