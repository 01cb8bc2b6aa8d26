// Fuzzes the readers of outside text in the snippet library: the filter document, the query's word split,
// and a record judged both as an index row and as a captured snippet. None may crash or throw.
#include <cstddef>
#include <cstdint>
#include <string>

#include "library/queries.hpp"
#include "library/snippet_row.hpp"
#include "library/user_snippets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)marlix::library::parse_library_filters(text);
    (void)marlix::library::split_query_words(text);
    (void)marlix::library::build_search_statement(text, marlix::library::LibraryFilters{}, 50);
    if (auto record = marlix::library::parse_json_text(text)) {
        (void)marlix::library::parse_snippet_record(*record);
        (void)marlix::library::check_captured_record(*record);
    }
    return 0;
}
