/*
 * Shows the native boxes in two manners: a start message blocks in gtk_dialog_run, while
 * open_dialog returns at once and leaves a PendingDialog on the heap. That record travels with the
 * response signal to on_response, which gathers the paths, calls done and only then frees the
 * chooser and the record.
 */
#include "shell/dialogs.hpp"

#include <gtk/gtk.h>

#include <cstdio>

#include "error/messages.hpp"
#include "shell/window.hpp"

namespace kelbo::shell {
namespace {

// Keeps the reference that gtk_file_chooser_native_new returned until on_response gives it back.
struct PendingDialog {
  GtkFileChooserNative* chooser;
  bool multiple;
  std::function<void(std::vector<std::string>, bool)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  std::vector<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item; item = item->next) {
      // The name is copied here, so GLib's string can be freed at once; the cells of the list go
      // after the loop.
      chosen.emplace_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
  }
  pending->done(std::move(chosen), pending->multiple);
  g_object_unref(pending->chooser);
  delete pending;
}

}  // namespace

void show_start_failure(bool test_mode) { show_start_message(messages::kStartFailure, test_mode); }

void show_start_message(const char* text, bool test_mode) {
  std::fprintf(stderr, "%s\n", text);
  // gtk_init_check answers false without a display, where gtk_init would end the process; the text
  // on standard error is then all the user gets.
  if (test_mode || !gtk_init_check(nullptr, nullptr)) return;
  // The text is passed through "%s", so a percent sign in it is not read as a format.
  GtkWidget* box =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), "Kelbo");
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

std::string extension_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    // Digits, signs and bytes outside ASCII have no second case and go in as they are, glob signs
    // behind a backslash: "7z" gives "*.7[zZ]".
    if (lower == upper) {
      if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') pattern += '\\';
      pattern += c;
    } else {
      pattern += {'[', lower, upper, ']'};
    }
  }
  return pattern;
}

void open_dialog(MainWindow& window, const OpenDialogOptions& options,
                 std::function<void(std::vector<std::string>, bool)> done) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), GTK_WINDOW(window.gtk_window()), action, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
  for (auto& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (auto& ext : filter.extensions) gtk_file_filter_add_pattern(gtk_filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtk_filter);  // takes the filter
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* pending = new PendingDialog{chooser, options.multiple, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace kelbo::shell
