/*
 * Runs the application's GTK window and WebKit view, carries host events into the page as
 * JavaScript calls, and lets the page finish its work before the window goes. build_shell checks
 * for a display, constructs the shell and calls build; run then creates the window, runs the
 * set-up hook, loads the interface and enters the main loop. Streamed text pieces collect in
 * outbox_ under a mutex and pass through pacer_, while other events get a main-loop task each.
 * on_destroy nulls window_ and view_, so callbacks that may run later test them first.
 */
#include "shell/gtk_shell.hpp"

namespace marlix {

// The calls report the library loaded at run time, which can differ from the headers compiled
// against.
std::string web_engine_version() {
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

}  // namespace marlix

namespace marlix::gtk {

// Takes ownership of s: the text is copied, then the original released with g_free. Null gives an
// empty string, and g_free accepts null.
std::string take_gstring(char* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// Inside a catch block of a GTK or WebKit callback: one line on standard error with the cause.
std::string report_callback_fault() {
    return report_error(AppError::storage(kUnexpectedFault, Cause{current_exception_text(), nullptr}));
}

// hardware_concurrency may return 0 when the count is unknown, so blocking_ is given at least 4: a
// result of 2 gives 4, 16 gives 16. The test hooks turn on when their variable exists, whatever
// its value.
GtkShell::GtkShell(ShellBuilder builder, GeneratedContext config, ShellOptions options)
    : builder_(std::move(builder)),
      config_(std::move(config)),
      options_(std::move(options)),
      e2e_hooks_(std::getenv("MARLIX_E2E_HOOKS") != nullptr),
      worker_(4),
      blocking_(std::max(4u, std::thread::hardware_concurrency())),
      library_(1) {
    app_origin_ = config_.dev_url ? uri_origin(*config_.dev_url) : std::string(kAppOrigin);
    for (const auto& [name, _] : builder_.schemes_) frame_schemes_.push_back(name);
    // The qualified name is needed because the member of the same name hides the free function
    // here.
    web_engine_version = marlix::web_engine_version();
}

Result<void> GtkShell::build() {
    auto key = make_bridge_key();
    if (!key) return key.error();
    key_ = std::move(key.value());
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", options_.web_data_dir.c_str(), "base-cache-directory",
                                        options_.web_cache_dir.c_str(), nullptr);
    // The web process measures its own footprint each poll by reading /proc/self/smaps on its main thread, which
    // walks every page it maps: with a large page open the window draws no frame for a few hundred ms, every 30 s
    // by default, while the user does nothing. A day between polls keeps that read out of a session; the system's
    // memory pressure still reaches the web process through the UI process's own monitor.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollIntervalS);
    // Both settings are passed at construction because the context accepts them only then. It
    // keeps its own copy of the pressure settings and its own reference to the data manager, so
    // ours are released before the null check and an early return leaks neither.
    web_ctx_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                               "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    if (!web_ctx_) return AppError::storage("the web view's context could not be created");

    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web_ctx_);
    register_scheme(kAppScheme, [this](HostContext&, const SchemeRequest& r) { return serve_app(r); });
    for (auto& [name, handler] : builder_.schemes_) register_scheme(name, handler);
    // Secure means pages treat the scheme like HTTPS, without mixed-content blocking; CORS-enabled
    // lets pages of another origin send it cross-origin requests. The builder's schemes get the
    // same two marks below.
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

// The set-up hook runs with the window already shown but before the page loads. If it fails, the
// result is 1 and the main loop never starts; otherwise run blocks until on_destroy quits the
// loop, then returns 0. Tasks posted during set-up wait for gtk_main.
int GtkShell::run() {
    create_main_window();
    trace_startup_step("window shown");
    if (builder_.setup_) {
        auto r = builder_.setup_();
        if (!r) {
            std::string text = report_error(r.error());
            std::fprintf(stderr, "The application could not start: %s\n", text.c_str());
            return 1;
        }
    }
    load_interface(false);
    trace_startup_step("interface load asked");
    watchdog_timer_ = g_timeout_add(kProbeIntervalMs, on_watchdog_tick, this);
    gtk_main();
    return 0;
}

// Callable from any thread, since GLib allows sources to be added from any. The function moves to
// the heap and belongs to the source, whose destroy notifier deletes it whether it ran or was
// removed. Default priority keeps these tasks from waiting behind idle work, and equal priority
// keeps them in posting order.
void GtkShell::post_to_main(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer ud) -> gboolean {
            auto* f = static_cast<std::function<void()>*>(ud);
            // An exception must not unwind through GLib's C frames, so it is reported here and the
            // loop goes on.
            try {
                (*f)();
            } catch (...) {
                report_callback_fault();
            }
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer ud) { delete static_cast<std::function<void()>*>(ud); });
}

