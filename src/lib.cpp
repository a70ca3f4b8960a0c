#include "lib.hpp"

#include <glib.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "config/app_context.hpp"
#include "config/build_settings.hpp"
#include "db/carry_over.hpp"
#include "db/rebuild.hpp"
#include "db/settings.hpp"
#include "error/messages.hpp"
#include "filing/filing.hpp"
#include "index/index_repair.hpp"
#include "log/log.hpp"
#include "ops/settle.hpp"
#include "paths/paths.hpp"
#include "platform/gnome_files_script.hpp"
#include "platform/mounts.hpp"
#include "platform/trash.hpp"
#include "shell/dialogs.hpp"
#include "shell/notifier.hpp"
#include "shell/relaunch.hpp"
#include "shell/tray.hpp"
#include "shell/single_instance.hpp"
#include "shell/window.hpp"
#include "state/state.hpp"
#include "update/install_helper.hpp"
#include "update/updater.hpp"
#include "tasks/todo_db.hpp"
#include "util/quote.hpp"
#include "util/thread.hpp"
#include "worker/scan.hpp"
#include "worker/worker.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The application's log folder: the XDG state folder of this identifier.
fs::path log_folder(const std::string& identifier) { return fs::path(g_get_user_state_dir()) / identifier / "logs"; }

fs::path data_folder(const std::string& identifier) {
  if (auto dir = env("KELBO_DATA_DIR")) return *dir;
  return fs::path(g_get_user_data_dir()) / identifier;
}

// The context is built on a thread of its own with an 8 MiB stack; the caller waits for it.
AppContext build_context_on_thread() {
  struct Job {
    std::optional<AppContext> context;
    bool failed = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* running = static_cast<Job*>(data);
        try {
          running->context = build_app_context(embedded_assets());
        } catch (...) {
          running->failed = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    std::cerr << "the generated application context panicked during creation\n";
    std::exit(101);
  }
  return std::move(*job.context);
}

// `name` from `working_folder`: the folders on the way resolved, the last name kept as given. A
// path whose folders are not there stays as written (without "." and ".."): it names no file.
std::string absolute_from(const fs::path& working_folder, const std::string& name) {
  const fs::path joined = working_folder / name;
  const fs::path last = joined.filename();
  const bool keeps_last = !last.empty() && last != "." && last != "..";
  std::error_code missing;
  const fs::path folder = fs::canonical(keeps_last ? joined.parent_path() : joined, missing);
  if (missing) return joined.lexically_normal().string();
  return (keeps_last ? folder / last : folder).string();
}

// A launch tells its terminal at once which of its files are not there; the filing thread reports
// them too, as files it could not file, where no terminal is watching (a file manager's action).
void tell_missing_files(const std::vector<std::string>& paths) {
  for (auto& path : paths) {
    struct stat facts{};
    if (::lstat(path.c_str(), &facts) != 0) std::cerr << fmt::format(messages::kNoFileThere, path) << '\n';
  }
}

constexpr std::string_view kMoveToKelbo = "--move-to-kelbo";

// Where the file names begin: right after the first exact "--move-to-kelbo", past a "--" right
// behind it, which only ends the options. args.size() without the flag.
std::size_t first_file_name(const std::vector<std::string>& args) {
  const auto flag = std::find(args.begin(), args.end(), kMoveToKelbo);
  if (flag == args.end()) return args.size();
  std::size_t first = static_cast<std::size_t>(flag - args.begin()) + 1;
  if (first < args.size() && args[first] == "--") ++first;
  return first;
}

}  // namespace

std::vector<std::string> command_options(const std::vector<std::string>& args) {
  return {args.begin(), std::find(args.begin(), args.end(), kMoveToKelbo)};
}

std::vector<std::string> with_absolute_paths(std::vector<std::string> args, const std::string& working_folder) {
  if (working_folder.empty() || working_folder[0] != '/') return args;
  for (std::size_t i = first_file_name(args); i < args.size(); ++i)
    if (!args[i].empty() && args[i][0] != '/') args[i] = absolute_from(working_folder, args[i]);
  return args;
}

