/*
 * Offers a list of files to other programs through GTK's clipboard, handing over data only when it
 * is asked for. put_files builds the three forms on the calling thread, passes them to the main
 * loop and blocks on a future until set_clipboard has answered. After that GTK drives the code:
 * each request calls provide with the number of the wanted form, and forget frees the forms when
 * the clipboard's content is replaced.
 */
#include "shell/clipboard.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "shell/app.hpp"
#include "util/utf8.hpp"

namespace kelbo::shell {
namespace {

constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";

// These numbers go into the target list in set_clipboard and come back to provide as its target,
// so both sides must use the same ones.
enum Target : guint { GnomeCopiedFiles, UriList, Text };

// A file URI for any bytes of a Linux file name (those that are not UTF-8 are escaped).
std::string file_uri(const std::string& path) {
  // Null for a path that is not absolute; the result is then an empty string.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return {};
  std::string text = uri;
  g_free(uri);
  return text;
}

void provide(GtkClipboard*, GtkSelectionData* selection, guint target, gpointer data) {
  const auto& formats = *static_cast<const ClipboardFormats*>(data);
  switch (target) {
    case GnomeCopiedFiles:
      // The 8 is the size of one unit in bits. The length is passed along, so no closing zero is
      // sent.
      gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                             reinterpret_cast<const guchar*>(formats.gnome_copied_files.data()),
                             static_cast<gint>(formats.gnome_copied_files.size()));
      break;
    case UriList: {
      std::vector<gchar*> uris;
      for (auto& uri : formats.uris) uris.push_back(const_cast<gchar*>(uri.c_str()));
      // GTK reads the array up to this null and copies the strings, so pointers borrowed from
      // formats are enough.
      uris.push_back(nullptr);
      gtk_selection_data_set_uris(selection, uris.data());
      break;
    }
    case Text:
      gtk_selection_data_set_text(selection, formats.text.c_str(), static_cast<gint>(formats.text.size()));
      break;
  }
}

void forget(GtkClipboard*, gpointer data) { delete static_cast<ClipboardFormats*>(data); }

// On the UI thread: offers the formats until another program (or Kelbo) takes the clipboard.
ClipboardResult set_clipboard(ClipboardFormats formats) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::unexpected("there is no display");
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);

  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kGnomeCopiedFiles), 0, GnomeCopiedFiles);
  gtk_target_list_add_uri_targets(list, UriList);
  gtk_target_list_add_text_targets(list, Text);
  gint count = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);

  // The forms must outlive this call, since provide reads them at each later request; once the
  // clipboard is set, forget is what frees them.
  auto* held = new ClipboardFormats(std::move(formats));
  const bool set = gtk_clipboard_set_with_data(clipboard, table, static_cast<guint>(count), provide, forget, held);
  // A clipboard manager, where there is one, keeps the list after Kelbo ends.
  if (set) gtk_clipboard_set_can_store(clipboard, table, count);
  gtk_target_table_free(table, count);
  if (!set) {
    delete held;  // GTK calls neither function when it refuses
    return std::unexpected("the display did not take the file list");
  }
  return {};
}

class GtkFileClipboard final : public FileClipboard {
 public:
  ClipboardResult put_files(const std::vector<std::string>& paths) override {
    auto done = std::make_shared<std::promise<ClipboardResult>>();
    auto answer = done->get_future();
    App::run_on_main(
        [done, formats = clipboard_formats(paths)]() mutable { done->set_value(set_clipboard(std::move(formats))); });
    return answer.get();
  }
};

}  // namespace

// For the one path "/a b" the first form is "copy", a line break and a URI whose space is written
// %20, while text holds the path as it stands.
ClipboardFormats clipboard_formats(const std::vector<std::string>& paths) {
  ClipboardFormats formats;
  formats.gnome_copied_files = "copy";
  for (auto& path : paths) {
    std::string uri = file_uri(path);
    formats.gnome_copied_files += '\n';
    formats.gnome_copied_files += uri;
    formats.uris.push_back(std::move(uri));
    if (!formats.text.empty()) formats.text += '\n';
    formats.text += lossy_utf8(path);
  }
  return formats;
}

FileClipboard& desktop_clipboard() {
  static GtkFileClipboard clipboard;
  return clipboard;
}

}  // namespace kelbo::shell
