#pragma once
// "Move to Kelbo": the thread "kelbo-filing" takes the paths dropped on the window or handed
// over on a command line, gathers those that arrive close together into one batch, refuses what
// must stay where it is, files the rest into School Files by the placement rule (each move
// journalled, so that it can be undone), then reports the batch in one desktop notification and
// to the page ("kelbo://sorted", "kelbo://changed").

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/channel.hpp"
#include "util/json.hpp"
#include "util/page_events.hpp"

namespace kelbo {

class AppState;
class Notifier;

inline constexpr std::chrono::milliseconds kFilingQuietWindow{800};

struct FiledEntry {
  std::string name;
  std::string folder;  // folder_label of where it is now
  std::string path;
};

struct FailedEntry {
  std::string name;
  std::string message;
};

struct FilingOutcome {
  std::vector<FiledEntry> filed;
  std::vector<FailedEntry> failed;
};

struct Notification {
  std::string title;
  std::string body;
};

// Where a batch is reported: the desktop notification and the page's events. Where no
// notification can be shown (a desktop without a notification service), a batch that refused
// files brings the window forward (`show_window`) so its toast is seen.
struct FilingOutlets {
  Notifier* notifier = nullptr;
  std::function<void(const std::string& event, Json payload)> emit;
  std::function<void()> show_window;
};

// Waits without limit for a first path, then takes every path that arrives within `quiet` of
// the one before. Empty once the channel is closed and drained.
std::vector<std::string> gather_batch(Channel<std::string>::Receiver& paths, std::chrono::milliseconds quiet);

// Files one batch of received paths, in order, each on its own.
FilingOutcome file_batch(const AppState& state, const std::vector<std::string>& received);

// The common folder of the filed entries: their folder when all share it, else "School Files".
std::string common_folder(const FilingOutcome& outcome);

// The one notification of a batch (nothing for an empty one).
std::optional<Notification> batch_notification(const FilingOutcome& outcome);

// The one line the page shows for a notification: its title and its body as sentences.
std::string notice_text(const Notification& notice);

// The notification, then "kelbo://sorted" when something was filed, then "kelbo://changed". When
// the notification could not be shown and files were refused: "kelbo://filing-notice" {text}
// first, and the window is shown.
void report_batch(const FilingOutcome& outcome, const FilingOutlets& outlets);

// Batches until every sender of the channel is gone.
void filing_loop(Channel<std::string>::Receiver paths, const FilingOutlets& outlets, std::shared_ptr<AppState> state);

// Starts "kelbo-filing"; logs and answers false when the thread cannot start.
bool start_filing_thread(Channel<std::string>::Receiver paths, FilingOutlets outlets, std::shared_ptr<AppState> state);

}  // namespace kelbo
