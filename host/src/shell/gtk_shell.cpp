// The GTK 3 + WebKitGTK 4.1 application shell.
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
#include "platform/gtk_view_manners.hpp"
#include "platform/page_watchdog.hpp"
#include "platform/shell.hpp"

namespace marlix {

std::string web_engine_version() {
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

namespace {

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
// The address parameter that starts the interface with the user's page script held back from the frames.
constexpr const char* kScriptHeldQuery = "?script=held";

std::string take_gstring(char* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// Two DOM events on the top document join the interface's bridge and the relay: "marlix-bridge-request" carries
// {id, message}, the message being exactly what the relay posts to the handler; "marlix-bridge-answer" carries
// {id, ok, value}.

// Runs in the interface's own world of the top frame: builds the keyed envelopes and hands them to the relay.
std::string bridge_script(const std::string& key) {
    return R"JS((function () {
  'use strict';
  if (window.__MARLIX_SHELL__) return;
  var key = )JS" +
           json(key).dump() + R"JS(;
  var doc = document, Request = CustomEvent, pending = new Map(), next = 0;
  var listeners = new Map();
  function reason(err) {
    if (typeof err === 'string') return err;
    if (err && typeof err.message === 'string') return err.message;
    return String(err);
  }
  doc.addEventListener('marlix-bridge-answer', function (e) {
    var d = e.detail;
    if (!d || typeof d.id !== 'string' || !pending.has(d.id)) return;
    var p = pending.get(d.id);
    pending.delete(d.id);
    if (d.ok === true) p.resolve(d.value); else p.reject(d.value);
  });
  // The relay cancels the request it takes; one nobody took was never sent.
  function send(message) {
    return new Promise(function (resolve, reject) {
      var id = 'm' + (++next);
      pending.set(id, {resolve: resolve, reject: reject});
      var taken = !doc.dispatchEvent(new Request('marlix-bridge-request',
        {detail: {id: id, message: message}, cancelable: true}));
      if (!taken) {
        pending.delete(id);
        reject('The application could not reach its host: the bridge is missing from this page.');
      }
    });
  }
  // A long text argument goes beside the envelope, so it is neither escaped here nor unescaped by the host.
  var BESIDE = 65536;
  function post(channel, name, args) {
    var envelope = { key: key, channel: channel, name: name, args: args === undefined ? {} : args };
    var texts = [];
    if (args !== null && typeof args === 'object' && !Array.isArray(args)) {
      var keys = Object.keys(args), slim = null, names = [];
      for (var i = 0; i < keys.length; i++) {
        var v = args[keys[i]];
        if (typeof v !== 'string' || v.length < BESIDE) continue;
        if (slim === null) slim = Object.assign({}, args);
        delete slim[keys[i]];
        names.push(keys[i]);
        texts.push(v);
      }
      if (slim !== null) { envelope.args = slim; envelope.texts = names; }
    }
    var message = JSON.stringify(envelope);
    return send(texts.length === 0 ? message : [message].concat(texts)).then(
      function (text) { return typeof text === 'string' ? JSON.parse(text) : text; },
      function (err) { throw reason(err); });
  }
  function listen(name, fn) {
    var set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    set.add(fn);
    return function () { set.delete(fn); if (set.size === 0) listeners.delete(name); };
  }
  function emit(name, payload) {
    var set = listeners.get(name);
    if (!set) return false;
    Array.from(set).forEach(function (fn) {
      try { fn(payload); } catch (e) { console.error(e); }
    });
    return true;
  }
  var shell = Object.freeze({
    invoke: function (name, args) { return post('command', name, args); },
    facility: function (op, args) { return post('facility', op, args); },
    listen: listen
  });
  Object.defineProperty(window, '__MARLIX_SHELL__', { value: shell });
  Object.defineProperty(window, '__marlixEmit', { value: emit });
})();)JS";
}

