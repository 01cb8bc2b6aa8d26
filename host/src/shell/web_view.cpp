// The web view: its set-up, the bridge between the page and the host, the page's life (watchdog, restarts,
// navigation policy), dialogs and automation.
#include "shell/gtk_shell.hpp"

namespace marlix::gtk {

// DOM events on the top document join the interface's bridge and the relay: "marlix-bridge-request" carries
// {id, message}, the message being exactly what the relay posts to the handler; "marlix-bridge-answer" carries
// {id, ok, value}. An object read in the other world is copied whole (serialized and read back), so a long text
// goes ahead of its request in a "marlix-bridge-text" event of its own, as a bare string, which crosses as it
// is; the request then carries {id, message, beside: n} and the relay posts [message, ...the n texts].

// Runs in the interface's own world of the top frame: builds the keyed envelopes and hands them to the relay.
std::string bridge_script(const std::string& key) {
    // A call travels as follows: `post` wraps it in an envelope with the key, `send` files its
    // promise under an id such as "m1", and the answer event with that id settles it. Strings of
    // 65536 units or more leave the arguments: {doc: a long text, n: 3} becomes args {n: 3}, texts
    // ["doc"], beside 1, with the text sent ahead. The caller's object is copied before fields are
    // deleted, so it stays whole. The key goes in through a JSON dump, which makes it a quoted,
    // escaped script literal.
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
  // A send begun where the engine had not entered script (the host's or a driver's evaluation) sees the engine
  // run queued microtasks as each listener of the relay returns: a send made there, between this one's texts
  // and its request, would take those texts. Such a send waits until this one's request has gone.
  var sending = false, waiting = [];
  // The relay cancels the request it takes; one nobody took was never sent.
  function deliver(w) {
    for (var i = 0; i < w.texts.length; i++) doc.dispatchEvent(new Request('marlix-bridge-text', {detail: w.texts[i]}));
    var taken = !doc.dispatchEvent(new Request('marlix-bridge-request',
      {detail: {id: w.id, message: w.message, beside: w.texts.length}, cancelable: true}));
    if (!taken && pending.has(w.id)) {
      var p = pending.get(w.id);
      pending.delete(w.id);
      p.reject('The application could not reach its host: the bridge is missing from this page.');
    }
  }
  function send(message, texts) {
    return new Promise(function (resolve, reject) {
      var id = 'm' + (++next);
      pending.set(id, {resolve: resolve, reject: reject});
      waiting.push({id: id, message: message, texts: texts});
      if (sending) return;
      sending = true;
      try { while (waiting.length) deliver(waiting.shift()); } finally { sending = false; }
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
    return send(message, texts).then(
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
    // Held texts are taken at every request, even one that is then ignored, so leftovers cannot
    // attach themselves to the next. `preventDefault` is the sign to the bridge that the request
    // was taken; it comes before the count check, so a wrong count gets its own message instead of
    // the one about a missing bridge. With beside 2 and one text held, the request is answered as
    // failed and nothing is posted. The handler's name is pasted in as a property name, so it has
    // to be a valid identifier.
    return R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.)JS" +
           std::string(kHandlerName) + R"JS(;
  if (!handler) return;
  var doc = document, held = [];
  function reason(err) { return err && typeof err.message === 'string' ? err.message : String(err); }
  doc.addEventListener('marlix-bridge-text', function (e) {
    if (e.target === doc && typeof e.detail === 'string') held.push(e.detail);
  });
  doc.addEventListener('marlix-bridge-request', function (e) {
    var texts = held;
    held = [];
    var d = e.target === doc ? e.detail : null;
    if (d === null || typeof d !== 'object' || typeof d.id !== 'string') return;
    e.preventDefault();
    var id = d.id;
    function answer(ok, value) {
      doc.dispatchEvent(new CustomEvent('marlix-bridge-answer', {detail: {id: id, ok: ok, value: value}}));
    }
    var message = d.message, beside = d.beside === undefined ? 0 : d.beside;
    // The texts sent just before this request are its own; any other count is a page's mistake, never guessed at.
    if (beside !== 0) {
      if (beside !== texts.length || typeof message !== 'string') {
        answer(false, 'The request named ' + beside + ' texts beside it but ' + texts.length + ' came before it.');
        return;
      }
      message = [message].concat(texts);
    }
    var sent;
    try { sent = handler.postMessage(message); } catch (err) { answer(false, reason(err)); return; }
    sent.then(function (v) { answer(true, v); }, function (err) { answer(false, reason(err)); });
  });
})();)JS";
}

// Ends a pending reply and frees it, so it must be called once for each reply and `p` must not be
// touched afterwards.
void finish_reply(PendingReply* p, bool ok, const json& value) {
    trace_first_answer();
    // Invalid UTF-8 is replaced instead of making the dump throw, so a stray byte in a value still
    // leaves an answer the page can parse.
    if (ok) {
        // The answer crosses as JSON text and is parsed by the bridge script.
        const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
        JSCValue* v = jsc_value_new_string(p->js, text.c_str());
        webkit_script_message_reply_return_value(p->reply, v);
        g_object_unref(v);
    } else {
        // A string goes out bare, without JSON quotes, since the page uses it directly as the
        // reason; any other value goes as JSON text.
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        webkit_script_message_reply_return_error_message(p->reply, text.c_str());
    }
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->js);
    delete p;
}