std::vector<std::string> move_to_kelbo_paths(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  for (std::size_t i = first_file_name(args); i < args.size(); ++i)
    if (!args[i].empty() && args[i][0] == '/') paths.push_back(args[i]);
  return paths;
}

bool starts_hidden(const std::vector<std::string>& args, const std::vector<std::string>& paths) {
  const std::vector<std::string> options = command_options(args);
  return !paths.empty() || std::find(options.begin(), options.end(), "--minimized") != options.end();
}

void send_dropped_paths(const FilingChannel::Sender& filing, const std::vector<std::string>& paths) {
  for (auto& path : paths) {
    if (path.empty() || path[0] != '/') continue;
    if (filing.send(path))
      log::target("kelbo_lib").debug("drop: queued {}", path);
    else
      log::target("kelbo_lib").warn("drop: the filing thread has stopped; the file stays where it is");
  }
}

void on_second_launch(shell::App& app, const FilingChannel::Sender& filing, const shell::LaunchRequest& launch) {
  const std::vector<std::string> paths = move_to_kelbo_paths(with_absolute_paths(launch.args, launch.working_folder));
  if (paths.empty()) {
    shell::show_main_window(app);
    return;
  }
  for (auto& path : paths) {
    if (filing.send(path))
      log::target("kelbo_lib").debug("Move to Kelbo: queued {}", path);
    else
      log::target("kelbo_lib").warn("Move to Kelbo: the filing thread has stopped; the file stays where it is");
  }
}

void apply_start_at_login(const AppState& state, const platform::AutostartEntry* entry) {
  const Settings settings = load_settings(state);
  if (state.outcomes.rebuilt && !state.outcomes.rebuilt->kept) {
    log::target("kelbo_lib").warn("start at login left as it is: settings were lost when the database was rebuilt");
    return;
  }
  if (entry) platform::autostart(*entry, settings.start_at_login);
}

std::vector<std::string> restart_arguments(const std::vector<std::string>& args, bool window_shown,
                                           const std::optional<shell::WindowPlace>& place) {
  std::vector<std::string> kept;
  for (auto& arg : command_options(args)) {
    if (arg.starts_with(shell::kWindowPlaceFlag)) continue;  // the place of an earlier window
    if (arg == "--minimized") continue;                      // how the earlier start began
    kept.push_back(arg);
  }
  if (!window_shown) kept.push_back("--minimized");
  if (place) kept.push_back(shell::window_place_argument(*place));
  return kept;
}

// A drive that comes back lets the changes an exit cut short on it be settled: off the UI thread,
// one pass at a time, and the page hears of it when one was.
void settle_on_drive_return(const std::shared_ptr<AppState>& state, const ChangedNotice& changed) {
  static std::mutex one_pass_at_a_time;
  auto pass = start_thread("kelbo-settle", [state, changed] {
    const std::lock_guard one_pass(one_pass_at_a_time);
    const auto settled = ops::settle_waiting(*state, platform::desktop_recycle_bin());
    if (!settled)
      log::target("kelbo_lib").warn("start: changes that waited for a drive could not be settled: {}",
                                    settled.error().message);
    else if (*settled > 0)
      changed();
  });
  if (pass)
    pass->detach();
  else
    log::target("kelbo_lib").error("could not start the thread that settles changes on a drive: {}", pass.error());
}

void on_window_event(const FilingChannel::Sender& filing, shell::MainWindow& window, const shell::WindowEvent& event) {
  switch (event.kind) {
    case shell::WindowEventKind::CloseRequested:
      window.hide();
      break;
    case shell::WindowEventKind::DragDrop:
      send_dropped_paths(filing, event.paths);
      break;
  }
}

