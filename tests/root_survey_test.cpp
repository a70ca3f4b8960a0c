#include "paths/root_survey.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "support/patience.hpp"

namespace kelbo {
namespace {

using std::chrono::milliseconds;

// How long the survey waits in these tests for a root that is held up.
constexpr milliseconds kShortPatience{20};

// Drives whose roots answer at once with facts made from the path ("/gone" is no folder), except
// the stick while it is held: its looks wait until it is let go.
struct Drives {
  std::atomic<bool> held{true};
  std::atomic<int> held_looks{0};
  std::promise<void> let_go;
  std::shared_future<void> released = let_go.get_future().share();

  void release() {
    held = false;
    let_go.set_value();
  }
};

const std::string kStick = "/media/stick";

// Each look keeps the drives alive: a look may still be under way when the test ends.
RootSurvey::Look look_at(std::shared_ptr<Drives> drives) {
  return [drives](const std::string& stored) {
    if (stored == kStick && drives->held) {
      ++drives->held_looks;
      drives->released.wait();
    }
    return RootFacts{stored, stored != "/gone", stored + "-canonical"};
  };
}

TEST(RootSurvey, AnsweredRootsGiveTheirFactsAndAHeldRootItsStoredPath) {
  auto drives = std::make_shared<Drives>();
  RootSurvey survey(look_at(drives));
  // Only the held root may come out unchecked: the others answer at once, which a loaded machine
  // may still delay past the patience, so each is read until it has answered.
  std::vector<RootFacts> facts;
  ASSERT_TRUE(testing::wait_until([&] {
    facts = survey.facts({"/home/Desktop", "/gone", kStick}, kShortPatience);
    return facts[0].canonical == "/home/Desktop-canonical" && !facts[1].folder;
  }));
  EXPECT_EQ(facts[1].stored, "/gone");
  EXPECT_EQ(facts[2].stored, kStick);
  EXPECT_TRUE(facts[2].folder);
  EXPECT_EQ(facts[2].canonical, kStick);
  drives->release();
}

TEST(RootSurvey, AHeldRootIsGivenAsItWasLastSeen) {
  auto drives = std::make_shared<Drives>();
  drives->held = false;
  RootSurvey survey(look_at(drives));
  ASSERT_TRUE(testing::wait_until([&] { return survey.facts({kStick}, kShortPatience)[0].canonical == kStick + "-canonical"; }));

  drives->held = true;
  EXPECT_EQ(survey.facts({kStick}, kShortPatience)[0].canonical, kStick + "-canonical");
  drives->release();
}

TEST(RootSurvey, AHeldRootIsLookedAtOnceHoweverOftenItIsAskedAbout) {
  auto drives = std::make_shared<Drives>();
  RootSurvey survey(look_at(drives));
  survey.facts({kStick}, kShortPatience);
  ASSERT_TRUE(testing::wait_until([&] { return drives->held_looks == 1; }));
  for (int call = 0; call < 5; ++call)
    EXPECT_EQ(survey.facts({kStick, "/home/Desktop"}, kShortPatience)[0].canonical, kStick);

  // The drive answers: its late answer serves the next call.
  drives->release();
  ASSERT_TRUE(testing::wait_until([&] { return survey.facts({kStick}, kShortPatience)[0].canonical == kStick + "-canonical"; }));
  EXPECT_EQ(drives->held_looks, 1);
}

}  // namespace
}  // namespace kelbo
