// What a deploy reads from disk besides the files the interface sends: the bundled font library and the
// project's imported assets.
//
// These follow the rules of the font scheme and of the asset commands; once those areas expose their own
// readers, the deploy run should call them instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "lib/error.hpp"

namespace marlix::deploy {

// "fonts" beside the executable when that is a folder, else the build-time fallback.
[[nodiscard]] Result<std::filesystem::path> font_library_dir();

// The bytes of "fonts/<file>" in the folder, or nothing when the reference is not a plain catalogued font
// file name or the file cannot be read.
std::optional<std::string> read_bundled_font(const std::filesystem::path& folder, const std::string& reference);

// The bytes of a project asset ("assets/..."), refusing any path that could leave the project folder.
[[nodiscard]] Result<std::string> read_project_asset(const std::filesystem::path& project, const std::string& path);

}  // namespace marlix::deploy
