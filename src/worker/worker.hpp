#pragma once
// The worker keeps the index current after the start-up scan: every root folder has a debounced
// watcher whose reports go, path by path, into the worker channel; the thread "kelbo-worker"
// takes them one at a time, in arrival order, brings each path up to date in the index, looks
// at it for a download origin and tells the page.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "util/channel.hpp"
#include "worker/changed.hpp"
#include "worker/folder_watcher.hpp"

namespace kelbo {

class AppState;
class Notifier;

// One absolute path per message, from the watchers to the worker.
using WorkerChannel = Channel<std::string>;

// The longest wait for a path before the worker looks at its periodic work.
inline constexpr std::chrono::milliseconds RECEIVE_TIMEOUT{2000};
// How recent (seconds) a changed file must be for its download origin to be recorded.
inline constexpr std::int64_t WORKER_DOWNLOAD_WINDOW = 600;

// A watcher's handler: every changed path into the channel, in order; a send to a worker that
// has ended is dropped. An error is logged.
void on_watch_events(const WorkerChannel::Sender& sender, const WatchReport& report);

// Brings one changed path up to date and tells the page. `roots` are the root folders the
// worker knows. Answers false when the path lies inside a folder the index skips: then
// nothing is done and the page is not told.
bool refresh_changed_path(const AppState& state, const std::vector<std::string>& roots,
                          const std::filesystem::path& path, const ChangedNotice& changed);

// Indexes every file in a changed folder and below it, in batches. Rows of files that are no
// longer there are left to their own change reports and to the next start-up scan.
void refresh_folder(const AppState& state, const std::filesystem::path& folder);

// Work the worker runs now and then between paths: at its first pass, then whenever `interval`
// has passed since the previous run began.
struct PeriodicWork {
  std::chrono::steady_clock::duration interval;
  std::function<void()> run;
};

// The worker's body: handles paths until every sender of the channel is gone, and runs the
// periodic work on its schedule.
void worker_loop(const ChangedNotice& changed, const AppState& state, WorkerChannel::Receiver receiver,
                 const PeriodicWork& periodic);

// The watchers of the root folders and the receiving end of their channel.
struct Watching {
  std::vector<std::unique_ptr<FolderWatcher>> watchers;
  WorkerChannel::Receiver receiver;
};

// One watcher per root, each watching its root recursively. A root that cannot be watched is
// logged and its watcher kept; a watcher that cannot be created ends it all with an io error.
Result<Watching> watch_roots(const std::vector<std::string>& roots, std::chrono::milliseconds debounce);

// watch_roots for the state's root folders, then the thread "kelbo-worker", which owns the
// watchers for the life of the program and shows the morning reminder through `notifier`
// (which must outlive it).
Result<void> start_watchers(ChangedNotice changed, std::shared_ptr<const AppState> state, Notifier& notifier,
                            std::chrono::milliseconds debounce = WATCH_DEBOUNCE);

}  // namespace kelbo
