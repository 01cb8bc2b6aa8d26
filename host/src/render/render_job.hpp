// The isolation render: one snippet record rendered by the Node sidecar "sidecar/dist/render-snippet.mjs"
// in the managed Chromium, supervised here.
//
// Each job owns one child (and whatever it starts), two reader threads and one screenshot folder; all are
// gone when the job answers: the whole process tree is stopped and reaped, the folder removed. The job ends
// at the sidecar's first result line, at its deadline, or when its output closes, whichever comes first.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <filesystem>
#include <vector>

#include "base/error.hpp"
#include "base/json_read.hpp"
#include "process/tree_kill.hpp"

namespace marlix {

struct RenderFinding {
    std::string severity;
    std::string message;
};

struct RenderSnippetReport {
    std::string status;  // "rendered", "no_browser", "failed"
    std::vector<RenderFinding> findings;
    std::vector<std::string> skipped;
    std::vector<std::string> viewports;
    bool passed_all_viewports = false;
    std::optional<std::string> screenshot_path;
    std::string detail;
};

json render_report_to_json(const RenderSnippetReport& report);
RenderSnippetReport failed_render(std::string detail);

// The report read from the sidecar's standard output.
RenderSnippetReport read_render_result(std::string_view text);

// The sentence with what the stop achieved.
std::string stop_outcome_sentence(std::string sentence, TreeKillOutcome outcome);

[[nodiscard]] Result<RenderSnippetReport> run_render_job(const json& snippet, std::optional<std::uint64_t> timeout_ms);

// Tests only: runs this script in place of the one beside the application.
void set_render_script_for_tests(std::optional<std::filesystem::path> script);

// "quindel-isolation-render" in the system's temporary folder.
std::filesystem::path render_screenshot_parent();

}  // namespace marlix
