/*
 * Brings the page back after its web process ends. watch_web_process() connects the web view's
 * signal to a handler, which asks WebProcessDeaths whether this death came soon after the last
 * one. It then either reloads the page at once or opens a box whose answer restarts the program or
 * reloads. One Watch carries the window, the death times and the open box through these callbacks.
 */
#include "shell/page_recovery.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "error/messages.hpp"
#include "log/log.hpp"
#include "shell/app.hpp"
#include "shell/window.hpp"

namespace kelbo::shell {
namespace {

struct Watch {
  App& app;
  MainWindow& window;
  WebProcessDeaths deaths;
  GtkWidget* offer = nullptr;  // the restart box while it is open
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "the program ended it";
  }
  // Reached for a reason that none of the cases names, so the log line still has a text.
  return "no reason given";
}

void reload(Watch& watch) { webkit_web_view_reload(watch.window.web_view()); }

void on_offer_answered(GtkDialog* box, gint response, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  gtk_widget_destroy(GTK_WIDGET(box));
  // Cleared so that a later death can open a new box; offer_restart() does nothing while this is
  // set.
  watch->offer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    log::target("kelbo_lib").info("web process: restarting Kelbo, as the user chose");
    watch->app.restart();
    return;
  }
  // Not only "not now" ends here: closing the box gives another response than ACCEPT too, and the
  // page still has to be loaded again.
  reload(*watch);
}

// A plain box over the window; the page stays as it is until the user answers.
void offer_restart(Watch& watch) {
  if (watch.offer) return;
  // The text is passed through "%s" so that a percent sign in it is not read as a format. The call
  // does not wait for the user; the answer arrives in on_offer_answered().
  watch.offer = gtk_message_dialog_new(GTK_WINDOW(watch.window.gtk_window()), GTK_DIALOG_DESTROY_WITH_PARENT,
                                       GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", messages::kPageKeepsStopping);
  gtk_window_set_title(GTK_WINDOW(watch.offer), "Kelbo");
  gtk_dialog_add_buttons(GTK_DIALOG(watch.offer), messages::kNotNow, GTK_RESPONSE_CLOSE, messages::kRestartKelbo,
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(watch.offer), GTK_RESPONSE_ACCEPT);
  g_signal_connect(watch.offer, "response", G_CALLBACK(on_offer_answered), &watch);
  gtk_widget_show_all(watch.offer);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(watch.offer), GTK_RESPONSE_ACCEPT));
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  // The page's listeners died with it; events wait for the page that replaces it.
  watch->app.events().page_started();
  auto& log = log::target("kelbo_lib");
  switch (watch->deaths.died(WebProcessDeaths::Clock::now())) {
    case PageRecovery::Reload:
      log.error("web process: the page's process ended ({}); loading the page again", reason_text(reason));
      reload(*watch);
      return;
    case PageRecovery::OfferRestart:
      log.error("web process: the page's process ended ({}) again within a minute; offering a restart",
                reason_text(reason));
      offer_restart(*watch);
      return;
  }
}

}  // namespace

PageRecovery WebProcessDeaths::died(Clock::time_point now) {
  // Each death is measured from the one before it, not from the first. Deaths at 0, 50 and 100
  // seconds give Reload, OfferRestart, OfferRestart; a gap of exactly 60 seconds gives Reload.
  const bool again = last_ && now - *last_ < kAgainWithin;
  last_ = now;
  return again ? PageRecovery::OfferRestart : PageRecovery::Reload;
}

void watch_web_process(App& app, MainWindow& window) {
  auto* watch = new Watch{app, window, {}};  // lives as long as the window, which is the process
  g_signal_connect(window.web_view(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), watch);
}

}  // namespace kelbo::shell
