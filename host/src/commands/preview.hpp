// Command bodies: live preview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"
#include "preview/store.hpp"

namespace marlix::commands {

// The caller owns the store; both commands must get the same one.
[[nodiscard]] Result<json> preview_register(const std::string& html, PreviewStore& store);
// Answers null without telling whether the store held that id.
[[nodiscard]] Result<json> preview_evict(const std::string& id, PreviewStore& store);

}  // namespace marlix::commands
