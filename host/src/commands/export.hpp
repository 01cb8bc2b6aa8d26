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

// The request's document may be one sent ahead in slices (its documentUpload), taken from the host's hold.
[[nodiscard]] Result<json> export_page(HostContext& app, ExportRequest request);
// Keeps one slice of a document sent ahead of its export request.
[[nodiscard]] Result<json> export_append(HostContext& app, const std::string& upload, std::int64_t slice,
                                         std::string text);
[[nodiscard]] Result<json> open_in_browser(const std::string& path);

}  // namespace marlix::commands
