// The web view's menu and tooltips, made a desktop editor's: see gtk_view_manners.hpp.
#include "shell/gtk_view_manners.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace marlix {

namespace {

// ------------------------------------------------------------------ the right-click menu
struct EditingItem {
    WebKitContextMenuAction action;
    const char* name;
};

// What a text field's menu keeps: the editing items and the spelling and input helpers that go with them.
// Rich-text items (font, bold, ...) are left out: they would change a field behind the interface's back.
constexpr EditingItem kEditingItems[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "paste as plain text"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "delete"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select all"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "insert emoji"},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "input methods"},
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "unicode"},
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "spelling guess"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "no guesses found"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "ignore spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "learn spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, "ignore grammar"},
};

const char* editing_item_name(WebKitContextMenuAction action) {
    for (const auto& item : kEditingItems)
        if (item.action == action) return item.name;
    return nullptr;
}

// Drops every item that is not an editing item, then the separators left at the ends or side by side.
// Answers the names of what stays.
std::vector<std::string> keep_editing_items(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> drop;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_is_separator(item)) continue;
        if (!editing_item_name(webkit_context_menu_item_get_stock_action(item))) drop.push_back(item);
    }
    for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
    drop.clear();
    bool previous_was_separator = true;  // a separator first in the menu goes too
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && previous_was_separator) drop.push_back(item);
        previous_was_separator = separator;
    }
    for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
    if (WebKitContextMenuItem* last = webkit_context_menu_last(menu);
        last && webkit_context_menu_item_is_separator(last))
        webkit_context_menu_remove(menu, last);
    std::vector<std::string> names;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (!webkit_context_menu_item_is_separator(item))
            names.emplace_back(editing_item_name(webkit_context_menu_item_get_stock_action(item)));
    }
    return names;
}

void log_menu(const std::vector<std::string>& names) {
    std::string line;
    for (const auto& n : names) line += (line.empty() ? "" : ", ") + n;
    std::fprintf(stderr, "context menu: %s\n", line.empty() ? "none" : line.c_str());
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer log_menus) {
    try {
        std::vector<std::string> kept;
        if (webkit_hit_test_result_context_is_editable(hit)) kept = keep_editing_items(menu);
        if (log_menus) log_menu(kept);
        return kept.empty() ? TRUE : FALSE;  // TRUE: no menu is shown
    } catch (...) {
        return TRUE;
    }
}

// ------------------------------------------------------------------ tooltips over the preview frames
constexpr const char* kPointerHandler = "marlixPointer";  // the name the watcher below posts to

// Runs in the shell's own script world of the top document: the pages in the frames cannot reach it, and the
// interface's own scripts do not see it. It reports only changes.
constexpr const char* kFrameWatcher = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.marlixPointer;
  if (!handler) return;
  var over = false;
  function tell(now) {
    if (now === over) return;
    over = now;
    handler.postMessage(now);
  }
  document.addEventListener('mouseover', function (e) {
    tell(!!e.target && e.target.localName === 'iframe');
  }, true);
  document.addEventListener('mouseout', function (e) { if (!e.relatedTarget) tell(false); }, true);
})();)JS";

struct TooltipState {
    bool over_frame = false;
    bool log = false;
};

void on_pointer_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer ud) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    auto* view = static_cast<WebKitWebView*>(ud);
    auto* state = static_cast<TooltipState*>(g_object_get_data(G_OBJECT(view), "marlix-tooltip-state"));
    if (!state) return;
    const bool now = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (now == state->over_frame) return;
    state->over_frame = now;
    if (state->log) std::fprintf(stderr, "pointer over a preview frame: %s\n", now ? "yes" : "no");
    // A tooltip already shown over the frame goes at once.
    if (now) gtk_widget_trigger_tooltip_query(GTK_WIDGET(view));
}

gboolean on_query_tooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) {
    auto* state = static_cast<TooltipState*>(g_object_get_data(G_OBJECT(widget), "marlix-tooltip-state"));
    if (!state || !state->over_frame) return FALSE;  // the engine's own handler answers
    // The engine's handler would show the frame's title: it is not run.
    g_signal_stop_emission_by_name(widget, "query-tooltip");
    return FALSE;
}

}  // namespace

void keep_only_editing_menus(WebKitWebView* view, bool log_menus) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), log_menus ? GINT_TO_POINTER(1) : nullptr);
}

void hide_frame_tooltips(WebKitWebView* view, WebKitUserContentManager* ucm, const char* world,
                         const char* const* allow, bool log_pointer) {
    g_object_set_data_full(G_OBJECT(view), "marlix-tooltip-state", new TooltipState{false, log_pointer},
                           [](gpointer p) { delete static_cast<TooltipState*>(p); });
    std::string signal = std::string("script-message-received::") + kPointerHandler;
    g_signal_connect_object(ucm, signal.c_str(), G_CALLBACK(on_pointer_message), view, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_in_world(ucm, kPointerHandler, world);
    WebKitUserScript* watcher =
        webkit_user_script_new_for_world(kFrameWatcher, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, watcher);
    webkit_user_script_unref(watcher);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
}

}  // namespace marlix
