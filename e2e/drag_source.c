/* A small window that offers one address as text/uri-list to a drag, as a file manager or a browser does when
 * the user drags a file or a link out of it. The drop test drags from it onto the application with a real
 * pointer. Usage: drag_source URI X Y. Prints "ready" once shown, then "drag-begin", "data-get" and
 * "drag-end" as the drag goes. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static const char* g_uri;

static void say(const char* what) {
    printf("%s\n", what);
    fflush(stdout);
}

static void on_begin(GtkWidget* w, GdkDragContext* ctx, gpointer ud) { say("drag-begin"); }

static void on_data_get(GtkWidget* w, GdkDragContext* ctx, GtkSelectionData* data, guint info, guint time,
                        gpointer ud) {
    gchar* uris[] = {(gchar*)g_uri, NULL};
    gtk_selection_data_set_uris(data, uris);
    say("data-get");
}

static void on_end(GtkWidget* w, GdkDragContext* ctx, gpointer ud) { say("drag-end"); }

/* No "snap back" animation on a refused drop: the test waits for drag-end, not for an animation. */
static gboolean on_failed(GtkWidget* w, GdkDragContext* ctx, GtkDragResult result, gpointer ud) { return TRUE; }

static gboolean on_mapped(GtkWidget* w, GdkEvent* e, gpointer ud) {
    say("ready");
    return FALSE;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: drag_source URI X Y\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    g_uri = argv[1];
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(win), 120, 120);
    gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
    gtk_window_move(GTK_WINDOW(win), atoi(argv[2]), atoi(argv[3]));
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(win), box);
    GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE);
    g_signal_connect(box, "drag-begin", G_CALLBACK(on_begin), NULL);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), NULL);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
    g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), NULL);
    g_signal_connect(win, "map-event", G_CALLBACK(on_mapped), NULL);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
