// How the web view behaves where a desktop editor's user points: the engine's own right-click menu and the
// tooltips of the preview frames. The toolkit calls are in gtk_view_manners.cpp; the shell attaches both to
// its view once.
#pragma once

#include <webkit2/webkit2.h>

namespace marlix {

/** Right-click shows none of the engine's browser items (navigation, frames, links, images, media, the
    inspector). An editable target keeps the engine's editing items (cut, copy, paste, ...); anything else gets
    no menu at all. With `log_menus`, each menu the shell lets through is written to standard error as
    "context menu: <labels>" (or "context menu: none"), for the end-to-end tests. */
void keep_only_editing_menus(WebKitWebView* view, bool log_menus);

/** The engine shows a frame's title as a tooltip wherever the pointer rests on it; over the application's
    preview frames that tooltip is suppressed, elsewhere tooltips stay. A watcher script in `world` (the shell's
    own script world, top frame only, pages matching `allow`) tells the shell when the pointer enters or leaves
    a frame of the top document. With `log_pointer`, each change is written to standard error as
    "pointer over a preview frame: yes|no", for the end-to-end tests. */
void hide_frame_tooltips(WebKitWebView* view, WebKitUserContentManager* ucm, const char* world,
                         const char* const* allow, bool log_pointer);

}  // namespace marlix
