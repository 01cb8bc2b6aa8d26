/*
 * Renders one snippet in a Node sidecar process and turns the process's answer into a report. A
 * run first resolves Node, the script and the install folder, then claims a private screenshot
 * folder, runs the job under a clamped budget, reads the result text and removes the folder. Setup
 * problems come back as errors, while a run that fails or times out comes back as a report with
 * status "failed". The script override and the job counter are shared between threads, the first
 * guarded by a mutex and the second atomic.
 */
#include "render/render_job.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "render/records.hpp"
#include "toolchain/sidecar.hpp"
#include "toolchain/tools.hpp"

namespace marlix {

namespace fs = std::filesystem;

namespace {

constexpr int kFolderAttempts = 8;
// Taken afresh for each folder attempt, so two renders in this process never try the same name.
std::atomic<unsigned long long> g_job_counter{0};

std::mutex g_script_mu;
// Hands out a reference to shared state, so callers must hold g_script_mu for as long as they use
// it.
std::optional<fs::path>& script_override() {
    static std::optional<fs::path> slot;
    return slot;
}

Result<fs::path> render_script() {
    {
        std::lock_guard lock(g_script_mu);
        // The path is copied into the result before the lock is released.
        if (script_override()) return *script_override();
    }
    return locate_sidecar_script("sidecar/dist/render-snippet.mjs");
}

}  // namespace

void RenderSnippetRequest::read(const JsonReader& r, RenderSnippetRequest& out) {
    r.object("RenderSnippetRequest");
    // A null answer from required() leaves out.snippet as it was.
    if (const json* snippet = r.field("snippet").required()) out.snippet = *snippet;
    r.optional_u64("timeoutMs", out.timeout_ms);
}

json render_report_to_json(const RenderSnippetReport& r) {
    json findings = json::array();
    for (const auto& f : r.findings) findings.push_back(json{{"severity", f.severity}, {"message", f.message}});
    return json{{"status", r.status},
                {"findings", std::move(findings)},
                {"skipped", r.skipped},
                {"viewports", r.viewports},
                {"passedAllViewports", r.passed_all_viewports},
                {"screenshotPath", r.screenshot_path ? json(*r.screenshot_path) : json(nullptr)},
                {"detail", r.detail}};
}

// Fields other than status and detail keep their defaults.
RenderSnippetReport failed_render(std::string detail) {
    RenderSnippetReport r;
    r.status = "failed";
    r.detail = std::move(detail);
    return r;
}

// Expects `sentence` to carry its own full stop, since a second sentence is appended. Every
// outcome but NotStopped reads as stopped, AlreadyExited included.
std::string stop_outcome_sentence(std::string sentence, TreeKillOutcome outcome) {
    if (outcome == TreeKillOutcome::NotStopped)
        return sentence + " Its process could not be stopped and may still be running.";
    return sentence + " It was stopped.";
}

RenderSnippetReport read_render_result(std::string_view text) {
    auto line = read_sidecar_result(text);
    if (!line) return failed_render("The render process ended without a readable result.");
    const json& doc = *line;
    if (doc["ok"] == json(true)) {
        RenderSnippetReport r;
        r.status = "rendered";
        auto result = doc.find("result");
        // Success without a result object still counts as rendered, with the remaining fields at
        // their defaults.
        if (result == doc.end() || !result->is_object()) return r;
        // Anything but an array gives an empty list, and items that are not strings are dropped:
        // ["a", 3, "b"] yields "a" and "b".
        auto texts = [&](const char* key) {
            std::vector<std::string> out;
            auto it = result->find(key);
            if (it != result->end() && it->is_array())
                for (const auto& item : *it)
                    if (item.is_string()) out.push_back(item.get<std::string>());
            return out;
        };
        if (auto f = result->find("findings"); f != result->end() && f->is_array()) {
            for (const auto& item : *f) {
                // A malformed finding is kept rather than dropped: a bare number in the array
                // becomes severity "error" with an empty message.
                RenderFinding finding{"error", ""};
                if (item.is_object()) {
                    if (auto s = item.find("severity"); s != item.end() && s->is_string()) finding.severity = *s;
                    if (auto m = item.find("message"); m != item.end() && m->is_string()) finding.message = *m;
                }
                r.findings.push_back(std::move(finding));
            }
        }
        r.skipped = texts("skipped");
        r.viewports = texts("viewports");
        if (auto p = result->find("screenshotPath"); p != result->end() && p->is_string()) r.screenshot_path = *p;
        if (auto p = result->find("passedAllViewports"); p != result->end() && p->is_boolean())
            r.passed_all_viewports = *p;
        return r;
    }
    std::string code = "render_failed";
    std::string message = "The render failed for an unnamed reason.";
    if (auto e = doc.find("error"); e != doc.end() && e->is_object()) {
        if (auto c = e->find("code"); c != e->end() && c->is_string()) code = *c;
        if (auto m = e->find("message"); m != e->end() && m->is_string()) message = *m;
    }
    RenderSnippetReport r = failed_render(std::move(message));
    // The code only selects the status; any value other than "no_browser" stays "failed", and the
    // message is kept either way.
    if (code == "no_browser") r.status = "no_browser";
    return r;
}

// Passing no path restores the normal lookup.
void set_render_script_for_tests(std::optional<fs::path> script) {
    std::lock_guard lock(g_script_mu);
    script_override() = std::move(script);
}

fs::path render_screenshot_parent() { return fs::temp_directory_path() / "quindel-isolation-render"; }

Result<RenderSnippetReport> run_render_job(const json& snippet, std::optional<std::uint64_t> timeout_ms) {
    auto node = find_sidecar_node("Node was not found on this machine. Install Node.js, then try the render again.");
    if (!node) return node.error();
    auto script = render_script();
    if (!script) return script.error();
    auto prefix = dembrandt_dir();
    if (!prefix) return prefix.error();
    std::optional<fs::path> playwright;
    {
        std::error_code ec;
        fs::path candidate = *prefix / "node_modules" / "playwright-core";
        // Playwright is optional here: if the folder is absent or cannot be checked, the document
        // carries null and no browser path is set.
        if (fs::is_directory(candidate, ec)) playwright = candidate;
    }
    const fs::path parent = render_screenshot_parent();
    {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return AppError::io("screenshot folder's creation", parent.string(), ec.message());
    }
    const auto budget = clamp_sidecar_budget(timeout_ms);

    std::optional<fs::path> folder;
    for (int attempt = 0; attempt < kFolderAttempts && !folder; ++attempt) {
        fs::path candidate = parent / (std::to_string(::getpid()) + "-" + std::to_string(g_job_counter.fetch_add(1)));
        // mkdir both tests and claims the name in one step, so an existing folder is never reused.
        // With pid 4120 and counter 7, a leftover "4120-7" gives EEXIST and the next attempt takes
        // a higher number; any other errno ends the run at once.
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            folder = candidate;
        } else if (errno != EEXIST) {
            return AppError::io("screenshot directory's creation", candidate.string(), os_error_text(errno));
        }
    }
    if (!folder) return invalid_error("No screenshot directory could be claimed for the render. Try the render again.");

