#include "preview/scheme.hpp"

#include "preview/store.hpp"

namespace marlix {

// The path as the request URI writes it: neither percent-decoded nor carrying the query or fragment, whatever
// the toolkit's own path accessor does with them.
std::string preview_request_path(const SchemeRequest& request) {
    std::string_view uri = request.uri;
    const auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return request.path;
    std::string_view rest = uri.substr(scheme_end + 3);
    const auto path_start = rest.find_first_of("/?#");
    if (path_start == std::string_view::npos) return "/";
    rest = rest.substr(path_start);
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string("/") : std::string(rest);
}

// The copy is taken under the store's lock; the response is built outside it.
SchemeResponse serve_preview(HostContext& ctx, const SchemeRequest& request) {
    auto text = preview::document_for_path(ctx.previews, preview_request_path(request));
    if (!text) return SchemeResponse{404, "", "", {}};
    return SchemeResponse{200, "text/html; charset=utf-8", std::move(*text), {{"Access-Control-Allow-Origin", "*"}}};
}

}  // namespace marlix
