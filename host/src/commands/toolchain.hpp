// Command bodies: managed tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/host_context.hpp"
#include "base/json_read.hpp"
#include "toolchain/installs.hpp"

namespace marlix::commands {

[[nodiscard]] Result<json> toolchain_status();
[[nodiscard]] Result<json> import_toolchain_status();
// Claims the registry before installing and answers the claim's error if it is refused. Pass both
// installs the same registry, or neither will see the other's claim.
[[nodiscard]] Result<json> import_install_dembrandt(ProvisionRegistry& registry);
[[nodiscard]] Result<json> import_install_browser(ProvisionRegistry& registry);

}  // namespace marlix::commands
