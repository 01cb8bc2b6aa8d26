// The library's attribution document: Markdown assembled into the program from the corpus's ATTRIBUTION.md,
// answered verbatim without touching any file.
#pragma once

#include <string_view>

namespace marlix::library {

std::string_view attribution_document();

}  // namespace marlix::library
