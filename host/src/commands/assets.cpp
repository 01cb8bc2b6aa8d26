#include "commands/assets.hpp"

#include "commands/unavailable.hpp"

namespace marlix::commands {

Result<json> icon_catalogue(HostContext&) { return unavailable("Icons and project assets"); }
Result<json> icon_svg(HostContext&, const std::string&, const std::string&) { return unavailable("Icons and project assets"); }
Result<json> asset_import(const std::string&, const std::string&, const std::string&, const std::optional<std::string>&) { return unavailable("Icons and project assets"); }
Result<json> asset_list(const std::string&, const std::string&) { return unavailable("Icons and project assets"); }
Result<json> asset_delete(const std::string&, const std::string&, const std::string&) { return unavailable("Icons and project assets"); }
Result<json> asset_read(const std::string&, const std::string&) { return unavailable("Icons and project assets"); }

}  // namespace marlix::commands
