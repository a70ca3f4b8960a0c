#include "shell/app.hpp"

#include <gtk/gtk.h>

#include "log/log.hpp"
#include "shell/memory_use.hpp"
#include "shell/window.hpp"

namespace kelbo::shell {

App::App(AppContext context, AppSpec spec) : context_(std::move(context)), spec_(std::move(spec)) {}

App::~App() = default;

StepResult App::build(int& argc, char**& argv) {
  g_set_prgname(context_.identifier.c_str());
  g_set_application_name(context_.product_name.c_str());
  // The plug-ins need no display: a later launch hands its files over even without one.
  for (auto& plugin : spec_.plugins) {
    if (auto started = plugin.start(*this); !started)
      return std::unexpected(plugin.name + ": " + started.error());
  }
  if (!gtk_init_check(&argc, &argv)) return std::unexpected("cannot open the display");
  if (!context_.default_window_icon)
    log::target("kelbo_lib").warn("failed to load the default window icon from the application icon resource: {}",
                                  context_.default_window_icon.error());
  return {};
}

int App::run() {
  // The set-up runs once the loop is running, before any window exists.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* app = static_cast<App*>(data);
        if (app->spec_.setup) {
          if (auto done = app->spec_.setup(*app); !done) {
            // A failed set-up is fatal, as a panic on the main thread would be.
            log::target("kelbo_lib").error("panic in thread main: Failed to setup app: {}", done.error());
            app->exit(101);
          }
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  start_heap_upkeep();
  gtk_main();
  log::flush();
  return exit_status_;
}

void App::exit(int status) {
  exit_status_ = status;
  gtk_main_quit();
}

void App::restart() {
  restart_ = true;
  gtk_main_quit();
}

void App::stop_taking_launches() {
  if (instance_) instance_->stop_listening();
}

void App::set_main_window(std::unique_ptr<MainWindow> window) { main_window_ = std::move(window); }

bool App::manage(std::shared_ptr<AppState> state) {
  if (state_) return false;
  state_ = std::move(state);
  return true;
}

void App::run_on_main(std::function<void()> work) {
  // Only the loop's own thread runs the work at once. g_main_context_invoke would also run it on the
  // calling thread whenever no loop holds the context (before the loop starts), which puts GTK calls
  // on a worker thread; so every other thread queues it for the loop.
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace kelbo::shell
