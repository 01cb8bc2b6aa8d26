#include "site/text_rules.hpp"

#include "http/body_reader.hpp"

namespace marlix {

bool is_valid_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

namespace {

bool is_space_code_point(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point that starts at `i`; answers its length, or 0 when the bytes there are not UTF-8.
size_t decode_at(std::string_view s, size_t i, char32_t& out) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        out = c;
        return 1;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    char32_t v = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    out = v;
    return len;
}

// The start of the code point that ends just before `end`.
size_t start_before(std::string_view s, size_t end) {
    size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
    return i;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        size_t len = decode_at(text, begin, c);
        if (len == 0 || !is_space_code_point(c)) break;
        begin += len;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = start_before(text, end);
        char32_t c = 0;
        size_t len = decode_at(text, start, c);
        if (len == 0 || start + len != end || !is_space_code_point(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace marlix
