/*
 * Runs a web reference search and turns its outcome into JSON.
 */
#include "commands/webref.hpp"

#include "webref/search.hpp"

namespace marlix::commands {

Result<json> web_reference_search(const std::string& query) {
    return webref::outcome_to_json(webref::web_reference_search(query));
}

}  // namespace marlix::commands
