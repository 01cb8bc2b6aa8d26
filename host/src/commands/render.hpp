// Command bodies: rendering a snippet in isolation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/error.hpp"
#include "lib/host_context.hpp"
#include "lib/json_read.hpp"
#include "render/records.hpp"

namespace marlix::commands {

[[nodiscard]] Result<json> render_snippet(const RenderSnippetRequest& request);

}  // namespace marlix::commands
