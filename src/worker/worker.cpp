/*
 * Turns changes in the watched folders into index updates on one background thread. Watcher
 * callbacks only send paths into a channel; worker_loop takes them out one at a time, refreshes
 * the index, checks for a download origin and gives the changed notice. The same loop runs the
 * periodic work between paths, so the two never overlap. start_watchers ties this together: it
 * gets the watchers and the receiver from watch_roots and hands both to the thread.
 */
#include "worker/worker.hpp"

#include <sys/stat.h>

#include <optional>
#include <thread>

#include "error/messages.hpp"
#include "index/download_origin.hpp"
#include "index/file_facts.hpp"
#include "index/index_files.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "paths/paths.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"
#include "util/thread.hpp"
#include "worker/index_chunk.hpp"
#include "worker/periodic_jobs.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

spdlog::logger& worker_log() { return log::target("kelbo_lib::worker"); }

// Compares whole folder names: under /a/b, the path /a/b/c counts, while /a/bc and /a/b itself do
// not.
bool is_under(std::string_view path, std::string_view folder) {
  if (folder.ends_with('/')) folder.remove_suffix(1);
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// True when a folder between the path and the deepest root that holds it is one the index skips.
bool inside_skipped_folder(const std::vector<std::string>& roots, const fs::path& path) {
  const std::string* root = nullptr;
  // Roots may nest, and the longest match wins: with roots /a and /a/b, the path /a/b/c/d is
  // tested from /a/b down, so a skipped name above the inner root does not hide it.
  for (const auto& candidate : roots)
    if (is_under(path.native(), candidate) && (!root || candidate.size() > root->size())) root = &candidate;
  if (!root) return false;
  // Starts at the parent: for root /a and path /a/b/c/d it tests /a/b/c, then /a/b. The path
  // itself is left to refresh_index, which tests it when it is a folder.
  for (fs::path folder = path.parent_path(); is_under(folder.native(), *root); folder = folder.parent_path())
    if (is_skipped_folder(folder)) return true;
  return false;
}

Result<void> remove_rows(const AppState& state, const fs::path& path) {
  auto db = lock_db(state);
  return index_remove(*db, path);
}

// The index step for one path: a path that has gone loses its rows, a folder is walked (or its
// rows removed when the index skips it), anything else is indexed by itself.
Result<void> refresh_index(const AppState& state, const fs::path& path) {
  struct stat st {};
  // lstat does not follow links, so a link to a folder goes to index_path instead of being walked.
  if (::lstat(path.c_str(), &st) != 0) return index_path(state, path);
  if (!S_ISDIR(st.st_mode)) return index_path(state, path);
  if (is_skipped_folder(path)) return remove_rows(state, path);
  // refresh_folder reports no result, so a walked folder counts as a success here.
  refresh_folder(state, path);
  return {};
}

void check_download(const AppState& state, const fs::path& path) {
  auto& log = worker_log();
  // The lock is let go when the lambda returns, before anything is logged. An answer of false is
  // the quiet case: no error, and nothing recorded.
  Result<bool> recorded = [&] {
    auto db = lock_db(state);
    return record_download_origin(*db, path, WORKER_DOWNLOAD_WINDOW);
  }();
  if (!recorded) {
    log.warn("download check of {}: {}", kind_phrase(path.native()), recorded.error().message);
    log.debug("download check failed for {}", path_text(path));
  } else if (*recorded) {
    log.info("noticed {} with a web stamp; it joins Recent downloads where it is", kind_phrase(path.native()));
    log.debug("the stamped file is {}", path_text(path));
  }
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void on_watch_events(const WorkerChannel::Sender& sender, const WatchReport& report) {
  if (!report) {
    worker_log().warn("index watcher: {}", report.error());
    return;
  }
  for (const auto& path : *report) sender.send(path.native());
}

// Answers false only for a path inside a skipped folder, which changes nothing and gives no
// notice. A failed refresh is logged, yet the download check and the notice still follow and the
// answer is true.
bool refresh_changed_path(const AppState& state, const std::vector<std::string>& roots, const fs::path& path,
                          const ChangedNotice& changed) {
  auto& log = worker_log();
  log.debug("index change {}", path_text(path));
  if (inside_skipped_folder(roots, path)) return false;

  if (auto refreshed = refresh_index(state, path); !refreshed) {
    log.warn("index refresh of {}: {}", kind_phrase(path.native()), refreshed.error().message);
    log.debug("index refresh failed for {}", path_text(path));
  }
  check_download(state, path);
  changed();
  return true;
}

void refresh_folder(const AppState& state, const fs::path& folder) {
  std::vector<FileFacts> files;
  walk_folder(folder, files);
  const std::int64_t now = unix_now();
  std::span<const FileFacts> rest(files);
  for (bool first = true; !rest.empty(); first = false) {
    // Pauses between chunks only: one file more than two full chunks makes three chunks and two
    // pauses.
    if (!first) std::this_thread::sleep_for(CHUNK_PAUSE);
    auto chunk = rest.first(std::min(SCAN_CHUNK, rest.size()));
    index_chunk(state, chunk, now, WORKER_DOWNLOAD_WINDOW);
    rest = rest.subspan(chunk.size());
  }
}

void worker_loop(const ChangedNotice& changed, const AppState& state, WorkerChannel::Receiver receiver,
                 const PeriodicWork& periodic) {
  const std::vector<std::string> roots = root_folders(state.roots);
  std::optional<std::chrono::steady_clock::time_point> last_run;
  for (;;) {
    bool closed = false;
    if (auto path = receiver.receive_for(RECEIVE_TIMEOUT, &closed)) {
      refresh_changed_path(state, roots, *path, changed);
    } else if (closed) {
      // Returns ahead of the periodic check, so a closed channel starts no further run.
      return;
    }
    // After every wait: the first pass runs the periodic work, later passes once its interval
    // has passed since the previous run began.
    const auto now = std::chrono::steady_clock::now();
    if (!last_run || now - *last_run >= periodic.interval) {
      // Stamped before the run, so its length counts towards the interval: with 900 seconds and a
      // run of 10, the next is due 890 seconds after this one ends.
      last_run = now;
      periodic.run();
    }
  }
}

// A watcher that cannot be created fails the whole call, while a root that cannot be watched is
// only logged and the other roots carry on.
Result<Watching> watch_roots(const std::vector<std::string>& roots, std::chrono::milliseconds debounce) {
  auto& log = worker_log();
  auto [sender, receiver] = WorkerChannel::create();
  Watching watching{{}, std::move(receiver)};
  for (const auto& root : roots) {
    // Each callback holds its own copy of the sender, since the local one ends with this function.
    auto watcher = FolderWatcher::create(debounce, [sender](const WatchReport& report) { on_watch_events(sender, report); });
    if (!watcher) {
      log.warn("index watcher for {} could not be created: {}", root, watcher.error());
      return fail(ErrorCode::Io, messages::kWatchersDidNotStart);
    }
    if (auto watched = (*watcher)->watch(root))
      log.info("watching {}", root);
    else
      log.warn("cannot watch {}: {}", root, watched.error());
    watching.watchers.push_back(std::move(*watcher));
  }
  return watching;
}

Result<void> start_watchers(ChangedNotice changed, std::shared_ptr<const AppState> state, Notifier& notifier,
                            std::chrono::milliseconds debounce) {
  auto watching = watch_roots(root_folders(state->roots), debounce);
  if (!watching) return std::unexpected(std::move(watching.error()));
  // The thread owns the watchers: they hold the channel's senders, so they live as long as the loop.
  auto owned = std::make_shared<Watching>(std::move(*watching));
  // The thread shares ownership of the state but holds the notifier by reference, so the caller
  // must keep the notifier alive as long as the detached thread runs.
  auto thread = start_thread("kelbo-worker", [owned, changed = std::move(changed), state = std::move(state), &notifier] {
    worker_loop(changed, *state, std::move(owned->receiver),
                {PERIODIC_INTERVAL, [&state = *state, &notifier] { run_periodic_jobs(state, notifier); }});
  });
  if (!thread) {
    worker_log().warn("the worker thread could not start: {}", thread.error());
    return fail(ErrorCode::Io, messages::kWatchersDidNotStart);
  }
  thread->detach();
  return {};
}

}  // namespace kelbo
