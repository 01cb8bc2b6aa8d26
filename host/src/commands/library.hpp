// Command bodies: snippet library. The dispatcher runs the four that touch the record folders or the index on the
// library's lane, one at a time in the order they came: a first search's build keeps the main loop free, and a
// sync of the captures is never overtaken by a search sent after it, nor run while a build reads the folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"

namespace marlix::commands {

[[nodiscard]] Result<json> search_library(const std::string& query, const std::string& filters_json,
                                          std::int64_t limit);
[[nodiscard]] Result<json> library_filters();
[[nodiscard]] Result<json> load_snippet(const std::string& id);
[[nodiscard]] Result<json> sync_user_snippets(const std::string& records_json);
[[nodiscard]] Result<json> attribution();

}  // namespace marlix::commands
