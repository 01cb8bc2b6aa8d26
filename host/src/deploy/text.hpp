// Small text helpers of the deploy area: the quoted form of a typed path, Unicode blank trimming and the
// strict Base64 codec the upload files travel in.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace marlix::deploy {

// A typed path or name as shown to the user: between double quotes, a backslash before '"' and '\',
// \t \r \n \0 for those characters and \u{hex} for other non-printable characters.
std::string quoted(std::string_view text);

// Whether the text holds nothing but Unicode white space (or nothing at all).
bool is_blank(std::string_view text);
// The text without leading and trailing Unicode white space.
std::string_view trim_blanks(std::string_view text);

// Standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);

// Strict standard Base64: padding present and canonical, no white space, zero trailing bits. Answers the
// bytes, or an error whose failure_text describes the first fault (a clause for the caller's sentence).
[[nodiscard]] Result<std::string> base64_decode(std::string_view text);

// Unpadded standard Base64 (the form of host-key fingerprints).
std::string base64_encode_unpadded(std::string_view bytes);

}  // namespace marlix::deploy
