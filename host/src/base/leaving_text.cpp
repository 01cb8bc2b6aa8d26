#include "base/leaving_text.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace marlix {

namespace {

constexpr std::string_view kRedacted = "[redacted]";

std::mutex g_secrets_mu;
// Longest first, so a secret that holds another is replaced whole.
std::vector<std::string>& secrets() {
    static std::vector<std::string> list;
    return list;
}

// The model keys' runs, built once per change of the keys and shared read-only by every redaction.
class KeyRunTable {
public:
    explicit KeyRunTable(const std::vector<std::string>& keys) {
        for (const auto& key : keys) (key.size() < kMinRedactedKeyRun ? short_keys : long_keys).push_back(key);
        // Longest first, so a key that holds another is covered whole.
        std::stable_sort(short_keys.begin(), short_keys.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        // The views point into long_keys, which no longer changes.
        for (const auto& key : long_keys)
            for (std::size_t at = 0; at + kMinRedactedKeyRun <= key.size(); ++at) {
                const std::string_view gram = std::string_view(key).substr(at, kMinRedactedKeyRun);
                grams.insert(gram);
                const std::size_t slot = filter_slot(gram.data());
                filter[slot / 64] |= std::uint64_t{1} << (slot % 64);
            }
    }
    KeyRunTable(const KeyRunTable&) = delete;  // the views would point into the original
    KeyRunTable& operator=(const KeyRunTable&) = delete;
    // False when no window starting at `p` (kMinRedactedKeyRun bytes readable) can be a key's run; most
    // windows of ordinary text end here, without hashing the whole window.
    bool may_hold(const char* p) const {
        const std::size_t slot = filter_slot(p);
        return (filter[slot / 64] >> (slot % 64)) & 1;
    }

    std::vector<std::string> short_keys;  // whole keys only: too short to hold a run
    std::vector<std::string> long_keys;
    std::unordered_set<std::string_view> grams;  // every window of kMinRedactedKeyRun bytes of a long key

private:
    static constexpr std::size_t kFilterBits = 4096;
    static std::size_t filter_slot(const char* p) {
        std::uint64_t head;
        std::memcpy(&head, p, sizeof head);
        return static_cast<std::size_t>((head * 0x9E3779B97F4A7C15ull) >> 52) % kFilterBits;
    }
    std::array<std::uint64_t, kFilterBits / 64> filter{};
};
static_assert(kMinRedactedKeyRun >= sizeof(std::uint64_t));

std::mutex g_keys_mu;
std::vector<std::string>& model_keys() {
    static std::vector<std::string> list;
    return list;
}
std::shared_ptr<const KeyRunTable>& key_table() {
    static std::shared_ptr<const KeyRunTable> table;
    return table;
}
std::shared_ptr<const KeyRunTable> current_key_table() {
    std::lock_guard lock(g_keys_mu);
    return key_table();
}

// Length of the UTF-8 sequence starting at `i`, or 0 when it is not a valid one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) { return utf8_scalar_at(s, i).length; }

bool is_plain(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F || b == '"') return false;
        const std::size_t n = utf8_sequence(s, i);
        if (n == 0) return false;
        // U+0080 to U+009F, the second set of control characters.
        if (n == 2 && b == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) return false;
        i += n;
    }
    return true;
}

// The longest prefix of at most `limit` bytes that does not split a UTF-8 sequence.
std::string_view whole_prefix(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

}  // namespace

void remember_secret(std::string_view value) {
    if (value.size() < kMinRedactedSecret) return;
    std::lock_guard lock(g_secrets_mu);
    auto& list = secrets();
    if (std::find(list.begin(), list.end(), value) != list.end()) return;
    list.emplace_back(value);
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void remember_model_key(std::string_view value) {
    remember_secret(value);
    if (value.size() < kMinRedactedSecret) return;
    std::lock_guard lock(g_keys_mu);
    auto& keys = model_keys();
    if (std::find(keys.begin(), keys.end(), value) != keys.end()) return;
    keys.emplace_back(value);
    key_table() = std::make_shared<const KeyRunTable>(keys);
}

std::string redact_secrets(std::string text) {
    std::lock_guard lock(g_secrets_mu);
    for (const auto& secret : secrets()) {
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedacted.size()))
            text.replace(at, secret.size(), kRedacted);
    }
    return text;
}

std::string redact_model_key_runs(std::string text) {
    const std::shared_ptr<const KeyRunTable> table = current_key_table();
    if (!table || text.size() < kMinRedactedSecret) return text;
    const std::string_view view(text);
    std::vector<bool> hidden;
    auto hide = [&](std::size_t from, std::size_t count) {
        if (hidden.empty()) hidden.assign(text.size(), false);
        std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(from),
                  hidden.begin() + static_cast<std::ptrdiff_t>(from + count), true);
    };
    // The bytes covered by matching windows are exactly those of the runs of kMinRedactedKeyRun or more bytes
    // shared with a key, so no run needs to be grown from its first window.
    if (!table->grams.empty())
        for (std::size_t i = 0; i + kMinRedactedKeyRun <= view.size(); ++i) {
            if (!table->may_hold(view.data() + i)) continue;
            if (table->grams.count(view.substr(i, kMinRedactedKeyRun))) hide(i, kMinRedactedKeyRun);
        }
    for (const auto& key : table->short_keys)
        for (std::size_t at = view.find(key); at != std::string_view::npos; at = view.find(key, at + 1))
            hide(at, key.size());
    if (hidden.empty()) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (!hidden[i]) {
            out += text[i++];
            continue;
        }
        out += kRedacted;
        while (i < text.size() && hidden[i]) ++i;
    }
    return out;
}

void forget_secrets_for_tests() {
    {
        std::lock_guard lock(g_secrets_mu);
        secrets().clear();
    }
    std::lock_guard lock(g_keys_mu);
    model_keys().clear();
    key_table().reset();
}

std::string echo_text(std::string_view text) {
    if (text.size() <= kMaxEchoBytes && is_plain(text)) return std::string(text);
    return quoted_text(text);
}

std::string quoted_text(std::string_view text) {
    const std::string_view head = whole_prefix(text, kEchoExcerptBytes);
    const bool cut = head.size() < text.size();
    std::string quoted =
        nlohmann::json(std::string(head)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!cut) return quoted;
    quoted.insert(quoted.size() - 1, "…");
    return quoted + " (" + std::to_string(text.size()) + " bytes)";
}

std::string leaving_text(std::string text) {
    text = redact_secrets(std::move(text));
    if (text.size() <= kMaxLeavingTextBytes) return text;
    const std::size_t whole = text.size();
    text.resize(whole_prefix(text, kMaxLeavingTextBytes).size());
    return text + "… (the text was cut: it held " + std::to_string(whole) + " bytes)";
}

}  // namespace marlix
