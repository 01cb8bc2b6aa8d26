/*
 * Runs one snippet render and answers its report as JSON.
 */
#include "commands/render.hpp"

#include <exception>

#include "render/render_job.hpp"

namespace marlix::commands {

Result<json> render_snippet(const RenderSnippetRequest& request) {
    try {
        auto report = run_render_job(request.snippet, request.timeout_ms);
        if (!report) return report.error();
        return render_report_to_json(*report);
    } catch (const std::exception&) {
        // The exception's own text is dropped here; errors the job returns itself pass unchanged.
        return invalid_error("The render could not be started. Try again.");
    }
}

}  // namespace marlix::commands
