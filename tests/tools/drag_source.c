/* A small window that offers the given files as a drag source (text/uri-list), so the end-to-end
 * tests can drop files on the real window with xdotool under Xvfb.
 * usage: drag_source <x> <y> <absolute path>... */
#include <gtk/gtk.h>
#include <stdlib.h>

static char** uris;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info,
                             guint time, gpointer user_data) {
  (void)widget, (void)context, (void)info, (void)time, (void)user_data;
  gtk_selection_data_set_uris(data, uris);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    g_printerr("usage: drag_source <x> <y> <absolute path>...\n");
    return 2;
  }
  int count = argc - 3;
  uris = g_new0(char*, count + 1);
  for (int i = 0; i < count; ++i) uris[i] = g_filename_to_uri(argv[i + 3], NULL, NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 40, 40);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target = {"text/uri-list", 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY | GDK_ACTION_MOVE);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
