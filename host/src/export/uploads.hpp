// Documents the window sends ahead of the export request that writes them, a slice at a time, so that no one
// send holds the window's thread for a whole page (every send copies its text several times on the way).
//
// Contract:
// - Held in memory only: nothing reaches the export folder until export_page takes the document and writes it
//   whole (atomically, like any document), so a document that never arrives whole is never written.
// - Slice 0 starts the document anew under its name; every further slice must follow the one before, else the
//   document is dropped and the slice refused, so slices lost or out of order never make a document.
// - At most kHeldUploads documents and kHeldUploadBytes bytes are held: starting one more lets go of the oldest,
//   so an export the window abandoned half way does not keep its slices for the life of the process.
// - A document is taken once: export_page lets go of it whatever its answer.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace marlix {

// The documents sent ahead, oldest first; a state of the running application (HostContext::state).
struct ExportUploads {
    struct Held {
        std::string name;
        // Kept as they came and joined once, when export_page takes the document on a pool thread: appending
        // each slice to one growing text recopied the whole of it on every growth, on the window's main loop.
        std::vector<std::string> slices;
        std::size_t bytes = 0;
    };
    std::mutex mu;
    std::deque<Held> held;
};

}  // namespace marlix

namespace marlix::exporting {

inline constexpr std::size_t kHeldUploads = 8;
inline constexpr std::size_t kHeldUploadBytes = std::size_t(256) << 20;
inline constexpr std::size_t kUploadNameLength = 64;

// Adds slice `slice` of the document named `name`, kept as it is (moved in, never copied).
[[nodiscard]] Result<void> append_upload(ExportUploads& uploads, const std::string& name, std::int64_t slice,
                                         std::string text);
// The whole document sent under `name`, let go of by the store; nothing when none is held under that name.
[[nodiscard]] std::optional<std::string> take_upload(ExportUploads& uploads, const std::string& name);
// The bytes of document text held (for tests).
[[nodiscard]] std::size_t held_upload_bytes(ExportUploads& uploads);

}  // namespace marlix::exporting
