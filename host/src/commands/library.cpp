#include "commands/library.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> search_library(const std::string&, const std::string&, std::int64_t) { return unavailable("The snippet library"); }
Result<json> library_filters() { return unavailable("The snippet library"); }
Result<json> load_snippet(const std::string&) { return unavailable("The snippet library"); }
Result<json> sync_user_snippets(const std::string&) { return unavailable("The snippet library"); }
Result<json> attribution() { return unavailable("The snippet library"); }

}  // namespace marlix::commands
