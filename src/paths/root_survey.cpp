#include "paths/root_survey.hpp"

#include <future>
#include <map>
#include <mutex>
#include <optional>

#include "util/thread.hpp"

namespace kelbo {

struct RootSurvey::Seen {
  struct Root {
    std::optional<RootFacts> last;
    bool looking = false;
  };
  std::mutex mutex;
  std::map<std::string, Root> roots;  // by stored path
};

RootSurvey::RootSurvey(Look look) : look_(std::move(look)), seen_(std::make_shared<Seen>()) {}

std::vector<RootFacts> RootSurvey::facts(const std::vector<std::string>& stored, std::chrono::milliseconds patience) const {
  // One thread looks at the roots in turn, passing over a root that another look still holds: a
  // thread that waits on a drive waits on that drive alone, and holds only that root. What it
  // reads is kept, so that an answer that comes too late for this call serves the next one.
  auto looked = std::make_shared<std::promise<void>>();
  auto all_looked = looked->get_future();
  auto started = start_thread("kelbo-roots", [seen = seen_, look = look_, stored, looked] {
    for (const auto& path : stored) {
      {
        std::lock_guard lock(seen->mutex);
        auto& root = seen->roots[path];
        if (root.looking) continue;
        root.looking = true;
      }
      RootFacts facts = look(path);
      std::lock_guard lock(seen->mutex);
      auto& root = seen->roots[path];
      root.last = std::move(facts);
      root.looking = false;
    }
    looked->set_value();
  });
  // Without a thread to spare, the last answers stand in.
  if (started) {
    started->detach();
    all_looked.wait_for(patience);
  }

  std::vector<RootFacts> facts;
  std::lock_guard lock(seen_->mutex);
  for (const auto& path : stored) {
    const auto& last = seen_->roots[path].last;
    facts.push_back(last ? *last : RootFacts{path, true, path});
  }
  return facts;
}

}  // namespace kelbo