shell::StepResult setup(shell::App& app, SetupInputs& inputs) {
  auto& log = log::target("kelbo_lib");
  const std::string& identifier = app.context().identifier;

  // 1. Data folder.
  const fs::path data = data_folder(identifier);

  // 2. The earlier product's database, once, while there is no main database yet.
  pirrel_carry_over(data, inputs.test_mode);

  // 3. Main database: the data folder with its parents, then the database in it, rebuilt when it
  // is unusable. Without it the program cannot work: the start ends here.
  auto opened = open_or_rebuild(data);
  if (!opened) {
    log.error("Kelbo could not open its database in {}: {}", data.string(), opened.error().message);
    log.error("{}", messages::kStartFailure);
    shell::show_start_failure(inputs.test_mode);
    app.exit(1);
    return {};
  }
  DatabaseOpening database = std::move(*opened);

  // 4. The to-do database: checked, restored when needed, attached; its failure never ends the start.
  const TodoOpening todo = open_todo(database.connection, data);

  // 5. Changes the last run left half done are closed; whatever happens, the start goes on.
  if (auto settled = ops::start(database.connection, platform::desktop_recycle_bin()); !settled)
    log.warn("start: unfinished changes could not be settled: {}", settled.error().message);

  // 6. Files a crash left without their search row get it back; the outcome is only logged.
  index_repair(database.connection);

  // 7. The stored folder lists, read before the connection is shared.
  const Settings stored = read_settings(database.connection);

  // 8. Root folders.
  Roots roots = build_roots(stored.extra_folders, stored.excluded_folders);

  // 9. Test line.
  if (inputs.test_mode)
    log.info("test mode: roots {}, data in {}", debug_quoted_list(root_folders(roots)), data.string());

  // 10. School Files.
  if (auto school_files = school_files_root(roots)) {
    std::error_code school_error;
    fs::create_directories(*school_files, school_error);
    if (school_error) log.warn("cannot create {}: {}", *school_files, school_error.message());
  }

  // 11. Shared state: from here on the connection is reached only through lock_db.
  StartOutcomes outcomes{.recovered = database.recovered(),
                         .tasks_unavailable = todo.unavailable,
                         .rebuilt = database.rebuilt,
                         .tasks_restored = todo.restored};
  auto state = std::make_shared<AppState>(std::move(roots), data, std::move(database.connection), std::move(outcomes));
  app.manage(state);

  // 12-13. Main window, hidden until step 19.
  shell::WindowOptions window;
  window.webview_data = data / "webview";
  window.place = inputs.window_place;
  if (auto port = env("KELBO_DEBUG_PORT"); (inputs.test_mode || build_settings().automation) && port && all_digits(*port)) {
    log.info("test mode: WebView2 debugging port {}", *port);
    window.automation = true;
  }
  auto created = shell::create_main_window(app, window);
  if (!created) {
    log.error("the window could not be created: {}", created.error());
    return std::unexpected(created.error());
  }
  app.set_main_window(std::move(*created));

  // 14. Tray.
  if (auto tray = shell::build_tray(app, data / "icons"); !tray) log.warn("tray icon: {}", tray.error());

  // 15. Start at login, and Move to Kelbo in GNOME Files, both this user's own.
  apply_start_at_login(*state, app.autostart_entry());
  platform::offer_gnome_files_script(platform::gnome_files_script(), identifier, inputs.test_mode);

  // 16. Folder watchers and the thread "kelbo-worker"; without them the start goes on unwatched.
  const ChangedNotice changed = [&app] { app.events().emit(kChangedEvent, nullptr); };
  if (auto watching = start_watchers(changed, state, shell::desktop_notifier()); !watching)
    log.error("watchers did not start: {}", watching.error().message);

  // A change that waits for its drive is settled when a drive is plugged in.
  platform::watch_mounts([state, changed] { settle_on_drive_return(state, changed); });

  // 17. The thread "kelbo-filing": files what is dropped or handed over; without it the start goes on.
  FilingOutlets outlets{&shell::desktop_notifier(),
                        [&app](const std::string& event, Json payload) { app.events().emit(event, std::move(payload)); },
                        [&app] { shell::App::run_on_main([&app] { shell::show_main_window(app); }); }};
  start_filing_thread(std::move(inputs.filing), std::move(outlets), state);

  // 18. The start-up scan, once, on its own thread.
  if (auto scan = start_thread("kelbo-scan", [changed, state] { startup_scan(changed, *state); }))
    scan->detach();
  else
    log::target("kelbo_lib::worker").error("could not start the scan thread: {}", scan.error());

  // 19. Show the window unless the launch is a hidden one.
  if (!inputs.hidden) shell::show_main_window(app);
  return {};
}

