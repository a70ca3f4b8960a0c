#pragma once
// The root folders as they are now, for an answer that must not wait on a slow drive (a stick
// busy with a large copy, a network folder, a drive whose driver hangs). The roots are looked at
// on a thread for a short while; a root that has not answered by then is given as it was last
// seen, or as stored before it was ever seen. A root whose look is still under way is not looked
// at again until that look ends, so a drive that hangs for good holds one thread, however often
// it is asked about.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "paths/paths.hpp"

namespace kelbo {

class RootSurvey {
 public:
  using Look = std::function<RootFacts(const std::string& stored)>;

  // `look` reads one root's facts (root_facts; tests hand in one they hold up).
  explicit RootSurvey(Look look = root_facts);

  // The facts of each stored root, in the order given, as found within `patience`; for a root
  // that did not answer in time, its last answer, or before any the stored path as a folder,
  // unchecked.
  std::vector<RootFacts> facts(const std::vector<std::string>& stored, std::chrono::milliseconds patience) const;

 private:
  struct Seen;
  Look look_;
  std::shared_ptr<Seen> seen_;  // shared with the looks under way, which may outlive the survey
};

}  // namespace kelbo
