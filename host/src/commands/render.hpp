// Command bodies: rendering a snippet in isolation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"
#include "render/records.hpp"

namespace marlix::commands {

[[nodiscard]] Result<json> render_snippet(const RenderSnippetRequest& request);

}  // namespace marlix::commands