void GtkShell::emit_event(const std::string& name, const json& payload) {
    if (!payload.is_string() || !name.starts_with(kPieceEventPrefix)) {
        // Every other event keeps its own place among the main loop's tasks, answers included: a listener
        // that subscribes once an answer names the job must not miss the job's first event.
        std::string script = event_script(name, payload);
        // Pieces emitted before this event had their drain queued earlier, so they are already
        // with the pacer when this task runs; the flush then sends what it still holds ahead of
        // the event.
        post_to_main([this, script = std::move(script)] {
            pacer_.flush(PiecePacer::Clock::now());
            if (view_) evaluate_event(script, false);
        });
        return;
    }
    std::lock_guard lock(outbox_mu_);
    // Only the last entry may grow, which keeps the order between streams: "He" and "llo" for a,
    // "x" for b, then "!" for a leave three entries, "Hello", "x" and "!".
    if (!outbox_.empty() && outbox_.back().name == name) {
        outbox_.back().text += payload.get_ref<const std::string&>();
        return;
    }
    outbox_.push_back(PendingPieces{name, payload.get<std::string>()});
    if (drain_posted_) return;
    drain_posted_ = true;
    post_to_main([this] { drain_outbox(); });
}

// JSON text serves as the JavaScript literals. Payload output is ASCII only, and invalid UTF-8 is
// replaced instead of throwing. The leading test makes the script do nothing while the page has no
// __marlixEmit.
std::string GtkShell::event_script(const std::string& name, const json& payload) {
    return "window.__marlixEmit && window.__marlixEmit(" + json(name).dump() + "," +
           payload.dump(-1, ' ', true, json::error_handler_t::replace) + ")";
}

void GtkShell::drain_outbox() {
    std::vector<PendingPieces> batch;
    {
        // Taking the batch and clearing drain_posted_ under one lock means a later piece always
        // posts a new drain. The lock is released before the pacer runs, so emitting threads don't
        // wait on page work.
        std::lock_guard lock(outbox_mu_);
        batch.swap(outbox_);
        drain_posted_ = false;
    }
    if (!view_) return;
    for (PendingPieces& e : batch) pacer_.piece(e.name, std::move(e.text), PiecePacer::Clock::now());
}

// Only a counted piece gets a completion callback, which tells the pacer that the page has run it.
void GtkShell::evaluate_event(const std::string& script, bool piece) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        piece ? on_piece_run : nullptr, piece ? this : nullptr);
}

// Called from pacer_'s member initializer, before members declared later, such as view_, are
// initialised. It may therefore only capture this; the lambdas read members when they are called.
PiecePacer::Actions GtkShell::pacer_actions() {
    return PiecePacer::Actions{
        [this](const std::string& name, std::string text, bool counted) {
            if (!view_) return;
            evaluate_event(event_script(name, json(std::move(text))), counted);
        },
        [this](std::chrono::milliseconds wait) {
            piece_timer_ = g_timeout_add(guint(wait.count()), on_piece_timer, this);
        },
    };
}

gboolean GtkShell::on_piece_timer(gpointer ud) {
    auto* self = static_cast<GtkShell*>(ud);
    // Cleared before timer_fired, which may start a new timer and store its id here; clearing
    // afterwards would lose that id.
    self->piece_timer_ = 0;
    self->pacer_.timer_fired(PiecePacer::Clock::now());
    return G_SOURCE_REMOVE;
}

void GtkShell::on_piece_run(GObject* src, GAsyncResult* res, gpointer ud) {
    auto* self = static_cast<GtkShell*>(ud);
    GError* err = nullptr;
    JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
    if (v) g_object_unref(v);
    if (err) g_error_free(err);
    // Reported even when the script failed, so one failed piece doesn't hold up the ones behind
    // it.
    self->pacer_.ran(PiecePacer::Clock::now());
}

