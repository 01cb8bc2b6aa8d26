// The GTK 3 + WebKitGTK 4.1 application shell, in parts: the window and its main loop (gtk_shell.cpp), the web
// view's set-up, the bridge and the page's life (web_view.cpp), the custom URI schemes (schemes.cpp), and the
// hooks only tests and benchmarks turn on (test_hooks.cpp). Internal to this folder.
//
//
// Every WebKit and GTK call runs on the main loop. Worker threads reach it through post_to_main and
// emit_event, both of which queue idle sources (delivered in the order they were queued); the pieces of a
// streamed answer share one idle source, and those that arrive while the page still runs an earlier piece are
// joined, never reordered.
// The message handler lives in the shell's own script world, where only a relay injected into the top frame of
// the application's own pages runs: the interface's bridge reaches it through DOM events on the top document,
// which the sandboxed preview frames (a document and an opaque origin of their own) cannot reach, so a page in a
// frame has no door to the host even with the key. The bridge key is injected into the same top frame only, and
// a foreign document never gets the bridge. The view never leaves the application's origin (decide-policy), and
// every callback from GTK or WebKit catches what its body throws. The rules themselves are in
// app/bridge_message; this file makes the toolkit calls.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/bridge_message.hpp"
#include "preview/store.hpp"
#include "app/dispatcher.hpp"
#include "base/leaving_text.hpp"
#include "base/thread_pool.hpp"
#include "platform/embedded_assets.hpp"
#include "platform/gpu_compositing.hpp"
#include "shell/gtk_view_manners.hpp"
#include "shell/piece_pacer.hpp"
#include "platform/page_watchdog.hpp"
#include "shell/shell.hpp"

namespace marlix::gtk {

constexpr const char* kAppScheme = "marlix";
constexpr const char* kAppOrigin = "marlix://app";
constexpr const char* kHandlerName = "marlix";
// The shell's own script world: page scripts never run in it, in any frame.
constexpr const char* kShellWorld = "marlix-shell";
// How long the interface may take to flush its work after the window was asked to close.
constexpr guint kCloseGraceMs = 10000;
// How often the page is probed, and how long an unanswered probe may wait before the page counts as stuck:
// far beyond the longest pause opening a 10,000-element page causes on a loaded two-core machine, since a
// restart throws away whatever the page had not yet saved.
constexpr guint kProbeIntervalMs = 2000;
constexpr std::int64_t kStuckLimitUs = 20'000'000;
// Seconds between the web process's measurements of its own memory (see GtkShell::build).
constexpr double kMemoryPollIntervalS = 24 * 60 * 60;
// The address parameter that starts the interface with the user's page script held back from the frames.
constexpr const char* kScriptHeldQuery = "?script=held";

std::string take_gstring(char* s);

// The scripts injected into the top frame: the bridge in the interface's world, the relay in the shell's.
std::string bridge_script(const std::string& key);
std::string relay_script();

struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
};

// Start-up tracing for the benchmark (MARLIX_TRACE_STARTUP=1), in test_hooks.cpp.
extern bool g_trace_startup;
void trace_first_answer();
// Marks the interface reports while tracing: "startup_frame_interactive" (both tab lists mounted and the project
// load settled) and "startup_splash_handed_over". Answered here, never by the dispatcher.
constexpr std::string_view kStartupMarkPrefix = "startup_";
// The first also carries the page's own marks (`marks`: [name, wall-clock ms] pairs), each written out.
void trace_startup_mark(const std::string& name, const json& args);
// Each command asked and answered before the frame is interactive, while tracing.
void trace_startup_command(const std::string& name, bool answered);
// Each file of the application's scheme served before the frame is interactive, while tracing.
void trace_startup_served(const std::string& path);
// A step of the host's own start, while tracing: the split then shows how much of the time before the page is
// the host's and how much the web process's launch.
void trace_startup_step(const char* what);
// Watches the page for the two marks; injected only while tracing.
extern const char* const kStartupMarksProbe;

void finish_reply(PendingReply* p, bool ok, const json& value);

// One message's answer: the first answer goes to the page, any later one is dropped, so a guard can always
// answer without knowing whether the body already did. Answered on the main loop only; copies may be dropped on
// any thread (dropping never touches WebKit).
class ReplySlot {
public:
    ReplySlot(WebKitScriptMessageReply* reply, JSCContext* js)
        : pending_(new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js))}) {}
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;

    [[nodiscard]] bool answered() const { return pending_ == nullptr; }
    void answer(bool ok, const json& value) {
        if (!pending_) return;
        PendingReply* p = pending_;
        pending_ = nullptr;
        finish_reply(p, ok, value);
    }
    void refuse(const AppError& error) { answer(false, json(error.display())); }

private:
    PendingReply* pending_;
};

using Slot = std::shared_ptr<ReplySlot>;

constexpr const char* kUnexpectedFault =
    "The application failed on an unexpected fault while answering the page; try again, and restart the "
    "application if it keeps failing.";

// Inside a catch block of a GTK or WebKit callback: one line on standard error with the cause.
std::string report_callback_fault();

class GtkShell final : public Shell, public HostContext {
public:
    GtkShell(ShellBuilder builder, GeneratedContext config, ShellOptions options);

    ~GtkShell() override = default;

    HostContext& context() override { return *this; }

