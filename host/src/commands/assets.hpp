// Command bodies: icons and project assets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"

namespace marlix::commands {

// The context parameter is not used by either icon command; both work from the bundled icon
// folder.
[[nodiscard]] Result<json> icon_catalogue(HostContext& app);
[[nodiscard]] Result<json> icon_svg(HostContext& app, const std::string& name, const std::string& variant);
// Answers with an object holding fileName, licence and sizeBytes, taken from what the import
// reports.
[[nodiscard]] Result<json> asset_import(const std::string& project_id, const std::string& kind,
                                        const std::string& source_path, const std::optional<std::string>& licence);
[[nodiscard]] Result<json> asset_list(const std::string& project_id, const std::string& kind);
// Answers null on success.
[[nodiscard]] Result<json> asset_delete(const std::string& project_id, const std::string& kind,
                                        const std::string& name);
// Takes a path rather than a kind and a name, and answers with the file's bytes as one base64
// string.
[[nodiscard]] Result<json> asset_read(const std::string& project_id, const std::string& path);

}  // namespace marlix::commands
