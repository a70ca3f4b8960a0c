/*
 * Passes events to the page or holds them back, depending on a flag that page_started clears and
 * page_loaded sets. One mutex guards the flag, the queue, the listeners and the deliver function.
 * A delivery copies the function under the lock and runs it after the lock is released, so that
 * function may call back into the hub without a deadlock.
 */
#include "shell/events.hpp"

namespace kelbo::shell {

namespace {
// A page that never finishes loading must not make the queue grow without end.
constexpr std::size_t kMaxWaiting = 1000;
}  // namespace

void EventHub::set_deliver(Deliver deliver) {
  std::lock_guard lock(mutex_);
  deliver_ = std::move(deliver);
}

void EventHub::emit(const std::string& event, Json payload) {
  Deliver deliver;
  {
    std::lock_guard lock(mutex_);
    if (!loaded_ || !deliver_) {
      // At 1000 waiting events the oldest goes, so the queue keeps the latest thousand in order.
      if (waiting_.size() == kMaxWaiting) waiting_.erase(waiting_.begin());
      waiting_.emplace_back(event, std::move(payload));
      return;
    }
    auto found = listeners_.find(event);
    // Once the page has loaded, an event nobody listens to is dropped, not queued.
    if (found == listeners_.end() || found->second.empty()) return;
    deliver = deliver_;
  }
  deliver(event, payload);
}

void EventHub::listen(const std::string& event, long long id) {
  std::lock_guard lock(mutex_);
  listeners_[event].insert(id);
}

void EventHub::unlisten(const std::string& event, long long id) {
  std::lock_guard lock(mutex_);
  auto found = listeners_.find(event);
  if (found == listeners_.end()) return;
  found->second.erase(id);
  // Empty sets are removed, so listened can go by the key alone.
  if (found->second.empty()) listeners_.erase(found);
}

bool EventHub::listened(const std::string& event) const {
  std::lock_guard lock(mutex_);
  return listeners_.contains(event);
}

void EventHub::page_started() {
  std::lock_guard lock(mutex_);
  loaded_ = false;
  listeners_.clear();
}

void EventHub::page_loaded() {
  std::vector<std::pair<std::string, Json>> waiting;
  Deliver deliver;
  {
    std::lock_guard lock(mutex_);
    loaded_ = true;
    // Taking the whole queue under the lock means that no waiting event is delivered twice.
    waiting.swap(waiting_);
    deliver = deliver_;
  }
  // The page's bridge hands each to the handlers it has, if any.
  if (deliver)
    for (auto& [event, payload] : waiting) deliver(event, payload);
}

bool is_valid_event_name(std::string_view event) {
  if (event.empty()) return false;
  for (char c : event) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kelbo::shell
