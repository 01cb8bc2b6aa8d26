#include "base/leaving_text.hpp"
#include "base/utf8.hpp"

#include <algorithm>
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

std::string redact_secrets(std::string text) {
    std::lock_guard lock(g_secrets_mu);
    for (const auto& secret : secrets()) {
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedacted.size()))
            text.replace(at, secret.size(), kRedacted);
    }
    return text;
}

std::string redact_secret_runs(std::string text) {
    std::lock_guard lock(g_secrets_mu);
    const auto& list = secrets();
    if (list.empty() || text.size() < kMinRedactedSecret) return text;
    // Marks every byte that lies in a run of at least kMinRedactedSecret bytes found in some secret.
    std::unordered_set<std::string_view> grams;
    for (const auto& secret : list)
        for (std::size_t at = 0; at + kMinRedactedSecret <= secret.size(); ++at)
            grams.insert(std::string_view(secret).substr(at, kMinRedactedSecret));
    std::vector<bool> hidden(text.size(), false);
    bool any = false;
    const std::string_view view(text);
    for (std::size_t i = 0; i + kMinRedactedSecret <= view.size(); ++i) {
        const std::string_view seed = view.substr(i, kMinRedactedSecret);
        if (!grams.count(seed)) continue;
        std::size_t longest = 0;
        for (const auto& secret : list) {
            for (std::size_t at = secret.find(seed); at != std::string::npos; at = secret.find(seed, at + 1)) {
                std::size_t n = kMinRedactedSecret;
                while (i + n < view.size() && at + n < secret.size() && view[i + n] == secret[at + n]) ++n;
                longest = std::max(longest, n);
            }
        }
        if (longest == 0) continue;
        any = true;
        std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(i),
                  hidden.begin() + static_cast<std::ptrdiff_t>(i + longest), true);
    }
    if (!any) return text;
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
    std::lock_guard lock(g_secrets_mu);
    secrets().clear();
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
