// An empty asset table for test binaries, which do not carry the interface.
#include "platform/embedded_assets.hpp"

namespace marlix {
const EmbeddedAsset kEmbeddedAssets[] = {{"", "", nullptr, 0}};
const std::size_t kEmbeddedAssetCount = 0;
const std::string_view kEmbeddedScriptHashes[] = {""};
const std::size_t kEmbeddedScriptHashCount = 0;
}  // namespace marlix
