// One pass over a page tree's text that tells, without building the document, that the tree passes the page
// tree check. It reads the text once, keeping only the root, the version and each element's children and
// parent, and answers `passes` only when it is certain; anything it does not follow to the end (a syntax
// error, an escape in an id, a duplicate key, a number it cannot judge, any structural fault) answers `unsure`,
// and the caller runs the full check, which then says what is wrong in its own sentence.
//
// Contract: `passes` implies the full check accepts the text. The converse is not promised: a tree the full
// check accepts may still be `unsure` (a byte order mark, escaped surrogates, very deep nesting).
#pragma once

#include <string_view>

#include "site/record_checks.hpp"

namespace marlix {

enum class TreeScan { passes, unsure };

TreeScan scan_page_tree(std::string_view text, ElementIdGrammar grammar);

}  // namespace marlix
