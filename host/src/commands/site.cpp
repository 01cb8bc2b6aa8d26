#include "commands/site.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> ensure_site(const std::string&, const std::string&, const std::string&) { return unavailable("Saving and loading projects"); }
Result<json> save_site(const std::string&, const std::string&) { return unavailable("Saving and loading projects"); }
Result<json> save_page(const std::string&, const std::string&, const std::string&) { return unavailable("Saving and loading projects"); }
Result<json> load_page(const std::string&, const std::string&) { return unavailable("Saving and loading projects"); }
Result<json> delete_page(const std::string&, const std::string&) { return unavailable("Saving and loading projects"); }
Result<json> list_versions(const std::string&, const std::string&) { return unavailable("Saving and loading projects"); }
Result<json> save_version(const std::string&, const std::string&, const std::string&, const std::string&, const std::optional<std::string>&, const std::string&, bool, std::int64_t) { return unavailable("Saving and loading projects"); }
Result<json> load_version(const std::string&, const std::string&, const std::string&) { return unavailable("Saving and loading projects"); }
Result<json> delete_version(const std::string&, const std::string&, const std::string&, std::int64_t) { return unavailable("Saving and loading projects"); }
Result<json> rename_version(const std::string&, const std::string&, const std::string&, std::int64_t, const std::optional<std::string>&) { return unavailable("Saving and loading projects"); }

}  // namespace marlix::commands
