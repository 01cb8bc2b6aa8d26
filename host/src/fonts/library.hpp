// The font library and the icon set: two resource folders beside the executable, and reading one library
// font by its reference "fonts/<file>". Every caller (the font scheme, the export writer, the deploy run)
// goes through these, so a name is admitted or refused by one rule wherever it is read.
//
// Nothing is cached: each call finds its folder and reads the file anew.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace marlix::fonts {

// The folder of the running executable (the resource folder).
[[nodiscard]] Result<std::filesystem::path> resource_dir();

// resource/<name> when that is a directory, else the fallback, which is not checked.
std::filesystem::path library_dir_in(const std::filesystem::path& resource, std::string_view name,
                                     const std::filesystem::path& fallback);

// "fonts" and "icons" beside the executable, else the folders of the source tree the build laid them in.
[[nodiscard]] Result<std::filesystem::path> font_library_dir();
[[nodiscard]] Result<std::filesystem::path> icon_library_dir();

// The content type of a valid reference ("font/woff2" or "font/woff"), or nothing when the reference is not
// "fonts/" and a plain file name of the admitted characters ending in ".woff2" or ".woff".
std::optional<std::string> font_reference_type(std::string_view reference);

struct BundledFont {
    std::string bytes;
    std::string content_type;
};

// The file a valid reference names in the folder; nothing when the reference is refused or the file cannot
// be read.
std::optional<BundledFont> read_bundled_font(const std::filesystem::path& folder, std::string_view reference);

// The whole of a regular file, or AppError::io(operation, the path, the system's sentence for the errno); a
// folder fails as EISDIR, anything else that is not a regular file as EINVAL.
[[nodiscard]] Result<std::string> read_file_bytes(const std::filesystem::path& path,
                                                  const char* operation = "file's read");

}  // namespace marlix::fonts