// Assembles everything the page needs before it exists: message handler, scripts and settings
// first, then the view built around them, then its signals. Nothing is loaded here;
// `load_interface` does that with the finished view.
WebKitWebView* GtkShell::make_view() {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
    // Connected before the handler is registered, so no message can arrive without a receiver.
    g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, kShellWorld);
    // Only the application's own pages get the bridge and its relay, whatever else reaches the top frame.
    const std::string pattern = app_page_pattern(app_origin_);
    // WebKit reads the list up to the null entry. `pattern` must outlive the calls below that use
    // this pointer.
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
        // Asks for one command at document end, when the bridge injected at document start is in
        // place. Its reply gives `trace_first_answer` something to time even if the page itself
        // asks for nothing.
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
    // Built through `g_object_new` because the web context, the content manager and the automation
    // flag can be set only at construction.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_ctx_, "user-content-manager",
                                              ucm, "settings", settings, "is-controlled-by-automation",
                                              options_.automation, nullptr));
    keep_only_editing_menus(view, e2e_hooks_);
    hide_frame_tooltips(view, ucm, kShellWorld, allow, e2e_hooks_);
    // The view holds its own references by now. The content manager is released after
    // `hide_frame_tooltips`, which still adds a handler and a script to it.
    g_object_unref(ucm);
    g_object_unref(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    return view;
}

// A development address takes the place of the embedded pages. With `script_held` the query is
// appended as it stands, so the address before it should have no query of its own.
void GtkShell::load_interface(bool script_held) {
    std::string uri = config_.dev_url ? *config_.dev_url : std::string(kAppOrigin) + config_.window.content;
    if (script_held) uri += kScriptHeldQuery;
    webkit_web_view_load_uri(view_, uri.c_str());
}

// Runs on a timer: first asks whether the page has been silent too long, then whether a new probe
// is due. A stuck page is restarted and gets no probe in the same tick.
gboolean GtkShell::on_watchdog_tick(gpointer ud) {
    auto* self = static_cast<GtkShell*>(ud);
    if (!self->view_) {
        // Returning G_SOURCE_REMOVE destroys the timer, so its id is cleared first; kept, it would
        // name a source that no longer exists.
        self->watchdog_timer_ = 0;
        return G_SOURCE_REMOVE;
    }
    const gint64 now = g_get_monotonic_time();
    if (self->watchdog_.stuck(now)) {
        self->restart_with_script_held();
        return G_SOURCE_CONTINUE;
    }
    if (auto generation = self->watchdog_.probe(now)) {
        // The script's value does not matter. What counts is that an answer comes back, which a
        // page busy in an endless loop cannot give. The tag is freed by `on_probe_answered`.
        webkit_web_view_evaluate_javascript(self->view_, "0", -1, nullptr, nullptr, nullptr, on_probe_answered,
                                            new ProbeTag{self, *generation});
    }
    return G_SOURCE_CONTINUE;
}

void GtkShell::on_probe_answered(GObject* view, GAsyncResult* result, gpointer ud) {
    // Takes ownership of the tag made in `on_watchdog_tick`, so it is freed on every way out.
    std::unique_ptr<ProbeTag> tag(static_cast<ProbeTag*>(ud));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    // An error is an answer too: the process ended or the page went, and the load that follows disarms.
    if (error) g_error_free(error);
    // The generation goes back with the answer, so that the watchdog can tell which probe it
    // belongs to.
    tag->self->watchdog_.answered(tag->generation);
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer ud) {
    // One load raises several events; the start alone resets the watchdog, before the new page can
    // be expected to answer.
    if (event == WEBKIT_LOAD_STARTED) static_cast<GtkShell*>(ud)->watchdog_.page_loading();
}