void GtkShell::create_main_window() {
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

void GtkShell::set_icons() {
    GList* list = nullptr;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const EmbeddedAsset* a = find_embedded_asset("/app-icons/icon-" + std::to_string(size) + ".png");
        // A size that is missing or can't be decoded is skipped, and the others are still used.
        if (!a) continue;
        auto bytes = decompress_asset(*a);
        if (!bytes) continue;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            // The loader owns the pixbuf, so the list takes its own reference, dropped at the end
            // once the window holds its own.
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

gboolean GtkShell::on_delete_event(GtkWidget*, GdkEvent*, gpointer ud) {
    auto* self = static_cast<GtkShell*>(ud);
    // FALSE lets GTK destroy the window; TRUE, returned below, keeps it open while the page is
    // asked asynchronously.
    if (self->close_allowed_ || !self->view_) return FALSE;
    // The interface decides when the window goes (it flushes unsaved work first). When nothing in the
    // page listens, the window closes at once.
    const char* js = "(window.__marlixEmit && window.__marlixEmit('window-close-requested', null)) === true";
    webkit_web_view_evaluate_javascript(self->view_, js, -1, nullptr, nullptr, nullptr, on_close_asked, self);
    return TRUE;
}

void GtkShell::on_close_asked(GObject* src, GAsyncResult* res, gpointer ud) {
    auto* self = static_cast<GtkShell*>(ud);
    GError* err = nullptr;
    JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
    // Only a boolean true counts as listening; a script error or another value closes the window
    // at once.
    bool listened = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
    if (v) g_object_unref(v);
    if (err) g_error_free(err);
    // The window may have been destroyed while the question was pending.
    if (!self->window_) return;
    if (!listened) {
        self->close_allowed_ = true;
        gtk_widget_destroy(self->window_);
        return;
    }
    // A page that hangs while saving must not keep the window open for ever.
    if (self->close_timer_ == 0) self->close_timer_ = g_timeout_add(kCloseGraceMs, on_close_timeout, self);
}

gboolean GtkShell::on_close_timeout(gpointer ud) {
    auto* self = static_cast<GtkShell*>(ud);
    // Cleared first because gtk_widget_destroy runs on_destroy, which would otherwise remove the
    // source that is now running.
    self->close_timer_ = 0;
    if (self->window_) {
        std::fprintf(stderr, "The interface did not finish closing within %u ms; closing the window.\n", kCloseGraceMs);
        self->close_allowed_ = true;
        gtk_widget_destroy(self->window_);
    }
    return G_SOURCE_REMOVE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer ud) {
    auto* self = static_cast<GtkShell*>(ud);
    self->window_ = nullptr;
    self->view_ = nullptr;
    // Each pending timer holds a pointer to the shell and works on the window or page, so all
    // three are removed here. The pacer is told as well, since its timer will no longer fire.
    if (self->close_timer_) g_source_remove(self->close_timer_);
    self->close_timer_ = 0;
    if (self->watchdog_timer_) g_source_remove(self->watchdog_timer_);
    self->watchdog_timer_ = 0;
    if (self->piece_timer_) g_source_remove(self->piece_timer_);
    self->piece_timer_ = 0;
    self->pacer_.forget_timer();
    gtk_main_quit();
}

}  // namespace marlix::gtk

namespace marlix {

Result<std::unique_ptr<Shell>> build_shell(ShellBuilder builder, GeneratedContext config, ShellOptions options) {
    // Set before the first trace_startup_step call, which depends on it.
    gtk::g_trace_startup = std::getenv("MARLIX_TRACE_STARTUP") != nullptr;
    // gtk_init_check returns false without a display, where gtk_init would end the process, so the
    // caller gets an error it can report.
    if (!gtk_init_check(nullptr, nullptr))
        return AppError::storage("no display is available (is DISPLAY or WAYLAND_DISPLAY set?)");
    gtk::trace_startup_step("toolkit ready");
    auto shell = std::make_unique<gtk::GtkShell>(std::move(builder), std::move(config), std::move(options));
    if (auto r = shell->build(); !r) return r.error();
    gtk::trace_startup_step("web context made");
    return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace marlix
