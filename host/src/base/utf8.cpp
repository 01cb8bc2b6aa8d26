/*
 * Two scans over raw bytes that share the table of utf8_lead: utf8_lossy rebuilds the text with
 * bad sequences replaced, and utf8_valid answers whether it would change anything. Both must keep
 * to the same bounds, or the two would disagree.
 */
#include "base/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace marlix {

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    static const char kReplacement[] = "\xEF\xBF\xBD";
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        const Utf8Lead lead = utf8_lead(c);
        const size_t len = lead.length;
        const unsigned lo = lead.second_low, hi = lead.second_high;
        if (len == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        size_t j = 1;
        for (; j < len && i + j < n; ++j) {
            unsigned b = p[i + j];
            // Only the second byte has narrowed bounds. E0 80 80 stops at j = 1, so E0 is replaced
            // alone and each stray 80 after it in turn, three replacements in all.
            unsigned l = (j == 1) ? lo : 0x80, h = (j == 1) ? hi : 0xBF;
            if (b < l || b > h) break;
        }
        if (j == len) {
            out.append(reinterpret_cast<const char*>(p + i), len);
            i += len;
        } else {
            // A maximal invalid prefix becomes one replacement character.
            out += kReplacement;
            // For F0 9F 98 41, j stops at 3: three bytes are replaced by one character and 41 is
            // read afresh.
            i += std::max<size_t>(j, 1);
        }
    }
    return out;
}

bool utf8_valid(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {  // eight ASCII bytes at a time
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            // The mask tests the top bit of each byte, so the machine's byte order does not
            // matter.
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const Utf8Lead lead = utf8_lead(c);
        const std::size_t len = lead.length;
        const unsigned lo = lead.second_low, hi = lead.second_high;
        // A nonzero length is at least 2, so this check also makes the read of p[i + 1] below stay
        // in range.
        if (len == 0 || i + len > n) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t j = 2; j < len; ++j)
            if (p[i + j] < 0x80 || p[i + j] > 0xBF) return false;
        i += len;
    }
    return true;
}

}  // namespace marlix
