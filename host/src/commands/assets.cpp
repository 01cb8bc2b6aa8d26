/*
 * Answers the icon and project asset commands by calling the font and asset libraries and shaping
 * their results as JSON. Import, list and delete check the asset kind first and resolve the
 * project id second, so a bad kind is reported even when the project is unknown too. Each failed
 * step returns at once, so the asset library is reached only with a resolved project folder.
 */
#include "commands/assets.hpp"
#include "base/leaving_text.hpp"

#include "assets/project_assets.hpp"
#include "deploy/text.hpp"
#include "fonts/icons.hpp"
#include "fonts/library.hpp"
#include "site/registry.hpp"

namespace marlix::commands {

Result<json> icon_catalogue(HostContext&) {
    auto folder = fonts::icon_library_dir();
    if (!folder) return AppError::unlogged(folder.error().display());
    json list = json::array();
    for (auto& entry : fonts::list_icons(*folder)) {
        json item = json::object();
        // The strings can be moved out because the loop owns the temporary list for its whole run.
        item["name"] = std::move(entry.name);
        item["variant"] = std::move(entry.variant);
        list.push_back(std::move(item));
    }
    return list;
}

Result<json> icon_svg(HostContext&, const std::string& name, const std::string& variant) {
    auto folder = fonts::icon_library_dir();
    if (!folder) return AppError::unlogged(folder.error().display());
    auto text = fonts::read_icon_svg(*folder, name, variant);
    if (!text)
        return AppError::unlogged("the icon " + echo_text(variant) + "/" + echo_text(name) +
                                  " is not in the bundled icon set");
    return json(std::move(*text));
}

Result<json> asset_import(const std::string& project_id, const std::string& kind, const std::string& source_path,
                          const std::optional<std::string>& licence) {
    // Only the refusal matters here: the folder that the lookup returns is dropped, and the import
    // is given the kind itself.
    if (auto k = assets::asset_kind_folder(kind); !k) return k.error();
    auto project = project_path(project_id);
    if (!project) return project.error();
    auto info = assets::import_asset(*project, kind, source_path, licence);
    if (!info) return info.error();
    json answer = json::object();
    answer["fileName"] = info->file_name;
    answer["licence"] = info->licence;
    answer["sizeBytes"] = info->size_bytes;
    return answer;
}

Result<json> asset_list(const std::string& project_id, const std::string& kind) {
    if (auto k = assets::asset_kind_folder(kind); !k) return k.error();
    auto project = project_path(project_id);
    if (!project) return project.error();
    auto list = assets::list_assets(*project, kind);
    if (!list) return list.error();
    return json(*list);
}

Result<json> asset_delete(const std::string& project_id, const std::string& kind, const std::string& name) {
    if (auto k = assets::asset_kind_folder(kind); !k) return k.error();
    auto project = project_path(project_id);
    if (!project) return project.error();
    if (auto r = assets::delete_asset(*project, kind, name); !r) return r.error();
    // Null is the answer of a command that succeeded and has nothing to report.
    return json(nullptr);
}

Result<json> asset_read(const std::string& project_id, const std::string& path) {
    auto project = project_path(project_id);
    if (!project) return project.error();
    auto bytes = assets::read_project_asset(*project, path);
    if (!bytes) return bytes.error();
    // JSON strings cannot carry arbitrary bytes, so the content travels as base64, about a third
    // larger: 300 bytes become 400 characters.
    return json(deploy::base64_encode(*bytes));
}

}  // namespace marlix::commands
