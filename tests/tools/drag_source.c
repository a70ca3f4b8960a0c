/* A small window that offers the given files (text/uri-list) or a piece of text as a drag source,
 * so the end-to-end tests can drag onto the real window with xdotool under Xvfb.
 * usage: drag_source <x> <y> <absolute path>...
 *        drag_source <x> <y> --text <text>
 *        drag_source <x> <y> --uris <uri>...   (URIs as given, for links and odd names) */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>

static char** uris;
static const char* text;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info,
                             guint time, gpointer user_data) {
  (void)widget, (void)context, (void)info, (void)time, (void)user_data;
  if (text)
    gtk_selection_data_set_text(data, text, -1);
  else
    gtk_selection_data_set_uris(data, uris);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    g_printerr("usage: drag_source <x> <y> (<absolute path>... | --text <text> | --uris <uri>...)\n");
    return 2;
  }
  GtkTargetEntry uri_target = {"text/uri-list", 0, 0};
  GtkTargetEntry text_targets[] = {{"text/plain;charset=utf-8", 0, 0}, {"UTF8_STRING", 0, 0}, {"text/plain", 0, 0}};
  if (strcmp(argv[3], "--text") == 0) {
    if (argc != 5) return 2;
    text = argv[4];
  } else if (strcmp(argv[3], "--uris") == 0) {
    int count = argc - 4;
    uris = g_new0(char*, count + 1);
    for (int i = 0; i < count; ++i) uris[i] = g_strdup(argv[i + 4]);
  } else {
    int count = argc - 3;
    uris = g_new0(char*, count + 1);
    for (int i = 0; i < count; ++i) uris[i] = g_filename_to_uri(argv[i + 3], NULL, NULL);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 40, 40);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  if (text)
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, text_targets, 3, GDK_ACTION_COPY | GDK_ACTION_MOVE);
  else
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_target, 1, GDK_ACTION_COPY | GDK_ACTION_MOVE);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
