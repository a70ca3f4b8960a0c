#pragma once
// An unbounded multi-producer, single-consumer channel. It closes when every sender is gone:
// the receiver then gets nothing more once the queue is empty. A send after the receiver is
// gone fails, so the sender can report that the message was not delivered.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace kelbo {

template <class T>
class Channel {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    int senders = 0;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) { attach(); }
    Sender(const Sender& other) : shared_(other.shared_) { attach(); }
    Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
    Sender& operator=(Sender other) noexcept {
      std::swap(shared_, other.shared_);
      return *this;
    }
    ~Sender() { detach(); }

    // False when the receiving end is gone (or this sender is empty).
    bool send(T value) const {
      if (!shared_) return false;
      {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->receiver_alive) return false;
        shared_->queue.push_back(std::move(value));
      }
      shared_->ready.notify_one();
      return true;
    }

   private:
    void attach() {
      if (!shared_) return;
      std::lock_guard lock(shared_->mutex);
      ++shared_->senders;
    }
    void detach() {
      if (!shared_) return;
      {
        std::lock_guard lock(shared_->mutex);
        --shared_->senders;
      }
      shared_->ready.notify_all();
      shared_.reset();
    }
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      close();
      shared_ = std::move(other.shared_);
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits for the next message; nothing once the queue is empty and every sender is gone.
    std::optional<T> receive() {
      std::unique_lock lock(shared_->mutex);
      shared_->ready.wait(lock, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
      return pop(lock);
    }

    // Like receive, but gives up after `timeout`; `closed` tells a time-out from a closed channel.
    std::optional<T> receive_for(std::chrono::milliseconds timeout, bool* closed = nullptr) {
      std::unique_lock lock(shared_->mutex);
      shared_->ready.wait_for(lock, timeout, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
      if (closed) *closed = shared_->queue.empty() && shared_->senders == 0;
      return pop(lock);
    }

    std::optional<T> try_receive() {
      std::unique_lock lock(shared_->mutex);
      return pop(lock);
    }

   private:
    std::optional<T> pop(std::unique_lock<std::mutex>&) {
      if (shared_->queue.empty()) return std::nullopt;
      T value = std::move(shared_->queue.front());
      shared_->queue.pop_front();
      return value;
    }
    void close() {
      if (!shared_) return;
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
      shared_->queue.clear();
    }
    std::shared_ptr<Shared> shared_;
  };

  static std::pair<Sender, Receiver> create() {
    auto shared = std::make_shared<Shared>();
    return {Sender(shared), Receiver(shared)};
  }
};

}  // namespace kelbo
