// Command bodies: brand import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"
#include "import/records.hpp"
#include "import/extraction.hpp"

namespace marlix::commands {

// Answers whatever the extraction start answers, errors included.
[[nodiscard]] Result<json> import_extract_start(HostContext& app, JobRegistry& registry,
                                                const ImportStartRequest& request);
// Takes no job id: the registry is all it has to go by, so pass the one the start was given.
[[nodiscard]] Result<json> import_extract_cancel(JobRegistry& registry);

}  // namespace marlix::commands
