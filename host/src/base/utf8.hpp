// UTF-8 as the host reads outside text (HTTP bodies, model streams, child output, server messages): one strict
// lead-byte table, one lossy decoder on it, and one loose decoder for text that is already ours.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marlix {

struct Utf8Lead {
    std::size_t length;         // 0 when the byte cannot start a sequence
    unsigned char second_low;   // the second byte's bounds, narrower than 0x80..0xBF after E0, ED, F0 and F4:
    unsigned char second_high;  // no overlong forms, no surrogates, nothing above U+10FFFF
};

constexpr Utf8Lead utf8_lead(unsigned char c) noexcept {
    if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
    if (c == 0xE0) return {3, 0xA0, 0xBF};
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return {3, 0x80, 0xBF};
    if (c == 0xED) return {3, 0x80, 0x9F};
    if (c == 0xF0) return {4, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
    if (c == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// A code point read loosely, for text that is ours or already checked: the lead byte's shape and the
// continuation bytes only (overlong forms and surrogates pass). Length 0 when no sequence starts at `i`.
struct Utf8Scalar {
    std::size_t length;
    char32_t value;
};

constexpr Utf8Scalar utf8_scalar_at(std::string_view s, std::size_t i) noexcept {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return {1, c};
    const std::size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return {0, 0};
    char32_t v = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0, 0};
        v = (v << 6) | (b & 0x3F);
    }
    return {n, v};
}

// Unicode's White_Space property.
constexpr bool is_unicode_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Replaces byte sequences that are not valid UTF-8 with U+FFFD (a maximal invalid prefix becomes one).
std::string utf8_lossy(std::string_view bytes);

// Whether utf8_lossy would leave the bytes as they are, found without building the copy.
bool utf8_valid(std::string_view bytes);

}  // namespace marlix
