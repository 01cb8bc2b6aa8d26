#include "commands/preview.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> preview_register(const std::string&, PreviewStore&) { return unavailable("Live preview"); }
Result<json> preview_evict(const std::string&, PreviewStore&) { return unavailable("Live preview"); }

}  // namespace marlix::commands
