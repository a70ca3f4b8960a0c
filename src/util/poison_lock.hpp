#pragma once
// A value behind a mutual-exclusion lock that remembers a failure: when an exception unwinds
// through a holder of the lock, the lock is marked poisoned for good. Later holders still get
// the value (the failure may have left it half changed) and can tell from the guard.

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace kelbo {

template <class T>
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(Guard&&) = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_when_taken_) owner_->poisoned_ = true;
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    // The lock was poisoned when this guard took it.
    bool poisoned() const { return poisoned_when_taken_; }

   private:
    friend class PoisonLock;
    explicit Guard(const PoisonLock& owner)
        : owner_(&owner),
          lock_(owner.mutex_),
          exceptions_when_taken_(std::uncaught_exceptions()),
          poisoned_when_taken_(owner.poisoned_) {}

    const PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_when_taken_;
    bool poisoned_when_taken_;
  };

  explicit PoisonLock(T value) : value_(std::move(value)) {}

  // Waits for the lock, without a time-out.
  Guard lock() const { return Guard(*this); }

 private:
  mutable std::mutex mutex_;
  mutable T value_;
  mutable std::atomic<bool> poisoned_{false};
};

}  // namespace kelbo
