// Command bodies: snippet library.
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
