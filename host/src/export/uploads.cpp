#include "export/uploads.hpp"

#include <algorithm>

#include "export/file_names.hpp"

namespace marlix::exporting {

namespace {

std::size_t held_bytes_locked(const ExportUploads& uploads) {
    std::size_t bytes = 0;
    for (const auto& h : uploads.held) bytes += h.text.size();
    return bytes;
}

void drop_locked(ExportUploads& uploads, const std::string& name) {
    std::erase_if(uploads.held, [&](const ExportUploads::Held& h) { return h.name == name; });
}

}  // namespace

Result<void> append_upload(ExportUploads& uploads, const std::string& name, std::int64_t slice, std::string_view text) {
    if (name.empty() || name.size() > kUploadNameLength)
        return invalid_error("a document sent ahead of its export is named by 1 to " +
                             std::to_string(kUploadNameLength) + " characters, not " + std::to_string(name.size()) +
                             ", so the slice was not kept");
    std::lock_guard lock(uploads.mu);
    auto it = std::find_if(uploads.held.begin(), uploads.held.end(),
                           [&](const ExportUploads::Held& h) { return h.name == name; });
    if (slice == 0) {
        if (it != uploads.held.end()) uploads.held.erase(it);
        uploads.held.push_back({name, 0, {}});
        while (uploads.held.size() > kHeldUploads) uploads.held.pop_front();
        it = std::prev(uploads.held.end());
    } else if (it == uploads.held.end() || it->slices != slice) {
        const std::int64_t expected = it == uploads.held.end() ? 0 : it->slices;
        drop_locked(uploads, name);
        return invalid_error("slice " + std::to_string(slice) + " of the document sent ahead as " + quote_text(name) +
                             " came where slice " + std::to_string(expected) +
                             " was due, so the document was dropped and nothing will be written from it");
    }
    if (held_bytes_locked(uploads) + text.size() > kHeldUploadBytes) {
        drop_locked(uploads, name);
        return invalid_error("the documents sent ahead of their export would hold more than " +
                             std::to_string(kHeldUploadBytes >> 20) + " MiB, so the document sent as " +
                             quote_text(name) + " was dropped and nothing will be written from it");
    }
    it->text.append(text);
    it->slices += 1;
    return {};
}

std::optional<std::string> take_upload(ExportUploads& uploads, const std::string& name) {
    std::lock_guard lock(uploads.mu);
    auto it = std::find_if(uploads.held.begin(), uploads.held.end(),
                           [&](const ExportUploads::Held& h) { return h.name == name; });
    if (it == uploads.held.end()) return std::nullopt;
    std::string text = std::move(it->text);
    uploads.held.erase(it);
    return text;
}

std::size_t held_upload_bytes(ExportUploads& uploads) {
    std::lock_guard lock(uploads.mu);
    return held_bytes_locked(uploads);
}

}  // namespace marlix::exporting
