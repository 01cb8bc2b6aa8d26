// Command bodies: web reference search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/error.hpp"
#include "lib/host_context.hpp"
#include "lib/json_read.hpp"

namespace marlix::commands {

[[nodiscard]] Result<json> web_reference_search(const std::string& query);

}  // namespace marlix::commands
