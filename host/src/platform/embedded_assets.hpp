// The built interface, carried inside the executable: one Brotli stream per file, looked up by URL path.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marlix {

struct EmbeddedAsset {
    std::string_view path;  // "/index.html", "/assets/index-XXXXXXXX.js"
    std::string_view mime;
    const unsigned char* data;  // Brotli stream
    std::size_t size;
};

std::span<const EmbeddedAsset> embedded_assets();
const EmbeddedAsset* find_embedded_asset(std::string_view path);
// "'sha256-<base64>'" for the boot page's inline scripts and every script asset.
std::span<const std::string_view> embedded_script_hashes();

// Decompresses one asset; nullopt when the stream is damaged.
std::optional<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace marlix