    Result<void> build();

    int run() override;

    // HostContext
    void post_to_main(std::function<void()> fn) override;

    void emit_event(const std::string& name, const json& payload) override;

    ThreadPool& worker_pool() override { return worker_; }
    ThreadPool& blocking_pool() override { return blocking_; }
    ThreadPool& library_lane() override { return library_; }

private:
    // ------------------------------------------------------------------ events
    // The pieces of a streamed answer reach the page one evaluation at a time, paced by `PiecePacer` (held
    // pieces joined, a frame apart, the held text sent before any other event, so the done event of a stream
    // always follows its last piece).
    static constexpr std::string_view kPieceEventPrefix = "llm-chunk-";

    struct PendingPieces {
        std::string name;
        std::string text;
    };

    static std::string event_script(const std::string& name, const json& payload);

    // One main-loop task takes every piece queued so far: a stream of thousands of pieces never floods the loop
    // with tasks that run ahead of the window's own redraws.
    void drain_outbox();

    void evaluate_event(const std::string& script, bool piece);

    PiecePacer::Actions pacer_actions();

    static void on_piece_run(GObject* src, GAsyncResult* res, gpointer ud);

    static gboolean on_piece_timer(gpointer ud);

    guint piece_timer_ = 0;              // main thread only
    PiecePacer pacer_{pacer_actions()};  // main thread only
    std::mutex outbox_mu_;
    std::vector<PendingPieces> outbox_;  // pieces waiting for the main loop, under outbox_mu_
    bool drain_posted_ = false;          // under outbox_mu_

    struct SchemeSlot {
        GtkShell* self;
        SchemeHandler handler;
    };

    void register_scheme(const std::string& name, SchemeHandler handler);

    static void on_scheme(WebKitURISchemeRequest* req, gpointer ud);

    static void respond(WebKitURISchemeRequest* req, const SchemeResponse& resp);

    SchemeResponse serve_app(const SchemeRequest& r);

    // Under automation only, MARLIX_REVIEW_TICK_MS (100 to 20000) shortens the review timer and the daemon's
    // windows in proportion, so an end-to-end test sees a background review without waiting minutes.
    static void add_review_clock_script(WebKitUserContentManager* ucm, const char* const* allow);

    WebKitWebView* make_view();

    void create_main_window();

    void set_icons();

    void load_interface(bool script_held);

    // ------------------------------------------------------------------ the stuck-page watchdog
    struct ProbeTag {
        GtkShell* self;
        std::uint64_t generation;
    };

    static gboolean on_watchdog_tick(gpointer ud);

    static void on_probe_answered(GObject* view, GAsyncResult* result, gpointer ud);

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer ud);

    // The page's own thread is stuck (a preview script that never ends runs on it): end its process, which
    // only the host can, and start the interface again with the user's script held back, so the editor opens
    // and the script can be mended. The script was written to disk before any frame ran it.
    void restart_with_script_held();

    // ------------------------------------------------------------------ bridge
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer ud);

    // The envelope's text and the long texts sent beside it: a text alone, or a list of texts with the envelope
    // first. Anything else is nothing.
    static std::optional<std::pair<std::string, std::vector<std::string>>> message_texts(JSCValue* value);

    void handle_message(JSCValue* value, const Slot& slot);

    void run_facility(const std::string& op, const json& args, const Slot& slot);

    // Hooks for the end-to-end tests only (MARLIX_E2E_HOOKS=1): a delayed answer from the worker pool, an event
    // emitted from a worker thread, and a body that throws, to observe ordering, marshalling and the guards
    // through the real bridge.
    void run_e2e_hook(Facility facility, const json& args, const Slot& slot);

    struct DialogCall {
        Slot slot;
        bool multiple;
    };

    void open_dialog(const DialogRequest& r, const Slot& slot);

    static void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer ud);

    // ------------------------------------------------------------------ navigation
    // The main view shows the application and nothing else: a link, a script, a refresh, a form or a drop that
    // would take it elsewhere is refused. The navigation action does not say which frame it is for, so it admits
    // what the application's frames load; the main frame's response is then held to the application's pages.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer ud);

    static void refuse_navigation(WebKitPolicyDecision* decision, const char* uri);

    // ------------------------------------------------------------------ window lifecycle
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer ud);

    static void on_close_asked(GObject* src, GAsyncResult* res, gpointer ud);

    static gboolean on_close_timeout(gpointer ud);

    static void on_destroy(GtkWidget*, gpointer ud);

    static void on_view_close(WebKitWebView*, gpointer ud);

    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer ud);

    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer ud);

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer ud);

    ShellBuilder builder_;
    GeneratedContext config_;
    ShellOptions options_;
    std::string key_;
    std::string app_origin_;                  // "scheme://authority" of the application's pages
    std::vector<std::string> frame_schemes_;  // the schemes the host serves to the application's frames
    bool e2e_hooks_;
    ThreadPool worker_;
    ThreadPool blocking_;
    ThreadPool library_;
    WebKitWebContext* web_ctx_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool close_allowed_ = false;
    guint close_timer_ = 0;
    PageWatchdog watchdog_{kStuckLimitUs};  // main thread only
    guint watchdog_timer_ = 0;
    bool restart_held_ = false;  // the next web-process end is ours: load the interface with the script held
};

}  // namespace marlix::gtk