// Runs in the shell's world of the top frame only: the one script that can post to the handler. It takes
// requests dispatched on the top document itself and answers each once, in the order they came.
std::string relay_script() {
    return R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.)JS" +
           std::string(kHandlerName) + R"JS(;
  if (!handler) return;
  var doc = document;
  function reason(err) { return err && typeof err.message === 'string' ? err.message : String(err); }
  doc.addEventListener('marlix-bridge-request', function (e) {
    var d = e.target === doc ? e.detail : null;
    if (d === null || typeof d !== 'object' || typeof d.id !== 'string') return;
    e.preventDefault();
    var id = d.id;
    function answer(ok, value) {
      doc.dispatchEvent(new CustomEvent('marlix-bridge-answer', {detail: {id: id, ok: ok, value: value}}));
    }
    var sent;
    try { sent = handler.postMessage(d.message); } catch (err) { answer(false, reason(err)); return; }
    sent.then(function (v) { answer(true, v); }, function (err) { answer(false, reason(err)); });
  });
})();)JS";
}

class GtkShell;

struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
};

// Start-up tracing for the benchmark (MARLIX_TRACE_STARTUP=1): the time from process start to the first
// answered command, written once to standard error.
const auto g_process_start = std::chrono::steady_clock::now();
bool g_trace_startup = false;
bool g_first_answer_traced = false;

void trace_first_answer() {
    if (!g_trace_startup || g_first_answer_traced) return;
    g_first_answer_traced = true;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_process_start).count();
    std::fprintf(stderr, "startup: first command answered after %.1f ms\n", ms);
}

// Marks the interface reports while tracing: "startup_frame_interactive" (both tab lists mounted and the project
// load settled) and "startup_splash_handed_over". Answered here, never by the dispatcher.
constexpr std::string_view kStartupMarkPrefix = "startup_";

void trace_startup_mark(const std::string& name) {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_process_start).count();
    std::string what = name.substr(kStartupMarkPrefix.size());
    for (char& c : what) c = c == '_' ? ' ' : c;
    std::fprintf(stderr, "startup: %s after %.1f ms\n", what.c_str(), ms);
}

// Watches the page for the two marks; injected only while tracing.
constexpr const char* kStartupMarksProbe = R"JS((function () {
  var shell = window.__MARLIX_SHELL__;
  if (!shell) return;
  var framed = false, handed = false;
  var timer = setInterval(function () {
    if (!framed && document.querySelector('.app[data-project-load="settled"]') &&
        document.querySelectorAll('[role=tablist]').length === 2) {
      framed = true;
      shell.invoke('startup_frame_interactive', {}).catch(function () {});
    }
    var splash = document.getElementById('splash');
    if (!handed && (!splash || splash.getAttribute('data-done') === 'true')) {
      handed = true;
      shell.invoke('startup_splash_handed_over', {}).catch(function () {});
    }
    if (framed && handed) clearInterval(timer);
  }, 5);
})();)JS";

void finish_reply(PendingReply* p, bool ok, const json& value) {
    trace_first_answer();
    if (ok) {
        // The answer crosses as JSON text and is parsed by the bridge script.
        const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
        JSCValue* v = jsc_value_new_string(p->js, text.c_str());
        webkit_script_message_reply_return_value(p->reply, v);
        g_object_unref(v);
    } else {
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        webkit_script_message_reply_return_error_message(p->reply, text.c_str());
    }
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->js);
    delete p;
}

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
std::string report_callback_fault() {
    return report_error(AppError::storage(kUnexpectedFault, Cause{current_exception_text(), nullptr}));
}

class GtkShell final : public Shell, public HostContext {
public:
    GtkShell(ShellBuilder builder, GeneratedContext config, ShellOptions options)
        : builder_(std::move(builder)),
          config_(std::move(config)),
          options_(std::move(options)),
          e2e_hooks_(std::getenv("MARLIX_E2E_HOOKS") != nullptr),
          worker_(4),
          blocking_(std::max(4u, std::thread::hardware_concurrency())) {
        app_origin_ = config_.dev_url ? uri_origin(*config_.dev_url) : std::string(kAppOrigin);
        for (const auto& [name, _] : builder_.schemes_) frame_schemes_.push_back(name);
        web_engine_version = marlix::web_engine_version();
    }

    ~GtkShell() override = default;

    HostContext& context() override { return *this; }

