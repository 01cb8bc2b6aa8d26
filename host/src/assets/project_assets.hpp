// Project assets: fonts and images the user imports into the project folder, a font's licence record beside
// it, and the one reader of a stored file by its project-relative path (asset_read, the export writer and the
// deploy run all use read_project_asset).
//
// Contract:
// - Files live in "assets/fonts" and "assets/images" of the project folder; a stored file keeps its source
//   name (trimmed) and is never replaced: an import over an existing name is refused.
// - Every stored name passes check_asset_file_name, which also bounds its length in bytes so that the atomic
//   writer's temporary sibling and the licence record ("<name>.license.txt") fit the file system's 255-byte
//   name limit; a name that could not be written is refused before anything is written.
// - An import either stores the file (and, for a font, its licence record when one is known) or leaves the
//   project as it was: a failed licence write removes the font it had just stored.
// - Nothing is followed out of the project: reads open each segment below the project folder without
//   following symbolic links, and imports, listings and removals refuse an "assets" or kind folder that is a
//   link or not a folder. A listing shows regular files only.
// - Not promised: that a file's content is a valid font or image; names and extensions are all that is checked
//   (and that an import is not empty).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace marlix::assets {

enum class AssetKind { Font, Image };

// "font" or "image", exactly; Invalid with the kinds sentence otherwise.
[[nodiscard]] Result<AssetKind> asset_kind_folder(const std::string& kind);
// "fonts" or "images".
std::string kind_folder_name(AssetKind kind);

// The longest stored name in bytes: the file system's 255 less the licence record's suffix and the atomic
// writer's temporary decoration (".", then ".<pid>.<counter>.tmp").
inline constexpr std::size_t kMaxAssetNameBytes = 255 - 12 - 37;

// The trimmed name, or Invalid with the sentence of the first rule it breaks.
[[nodiscard]] Result<std::string> check_asset_file_name(const std::string& name);

// Whether the text (trimmed, "\" read as "/") names a file below "assets/" without empty, "." or ".." parts.
bool is_project_asset_path(std::string_view path);

// The bytes of a project asset; Invalid for a path that is not a project asset path, Io "project asset's
// read" when the file cannot be read (a symbolic link on the way is not followed).
[[nodiscard]] Result<std::string> read_project_asset(const std::filesystem::path& project, const std::string& path);

// Writes "<name>.license.txt" in the folder through the atomic writer.
[[nodiscard]] Result<void> write_licence_record(const std::filesystem::path& folder, const std::string& name,
                                                const std::string& text);

// The first non-blank licence text beside the source file, as read; nothing when there is none.
std::optional<std::string> find_licence_beside(const std::filesystem::path& source);

struct ImportedAssetInfo {
    std::string file_name;  // "assets/fonts/Maven.woff2"
    std::string licence;
    std::uint64_t size_bytes = 0;
};

[[nodiscard]] Result<ImportedAssetInfo> import_asset(const std::filesystem::path& project, const std::string& kind,
                                                     const std::string& source_path,
                                                     const std::optional<std::string>& licence);
[[nodiscard]] Result<std::vector<std::string>> list_assets(const std::filesystem::path& project,
                                                           const std::string& kind);
[[nodiscard]] Result<void> delete_asset(const std::filesystem::path& project, const std::string& kind,
                                        const std::string& name);

}  // namespace marlix::assets
