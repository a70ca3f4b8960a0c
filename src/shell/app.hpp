#pragma once
// The desktop shell around the page: plug-ins set up in a fixed order, one set-up step run
// from the event loop, the main window and its events, and the way out (exit or restart).

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "platform/autostart.hpp"
#include "shell/events.hpp"
#include "shell/single_instance.hpp"

namespace kelbo {
class AppState;
namespace update {
struct UpdaterSetup;
}
}  // namespace kelbo

namespace kelbo::shell {

class App;
class MainWindow;

enum class WindowEventKind { CloseRequested, DragDrop };

struct WindowEvent {
  WindowEventKind kind;
  std::vector<std::string> paths;  // the dropped paths, in the order of the drop
};

using WindowEventHandler = std::function<void(MainWindow&, const WindowEvent&)>;
using StepResult = std::expected<void, std::string>;

struct Plugin {
  std::string name;
  std::function<StepResult(App&)> start;
};

// What run() registers before the application is built.
struct AppSpec {
  std::vector<Plugin> plugins;  // set up in this order while the application is built
  std::function<StepResult(App&)> setup;
  WindowEventHandler on_window_event;
};

class App {
 public:
  App(AppContext context, AppSpec spec);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Opens the display and sets up the plug-ins in order; the first failure ends the build.
  StepResult build(int& argc, char**& argv);

  // Runs the event loop (set-up first) until exit() or restart(); answers the exit status.
  int run();

  void exit(int status);
  // Ends the event loop; whoever ran it then starts the program again (restart_requested()).
  void restart();
  bool restart_requested() const { return restart_; }

  const AppContext& context() const { return context_; }
  MainWindow* main_window() const { return main_window_.get(); }
  void set_main_window(std::unique_ptr<MainWindow> window);
  const WindowEventHandler& window_event_handler() const { return spec_.on_window_event; }

  // Events to the page, from any thread.
  EventHub& events() { return events_; }

  // The single-instance hold, kept until the program ends or restarts.
  void hold_instance(std::unique_ptr<InstanceServer> instance) { instance_ = std::move(instance); }
  // Later launches are no longer taken; the lock stays held until the process ends.
  void stop_taking_launches();

  // The start-at-login entry, once its plug-in is registered.
  void set_autostart(platform::AutostartEntry entry) { autostart_ = std::move(entry); }
  const platform::AutostartEntry* autostart_entry() const { return autostart_ ? &*autostart_ : nullptr; }

  // The updater, once its plug-in is registered.
  void set_updater(std::shared_ptr<const update::UpdaterSetup> updater) { updater_ = std::move(updater); }
  const std::shared_ptr<const update::UpdaterSetup>& updater() const { return updater_; }

  // The shared state that commands and threads reach, registered once by the set-up before any
  // command or thread runs; a second registration is ignored (answers false).
  bool manage(std::shared_ptr<AppState> state);
  const std::shared_ptr<AppState>& state() const { return state_; }

  // Runs `work` on the UI thread (the GTK main loop); safe to call from any thread.
  static void run_on_main(std::function<void()> work);

 private:
  AppContext context_;
  AppSpec spec_;
  EventHub events_;
  std::unique_ptr<InstanceServer> instance_;
  std::optional<platform::AutostartEntry> autostart_;
  std::shared_ptr<const update::UpdaterSetup> updater_;
  std::unique_ptr<MainWindow> main_window_;
  std::shared_ptr<AppState> state_;
  int exit_status_ = 0;
  bool restart_ = false;
};

}  // namespace kelbo::shell
