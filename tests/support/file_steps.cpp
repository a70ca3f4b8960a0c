/*
 * Installs seams on the platform's file steps: one for the whole run when the environment variable
 * is set, and one per record, which goes on top and gives way to the earlier seam when destroyed.
 */
#include "support/file_steps.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelbo::testing {
namespace {

const platform::FileStepSeam kRefused{true, false, {}};

class RefusedNoReplace : public ::testing::Environment {
 public:
  void SetUp() override {
    if (no_replace_refused()) platform::set_file_step_seam(&kRefused);
  }
  void TearDown() override {
    if (no_replace_refused()) platform::set_file_step_seam(nullptr);
  }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new RefusedNoReplace);

}  // namespace

bool no_replace_refused() { return std::getenv("KELBO_TEST_REFUSE_NO_REPLACE") != nullptr; }

FileStepRecord::FileStepRecord(std::function<void(platform::FileStep, const std::filesystem::path&)> also,
                               bool like_fat) {
  seam_.refuse_no_replace = like_fat || no_replace_refused();
  seam_.refuse_hard_links = like_fat;
  // `also` runs before the step is added, so it sees `steps` without the current one, and a throw
  // from it leaves that step unrecorded.
  seam_.before = [this, also = std::move(also)](platform::FileStep step, const std::filesystem::path& name) {
    if (also) also(step, name);
    steps.emplace_back(step, name);
  };
  replaced_ = platform::set_file_step_seam(&seam_);
}

FileStepRecord::~FileStepRecord() { platform::set_file_step_seam(replaced_); }

}  // namespace kelbo::testing
