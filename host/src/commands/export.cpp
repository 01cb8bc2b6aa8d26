#include "commands/export.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> export_page(HostContext&, const ExportRequest&) { return unavailable("Exporting"); }
Result<json> open_in_browser(const std::string&) { return unavailable("Exporting"); }

}  // namespace marlix::commands
