// What only tests and benchmarks turn on: start-up tracing (MARLIX_TRACE_STARTUP), the end-to-end hooks
// (MARLIX_E2E_HOOKS) and the shortened review clock (MARLIX_REVIEW_TICK_MS).
#include "shell/gtk_shell.hpp"

namespace marlix::gtk {

// Start-up tracing for the benchmark (MARLIX_TRACE_STARTUP=1): the time from process start to the first
// answered command, written once to standard error.
bool g_trace_startup = false;

namespace {
// Set while the program's static objects are initialised, so the times below include the work
// `start_application` does before the window exists.
const auto g_process_start = std::chrono::steady_clock::now();
// The same moment on the wall clock, which the page's own marks are taken against.
const auto g_process_start_wall = std::chrono::system_clock::now();
// Each flag goes from false to true once: the first limits its line to a single answer, the second
// silences the command, step and served lines once the frame is interactive.
bool g_first_answer_traced = false;
bool g_frame_traced = false;

double since_start() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_process_start).count();
}
}  // namespace

// `finish_reply` calls this for every reply, before it looks at success, so a refused first
// command counts as an answer too.
void trace_first_answer() {
    if (!g_trace_startup || g_first_answer_traced) return;
    g_first_answer_traced = true;
    std::fprintf(stderr, "startup: first command answered after %.1f ms\n", since_start());
}

void trace_startup_mark(const std::string& name, const json& args) {
    // Read before the text is built and printed, so that work is not counted in the mark.
    double ms = since_start();
    // The name must begin with the prefix, which `handle_message` checks before calling; `substr`
    // throws on a name shorter than the prefix.
    std::string what = name.substr(kStartupMarkPrefix.size());
    for (char& c : what) c = c == '_' ? ' ' : c;
    std::fprintf(stderr, "startup: %s after %.1f ms\n", what.c_str(), ms);
    if (name == "startup_frame_interactive") g_frame_traced = true;
    // The page's own moments (wall clock, ms since the epoch), said against the process's start.
    const json* marks = args.is_object() && args.contains("marks") ? &args.at("marks") : nullptr;
    if (marks == nullptr || !marks->is_array()) return;
    // Both sides are milliseconds since the epoch, so a subtraction gives the time since start: a
    // mark at 5250 with the process started at 5000 prints 250.0. The steady clock would not do
    // here, as its zero point is unrelated to the page's.
    const double start = std::chrono::duration<double, std::milli>(g_process_start_wall.time_since_epoch()).count();
    for (const json& m : *marks) {
        // Each mark must be a pair of a string and a number, as the probe below builds them.
        // Anything else is skipped, and the marks after it are still printed.
        if (!m.is_array() || m.size() != 2 || !m[0].is_string() || !m[1].is_number()) continue;
        std::fprintf(stderr, "startup: page mark %s at %.1f ms\n", m[0].get_ref<const std::string&>().c_str(),
                     m[1].get<double>() - start);
    }
}

// While tracing, `handle_message` calls this when a command arrives and its answer wrapper calls
// it again, so a slow command shows as two lines with other lines between them.
void trace_startup_command(const std::string& name, bool answered) {
    if (!g_trace_startup || g_frame_traced) return;
    std::fprintf(stderr, "startup: command %s %s at %.1f ms\n", name.c_str(), answered ? "answered" : "asked",
                 since_start());
}

void trace_startup_step(const char* what) {
    if (!g_trace_startup || g_frame_traced) return;
    std::fprintf(stderr, "startup: host %s at %.1f ms\n", what, since_start());
}

void trace_startup_served(const std::string& path) {
    if (!g_trace_startup || g_frame_traced) return;
    std::fprintf(stderr, "startup: served %s at %.1f ms\n", path.c_str(), since_start());
}

