#pragma once
// Read-only connections to the main database, on which one word search scores its rowid ranges
// side by side (word_search.hpp), and the threads that run them.
//
// The program's one connection stays the only writer, and every write goes through it under the
// database lock. A search starts a read transaction on every reader and needs them all to see one
// and the same state. While no commit is under way (commit_counts) it starts them without the
// lock, so that it does not wait for a batch the scan is writing, and keeps them when no commit
// began meanwhile (a commit becomes visible only after it has begun); otherwise it starts them
// under the lock, where no commit can fall between the starts. Then the scan and the watchers
// write on while the search reads its snapshot (the database is in WAL mode: readers never block
// the writer). The index progress is read beside the rows; without the lock it can trail them by
// the batch being written.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "state/index_status.hpp"

namespace kelbo {

class AppState;
class ThreadPool;

// The most of the database's pages each reader keeps in memory, in KiB. The pages are in the
// system's file cache anyway; at SQLite's default of 2000 KiB, eight readers held 14 MiB after a
// few dozen searches over 10,000 files.
inline constexpr int kReaderPageCacheKiB = 1024;

class SearchReaders {
 public:
  // `lanes` readers and ranges (at least one); connections are opened on first use.
  explicit SearchReaders(std::size_t lanes);
  ~SearchReaders();
  SearchReaders(const SearchReaders&) = delete;
  SearchReaders& operator=(const SearchReaders&) = delete;

  // The process's own: one lane per core, at most eight.
  static SearchReaders& shared();

  std::size_t lanes() const { return lanes_; }

  // One search on a snapshot: holds the readers (one search at a time), each in a read
  // transaction of one and the same state, and the index progress read beside it.
  class Session {
   public:
    Session(Session&&) = default;
    ~Session();
    std::span<sqlite::Connection* const> connections() const { return connections_; }
    const IndexStatus& progress() const { return progress_; }
    // Runs job(0) .. job(count - 1), job(0) on the calling thread and the rest on the readers'
    // threads; returns when all have ended.
    void run(std::size_t count, const std::function<void(std::size_t)>& job) const;

   private:
    friend class SearchReaders;
    Session(SearchReaders& owner, std::unique_lock<std::mutex> hold) : owner_(&owner), hold_(std::move(hold)) {}
    // A read transaction on every reader; false when one cannot be begun.
    bool begin_reads();
    void end_reads();
    SearchReaders* owner_;
    std::unique_lock<std::mutex> hold_;
    std::vector<sqlite::Connection*> connections_;
    IndexStatus progress_;
  };

  // A session on the database of the state's connection, or none when readers cannot be opened
  // on it (a database without a file); the caller then searches on the locked connection.
  std::optional<Session> begin(const AppState& state);

 private:
  bool open_readers(sqlite::Connection& main, const std::filesystem::path& folder);

  const std::size_t lanes_;
  std::mutex mutex_;  // taken before the database lock, never after it
  std::string path_;              // the database file the connections read
  std::filesystem::path folder_;  // the data folder of the state they were opened for
  std::vector<sqlite::Connection> connections_;
  std::unique_ptr<ThreadPool> threads_;
};

}  // namespace kelbo