void GtkShell::restart_with_script_held() {
    std::fprintf(stderr,
                 "The page stopped answering for %lld s; restarting the interface with the page script held back.\n",
                 static_cast<long long>(kStuckLimitUs / 1'000'000));
    // The order matters: the watchdog is reset so the next tick does not count the old silence
    // again, and the flag is set before the process is ended because `on_web_process_terminated`
    // reads it to choose between a held restart and a plain reload.
    watchdog_.page_loading();
    restart_held_ = true;
    webkit_web_view_terminate_web_process(view_);
}

// The entry for every message the relay posts. C++ exceptions must not unwind into the toolkit's C
// code, so all of them end here and become a failed answer.
gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer ud) {
    auto* self = static_cast<GtkShell*>(ud);
    // Declared outside the `try` so the handler below can still answer. It is empty there if
    // making the slot itself threw.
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

// Splits a posted value into the envelope and its long texts. A bare string is an envelope alone;
// an array is the envelope followed by its texts, in order. Any other shape gives `nullopt`, and
// the caller refuses it.
std::optional<std::pair<std::string, std::vector<std::string>>> GtkShell::message_texts(JSCValue* value) {
    if (jsc_value_is_string(value))
        return std::pair{take_gstring(jsc_value_to_string(value)), std::vector<std::string>{}};
    if (!jsc_value_is_array(value)) return std::nullopt;
    JSCValue* length = jsc_value_object_get_property(value, "length");
    const int count = jsc_value_is_number(length) ? jsc_value_to_int32(length) : 0;
    g_object_unref(length);
    // One envelope plus 1 to `kMaxTextsBeside` texts. An array of one is refused, since the relay
    // posts a bare string when no text goes beside it. A length that is not a number became 0 and
    // fails here too.
    if (count < 2 || count > static_cast<int>(kMaxTextsBeside) + 1) return std::nullopt;
    std::pair<std::string, std::vector<std::string>> out;
    for (int i = 0; i < count; ++i) {
        JSCValue* item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
        const bool text = jsc_value_is_string(item);
        std::string s = text ? take_gstring(jsc_value_to_string(item)) : std::string();
        g_object_unref(item);
        // One item that is not a string refuses the whole message; the item has been released by
        // then.
        if (!text) return std::nullopt;
        if (i == 0)
            out.first = std::move(s);
        else
            out.second.push_back(std::move(s));
    }
    return out;
}

// Takes a message through its checks in order: shape, then address and key in
// `parse_bridge_message`, then the channel. Facilities go to `run_facility`, start-up marks are
// answered here while tracing, and the rest go to the command handler. Each refusal answers the
// slot, so the page's promise settles.
void GtkShell::handle_message(JSCValue* value, const Slot& slot) {
    auto texts = message_texts(value);
    if (!texts) {
        slot->answer(false, json(kNotFromTheApplication));
        return;
    }
    // The main view's address when the message arrived: a page that is not the application's is refused
    // whatever it sends.
    const char* page = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    // A missing view or address is passed as an empty string, not as null. The long texts are
    // moved along, sparing a copy of what may be a large document.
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
    // Marks are caught before the command handler, and just while tracing; at other times such a
    // name is treated like any other command.
    if (g_trace_startup && msg.name.rfind(kStartupMarkPrefix, 0) == 0) {
        trace_startup_mark(msg.name, msg.args);
        slot->answer(true, nullptr);
        return;
    }
    // The slot is shared and captured by value, so the pending reply outlives this call when a
    // command answers later from a task.
    std::function<void(bool, json)> answer = [slot](bool ok, json v) { slot->answer(ok, v); };
    if (g_trace_startup) {
        trace_startup_command(msg.name, false);
        answer = [slot, name = msg.name](bool ok, json v) {
            trace_startup_command(name, true);
            slot->answer(ok, v);
        };
    }
    // The arguments are given away here, but the name is passed by reference and is still needed
    // below. A handler that answers false must not have replied, because this function then does
    // so itself.
    bool handled = builder_.commands_ && builder_.commands_(*this, msg.name, std::move(msg.args), answer);
    if (!handled) slot->answer(false, json("Command " + echo_text(msg.name) + " not found"));
}

void GtkShell::run_facility(const std::string& op, const json& args, const Slot& slot) {
    auto facility = find_facility(op, FacilityOptions{builder_.dialogs_, e2e_hooks_});
    if (!facility) {
        slot->refuse(facility.error());
        return;
    }
    // There is no default case, so the compiler can point out a facility that is added without
    // being handled here.
    switch (*facility) {
        case Facility::WindowDestroy:
            // The page is answered before the window goes, because the view that would receive the
            // answer is destroyed with it. `close_allowed_` is set before the destroy call so that
            // this close is already marked as permitted.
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

// Shows the dialog and returns at once; the page's promise stays open until `on_dialog_response`
// answers through the slot kept in the call record.
void GtkShell::open_dialog(const DialogRequest& r, const Slot& slot) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        r.title.c_str(), GTK_WINDOW(window_),
        r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), r.multiple);
    for (const auto& f : r.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        // Extensions are expected without a dot: "png" becomes the pattern "*.png".
        for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    auto* call = new DialogCall{slot, r.multiple};
    g_signal_connect(chooser, "response", G_CALLBACK(on_dialog_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Answers the page, then frees both the dialog and the call record, so it must run once for each
// dialog. A choice of /a/x.txt is answered as ["/a/x.txt"] when several files were allowed and as
// "/a/x.txt" otherwise.
void GtkShell::on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer ud) {
    auto* call = static_cast<DialogCall*>(ud);
    try {
        // Null stands for a dialog closed without a choice. It is still sent as a success, so the
        // page must test for null rather than catch an error.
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

// Returning FALSE leaves the decision to the engine's default, and TRUE says it has been made
// here. Navigations are checked twice, once before the request and again when the main page's
// response arrives.
gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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
                // A new window is refused whatever its address, as the shell keeps to its single
                // view.
                refuse_navigation(decision, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
                return TRUE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
                auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                // Frames and subresources pass at this stage; just the document of the top frame
                // must be an application page.
                if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
                const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
                if (is_app_page(uri ? uri : "", self->app_origin_)) return FALSE;
                refuse_navigation(decision, uri);
                return TRUE;
            }
            default: return FALSE;
        }
    } catch (...) {
        // A check that failed with an exception counts as a refusal: the decision is ignored, so
        // the address is not loaded.
        webkit_policy_decision_ignore(decision);
        report_callback_fault();
        return TRUE;
    }
}

void GtkShell::refuse_navigation(WebKitPolicyDecision* decision, const char* uri) {
    webkit_policy_decision_ignore(decision);
    std::fprintf(stderr, "The window refused to show %s: it shows only the application's own pages.\n",
                 uri_shown_in_log(uri ? uri : "").c_str());
}

// The page closed itself. This takes the same path as the window facility: permission first, then
// the destroy call.
void GtkShell::on_view_close(WebKitWebView*, gpointer ud) {
    auto* self = static_cast<GtkShell*>(ud);
    self->close_allowed_ = true;
    if (self->window_) gtk_widget_destroy(self->window_);
}

// Separates an end the watchdog asked for from one that came by itself. The first loads the
// interface with its script held; the second is logged and reloads.
void GtkShell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer ud) {
    auto* self = static_cast<GtkShell*>(ud);
    if (self->restart_held_) {
        // Cleared before loading, so a later crash takes the ordinary path below.
        self->restart_held_ = false;
        self->load_interface(true);
        return;
    }
    std::fprintf(stderr, "The page's web process ended unexpectedly (reason %d); reloading the interface.\n",
                 int(reason));
    // A reload keeps the current address, so a page that was loaded with its script held comes
    // back that way.
    webkit_web_view_reload(view);
}

WebKitWebView* GtkShell::on_create_web_view(WebKitAutomationSession*, gpointer ud) {
    // The automation session is given the existing view, so a driver works on the real interface
    // and no second view is made.
    return static_cast<GtkShell*>(ud)->view_;
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer ud) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Marlix!");
    webkit_application_info_set_version(info, 0, 9, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The shell's pointer is passed on as user data, which is how `on_create_web_view` finds the
    // view.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), ud);
}

}  // namespace marlix::gtk
