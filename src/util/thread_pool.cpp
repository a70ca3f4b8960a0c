/*
 * Workers share one queue guarded by mutex_ and sleep on ready_ until a job arrives or the pool
 * stops.
 */
#include "util/thread_pool.hpp"

#include <algorithm>
#include <stdexcept>

#include "util/thread.hpp"

namespace kelbo {

ThreadPool::ThreadPool(std::string name, std::size_t size) {
  size = std::max<std::size_t>(size, 1);
  for (std::size_t i = 0; i < size; ++i) {
    auto started = start_thread(name, [this] { work(); });
    if (!started) {
      // Throwing is possible only while threads_ is empty, so no running thread is left unjoined.
      if (threads_.empty()) throw std::runtime_error("no thread of the pool " + name + " could start: " + started.error());
      break;  // fewer threads still serve every job
    }
    threads_.push_back(std::move(*started));
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that a worker about to wait cannot miss it.
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void ThreadPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // Stopping alone does not end a worker; the queue must be empty too.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with the lock released, so other workers can take jobs meanwhile.
    run_guarded(job);
  }
}

}  // namespace kelbo
