// The custom URI schemes: the application's own pages and the schemes the areas register.
#include "shell/gtk_shell.hpp"

namespace marlix::gtk {

void GtkShell::register_scheme(const std::string& name, SchemeHandler handler) {
    // The slot carries both the shell and the handler to the static callback. WebKit owns it from
    // here and frees it through the lambda below, so nothing else may delete it.
    auto* slot = new SchemeSlot{this, std::move(handler)};
    webkit_web_context_register_uri_scheme(web_ctx_, name.c_str(), on_scheme, slot,
                                           [](gpointer ud) { delete static_cast<SchemeSlot*>(ud); });
}

void GtkShell::on_scheme(WebKitURISchemeRequest* req, gpointer ud) {
    auto* slot = static_cast<SchemeSlot*>(ud);
    SchemeRequest r;
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    r.method = method ? method : "GET";
    r.uri = webkit_uri_scheme_request_get_uri(req);
    const char* path = webkit_uri_scheme_request_get_path(req);
    r.path = path ? path : "/";
    // The body is read to its end on this thread before the handler runs, in chunks of at most 64
    // KiB. The stream comes with a reference of its own, hence the unref.
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(req)) {
        char buf[64 * 1024];
        gssize n;
        while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0) r.body.append(buf, size_t(n));
        g_object_unref(in);
    }
    SchemeResponse resp = slot->handler(*slot->self, r);
    respond(req, resp);
}

void GtkShell::respond(WebKitURISchemeRequest* req, const SchemeResponse& resp) {
    // The bytes are copied because WebKit may still be reading the stream after this function has
    // returned and `resp` is gone.
    GBytes* bytes = g_bytes_new(resp.body.data(), resp.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, gint64(resp.body.size()));
    webkit_uri_scheme_response_set_status(out, guint(resp.status), nullptr);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // An empty type sends no Content-Type at all (the font scheme's 404 carries one header only).
    if (!resp.mime.empty()) {
        webkit_uri_scheme_response_set_content_type(out, resp.mime.c_str());
        soup_message_headers_append(h, "Content-Type", resp.mime.c_str());
    }
    for (const auto& [k, v] : resp.headers) soup_message_headers_append(h, k.c_str(), v.c_str());
    // This call takes over the headers, so `h` must not be freed below; the three unrefs after it
    // drop just the references made here.
    webkit_uri_scheme_response_set_http_headers(out, h);
    webkit_uri_scheme_request_finish_with_response(req, out);
    g_object_unref(out);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

SchemeResponse GtkShell::serve_app(const SchemeRequest& r) {
    // An empty path and "/" both become "/index.html" before anything else looks at the path, so
    // the policy check below covers all three spellings.
    std::string path = r.path.empty() || r.path == "/" ? "/index.html" : r.path;
    const EmbeddedAsset* asset = find_embedded_asset(path);
    if (!asset) return SchemeResponse{404, "text/plain", "No such file in the application: " + path, {}};
    auto body = decompress_asset(*asset);
    if (!body) return SchemeResponse{500, "text/plain", "The application file " + path + " is damaged.", {}};
    SchemeResponse resp{200, std::string(asset->mime), std::move(*body), {}};
    trace_startup_served(path);
    // "text/css" goes out as "text/css; charset=utf-8", while "image/png" stays as it is.
    if (resp.mime.starts_with("text/") || resp.mime == "application/json") resp.mime += "; charset=utf-8";
    if (path == "/index.html")
        resp.headers.emplace_back("Content-Security-Policy",
                                  policy_with_script_hashes(config_.csp, config_.script_hashes));
    resp.headers.emplace_back("Cache-Control", "no-store");
    return resp;
}

}  // namespace marlix::gtk
