/*
 * Answers the web view's requests for library fonts by turning the request path into a reference
 * that read_bundled_font judges and reads. The path loses its query and one leading slash, then is
 * percent-decoded once. A failed folder lookup, a malformed escape and a refused or unreadable
 * file all end in the same empty 404.
 */
#include "fonts/scheme.hpp"

#include "fonts/library.hpp"

namespace marlix {

namespace {

SchemeResponse not_found() { return SchemeResponse{404, "", "", {{"Access-Control-Allow-Origin", "*"}}}; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percent_decoded(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out.push_back(path[i]);
            continue;
        }
        // Both digits must lie inside the string: in "a%2" the "%" is at index 1 and 1 + 2 reaches
        // the size 3, so the path is refused. "%2F" gives 2 * 16 + 15 = 47, a slash.
        if (i + 2 >= path.size()) return std::nullopt;
        const int high = hex_value(path[i + 1]);
        const int low = hex_value(path[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(char(high * 16 + low));
        i += 2;
    }
    return out;
}

SchemeResponse serve_font_from(const Result<std::filesystem::path>& folder, const SchemeRequest& request) {
    if (!folder) return not_found();
    std::string path = request.path.empty() ? "/" : request.path;
    // The query is cut before decoding, so an encoded "%3F" stays part of the name instead of
    // starting a query.
    if (const auto query = path.find('?'); query != std::string::npos) path.resize(query);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    // The web view sends a space in a file name as "%20": decode first, then the name rule judges the result,
    // so an encoded separator or dot-dot is refused like a literal one.
    auto decoded = percent_decoded(path);
    if (!decoded) return not_found();
    auto font = fonts::read_bundled_font(*folder, *decoded);
    if (!font) return not_found();
    return SchemeResponse{
        200, std::move(font->content_type), std::move(font->bytes), {{"Access-Control-Allow-Origin", "*"}}};
}

SchemeResponse serve_font(HostContext&, const SchemeRequest& request) {
    return serve_font_from(fonts::font_library_dir(), request);
}

}  // namespace marlix
