#include "shell/dialogs.hpp"

#include <gtk/gtk.h>

#include "error/messages.hpp"

namespace kelbo::shell {

void show_start_failure(bool test_mode) {
  if (test_mode) return;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                          messages::kStartFailure);
  gtk_window_set_title(GTK_WINDOW(box), "Kelbo");
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace kelbo::shell
