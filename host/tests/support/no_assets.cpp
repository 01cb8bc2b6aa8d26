// An empty asset table for test binaries, which do not carry the interface.
#include "platform/embedded_assets.hpp"

namespace marlix {
// Namespace-scope constants have internal linkage unless declared extern; the core library looks them up.
extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;
extern const std::string_view kEmbeddedScriptHashes[];
extern const std::size_t kEmbeddedScriptHashCount;

const EmbeddedAsset kEmbeddedAssets[] = {{"", "", nullptr, 0}};
const std::size_t kEmbeddedAssetCount = 0;
const std::string_view kEmbeddedScriptHashes[] = {""};
const std::size_t kEmbeddedScriptHashCount = 0;
}  // namespace marlix
