/*
 * Answers snippet library queries and takes in the user's own snippets. Searches, filter options
 * and single snippets go through with_library_index, which lends an open session to a callback;
 * the session's statements are passed along with its database.
 */
#include "commands/library.hpp"

#include "library/attribution.hpp"
#include "library/index.hpp"
#include "library/queries.hpp"
#include "library/user_snippets.hpp"

namespace marlix::commands {

Result<json> search_library(const std::string& query, const std::string& filters_json, std::int64_t limit) {
    // The filter document is judged before the index is opened, so a bad one never costs a rebuild.
    auto filters = library::parse_library_filters(filters_json);
    if (!filters) return filters.error();
    // The callback borrows the query and filters by reference, so it must run before this function
    // returns.
    return library::with_library_index([&](library::IndexSession& index) {
        return library::search_in(index.db, query, *filters, limit, &index.statements, index.rowids_aligned);
    });
}

Result<json> library_filters() {
    return library::with_library_index(
        [](library::IndexSession& index) { return library::filter_options_in(index.db, &index.statements); });
}

Result<json> load_snippet(const std::string& id) {
    return library::with_library_index(
        [&](library::IndexSession& index) { return library::load_snippet_in(index.db, id, &index.statements); });
}

// On success answers the count that the sync reports.
Result<json> sync_user_snippets(const std::string& records_json) {
    auto count = library::sync_user_snippets(records_json);
    if (!count) return count.error();
    return json(*count);
}

Result<json> attribution() { return json(std::string(library::attribution_document())); }

}  // namespace marlix::commands
