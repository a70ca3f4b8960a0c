#pragma once
// A fixed set of named threads that run queued jobs in order of arrival, several at a time.
// Command bodies run on such pools, off the UI thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelbo {

class ThreadPool {
 public:
  // Starts `size` threads named `name` (at least one).
  ThreadPool(std::string name, std::size_t size);
  // Runs the jobs already queued, then joins every thread.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues a job; a job that throws is logged as a panic and the thread takes the next one.
  void submit(std::function<void()> job);

  std::size_t size() const { return threads_.size(); }

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kelbo
