#pragma once
// The platform's file steps as the tests see them. CTest runs the change tests a second time with
// KELBO_TEST_REFUSE_NO_REPLACE set: for that whole run renameat2's no-replace flag is refused, as
// FAT and exFAT drives refuse it, so that the fallbacks of moves, renames, undo and the Trash run
// on every machine. A record of the steps one change takes keeps that refusal.

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "platform/file_steps.hpp"

namespace kelbo::testing {

// Whether this run refuses the no-replace flag.
bool no_replace_refused();

// Records each file step taken while it lives, after calling `also` for it, then puts back the
// seam it replaced. With `like_fat`, renames meet what FAT and exFAT drives answer on any machine:
// neither the no-replace flag nor hard links, so that a name is held by an empty file first.
class FileStepRecord {
 public:
  using Step = std::pair<platform::FileStep, std::filesystem::path>;

  explicit FileStepRecord(std::function<void(platform::FileStep, const std::filesystem::path&)> also = {},
                          bool like_fat = false);
  ~FileStepRecord();
  FileStepRecord(const FileStepRecord&) = delete;
  FileStepRecord& operator=(const FileStepRecord&) = delete;

  std::vector<Step> steps;

 private:
  platform::FileStepSeam seam_;
  const platform::FileStepSeam* replaced_ = nullptr;
};

}  // namespace kelbo::testing
