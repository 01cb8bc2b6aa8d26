// Outside names through the font scheme's path reading and the asset name and path rules: any bytes must give
// an answer, never a crash, and whatever passes must stay inside its folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "assets/project_assets.hpp"
#include "fonts/library.hpp"
#include "fonts/scheme.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto decoded = marlix::percent_decoded(text)) {
        // An admitted reference is "fonts/" and one plain name: no separator, no parent reference.
        if (marlix::fonts::font_reference_type(*decoded)) {
            const std::string_view file = std::string_view(*decoded).substr(6);
            if (file.find('/') != std::string_view::npos || file.find("..") != std::string_view::npos) __builtin_trap();
        }
    }
    if (auto name = marlix::assets::check_asset_file_name(text); name.ok()) {
        const std::string& n = name.value();
        if (n.empty() || n.front() == '.' || n.find_first_of("/\\") != std::string::npos ||
            n.find("..") != std::string::npos || n.size() > marlix::assets::kMaxAssetNameBytes)
            __builtin_trap();
    }
    if (marlix::assets::is_project_asset_path(text)) {
        std::string normalized = text;
        for (auto& c : normalized)
            if (c == '\\') c = '/';
        if (normalized.find("/../") != std::string::npos || normalized.find("//") != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
