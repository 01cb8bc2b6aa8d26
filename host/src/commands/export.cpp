#include "commands/export.hpp"

#include <mutex>

#include "export/opener.hpp"
#include "export/writer.hpp"
#include "fonts/library.hpp"
#include "site/registry.hpp"

namespace marlix::commands {

namespace {
// Exports run on the blocking pool so a large site never holds the window; one at a time, so two exports into
// one folder never interleave their removals and writes.
std::mutex g_export_mu;
}  // namespace

Result<json> export_page(HostContext&, const ExportRequest& request) {
    std::lock_guard lock(g_export_mu);
    const exporting::ExportSources sources{
        [] { return fonts::font_library_dir(); },
        [](const std::string& id) { return project_path(id); },
    };
    auto result = exporting::run_export(request, sources);
    if (!result) return result.error();
    return exporting::export_result_json(*result);
}

Result<json> open_in_browser(const std::string& path) {
    auto opened = exporting::open_in_browser(path);
    if (!opened) return opened.error();
    return json(*opened);
}

}  // namespace marlix::commands
