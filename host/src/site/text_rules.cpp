#include "site/text_rules.hpp"

#include "base/utf8.hpp"

namespace marlix {

bool is_valid_utf8(std::string_view bytes) { return utf8_valid(bytes); }

namespace {

// Decodes the code point that starts at `i`; answers its length, or 0 when the bytes there are not UTF-8.
size_t decode_at(std::string_view s, size_t i, char32_t& out) {
    const auto read = utf8_scalar_at(s, i);
    out = read.value;
    return read.length;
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
        if (len == 0 || !is_unicode_space(c)) break;
        begin += len;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = start_before(text, end);
        char32_t c = 0;
        size_t len = decode_at(text, start, c);
        if (len == 0 || start + len != end || !is_unicode_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace marlix
