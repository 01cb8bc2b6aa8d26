/*
 * Passes brand import requests to the extraction code, with the job registry as the link between
 * start and cancel.
 */
#include "commands/import.hpp"

#include "import/extraction.hpp"

namespace marlix::commands {

Result<json> import_extract_start(HostContext& app, JobRegistry& registry, const ImportStartRequest& request) {
    return start_extraction(app, registry, request);
}

Result<json> import_extract_cancel(JobRegistry& registry) { return json(cancel_extraction(registry)); }

}  // namespace marlix::commands
