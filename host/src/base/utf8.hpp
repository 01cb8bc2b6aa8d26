// What a UTF-8 lead byte starts: the readers of outside text (HTTP bodies, model streams) decode with the same
// strict rules, so they share this table.
#pragma once

#include <cstddef>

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

}  // namespace marlix