    Result<void> build() {
        auto key = make_bridge_key();
        if (!key) return key.error();
        key_ = std::move(key.value());
        WebKitWebsiteDataManager* data =
            webkit_website_data_manager_new("base-data-directory", options_.web_data_dir.c_str(),
                                            "base-cache-directory", options_.web_cache_dir.c_str(), nullptr);
        web_ctx_ = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        if (!web_ctx_) return AppError::storage("the web view's context could not be created");

        WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web_ctx_);
        register_scheme(kAppScheme, [this](HostContext&, const SchemeRequest& r) { return serve_app(r); });
        for (auto& [name, handler] : builder_.schemes_) register_scheme(name, handler);
        webkit_security_manager_register_uri_scheme_as_secure(sec, kAppScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kAppScheme);
        for (auto& [name, _] : builder_.schemes_) {
            webkit_security_manager_register_uri_scheme_as_secure(sec, name.c_str());
            webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, name.c_str());
        }
        if (options_.automation) {
            webkit_web_context_set_automation_allowed(web_ctx_, TRUE);
            g_signal_connect(web_ctx_, "automation-started", G_CALLBACK(on_automation_started), this);
        }
        return {};
    }

    int run() override {
        create_main_window();
        if (builder_.setup_) {
            auto r = builder_.setup_();
            if (!r) {
                std::string text = report_error(r.error());
                std::fprintf(stderr, "The application could not start: %s\n", text.c_str());
                return 1;
            }
        }
        load_interface(false);
        watchdog_timer_ = g_timeout_add(kProbeIntervalMs, on_watchdog_tick, this);
        gtk_main();
        return 0;
    }

    // HostContext
    void post_to_main(std::function<void()> fn) override {
        auto* heap = new std::function<void()>(std::move(fn));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer ud) -> gboolean {
                auto* f = static_cast<std::function<void()>*>(ud);
                try {
                    (*f)();
                } catch (...) {
                    report_callback_fault();
                }
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer ud) { delete static_cast<std::function<void()>*>(ud); });
    }

    void emit_event(const std::string& name, const json& payload) override {
        if (!payload.is_string() || !name.starts_with(kPieceEventPrefix)) {
            // Every other event keeps its own place among the main loop's tasks, answers included: a listener
            // that subscribes once an answer names the job must not miss the job's first event.
            std::string script = event_script(name, payload);
            post_to_main([this, script = std::move(script)] {
                send_pending_pieces();
                if (view_) evaluate_event(script, false);
            });
            return;
        }
        std::lock_guard lock(outbox_mu_);
        if (!outbox_.empty() && outbox_.back().name == name) {
            outbox_.back().text += payload.get_ref<const std::string&>();
            return;
        }
        outbox_.push_back(PendingPieces{name, payload.get<std::string>()});
        if (drain_posted_) return;
        drain_posted_ = true;
        post_to_main([this] { drain_outbox(); });
    }

    ThreadPool& worker_pool() override { return worker_; }
    ThreadPool& blocking_pool() override { return blocking_; }

