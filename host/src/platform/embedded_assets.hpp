// The built interface, carried inside the executable: one Brotli stream per file, looked up by URL path.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace marlix {

struct EmbeddedAsset {
    std::string_view path;  // "/index.html", "/assets/index-XXXXXXXX.js"
    std::string_view mime;
    const unsigned char* data;  // Brotli stream
    std::size_t size;
};

// The generated table (host/tools/embed_assets.py), sorted by path; test binaries link an empty one.
extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;
extern const std::string_view kEmbeddedScriptHashes[];
extern const std::size_t kEmbeddedScriptHashCount;

std::span<const EmbeddedAsset> embedded_assets();
const EmbeddedAsset* find_embedded_asset(std::string_view path);
// "'sha256-<base64>'" for the boot page's inline scripts and every script asset.
std::span<const std::string_view> embedded_script_hashes();

// The most one asset may inflate to: several times the largest file the interface build makes.
inline constexpr std::size_t kMaxAssetBytes = 128u << 20;

// Decompresses one asset; an error when the stream is damaged or would inflate past `limit`.
[[nodiscard]] Result<std::string> decompress_asset(const EmbeddedAsset& asset, std::size_t limit = kMaxAssetBytes);

}  // namespace marlix
