/*
 * Lists the icons in the outline and filled subfolders of a library and reads one icon's SVG text
 * by name and variant, passing over whatever is not valid UTF-8.
 */
#include "fonts/icons.hpp"

#include <dirent.h>

#include <algorithm>

#include "fonts/library.hpp"
#include "site/text_rules.hpp"

namespace marlix::fonts {

namespace fs = std::filesystem;

std::vector<IconEntry> list_icons(const fs::path& folder) {
    std::vector<IconEntry> out;
    for (const char* variant : {"outline", "filled"}) {
        // readdir rather than a directory iterator: thousands of entries, and only the names are needed.
        DIR* dir = ::opendir((folder / variant).c_str());
        if (!dir) continue;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (!name.ends_with(".svg") || !is_valid_utf8(name)) continue;
            // Copied into a string because the next readdir may overwrite the entry; the 4 is the
            // length of ".svg".
            out.push_back(IconEntry{std::string(name.substr(0, name.size() - 4)), variant});
        }
        ::closedir(dir);
    }
    // readdir promises no order. An icon "home" found in both folders comes out as filled, then
    // outline.
    std::stable_sort(out.begin(), out.end(), [](const IconEntry& a, const IconEntry& b) {
        if (a.name != b.name) return a.name < b.name;
        return a.variant < b.variant;
    });
    return out;
}

std::optional<std::string> read_icon_svg(const fs::path& folder, const std::string& name, const std::string& variant) {
    if (name.empty()) return std::nullopt;
    // The name becomes part of a path, so "/" and "." must not pass: "../x" would leave the
    // variant folder.
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return std::nullopt;
    if (variant != "outline" && variant != "filled") return std::nullopt;
    auto text = read_file_bytes(folder / variant / (name + ".svg"));
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

}  // namespace marlix::fonts
