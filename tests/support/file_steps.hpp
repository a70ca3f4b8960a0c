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
// seam it replaced.
class FileStepRecord {
 public:
  using Step = std::pair<platform::FileStep, std::filesystem::path>;

  explicit FileStepRecord(std::function<void(platform::FileStep, const std::filesystem::path&)> also = {});
  ~FileStepRecord();
  FileStepRecord(const FileStepRecord&) = delete;
  FileStepRecord& operator=(const FileStepRecord&) = delete;

  std::vector<Step> steps;

 private:
  platform::FileStepSeam seam_;
  const platform::FileStepSeam* replaced_ = nullptr;
};

}  // namespace kelbo::testing