namespace {

// Starts the program anew; this process then ends, so its web processes are reaped by whoever
// adopts them. The new start can take nothing over from here (later launches are no longer
// taken) and becomes the instance only once this process has ended and let go of the lock: its
// threads may still be working until then. The program started is the one installed now: after an
// update that is the new version, not this process's file.
bool restart_program(shell::App& app, const std::vector<std::string>& args) {
  app.stop_taking_launches();
  // The new window opens where the user had this one, at its size, shown or hidden as this one is.
  std::optional<shell::WindowPlace> place;
  bool shown = std::find(args.begin(), args.end(), "--minimized") == args.end();  // no window yet: as this start
  if (auto* window = app.main_window()) {
    place = window->place();
    shown = window->visible();
  }
  std::string program = shell::installed_program();
  if (program.empty()) program = "/proc/self/exe";
  auto started = shell::start_program(program, restart_arguments(args, shown, place));
  if (!started) {
    log::target("kelbo_lib").error("restart: Kelbo could not start again: {}", started.error());
    return false;
  }
  log::target("kelbo_lib").info("restart: started Kelbo again");
  return true;
}

}  // namespace

void run(int argc, char** argv) {
  // 1-6. Test mode, command line, filing channel, paths to file, hidden start.
  const bool test_mode = env("KELBO_ROOTS").has_value();
  std::error_code no_folder;
  const std::string working_folder = fs::current_path(no_folder).string();
  // Absolute from here on, also in what a later launch hands over: a running Kelbo of an earlier
  // version files only absolute paths.
  const std::vector<std::string> args = with_absolute_paths({argv, argv + argc}, working_folder);
  auto [filing_sender, filing_receiver] = FilingChannel::create();
  const std::vector<std::string> paths = move_to_kelbo_paths(args);
  tell_missing_files(paths);
  const bool hidden = starts_hidden(args, paths);
  for (auto& path : paths) filing_sender.send(path);

  // 7. What escapes every thread's own guard is still logged.
  install_terminate_handler();

  // 8-9. Plug-ins in their fixed order, the set-up step and the window-event handler.
  shell::AppSpec spec;
  spec.plugins.push_back({"log", [test_mode](shell::App& app) -> shell::StepResult {
                            std::string error;
                            auto config = log::file_log_config(test_mode, log_folder(app.context().identifier));
                            if (!log::start_file_log(config, &error)) return std::unexpected(error);
                            return {};
                          }});
  spec.plugins.push_back({"single instance", [test_mode, args, working_folder,
                                               sender = filing_sender](shell::App& app) -> shell::StepResult {
                            const std::string& identifier = app.context().identifier;
                            shell::LaunchRequest self{args, working_folder};
                            const fs::path data = data_folder(identifier);
                            auto claim = shell::claim_instance(
                                {data, shell::instance_folder(identifier, test_mode, data)}, self,
                                [&app, sender](shell::LaunchRequest later) {
                                  shell::App::run_on_main([&app, sender, later = std::move(later)] {
                                    on_second_launch(app, sender, later);
                                  });
                                });
                            if (!claim) {
                              // No lock could be set up (the data folder is unusable): the set-up
                              // cannot open the database there either and says what is wrong.
                              log::target("kelbo_lib").warn("single instance: {}", claim.error());
                              return {};
                            }
                            // A second copy would settle, scan and move on the same data as the
                            // first: this launch ends instead.
                            auto refuse = [test_mode](const std::string& why, const char* sentence) {
                              log::target("kelbo_lib")
                                  .error("single instance: {}; this launch ends so that two copies never work on "
                                         "the same data",
                                         why);
                              shell::show_start_message(sentence, test_mode);
                              end_process(1);
                            };
                            if (auto* silent = std::get_if<shell::NotAnswering>(&*claim))
                              refuse(silent->why, messages::kAlreadyRunning);
                            if (auto* elsewhere = std::get_if<shell::OpenElsewhere>(&*claim))
                              refuse(elsewhere->why, messages::kOpenInAnotherSession);
                            if (std::holds_alternative<shell::HandedOver>(*claim)) {
                              log::target("kelbo_lib").info("second launch: handed to the running Kelbo");
                              end_process(0);
                            }
                            app.hold_instance(std::move(std::get<std::unique_ptr<shell::InstanceServer>>(*claim)));
                            return {};
                          }});
  spec.plugins.push_back({"autostart", [](shell::App& app) -> shell::StepResult {
                            app.set_autostart(platform::autostart_entry(app.context().identifier,
                                                                     app.context().product_name, {"--minimized"}));
                            return {};
                          }});
  spec.plugins.push_back({"notification", [](shell::App& app) -> shell::StepResult {
                            shell::start_notifications(app.context().product_name);
                            return {};
                          }});
  spec.plugins.push_back({"updater", [](shell::App& app) -> shell::StepResult {
                            auto setup = std::make_shared<update::UpdaterSetup>();
                            try {
                              const nlohmann::json& settings = app.context().plugins.at("updater");
                              setup->config.endpoint = settings.at("endpoints").at(0).get<std::string>();
                              setup->config.public_key = settings.at("pubkey").get<std::string>();
                            } catch (const std::exception& e) {
                              return std::unexpected(std::string("updater settings: ") + e.what());
                            }
                            setup->config.running_version = app.context().version;
                            if (!setup->config.checks_for_updates())
                              log::target("kelbo_lib::update")
                                  .info("update: this build has no update address and key, so it never checks for "
                                        "new versions");
                            setup->config.download_folder = (data_folder(app.context().identifier) / "updates").string();
                            // Set by a test build only; the released program trusts the system's authorities.
                            setup->config.ca_file = build_settings().update_ca_file;
                            if (build_settings().update_stall.count() > 0)
                              setup->config.stall_timeout = build_settings().update_stall;
                            // A download that a kill cut short goes now, not at the next update.
                            update::sweep_downloads(setup->config.download_folder);
                            std::error_code no_link;
                            setup->installer = update::debian_installer(update::helper_route(
                                update::install_helper_for(std::filesystem::read_symlink("/proc/self/exe", no_link))));
                            setup->restart = [&app] { shell::App::run_on_main([&app] { app.restart(); }); };
                            app.set_updater(std::move(setup));
                            return {};
                          }});
  auto inputs = std::make_shared<SetupInputs>(
      SetupInputs{std::move(filing_receiver), test_mode, hidden, shell::window_place_from(command_options(args))});
  spec.setup = [inputs](shell::App& app) { return setup(app, *inputs); };
  spec.on_window_event = [sender = filing_sender](shell::MainWindow& window, const shell::WindowEvent& event) {
    on_window_event(sender, window, event);
  };
  filing_sender = {};  // the handlers hold the sending ends from here on

  // 10-11. The compiled-in configuration; test runs get an identifier of their own.
  AppContext context = build_context_on_thread();
  if (test_mode) context.identifier += ".test";

  // 12-13. Build the application and run its loop.
  shell::App app(std::move(context), std::move(spec));
  // GTK reads its own options from the command line (and takes "--display" and the name after it
  // away): it gets the options alone, never the files to file, whatever their names.
  std::vector<char*> gtk_args(argv, argv + command_options(args).size());
  gtk_args.push_back(nullptr);
  int gtk_count = static_cast<int>(gtk_args.size()) - 1;
  char** gtk_argv = gtk_args.data();
  if (auto built = app.build(gtk_count, gtk_argv); !built) {
    log::target("kelbo_lib").error("Kelbo could not start: {}", built.error());
    end_process(1);
  }
  const int status = app.run();
  if (app.restart_requested()) end_process(restart_program(app, args) ? 0 : 1);
  end_process(status);
}

}  // namespace kelbo
