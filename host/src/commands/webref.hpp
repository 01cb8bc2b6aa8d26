// Command bodies: web reference search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"

namespace marlix::commands {

[[nodiscard]] Result<json> web_reference_search(const std::string& query);

}  // namespace marlix::commands