// Watches the page for the two marks; injected only while tracing.
const char* const kStartupMarksProbe = R"JS((function () {
  var shell = window.__MARLIX_SHELL__;
  if (!shell) return;
  var framed = false, handed = false;
  // Where the page's time went: the document, the scripts and style sheets it loaded, and its own marks.
  function pageMarks() {
    var p = window.performance, origin = p.timeOrigin, out = [];
    var nav = p.getEntriesByType('navigation')[0];
    if (nav) ['responseEnd', 'domInteractive', 'domContentLoadedEventStart', 'domContentLoadedEventEnd',
      'loadEventEnd'].forEach(function (k) { if (nav[k] > 0) out.push(['document ' + k, origin + nav[k]]); });
    p.getEntriesByType('resource').forEach(function (r) {
      if (!/[/]assets[/][^/]+[.](js|css)$/.test(r.name)) return;
      var file = r.name.replace(/^.*[/]/, '');
      out.push([file + ' requested', origin + r.startTime]);
      out.push([file + ' received', origin + r.responseEnd]);
    });
    p.getEntriesByType('mark').forEach(function (m) { out.push([m.name, origin + m.startTime]); });
    out.push(['frame seen interactive', origin + p.now()]);
    return out;
  }
  var timer = setInterval(function () {
    if (!framed && document.querySelector('.app[data-project-load="settled"]') &&
        document.querySelectorAll('[role=tablist]').length === 2) {
      framed = true;
      shell.invoke('startup_frame_interactive', {marks: pageMarks()}).catch(function () {});
    }
    var splash = document.getElementById('splash');
    if (!handed && (!splash || splash.getAttribute('data-done') === 'true')) {
      handed = true;
      shell.invoke('startup_splash_handed_over', {}).catch(function () {});
    }
    if (framed && handed) clearInterval(timer);
  }, 5);
})();)JS";

// Lets a test run shorten the page's review clock. `make_view` calls this for an automated
// session, and an unset or unusable variable adds no script at all.
void GtkShell::add_review_clock_script(WebKitUserContentManager* ucm, const char* const* allow) {
    const char* text = std::getenv("MARLIX_REVIEW_TICK_MS");
    if (text == nullptr) return;
    char* end = nullptr;
    long ms = std::strtol(text, &end, 10);
    // The whole text must be a number: an empty value fails as nothing was read, "250ms" fails on
    // its "m". The limits are inclusive, so 100 and 20000 pass while 99 and 20001 do not.
    if (end == text || *end != '\0' || ms < 100 || ms > 20000) return;
    // The number is printed from the parsed value, so the variable's own text does not enter the
    // script. A property defined this way is read-only, and later page code cannot assign over it.
    std::string script =
        "Object.defineProperty(window, '__MARLIX_REVIEW_TICK_MS__', { value: " + std::to_string(ms) + " });";
    WebKitUserScript* clock = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, clock);
    webkit_user_script_unref(clock);
}

// Carries out the hooks that `run_facility` hands over. Arguments are parsed first, and a bad
// request is refused before any hook acts.
void GtkShell::run_e2e_hook(Facility facility, const json& args, const Slot& slot) {
    auto request = parse_test_hook(facility, args);
    if (!request) {
        slot->refuse(request.error());
        return;
    }
    const TestHookRequest& r = *request;
    if (facility == Facility::TestSleep) {
        // The sleep holds a worker thread, leaving the main loop free to paint and take messages
        // meanwhile. The slot is copied into both lambdas to stay alive, and the answer returns
        // through `post_to_main`.
        bool taken = worker_.submit([this, ms = r.ms, slot, tag = r.tag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            post_to_main([slot, tag] { slot->answer(true, tag); });
        });
        if (!taken)
            slot->answer(false, json("The test hook could not be scheduled because the application is shutting down."));
        return;
    }
    if (facility == Facility::TestPreviewBytes) {
        // What the preview store holds, for the canvas benchmark.
        auto& previews = state<PreviewStore>();
        std::size_t count = 0;
        {
            // The lock covers the count alone and is released before `held_bytes` runs, so the two
            // figures are taken at separate moments.
            std::lock_guard lock(previews.mu);
            count = previews.documents.size();
        }
        slot->answer(true, json{{"documents", count}, {"bytes", preview::held_bytes(previews)}});
        return;
    }
    if (facility == Facility::TestEmit) {
        // The event is raised from a worker to exercise that path; the answer below does not wait
        // for it and may reach the page first.
        worker_.submit([this, name = r.name, payload = r.payload] { emit_event(name, payload); });
        slot->answer(true, nullptr);
        return;
    }
    // Thrown straight through `handle_message`, to be caught in `on_message`, which answers with
    // the fault's text. The other places throw inside the job given to `run_command`.
    if (r.where == "shell") throw std::runtime_error("thrown on purpose by the e2e.throw test hook in the shell");
    run_command(
        *this, r.where == "worker" ? CommandKind::A : CommandKind::S, "e2e.throw",
        []() -> Answer { throw std::runtime_error("thrown on purpose by the e2e.throw test hook"); },
        [slot](Answer a) { slot->answer(a.ok, a.value); });
}

}  // namespace marlix::gtk
