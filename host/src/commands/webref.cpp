#include "commands/webref.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> web_reference_search(const std::string&) { return unavailable("The web reference search"); }

}  // namespace marlix::commands