    SidecarJob job;
    job.node = *node;
    job.script = *script;
    job.document = json{{"snippet", snippet},
                        {"screenshotDir", folder->string()},
                        {"playwrightDir", playwright ? json(playwright->string()) : json(nullptr)}};
    job.budget = budget;
    job.first_result = true;
    // A placeholder that makes report.ok() true, so the job runs unless browsers_dir() puts an
    // error in its place.
    Result<RenderSnippetReport> report = failed_render("");
    if (playwright) {
        auto browsers = browsers_dir();
        if (!browsers)
            report = browsers.error();
        else
            job.env.emplace_back("PLAYWRIGHT_BROWSERS_PATH", browsers->string());
    }
    if (report.ok()) {
        auto ran = run_sidecar_job(std::move(job));
        if (!ran) {
            // A sidecar that could not be run is reported as a failed render, not returned as an
            // error.
            report = failed_render(ran.error().display());
        } else if (ran->end == SidecarEnd::TimedOut) {
            // Names the clamped budget, not the requested one, in whole seconds rounded down: a
            // count of 12500 reads as 12.
            report = failed_render(stop_outcome_sentence(
                "The render ran longer than " + std::to_string(budget.count() / 1000) + " seconds.", ran->stop));
        } else {
            report = read_render_result(ran->text.value_or(""));
        }
    }
    // Also reached when browsers_dir() failed, because the folder is already claimed by then. A
    // removal error is dropped so that it cannot replace the report.
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    return report;
}

}  // namespace marlix
