// Command bodies: exporting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"
#include "export/records.hpp"

namespace marlix::commands {

[[nodiscard]] Result<json> export_page(HostContext& app, const ExportRequest& request);
[[nodiscard]] Result<json> open_in_browser(const std::string& path);

}  // namespace marlix::commands