private:
    // ------------------------------------------------------------------ events
    // The pieces of a streamed answer reach the page one evaluation at a time: pieces that arrive while one is
    // still being run are joined and sent when it has run, so a fast stream never queues more scripts than the
    // page runs between two frames. Any other event sends the pieces held so far first: the done event of a
    // stream always follows its last piece.
    static constexpr std::string_view kPieceEventPrefix = "llm-chunk-";

    struct PendingPieces {
        std::string name;
        std::string text;
    };

    static std::string event_script(const std::string& name, const json& payload) {
        return "window.__marlixEmit && window.__marlixEmit(" + json(name).dump() + "," +
               payload.dump(-1, ' ', true, json::error_handler_t::replace) + ")";
    }

    // One main-loop task takes every piece queued so far: a stream of thousands of pieces never floods the loop
    // with tasks that run ahead of the window's own redraws.
    void drain_outbox() {
        std::vector<PendingPieces> batch;
        {
            std::lock_guard lock(outbox_mu_);
            batch.swap(outbox_);
            drain_posted_ = false;
        }
        for (PendingPieces& e : batch) deliver_piece(e.name, std::move(e.text));
    }

    void evaluate_event(const std::string& script, bool piece) {
        if (piece) ++pieces_in_flight_;
        webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                            piece ? on_piece_run : nullptr, piece ? this : nullptr);
    }

    void deliver_piece(const std::string& name, std::string piece) {
        if (!view_) return;
        if (pieces_in_flight_ > 0) {
            if (pending_pieces_ && pending_pieces_->name != name) send_pending_pieces();
            if (!pending_pieces_) pending_pieces_ = PendingPieces{name, {}};
            pending_pieces_->text += piece;
            return;
        }
        evaluate_event(event_script(name, json(std::move(piece))), true);
    }

    void send_pending_pieces() {
        if (!pending_pieces_) return;
        PendingPieces pending = std::move(*pending_pieces_);
        pending_pieces_.reset();
        if (view_) evaluate_event(event_script(pending.name, json(std::move(pending.text))), true);
    }

    static void on_piece_run(GObject* src, GAsyncResult* res, gpointer ud) {
        auto* self = static_cast<GtkShell*>(ud);
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
        if (v) g_object_unref(v);
        if (err) g_error_free(err);
        if (--self->pieces_in_flight_ == 0) self->send_pending_pieces();
    }

    std::optional<PendingPieces> pending_pieces_;  // main thread only
    int pieces_in_flight_ = 0;                     // main thread only
    std::mutex outbox_mu_;
    std::vector<PendingPieces> outbox_;  // pieces waiting for the main loop, under outbox_mu_
    bool drain_posted_ = false;          // under outbox_mu_

    struct SchemeSlot {
        GtkShell* self;
        SchemeHandler handler;
    };

    void register_scheme(const std::string& name, SchemeHandler handler) {
        auto* slot = new SchemeSlot{this, std::move(handler)};
        webkit_web_context_register_uri_scheme(web_ctx_, name.c_str(), on_scheme, slot,
                                               [](gpointer ud) { delete static_cast<SchemeSlot*>(ud); });
    }

    static void on_scheme(WebKitURISchemeRequest* req, gpointer ud) {
        auto* slot = static_cast<SchemeSlot*>(ud);
        SchemeRequest r;
        const char* method = webkit_uri_scheme_request_get_http_method(req);
        r.method = method ? method : "GET";
        r.uri = webkit_uri_scheme_request_get_uri(req);
        const char* path = webkit_uri_scheme_request_get_path(req);
        r.path = path ? path : "/";
        if (GInputStream* in = webkit_uri_scheme_request_get_http_body(req)) {
            char buf[64 * 1024];
            gssize n;
            while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0) r.body.append(buf, size_t(n));
            g_object_unref(in);
        }
        SchemeResponse resp = slot->handler(*slot->self, r);
        respond(req, resp);
    }

    static void respond(WebKitURISchemeRequest* req, const SchemeResponse& resp) {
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
        webkit_uri_scheme_response_set_http_headers(out, h);
        webkit_uri_scheme_request_finish_with_response(req, out);
        g_object_unref(out);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    SchemeResponse serve_app(const SchemeRequest& r) {
        std::string path = r.path.empty() || r.path == "/" ? "/index.html" : r.path;
        const EmbeddedAsset* asset = find_embedded_asset(path);
        if (!asset) return SchemeResponse{404, "text/plain", "No such file in the application: " + path, {}};
        auto body = decompress_asset(*asset);
        if (!body) return SchemeResponse{500, "text/plain", "The application file " + path + " is damaged.", {}};
        SchemeResponse resp{200, std::string(asset->mime), std::move(*body), {}};
        if (resp.mime.starts_with("text/") || resp.mime == "application/json") resp.mime += "; charset=utf-8";
        if (path == "/index.html")
            resp.headers.emplace_back("Content-Security-Policy",
                                      policy_with_script_hashes(config_.csp, config_.script_hashes));
        resp.headers.emplace_back("Cache-Control", "no-store");
        return resp;
    }

    // Under automation only, MARLIX_REVIEW_TICK_MS (100 to 20000) shortens the review timer and the daemon's
    // windows in proportion, so an end-to-end test sees a background review without waiting minutes.
    static void add_review_clock_script(WebKitUserContentManager* ucm, const char* const* allow) {
        const char* text = std::getenv("MARLIX_REVIEW_TICK_MS");
        if (text == nullptr) return;
        char* end = nullptr;
        long ms = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || ms < 100 || ms > 20000) return;
        std::string script =
            "Object.defineProperty(window, '__MARLIX_REVIEW_TICK_MS__', { value: " + std::to_string(ms) + " });";
        WebKitUserScript* clock = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(ucm, clock);
        webkit_user_script_unref(clock);
    }

    WebKitWebView* make_view() {
        WebKitUserContentManager* ucm = webkit_user_content_manager_new();
        std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
        g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, kShellWorld);
        // Only the application's own pages get the bridge and its relay, whatever else reaches the top frame.
        const std::string pattern = app_page_pattern(app_origin_);
        const char* const allow[] = {pattern.c_str(), nullptr};
        const std::string relay = relay_script();
        WebKitUserScript* door =
            webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kShellWorld, allow, nullptr);
        webkit_user_content_manager_add_script(ucm, door);
        webkit_user_script_unref(door);
        const std::string script = bridge_script(key_);
        WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(ucm, us);
        webkit_user_script_unref(us);
        if (options_.automation) add_review_clock_script(ucm, allow);
        if (g_trace_startup) {
            WebKitUserScript* probe = webkit_user_script_new(
                "window.__MARLIX_SHELL__ && window.__MARLIX_SHELL__.invoke('app_info', {});",
                WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
            webkit_user_content_manager_add_script(ucm, probe);
            webkit_user_script_unref(probe);
            WebKitUserScript* marks = webkit_user_script_new(kStartupMarksProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
            webkit_user_content_manager_add_script(ucm, marks);
            webkit_user_script_unref(marks);
        }
        WebKitSettings* settings = webkit_settings_new_with_settings(
            "enable-developer-extras", kReleaseBuild ? FALSE : TRUE, "enable-write-console-messages-to-stdout",
            options_.automation ? TRUE : FALSE, nullptr);
        // Without a GPU, compositing through software GL makes every frame several times dearer than painting
        // directly (see gpu_compositing.hpp).
        if (!has_render_node("/dev/dri"))
            webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_ctx_, "user-content-manager",
                                                  ucm, "settings", settings, "is-controlled-by-automation",
                                                  options_.automation, nullptr));
        keep_only_editing_menus(view, e2e_hooks_);
        hide_frame_tooltips(view, ucm, kShellWorld, allow, e2e_hooks_);
        g_object_unref(ucm);
        g_object_unref(settings);
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
        return view;
    }

    void create_main_window() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), config_.window.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_), config_.window.width, config_.window.height);
        GdkGeometry geo{};
        geo.min_width = config_.window.min_width;
        geo.min_height = config_.window.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geo, GDK_HINT_MIN_SIZE);
        gtk_widget_set_name(window_, config_.window.label.c_str());
        set_icons();
        g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
        view_ = make_view();
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
    }

    void set_icons() {
        GList* list = nullptr;
        for (int size : {16, 32, 48, 64, 128, 256}) {
            const EmbeddedAsset* a = find_embedded_asset("/app-icons/icon-" + std::to_string(size) + ".png");
            if (!a) continue;
            auto bytes = decompress_asset(*a);
            if (!bytes) continue;
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
            if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                                        nullptr) &&
                gdk_pixbuf_loader_close(loader, nullptr)) {
                if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) list = g_list_append(list, g_object_ref(pb));
            } else {
                gdk_pixbuf_loader_close(loader, nullptr);
            }
            g_object_unref(loader);
        }
        // Without icons the window simply has none of its own.
        if (list) gtk_window_set_icon_list(GTK_WINDOW(window_), list);
        g_list_free_full(list, g_object_unref);
    }

    void load_interface(bool script_held) {
        std::string uri = config_.dev_url ? *config_.dev_url : std::string(kAppOrigin) + config_.window.content;
        if (script_held) uri += kScriptHeldQuery;
        webkit_web_view_load_uri(view_, uri.c_str());
    }

    // ------------------------------------------------------------------ the stuck-page watchdog
    struct ProbeTag {
        GtkShell* self;
        std::uint64_t generation;
    };

    static gboolean on_watchdog_tick(gpointer ud) {
        auto* self = static_cast<GtkShell*>(ud);
        if (!self->view_) {
            self->watchdog_timer_ = 0;
            return G_SOURCE_REMOVE;
        }
        const gint64 now = g_get_monotonic_time();
        if (self->watchdog_.stuck(now)) {
            self->restart_with_script_held();
            return G_SOURCE_CONTINUE;
        }
        if (auto generation = self->watchdog_.probe(now)) {
            webkit_web_view_evaluate_javascript(self->view_, "0", -1, nullptr, nullptr, nullptr, on_probe_answered,
                                                new ProbeTag{self, *generation});
        }
        return G_SOURCE_CONTINUE;
    }

    static void on_probe_answered(GObject* view, GAsyncResult* result, gpointer ud) {
        std::unique_ptr<ProbeTag> tag(static_cast<ProbeTag*>(ud));
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
            g_object_unref(value);
        // An error is an answer too: the process ended or the page went, and the load that follows disarms.
        if (error) g_error_free(error);
        tag->self->watchdog_.answered(tag->generation);
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer ud) {
        if (event == WEBKIT_LOAD_STARTED) static_cast<GtkShell*>(ud)->watchdog_.page_loading();
    }

    // The page's own thread is stuck (a preview script that never ends runs on it): end its process, which
    // only the host can, and start the interface again with the user's script held back, so the editor opens
    // and the script can be mended. The script was written to disk before any frame ran it.
    void restart_with_script_held() {
        std::fprintf(
            stderr, "The page stopped answering for %lld s; restarting the interface with the page script held back.\n",
            static_cast<long long>(kStuckLimitUs / 1'000'000));
        watchdog_.page_loading();
        restart_held_ = true;
        webkit_web_view_terminate_web_process(view_);
    }

    // ------------------------------------------------------------------ bridge
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer ud) {
        auto* self = static_cast<GtkShell*>(ud);
        Slot slot;
        try {
            slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value));
            self->handle_message(value, slot);
        } catch (...) {
            const std::string text = report_callback_fault();
            if (slot) slot->answer(false, json(text));
        }
        return TRUE;
    }

    // The envelope's text and the long texts sent beside it: a text alone, or a list of texts with the envelope
    // first. Anything else is nothing.
    static std::optional<std::pair<std::string, std::vector<std::string>>> message_texts(JSCValue* value) {
        if (jsc_value_is_string(value))
            return std::pair{take_gstring(jsc_value_to_string(value)), std::vector<std::string>{}};
        if (!jsc_value_is_array(value)) return std::nullopt;
        JSCValue* length = jsc_value_object_get_property(value, "length");
        const int count = jsc_value_is_number(length) ? jsc_value_to_int32(length) : 0;
        g_object_unref(length);
        if (count < 2 || count > static_cast<int>(kMaxTextsBeside) + 1) return std::nullopt;
        std::pair<std::string, std::vector<std::string>> out;
        for (int i = 0; i < count; ++i) {
            JSCValue* item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
            const bool text = jsc_value_is_string(item);
            std::string s = text ? take_gstring(jsc_value_to_string(item)) : std::string();
            g_object_unref(item);
            if (!text) return std::nullopt;
            if (i == 0)
                out.first = std::move(s);
            else
                out.second.push_back(std::move(s));
        }
        return out;
    }

    void handle_message(JSCValue* value, const Slot& slot) {
        auto texts = message_texts(value);
        if (!texts) {
            slot->answer(false, json(kNotFromTheApplication));
            return;
        }
        // The main view's address when the message arrived: a page that is not the application's is refused
        // whatever it sends.
        const char* page = view_ ? webkit_web_view_get_uri(view_) : nullptr;
        auto parsed = parse_bridge_message(texts->first, key_, page ? page : "", app_origin_, std::move(texts->second));
        if (!parsed) {
            slot->refuse(parsed.error());
            return;
        }
        BridgeMessage& msg = parsed.value();
        if (msg.channel == BridgeChannel::Facility) {
            run_facility(msg.name, msg.args, slot);
            return;
        }
        if (g_trace_startup && msg.name.rfind(kStartupMarkPrefix, 0) == 0) {
            trace_startup_mark(msg.name);
            slot->answer(true, nullptr);
            return;
        }
        auto answer = [slot](bool ok, json v) { slot->answer(ok, v); };
        bool handled = builder_.commands_ && builder_.commands_(*this, msg.name, std::move(msg.args), answer);
        if (!handled) slot->answer(false, json("Command " + echo_text(msg.name) + " not found"));
    }

    void run_facility(const std::string& op, const json& args, const Slot& slot) {
        auto facility = find_facility(op, FacilityOptions{builder_.dialogs_, e2e_hooks_});
        if (!facility) {
            slot->refuse(facility.error());
            return;
        }
        switch (*facility) {
            case Facility::WindowDestroy:
                slot->answer(true, nullptr);
                close_allowed_ = true;
                if (window_) gtk_widget_destroy(window_);
                return;
            case Facility::DialogOpen: {
                auto request = parse_dialog_request(args);
                if (!request) {
                    slot->refuse(request.error());
                    return;
                }
                open_dialog(*request, slot);
                return;
            }
            case Facility::TestSleep:
            case Facility::TestEmit:
            case Facility::TestThrow:
            case Facility::TestPreviewBytes: run_e2e_hook(*facility, args, slot); return;
        }
    }

    // Hooks for the end-to-end tests only (MARLIX_E2E_HOOKS=1): a delayed answer from the worker pool, an event
    // emitted from a worker thread, and a body that throws, to observe ordering, marshalling and the guards
    // through the real bridge.
    void run_e2e_hook(Facility facility, const json& args, const Slot& slot) {
        auto request = parse_test_hook(facility, args);
        if (!request) {
            slot->refuse(request.error());
            return;
        }
        const TestHookRequest& r = *request;
        if (facility == Facility::TestSleep) {
            bool taken = worker_.submit([this, ms = r.ms, slot, tag = r.tag] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                post_to_main([slot, tag] { slot->answer(true, tag); });
            });
            if (!taken)
                slot->answer(false,
                             json("The test hook could not be scheduled because the application is shutting down."));
            return;
        }
        if (facility == Facility::TestPreviewBytes) {
            // What the preview store holds, for the canvas benchmark.
            std::size_t count = 0;
            {
                std::lock_guard lock(previews.mu);
                count = previews.documents.size();
            }
            slot->answer(true, json{{"documents", count}, {"bytes", preview::held_bytes(previews)}});
            return;
        }
        if (facility == Facility::TestEmit) {
            worker_.submit([this, name = r.name, payload = r.payload] { emit_event(name, payload); });
            slot->answer(true, nullptr);
            return;
        }
        if (r.where == "shell") throw std::runtime_error("thrown on purpose by the e2e.throw test hook in the shell");
        run_command(
            *this, r.where == "worker" ? CommandKind::A : CommandKind::S, "e2e.throw",
            []() -> Answer { throw std::runtime_error("thrown on purpose by the e2e.throw test hook"); },
            [slot](Answer a) { slot->answer(a.ok, a.value); });
    }

    struct DialogCall {
        Slot slot;
        bool multiple;
    };

    void open_dialog(const DialogRequest& r, const Slot& slot) {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            r.title.c_str(), GTK_WINDOW(window_),
            r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), r.multiple);
        for (const auto& f : r.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        }
        auto* call = new DialogCall{slot, r.multiple};
        g_signal_connect(chooser, "response", G_CALLBACK(on_dialog_response), call);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

    static void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer ud) {
        auto* call = static_cast<DialogCall*>(ud);
        try {
            json answer = nullptr;
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                json list = json::array();
                for (GSList* l = files; l; l = l->next) list.push_back(std::string(static_cast<char*>(l->data)));
                g_slist_free_full(files, g_free);
                if (call->multiple)
                    answer = list;
                else if (!list.empty())
                    answer = list[0];
            }
            call->slot->answer(true, answer);
        } catch (...) {
            call->slot->answer(false, json(report_callback_fault()));
        }
        g_object_unref(dialog);
        delete call;
    }

    // ------------------------------------------------------------------ navigation
    // The main view shows the application and nothing else: a link, a script, a refresh, a form or a drop that
    // would take it elsewhere is refused. The navigation action does not say which frame it is for, so it admits
    // what the application's frames load; the main frame's response is then held to the application's pages.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer ud) {
        auto* self = static_cast<GtkShell*>(ud);
        try {
            switch (type) {
                case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                    if (may_navigate_to(uri ? uri : "", self->app_origin_, self->frame_schemes_)) return FALSE;
                    refuse_navigation(decision, uri);
                    return TRUE;
                }
                case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
                    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                    refuse_navigation(decision,
                                      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
                    return TRUE;
                }
                case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
                    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
                    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
                    if (is_app_page(uri ? uri : "", self->app_origin_)) return FALSE;
                    refuse_navigation(decision, uri);
                    return TRUE;
                }
                default: return FALSE;
            }
        } catch (...) {
            webkit_policy_decision_ignore(decision);
            report_callback_fault();
            return TRUE;
        }
    }

    static void refuse_navigation(WebKitPolicyDecision* decision, const char* uri) {
        webkit_policy_decision_ignore(decision);
        std::fprintf(stderr, "The window refused to show %s: it shows only the application's own pages.\n",
                     uri_shown_in_log(uri ? uri : "").c_str());
    }

    // ------------------------------------------------------------------ window lifecycle
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer ud) {
        auto* self = static_cast<GtkShell*>(ud);
        if (self->close_allowed_ || !self->view_) return FALSE;
        // The interface decides when the window goes (it flushes unsaved work first). When nothing in the
        // page listens, the window closes at once.
        const char* js = "(window.__marlixEmit && window.__marlixEmit('window-close-requested', null)) === true";
        webkit_web_view_evaluate_javascript(self->view_, js, -1, nullptr, nullptr, nullptr, on_close_asked, self);
        return TRUE;
    }

    static void on_close_asked(GObject* src, GAsyncResult* res, gpointer ud) {
        auto* self = static_cast<GtkShell*>(ud);
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
        bool listened = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
        if (v) g_object_unref(v);
        if (err) g_error_free(err);
        if (!self->window_) return;
        if (!listened) {
            self->close_allowed_ = true;
            gtk_widget_destroy(self->window_);
            return;
        }
        // A page that hangs while saving must not keep the window open for ever.
        if (self->close_timer_ == 0) self->close_timer_ = g_timeout_add(kCloseGraceMs, on_close_timeout, self);
    }

    static gboolean on_close_timeout(gpointer ud) {
        auto* self = static_cast<GtkShell*>(ud);
        self->close_timer_ = 0;
        if (self->window_) {
            std::fprintf(stderr, "The interface did not finish closing within %u ms; closing the window.\n",
                         kCloseGraceMs);
            self->close_allowed_ = true;
            gtk_widget_destroy(self->window_);
        }
        return G_SOURCE_REMOVE;
    }

    static void on_destroy(GtkWidget*, gpointer ud) {
        auto* self = static_cast<GtkShell*>(ud);
        self->window_ = nullptr;
        self->view_ = nullptr;
        if (self->close_timer_) g_source_remove(self->close_timer_);
        self->close_timer_ = 0;
        if (self->watchdog_timer_) g_source_remove(self->watchdog_timer_);
        self->watchdog_timer_ = 0;
        gtk_main_quit();
    }

    static void on_view_close(WebKitWebView*, gpointer ud) {
        auto* self = static_cast<GtkShell*>(ud);
        self->close_allowed_ = true;
        if (self->window_) gtk_widget_destroy(self->window_);
    }

    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer ud) {
        auto* self = static_cast<GtkShell*>(ud);
        if (self->restart_held_) {
            self->restart_held_ = false;
            self->load_interface(true);
            return;
        }
        std::fprintf(stderr, "The page's web process ended unexpectedly (reason %d); reloading the interface.\n",
                     int(reason));
        webkit_web_view_reload(view);
    }

    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer ud) {
        return static_cast<GtkShell*>(ud)->view_;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer ud) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "Marlix!");
        webkit_application_info_set_version(info, 0, 9, 0);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), ud);
    }

    ShellBuilder builder_;
    GeneratedContext config_;
    ShellOptions options_;
    std::string key_;
    std::string app_origin_;                  // "scheme://authority" of the application's pages
    std::vector<std::string> frame_schemes_;  // the schemes the host serves to the application's frames
    bool e2e_hooks_;
    ThreadPool worker_;
    ThreadPool blocking_;
    WebKitWebContext* web_ctx_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool close_allowed_ = false;
    guint close_timer_ = 0;
    PageWatchdog watchdog_{kStuckLimitUs};  // main thread only
    guint watchdog_timer_ = 0;
    bool restart_held_ = false;  // the next web-process end is ours: load the interface with the script held
};

}  // namespace

Result<std::unique_ptr<Shell>> build_shell(ShellBuilder builder, GeneratedContext config, ShellOptions options) {
    g_trace_startup = std::getenv("MARLIX_TRACE_STARTUP") != nullptr;
    if (!gtk_init_check(nullptr, nullptr))
        return AppError::storage("no display is available (is DISPLAY or WAYLAND_DISPLAY set?)");
    auto shell = std::make_unique<GtkShell>(std::move(builder), std::move(config), std::move(options));
    if (auto r = shell->build(); !r) return r.error();
    return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace marlix
