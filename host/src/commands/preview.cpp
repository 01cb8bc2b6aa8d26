/*
 * Puts preview documents into the store that the caller passes in and evicts them again by id.
 */
#include "commands/preview.hpp"

#include "preview/store.hpp"

namespace marlix::commands {

Result<json> preview_register(const std::string& html, PreviewStore& store) {
    return json(preview::register_document(store, html));
}

Result<json> preview_evict(const std::string& id, PreviewStore& store) {
    preview::evict_document(store, id);
    return json(nullptr);
}

}  // namespace marlix::commands
