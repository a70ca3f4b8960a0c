#pragma once
// Events from the back end to the page ("kelbo://changed", "kelbo://sorted", the window's file
// drags). Safe to emit from any thread. Until the page has loaded, events wait in a queue; once
// it has, an event goes to the page when the page listens to it.

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace kelbo::shell {

class EventHub {
 public:
  // Hands one event to the page; the window sets it. Called outside the hub's lock.
  using Deliver = std::function<void(const std::string& event, const Json& payload)>;

  void set_deliver(Deliver deliver);

  void emit(const std::string& event, Json payload);

  // The page's listeners, registered through the shell's event commands.
  void listen(const std::string& event, long long id);
  void unlisten(const std::string& event, long long id);
  bool listened(const std::string& event) const;

  // A new document replaces the page: its listeners are gone and events wait until it has loaded.
  void page_started();
  // The page has loaded: what waited is delivered, in order.
  void page_loaded();

 private:
  mutable std::mutex mutex_;
  Deliver deliver_;
  bool loaded_ = false;
  std::vector<std::pair<std::string, Json>> waiting_;
  std::map<std::string, std::set<long long>, std::less<>> listeners_;
};

// Event names the page may listen to: letters, digits and "-", "/", ":", "_".
bool is_valid_event_name(std::string_view event);

}  // namespace kelbo::shell
