#include "commands/toolchain.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> toolchain_status() { return unavailable("Managed tools"); }
Result<json> import_toolchain_status() { return unavailable("Managed tools"); }
Result<json> import_install_dembrandt(ProvisionRegistry&) { return unavailable("Managed tools"); }
Result<json> import_install_browser(ProvisionRegistry&) { return unavailable("Managed tools"); }

}  // namespace marlix::commands
