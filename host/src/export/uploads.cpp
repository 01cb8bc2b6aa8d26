/*
 * Collects documents that arrive in numbered slices and hands each out once as a single text.
 * append_upload starts, extends or drops an entry, and take_upload removes it and joins its
 * slices. The public functions take the store's mutex themselves, while the _locked helpers rely
 * on their caller holding it.
 */
#include "export/uploads.hpp"

#include <algorithm>
#include <utility>

#include "export/file_names.hpp"

namespace marlix::exporting {

namespace {

std::size_t held_bytes_locked(const ExportUploads& uploads) {
    std::size_t bytes = 0;
    for (const auto& h : uploads.held) bytes += h.bytes;
    return bytes;
}

void drop_locked(ExportUploads& uploads, const std::string& name) {
    std::erase_if(uploads.held, [&](const ExportUploads::Held& h) { return h.name == name; });
}

}  // namespace

Result<void> append_upload(ExportUploads& uploads, const std::string& name, std::int64_t slice, std::string text) {
    if (name.empty() || name.size() > kUploadNameLength)
        return invalid_error("a document sent ahead of its export is named by 1 to " +
                             std::to_string(kUploadNameLength) + " characters, not " + std::to_string(name.size()) +
                             ", so the slice was not kept");
    std::lock_guard lock(uploads.mu);
    auto it = std::find_if(uploads.held.begin(), uploads.held.end(),
                           [&](const ExportUploads::Held& h) { return h.name == name; });
    if (slice == 0) {
        if (it != uploads.held.end()) uploads.held.erase(it);
        // The new entry goes to the back and the loop below drops from the front, so the document
        // just started is not the one let go.
        uploads.held.push_back({name, {}, 0});
        while (uploads.held.size() > kHeldUploads) uploads.held.pop_front();
        it = std::prev(uploads.held.end());
    } else if (it == uploads.held.end() || std::cmp_not_equal(it->slices.size(), slice)) {
        // Worked out before drop_locked invalidates the iterator. With slices 0 and 1 held, slice
        // 3 is refused because 2 was due; the document is then gone, so a later slice 2 is told
        // that 0 was due.
        const std::int64_t expected = it == uploads.held.end() ? 0 : static_cast<std::int64_t>(it->slices.size());
        drop_locked(uploads, name);
        return invalid_error("slice " + std::to_string(slice) + " of the document sent ahead as " + quote_text(name) +
                             " came where slice " + std::to_string(expected) +
                             " was due, so the document was dropped and nothing will be written from it");
    }
    // Counts every held document, this one's earlier slices included: 250 MiB held plus a 7 MiB
    // slice is refused, while a sum of exactly 256 MiB passes.
    if (held_bytes_locked(uploads) + text.size() > kHeldUploadBytes) {
        drop_locked(uploads, name);
        return invalid_error("the documents sent ahead of their export would hold more than " +
                             std::to_string(kHeldUploadBytes >> 20) + " MiB, so the document sent as " +
                             quote_text(name) + " was dropped and nothing will be written from it");
    }
    it->bytes += text.size();
    it->slices.push_back(std::move(text));
    return {};
}

std::optional<std::string> take_upload(ExportUploads& uploads, const std::string& name) {
    std::lock_guard lock(uploads.mu);
    auto it = std::find_if(uploads.held.begin(), uploads.held.end(),
                           [&](const ExportUploads::Held& h) { return h.name == name; });
    if (it == uploads.held.end()) return std::nullopt;
    ExportUploads::Held held = std::move(*it);
    uploads.held.erase(it);
    // A document of one slice needs no join, so its text is moved out instead of copied.
    if (held.slices.size() == 1) return std::move(held.slices.front());
    std::string text;
    text.reserve(held.bytes);
    for (const auto& slice : held.slices) text += slice;
    return text;
}

std::size_t held_upload_bytes(ExportUploads& uploads) {
    std::lock_guard lock(uploads.mu);
    return held_bytes_locked(uploads);
}

}  // namespace marlix::exporting
