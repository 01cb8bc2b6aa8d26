#include "commands/export.hpp"

#include <mutex>

#include "export/file_names.hpp"
#include "export/opener.hpp"
#include "export/uploads.hpp"
#include "export/writer.hpp"
#include "fonts/library.hpp"
#include "site/registry.hpp"

namespace marlix::commands {

namespace {
// Exports run on the blocking pool so a large site never holds the window; one at a time, so two exports into
// one folder never interleave their removals and writes.
std::mutex g_export_mu;
}  // namespace

Result<json> export_page(HostContext& app, ExportRequest request) {
    // The document sent ahead stands for the request's own; taken whatever the answer, so it is let go of.
    if (request.document_upload) {
        auto held = exporting::take_upload(app.state<ExportUploads>(), *request.document_upload);
        if (!held)
            return invalid_error("the export request names the document sent ahead as " +
                                 exporting::quote_text(*request.document_upload) +
                                 ", which the host does not hold whole, so nothing was written");
        request.document = std::move(*held);
    }
    std::lock_guard lock(g_export_mu);
    const exporting::ExportSources sources{
        [] { return fonts::font_library_dir(); },
        [](const std::string& id) { return project_path(id); },
    };
    auto result = exporting::run_export(request, sources);
    if (!result) return result.error();
    return exporting::export_result_json(*result);
}

Result<json> export_append(HostContext& app, const std::string& upload, std::int64_t slice, std::string text) {
    MARLIX_TRY(exporting::append_upload(app.state<ExportUploads>(), upload, slice, std::move(text)));
    return json(nullptr);
}

Result<json> open_in_browser(const std::string& path) {
    auto opened = exporting::open_in_browser(path);
    if (!opened) return opened.error();
    return json(*opened);
}

}  // namespace marlix::commands
