// The preview store: the documents the preview frames load, by id.
//
// Invariants: after every registration the queue holds at most kPreviewCapacity ids; an id is in `documents`
// exactly while it is in `queue`; ids are "doc-" plus a counter that only grows, so an id is never reused in a
// run. Every step takes the store's lock for its map and queue operations only; the caller builds responses
// outside it. Nothing is written to disk: the store starts empty at every start of the program.
// Not promised: that a document stays until its frame is done with it. The interface evicts what its frames
// have left; the capacity bounds what an interface that never evicts can make the host hold.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace marlix {

// The registered preview documents by id: at most the newest 32, ids never reused within a run. Kept for the
// life of the process as a state of the running application (HostContext::state).
struct PreviewStore {
    std::mutex mu;
    std::deque<std::string> queue;                 // registered ids, oldest first
    std::map<std::string, std::string> documents;  // exactly the ids in queue
    std::uint64_t next_number = 0;
};

}  // namespace marlix

namespace marlix::preview {

inline constexpr std::size_t kPreviewCapacity = 32;

// "doc-" then decimal digits without a leading zero (except "0" itself), fitting an unsigned 64-bit number.
[[nodiscard]] std::optional<std::uint64_t> parse_preview_id(std::string_view id);
[[nodiscard]] std::string preview_id_text(std::uint64_t number);

// Stores the text under the next id, pushes the oldest out beyond the capacity, and answers the id.
[[nodiscard]] std::string register_document(PreviewStore& store, std::string html);
// Removes the id when it is a valid stored id; anything else changes nothing.
void evict_document(PreviewStore& store, std::string_view id);
// A copy of the stored text for a request path "/doc-<n>.html", or nothing.
[[nodiscard]] std::optional<std::string> document_for_path(PreviewStore& store, std::string_view path);
// The bytes of document text the store holds (for the benchmark and tests).
[[nodiscard]] std::size_t held_bytes(PreviewStore& store);

}  // namespace marlix::preview
