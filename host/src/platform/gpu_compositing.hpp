// Whether the web view should composite its layers through OpenGL.
//
// WebKit composites and rasterises through GL by default. Without a GPU, GL is Mesa's software rasteriser, and
// every frame then goes through it twice (rasterising the tiles, then blending the layers): a dialog opening
// over the editor cost hundreds of milliseconds of processor time that way, against tens when WebKit paints
// on the processor directly. A machine with no DRM render node has no GPU that GL could use, so there the
// shell asks for painting without compositing. A render node that leads to a broken driver is not detected.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace marlix {

/** True when `dri` (normally /dev/dri) holds a render node, renderD<n>; false when it is missing or unreadable. */
[[nodiscard]] inline bool has_render_node(const std::filesystem::path& dri) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dri, ec);
    if (ec) return false;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 && name.size() > 7) return true;
    }
    return false;
}

}  // namespace marlix
