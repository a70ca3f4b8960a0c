#pragma once
// A debounced watcher of one folder tree (inotify). Changes are gathered on the watcher's own
// thread: a path is reported once it has been quiet for the debounce time, so a burst of changes
// to one file arrives as one path. Every folder of the tree has a watch of its own; folders that
// are created or moved in get theirs as they appear, folders that are deleted or moved out lose
// theirs. Folders the index never enters (is_skipped_folder) are not watched at all.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelbo {

inline constexpr std::chrono::milliseconds WATCH_DEBOUNCE{3000};

// One delivery: the paths that changed and have been quiet for the debounce time, in the order
// they first changed, each once; or an error of the watcher (a missed change, a watch limit).
using WatchReport = std::expected<std::vector<std::filesystem::path>, std::string>;
using WatchHandler = std::function<void(const WatchReport&)>;

class FolderWatcher {
 public:
  // Starts the watcher's thread, which calls `handler` with every report until the watcher is
  // destroyed. Fails when the system gives no watcher (too many of them, no memory).
  static std::expected<std::unique_ptr<FolderWatcher>, std::string> create(std::chrono::milliseconds debounce,
                                                                           WatchHandler handler);
  ~FolderWatcher();  // stops the thread; no report is delivered afterwards
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Watches the folder and every folder under it. Fails only when the folder itself cannot be
  // watched; a sub-folder that cannot be is passed over, and reaching the system's limit of
  // watches is reported to the handler.
  std::expected<void, std::string> watch(const std::filesystem::path& folder);

  class Impl;

 private:
  explicit FolderWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelbo
