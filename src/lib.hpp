#pragma once
// The program's start: run() before the shell takes control, setup() once its loop runs.

#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/single_instance.hpp"
#include "shell/window_place.hpp"
#include "util/channel.hpp"

namespace kelbo {

class AppState;

// One absolute path per message, to be filed by the filing thread.
using FilingChannel = Channel<std::string>;

// The command line: options, then the first exact "--move-to-kelbo", after which every argument
// is a file name, also one that begins with "-" ("-notes.docx"); a "--" right after the flag only
// ends the options, as a terminal user may type it.

// The arguments before the first "--move-to-kelbo" (the program's name and its options).
std::vector<std::string> command_options(const std::vector<std::string>& args);

// The file names after "--move-to-kelbo", keeping only absolute ones, in order.
std::vector<std::string> move_to_kelbo_paths(const std::vector<std::string>& args);

// The command line with each relative path after "--move-to-kelbo" made absolute from the
// launch's working folder: a file manager runs its action in the folder it shows and names the
// files relative to it, and a terminal user names them from where she is. Folders on the way are
// resolved as the system resolves them ("../report.pdf" is the file in the folder above); the last
// name is kept as given. Options stay as they are; without an absolute working folder nothing
// changes.
std::vector<std::string> with_absolute_paths(std::vector<std::string> args, const std::string& working_folder);

// Hidden start: "--minimized" among the options, or files to file.
bool starts_hidden(const std::vector<std::string>& args, const std::vector<std::string>& paths);

// Sends each absolute dropped path to the filing thread, in order; relative ones are skipped.
void send_dropped_paths(const FilingChannel::Sender& filing, const std::vector<std::string>& paths);

// Close hides the window; a drop goes to send_dropped_paths.
void on_window_event(const FilingChannel::Sender& filing, shell::MainWindow& window, const shell::WindowEvent& event);

// A later launch handed its command line over: files after "--move-to-kelbo" (relative ones from
// the launch's working folder) are queued for filing (the window stays as it is); without any,
// the window comes to the front.
void on_second_launch(shell::App& app, const FilingChannel::Sender& filing, const shell::LaunchRequest& launch);

// The command line a restart runs with: the original options without "--move-to-kelbo" and the
// files it queued, so nothing is filed twice, with the place of the window it leaves, and with
// "--minimized" exactly when that window was hidden. A start at login hides the window, but one
// the user has opened since (to click Restart or Update) must come back, even on a desktop
// without a tray to bring it back from.
std::vector<std::string> restart_arguments(const std::vector<std::string>& args, bool window_shown,
                                           const std::optional<shell::WindowPlace>& place = std::nullopt);

// Set-up step 15: start at login follows the stored preference, unless this start rebuilt the
// database without keeping every setting (the record may then hold only the defaults).
void apply_start_at_login(const AppState& state, const platform::AutostartEntry* entry);

struct SetupInputs {
  FilingChannel::Receiver filing;
  bool test_mode = false;
  bool hidden = false;
  std::optional<shell::WindowPlace> window_place;  // given by the restart that started this run
};

shell::StepResult setup(shell::App& app, SetupInputs& inputs);

// Never returns: ends the process with the application's exit status.
[[noreturn]] void run(int argc, char** argv);

}  // namespace kelbo
