// The icon set: one "<name>.svg" per icon in the folders "outline" and "filled" of the icon library.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marlix::fonts {

struct IconEntry {
    std::string name;
    std::string variant;
};

// Every "*.svg" entry with a valid UTF-8 name of both variant folders, sorted by name, then variant, byte by
// byte. A folder or an entry that cannot be read is left out.
std::vector<IconEntry> list_icons(const std::filesystem::path& folder);

// The icon's file text; nothing when the name is not ASCII letters, digits and "-", the variant is not
// "outline" or "filled", or the file cannot be read as UTF-8 text.
std::optional<std::string> read_icon_svg(const std::filesystem::path& folder, const std::string& name,
                                         const std::string& variant);

}  // namespace marlix::fonts
