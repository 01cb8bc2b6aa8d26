/*
 * Checks a request to extract from a web address, runs the sidecar process for it and turns what
 * comes back into one JSON outcome. start_extraction validates the address and the job id, claims
 * the shared JobRegistry, gathers the paths the job needs and hands an ExtractionRun to
 * run_extraction_job, which waits for the job to end. The flag in the registry is the one the run
 * carries, so cancel_extraction can reach the job from another thread. Failures before the run are
 * returned as errors, while a run that went wrong is an ordinary result whose status says so.
 */
#include "import/extraction.hpp"
#include "base/leaving_text.hpp"

#include <cstdlib>
#include <exception>

#include "http/curl_library.hpp"
#include "toolchain/sidecar.hpp"
#include "toolchain/tools.hpp"

namespace marlix {

namespace fs = std::filesystem;

namespace {

// Longer addresses are refused rather than handed to a browser and echoed in every sentence.
constexpr std::size_t kMaxUrlLength = 8192;

std::string not_a_web_address(const std::string& url, const std::string& reason) {
    return quoted_text(url) + " is not a web address (" + reason + "). Only http and https URLs can be extracted.";
}

// Clears the registry's flag on every way out of the command.
class RegistryClaim {
public:
    // Takes over a claim already made: the caller has set running under its own lock, and this
    // object undoes it.
    explicit RegistryClaim(JobRegistry& registry) : registry_(registry) {}
    ~RegistryClaim() {
        // Locks the mutex itself, so a claim must not be destroyed in a scope that still holds
        // registry.mu.
        std::lock_guard lock(registry_.mu);
        registry_.running.reset();
    }
    // A copy would reset running twice, and the second reset could wipe out the claim of an
    // extraction started in between.
    RegistryClaim(const RegistryClaim&) = delete;
    RegistryClaim& operator=(const RegistryClaim&) = delete;

private:
    JobRegistry& registry_;
};

// Integer division drops the remainder, so 1999 ms reads as "1".
std::string whole_seconds(std::chrono::milliseconds ms) { return std::to_string(ms.count() / 1000); }

}  // namespace

void ImportStartRequest::read(const JsonReader& r, ImportStartRequest& out) {
    r.object("ImportStartRequest");
    r.text("url", out.url);
    r.text("jobId", out.job_id);
    r.optional_u64("timeoutMs", out.timeout_ms);
}

// Parses the address with libcurl to judge it, but returns the caller's text unchanged, not a
// normalised form. The limit counts bytes: 8192 pass, 8193 are refused.
Result<std::string> check_extraction_url(const std::string& url) {
    if (url.size() > kMaxUrlLength)
        return AppError::unlogged(
            not_a_web_address(url, "it is longer than " + std::to_string(kMaxUrlLength) + " characters"));
    CURLU* handle = curl::url();
    if (!handle) return AppError::unlogged(not_a_web_address(url, "the address reader could not start"));
    // The flag lets libcurl parse schemes it has no support for, so such an address gets the
    // sentence naming its scheme below instead of a parser error.
    CURLUcode rc = curl::url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) {
        curl::url_cleanup(handle);
        return AppError::unlogged(not_a_web_address(url, curl::url_strerror(rc)));
    }
    // Copies one part out and releases libcurl's buffer; a part the address lacks comes back as
    // nullopt.
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* text = nullptr;
        if (curl::url_get(handle, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
        std::string out(text);
        curl::free(text);
        return out;
    };
    std::string scheme = part(CURLUPART_SCHEME).value_or("");
    bool user_info = part(CURLUPART_USER).has_value() || part(CURLUPART_PASSWORD).has_value();
    bool host = part(CURLUPART_HOST).has_value();
    // The parts are already copied, so one cleanup here serves every return that follows.
    curl::url_cleanup(handle);
    if (scheme != "http" && scheme != "https")
        return AppError::unlogged(quoted_text(url) + " uses the " + scheme +
                                  " scheme. Only http and https URLs can be extracted.");
    if (!host) return AppError::unlogged(not_a_web_address(url, "it names no host"));
    // A user name or password in the address would travel to the page and into every log line.
    if (user_info) return AppError::unlogged(not_a_web_address(url, "it carries a user name or password"));
    return url;
}

// Accepts 1 to 100 ASCII letters, digits, hyphens or underscores, since the id becomes the tail of
// the progress event's name.
Result<std::string> check_job_id(const std::string& job_id) {
    bool ok = !job_id.empty() && job_id.size() <= 100;
    for (char c : job_id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            ok = false;
    if (!ok)
        return AppError::unlogged(
            "The extraction job id must be a short name of letters, digits, hyphens or underscores; generate a fresh "
            "one and start again.");
    return job_id;
}

json extraction_failure(const std::string& code, const std::string& message) {
    return json{{"status", "failed"}, {"error", json{{"code", code}, {"message", message}}}};
}

// Maps each way the sidecar can end to a status: completed, cancelled, timeout or failed. Even a
// sidecar that could not be run becomes a failed outcome, so callers have no separate error to
// handle.
json run_extraction_job(ExtractionRun run, HostContext& app) {
    SidecarJob job;
    job.node = run.node;
    job.script = run.script;
    job.env = run.env;
    job.document = run.job;
    job.budget = run.deadline;
    job.cancel = run.cancel;
    job.progress_event = run.event_name;
    job.app = &app;
    job.first_result = true;
    auto ran = run_sidecar_job(std::move(job));
    if (!ran) return extraction_failure("sidecar_unreadable", ran.error().display());
    // A cancelled or timed-out run gets its own status when the process was stopped; otherwise it
    // is reported as failed with code "internal".
    const bool stopped = ran->stop != TreeKillOutcome::NotStopped;
    switch (ran->end) {
        case SidecarEnd::Cancelled:
            if (!stopped)
                return extraction_failure("internal",
                                          "The extraction was cancelled but its process could not be stopped, so the "
                                          "browser it started may still be running.");
            return json{{"status", "cancelled"}};
        case SidecarEnd::TimedOut: {
            const std::string s = whole_seconds(run.deadline);
            if (!stopped)
                return extraction_failure("internal", "The extraction ran longer than " + s +
                                                          " seconds and its process could not be stopped, so the "
                                                          "browser it started may still be running.");
            return json{
                {"status", "timeout"},
                {"error", json{{"code", "timeout"},
                               {"message", "The extraction ran longer than " + s + " seconds and was stopped."}}}};
        }
        case SidecarEnd::Finished: break;
    }
    auto line = read_sidecar_result(ran->text.value_or(""));
    if (!line) {
        std::string code = ran->exit_code ? std::to_string(*ran->exit_code) : "no exit code";
        return extraction_failure("sidecar_unreadable",
                                  "The extraction process ended without a readable result (exit " + code + ").");
    }
    const json& doc = *line;
    // The boolean true is required; a number 1 or the text "true" counts as failure. Members the
    // sidecar left out are passed on as null, so the result has the same three keys each time.
    if (doc["ok"] == json(true)) {
        auto member = [&](const char* key) { return doc.contains(key) ? doc[key] : json(nullptr); };
        return json{
            {"status", "completed"},
            {"result",
             json{{"raw", member("raw")}, {"normalized", member("normalized")}, {"provenance", member("provenance")}}}};
    }
    // Each default is replaced on its own, so an error with a code but no message keeps its code.
    std::string code = "internal";
    std::string message = "The extraction failed for an unnamed reason.";
    if (auto e = doc.find("error"); e != doc.end() && e->is_object()) {
        if (auto c = e->find("code"); c != e->end() && c->is_string()) code = *c;
        if (auto m = e->find("message"); m != e->end() && m->is_string()) message = *m;
    }
    return extraction_failure(code, message);
}

Result<json> start_extraction(HostContext& app, JobRegistry& registry, const ImportStartRequest& request) {
    auto url = check_extraction_url(request.url);
    if (!url) return url.error();
    auto job_id = check_job_id(request.job_id);
    if (!job_id) return job_id.error();
    CancelFlag cancel = new_cancel_flag();
    {
        // Test and set share one lock, so two simultaneous starts cannot both find the registry
        // free.
        std::lock_guard lock(registry.mu);
        if (registry.running)
            return AppError::unlogged(
                "An extraction is already running. Wait for it to finish or cancel it before starting another.");
        registry.running = cancel;
    }
    RegistryClaim claim(registry);

    auto node =
        find_sidecar_node("Node was not found on this machine. Install Node.js, then try the extraction again.");
    if (!node) return node.error();
    fs::path script;
    const char* chosen = std::getenv("TOLVANE_SIDECAR");
    // An empty variable counts as unset and falls through to the search for the bundled script.
    if (chosen && *chosen) {
        std::error_code ec;
        if (!fs::is_regular_file(chosen, ec))
            return invalid_error("TOLVANE_SIDECAR is set to " + std::string(chosen) + " but it is not a file");
        script = chosen;
    } else {
        auto located = locate_sidecar_script("sidecar/extract-tokens.mjs");
        if (!located)
            return invalid_error(
                "could not locate the sidecar script sidecar/extract-tokens.mjs; set TOLVANE_SIDECAR to its full path");
        script = *located;
    }
    auto package = dembrandt_package_dir();
    if (!package) return package.error();
    auto browsers = browsers_dir();
    if (!browsers) return browsers.error();
    // The same clamped value goes into the job document and the host's own budget, so both sides
    // work to one deadline.
    const auto deadline = clamp_sidecar_budget(request.timeout_ms);

    ExtractionRun run;
    run.node = *node;
    run.script = script;
    run.job = json{{"url", request.url}, {"dembrandtDir", package->string()}, {"timeoutMs", deadline.count()}};
    run.env = {{"PLAYWRIGHT_BROWSERS_PATH", browsers->string()}};
    run.event_name = "import-progress-" + *job_id;
    run.deadline = deadline;
    run.cancel = cancel;
    try {
        return run_extraction_job(std::move(run), app);
    } catch (const std::exception& e) {
        return invalid_error("The extraction job could not be scheduled: " + std::string(e.what()) + ".");
    }
}

// True means the flag was set, not that the job has ended: a new start is still refused until
// start_extraction returns.
bool cancel_extraction(JobRegistry& registry) {
    std::lock_guard lock(registry.mu);
    if (!registry.running) return false;
    registry.running->store(true);
    return true;
}

}  // namespace marlix
