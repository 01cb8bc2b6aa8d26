#include "preview/scheme.hpp"

#include "library/corpus_files.hpp"
#include "preview/store.hpp"

namespace marlix {

namespace {

// A segment of a pinned library path: letters, digits, '.', '-' and '_', never empty, "." or "..". Nothing is
// percent-decoded, so an encoded separator or dot simply fails the check.
bool plain_segment(std::string_view segment) {
    if (segment.empty() || segment == "." || segment == "..") return false;
    for (char c : segment) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The corpus's pinned library file a preview document references as "vendor/<library>/<version>/<path>", so a
// placed snippet's library runs in the canvas as it will in the exported site. Only scripts and stylesheets.
std::optional<SchemeResponse> serve_vendor_file(const std::string& path) {
    constexpr std::string_view prefix = "/vendor/";
    if (!path.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = std::string_view(path).substr(prefix.size());
    size_t start = 0;
    for (;;) {
        const size_t slash = rest.find('/', start);
        if (!plain_segment(
                rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
            return SchemeResponse{404, "", "", {}};
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::string mime;
    if (rest.ends_with(".js"))
        mime = "text/javascript; charset=utf-8";
    else if (rest.ends_with(".css"))
        mime = "text/css; charset=utf-8";
    else
        return SchemeResponse{404, "", "", {}};
    auto v2 = library::locate_corpus_folder(library::process_corpus_search());
    if (!v2) return SchemeResponse{404, "", "", {}};
    auto body = library::read_whole_file(v2->parent_path() / "vendor" / std::string(rest));
    if (!body) return SchemeResponse{404, "", "", {}};
    return SchemeResponse{200, std::move(mime), std::move(*body), {{"Access-Control-Allow-Origin", "*"}}};
}

}  // namespace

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
    const std::string path = preview_request_path(request);
    if (auto vendor = serve_vendor_file(path)) return std::move(*vendor);
    auto text = preview::document_for_path(ctx.state<PreviewStore>(), path);
    if (!text) return SchemeResponse{404, "", "", {}};
    return SchemeResponse{200, "text/html; charset=utf-8", std::move(*text), {{"Access-Control-Allow-Origin", "*"}}};
}

}  // namespace marlix
