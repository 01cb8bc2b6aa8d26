#include "commands/import.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> import_extract_start(HostContext&, JobRegistry&, const ImportStartRequest&) { return unavailable("Brand import"); }
Result<json> import_extract_cancel(JobRegistry&) { return unavailable("Brand import"); }

}  // namespace marlix::commands
