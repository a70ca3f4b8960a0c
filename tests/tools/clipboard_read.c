/* Prints what the clipboard offers for one target, as another program pasting would get it, so
 * that tests see the clipboard through the display and not from inside Kelbo.
 * usage: clipboard_read <target>   (exit status 1 when the target is not offered) */
#include <gtk/gtk.h>
#include <stdio.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    g_printerr("usage: clipboard_read <target>\n");
    return 2;
  }
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(argv[1], FALSE));
  if (!data || gtk_selection_data_get_length(data) < 0) return 1;
  fwrite(gtk_selection_data_get_data(data), 1, (size_t)gtk_selection_data_get_length(data), stdout);
  gtk_selection_data_free(data);
  return 0;
}
