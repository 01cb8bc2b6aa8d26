// Small text rules shared by the site store and the version history: UTF-8 validity, trimming of Unicode
// white space, and paths turned into text that is always safe to put into a sentence or a JSON answer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace marlix {

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode_space(std::string_view text);

// A path as text for messages; bytes that are not UTF-8 become U+FFFD, so the text can always be answered.
std::string path_text(const std::filesystem::path& path);

}  // namespace marlix
