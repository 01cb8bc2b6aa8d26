/*
 * Looks up the interface's files in the table linked into the program and inflates them on
 * request. The lookup returns a pointer into that table; decompress_asset builds a new string from
 * the entry's Brotli stream.
 */
#include "platform/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace marlix {

std::span<const EmbeddedAsset> embedded_assets() { return {kEmbeddedAssets, kEmbeddedAssetCount}; }

const EmbeddedAsset* find_embedded_asset(std::string_view path) {
    // The table is sorted by path.
    auto assets = embedded_assets();
    auto it = std::lower_bound(assets.begin(), assets.end(), path,
                               [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    // lower_bound gives the first path not below the one asked for, so "/b" can land on "/c"; the
    // equality test turns that into no match.
    if (it == assets.end() || it->path != path) return nullptr;
    return &*it;
}

std::span<const std::string_view> embedded_script_hashes() { return {kEmbeddedScriptHashes, kEmbeddedScriptHashCount}; }

Result<std::string> decompress_asset(const EmbeddedAsset& asset, std::size_t limit) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return invalid_error("the Brotli decoder could not start");
    std::string out;
    size_t avail_in = asset.size;
    const uint8_t* next_in = asset.data;
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t buf[64 * 1024];
        size_t avail_out = sizeof buf;
        uint8_t* next_out = buf;
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        const std::size_t produced = sizeof buf - avail_out;
        // out never grows past limit, so this subtraction cannot wrap. With a limit of 100000, a
        // first chunk of 65536 leaves 34464, and a larger second one is refused.
        if (produced > limit - out.size()) {
            BrotliDecoderDestroyInstance(st);
            return invalid_error(std::string(asset.path) + " would inflate past " + std::to_string(limit) + " bytes");
        }
        out.append(reinterpret_cast<const char*>(buf), produced);
    }
    BrotliDecoderDestroyInstance(st);
    // The whole input was given at once, so a decoder still asking for more means a cut-off
    // stream.
    if (r != BROTLI_DECODER_RESULT_SUCCESS)
        return invalid_error(std::string(asset.path) + " is not a whole Brotli stream");
    return out;
}

}  // namespace marlix
