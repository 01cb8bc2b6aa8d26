// The checks a site record or a page tree must pass before the host stores it, and the id grammars that the
// project, page and version commands share. Pure functions of their text: they write nothing, and every
// refusal is an Invalid (no cause) whose sentence the interface shows unchanged.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace marlix {

// Slug: a-z first, then a-z, 0-9 and "-"; no length limit ("a-" and "a--" are slugs).
bool is_slug_id(std::string_view text);
// Prefix-ordinal pairs joined by "-", each prefix one of the element prefix table's 16 ("D-1-SEC-2").
bool is_element_id(std::string_view text);
// The same alternation, with any run of A-Z as a prefix (trees from before the prefix table).
bool is_legacy_element_id(std::string_view text);
// A page's export file name: not empty, no leading ".", no "..", "/", "\\" or control character (C0, DEL, C1).
bool is_plain_file_name(std::string_view text);
// "/" or "/" followed by slug segments, each followed by "/".
bool is_page_route(std::string_view text);

using ElementIdGrammar = bool (*)(std::string_view);

[[nodiscard]] Result<void> validate_site_record(std::string_view text);
[[nodiscard]] Result<void> validate_page_tree(std::string_view text, ElementIdGrammar grammar);
// The same check on the whole document read into memory: what validate_page_tree falls back to whenever its
// single pass (site/tree_scan.hpp) is not certain. Exposed so tests can hold the two to one verdict.
[[nodiscard]] Result<void> validate_page_tree_whole(std::string_view text, ElementIdGrammar grammar);

}  // namespace marlix
