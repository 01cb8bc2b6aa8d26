// The font scheme: serves the font library to the web view. Every request is answered at once: 200 with the
// file and its content type, or an empty 404; both carry "Access-Control-Allow-Origin: *" so pages on the
// application's other schemes may load the faces. The method and the query are not looked at.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "platform/scheme.hpp"

namespace marlix {

SchemeResponse serve_font(HostContext& ctx, const SchemeRequest& request);

// The same answer for a given library folder (or the error of its lookup).
SchemeResponse serve_font_from(const Result<std::filesystem::path>& folder, const SchemeRequest& request);

// The path with every "%XX" decoded; nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> percent_decoded(const std::string& path);

}  // namespace marlix
