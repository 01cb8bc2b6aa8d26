/*
 * Keeps a bounded set of preview documents in memory under generated ids. Registration numbers a
 * document and drops the oldest beyond the capacity; lookup and eviction parse the text they are
 * given into a number and rebuild the key from it, so only well-formed ids reach the map. That
 * parsing needs no lock; the map and queue are changed together under it.
 */
#include "preview/store.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

namespace marlix::preview {

namespace {
constexpr std::string_view kPrefix = "doc-";
constexpr std::string_view kSuffix = ".html";
}  // namespace

std::optional<std::uint64_t> parse_preview_id(std::string_view id) {
    if (!id.starts_with(kPrefix)) return std::nullopt;
    std::string_view digits = id.substr(kPrefix.size());
    // Refusing "doc-07" leaves each number a single spelling, the one preview_id_text() writes.
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    std::uint64_t n = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = std::uint64_t(c - '0');
        // Tested before multiplying, as the result could wrap. At n = 1844674407370955161 the
        // digit 5 passes and gives the maximum, while 6 is refused.
        if (n > (kMax - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

std::string preview_id_text(std::uint64_t number) { return std::string(kPrefix) + std::to_string(number); }

std::string register_document(PreviewStore& store, std::string html) {
    std::lock_guard lock(store.mu);
    const std::string id = preview_id_text(store.next_number++);
    store.documents.insert_or_assign(id, std::move(html));
    store.queue.push_back(id);
    // The 33rd registration, doc-32, pushes out doc-0. The map entry goes first, while the front
    // of the queue still names it.
    while (store.queue.size() > kPreviewCapacity) {
        store.documents.erase(store.queue.front());
        store.queue.pop_front();
    }
    return id;
}

void evict_document(PreviewStore& store, std::string_view id) {
    auto n = parse_preview_id(id);
    if (!n) return;
    const std::string key = preview_id_text(*n);
    std::lock_guard lock(store.mu);
    store.documents.erase(key);
    store.queue.erase(std::remove(store.queue.begin(), store.queue.end(), key), store.queue.end());
}

std::optional<std::string> document_for_path(PreviewStore& store, std::string_view path) {
    if (path.empty()) path = "/";
    if (!path.starts_with('/')) return std::nullopt;
    path.remove_prefix(1);
    if (!path.ends_with(kSuffix)) return std::nullopt;
    path.remove_suffix(kSuffix.size());
    // By now "/doc-7.html" has been cut down to "doc-7".
    auto n = parse_preview_id(path);
    if (!n) return std::nullopt;
    const std::string key = preview_id_text(*n);
    std::lock_guard lock(store.mu);
    auto it = store.documents.find(key);
    if (it == store.documents.end()) return std::nullopt;
    return it->second;
}

std::size_t held_bytes(PreviewStore& store) {
    std::lock_guard lock(store.mu);
    std::size_t total = 0;
    for (const auto& [_, text] : store.documents) total += text.size();
    return total;
}

}  // namespace marlix::preview
