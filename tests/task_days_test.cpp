// Day texts, school quarters and the next due day of a repeating task.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tasks/days.hpp"

namespace kelbo {
namespace {

// The text must be one that parse_day accepts, because the optional is dereferenced without a
// check; refusals are tested on parse_day itself.
Day day(const char* text) { return *parse_day(text); }

TEST(DayText, ReadsPaddedAndUnpaddedDaysAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::string> written;
  } cases[] = {
      {"2025-03-07", "2025-03-07"}, {" 2025-03-07 ", "2025-03-07"}, {"2025-3-7", "2025-03-07"},
      {"2024-02-29", "2024-02-29"}, {"2025-02-29", std::nullopt},   {"2025-02-30", std::nullopt},
      {"2025-13-01", std::nullopt}, {"2025-00-10", std::nullopt},   {"25-03-07", std::nullopt},
      {"2025/03/07", std::nullopt}, {"tomorrow", std::nullopt},     {"2025-03-07x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_day(c.text);
    // An empty optional stands for a refusal on both sides, so one comparison covers accepted and
    // refused texts. "2025-3-7" parses and is written back padded as "2025-03-07", while
    // "2025-02-29" gives nothing, since 2025 is no leap year.
    EXPECT_EQ(parsed ? std::optional(format_day(*parsed)) : std::nullopt, c.written) << c.text;
  }
}

// The two readers differ on unknown words: the column reader falls back to Never, so an odd row
// still loads, while the text reader answers nothing, so its caller can refuse. Both are
// case-sensitive.
TEST(RepeatText, TheColumnReadsOnlyTheExactWordsAndThePageOnlyTheFour) {
  EXPECT_EQ(repeat_from_column("week"), Repeat::Week);
  EXPECT_EQ(repeat_from_column("quarter"), Repeat::Quarter);
  EXPECT_EQ(repeat_from_column("Week"), Repeat::Never);
  EXPECT_EQ(repeat_from_column("daily"), Repeat::Never);
  EXPECT_EQ(repeat_from_text("month"), Repeat::Month);
  EXPECT_EQ(repeat_from_text("never"), Repeat::Never);
  EXPECT_EQ(repeat_from_text("Month"), std::nullopt);
}

// Turns the three outcomes of next_due into one text, so a table row can expect either a day or
// the reason there is none. next.day is read only for Kind::Due.
std::string next_text(const char* due, Repeat repeat, const std::vector<DateRange>& quarters = {}) {
  const NextDue next = next_due(day(due), repeat, quarters);
  switch (next.kind) {
    case NextDue::Kind::None:
      return "none";
    case NextDue::Kind::NoNextQuarter:
      return "no next quarter";
    case NextDue::Kind::Due:
      break;
  }
  return format_day(next.day);
}

// A month step keeps the day number and cuts it to the length of the next month: 2025-01-31 gives
// 2025-02-28. The end of a month does not stick, so 2025-02-28 gives 2025-03-28. The year 2100 has
// no 29 February but 2000 has. After 9999-12-31 there is no next day to give.
TEST(NextDue, WeeksAndMonthsClampToTheMonthsEnd) {
  struct Case {
    const char* due;
    Repeat repeat;
    const char* next;
  } cases[] = {
      {"2025-03-28", Repeat::Week, "2025-04-04"},  {"2024-12-28", Repeat::Week, "2025-01-04"},
      {"2025-01-31", Repeat::Month, "2025-02-28"}, {"2024-01-31", Repeat::Month, "2024-02-29"},
      {"2025-03-31", Repeat::Month, "2025-04-30"}, {"2025-12-31", Repeat::Month, "2026-01-31"},
      {"2025-02-28", Repeat::Month, "2025-03-28"}, {"2100-01-29", Repeat::Month, "2100-02-28"},
      {"2000-01-30", Repeat::Month, "2000-02-29"}, {"2025-05-05", Repeat::Never, "none"},
      {"9999-12-31", Repeat::Week, "none"},        {"9999-12-31", Repeat::Month, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(next_text(c.due, c.repeat), c.next) << c.due << " " << repeat_text(c.repeat);
}

const std::vector<DateRange> kQuarters = {
    // Stored out of order, with an unreadable and a reversed one that are left out.
    {"Q3", "2025-11-10", "2026-01-30"}, {"Q1", "2025-06-16", "2025-08-29"}, {"Q4", "2026-02-02", "2026-04-10"},
    {"Q2", "2025-09-01", "2025-11-07"}, {"Odd", "someday", "2025-12-01"},   {"Back", "2025-12-20", "2025-12-10"},
};

// 2025-08-22 lies 7 days before the end of Q1, so the next day is 7 days before 2025-11-07.
// 2025-06-16 lies 74 days before the end, which would fall before Q2 begins, so it is held at the
// start, 2025-09-01. A day outside the quarters takes the end of the next one to come: 2025-08-30
// falls between Q1 and Q2 and gives 2025-11-07.
TEST(NextDue, AQuarterlyTaskKeepsItsDistanceFromTheEndOfItsQuarter) {
  struct Case {
    const char* due;
    const char* next;
  } cases[] = {
      {"2025-08-22", "2025-10-31"}, {"2025-08-29", "2025-11-07"}, {"2025-06-16", "2025-09-01"},
      {"2025-08-30", "2025-11-07"}, {"2025-05-01", "2025-08-29"}, {"2026-04-03", "no next quarter"},
      {"2026-04-11", "no next quarter"},
  };
  for (const auto& c : cases) EXPECT_EQ(next_text(c.due, Repeat::Quarter, kQuarters), c.next) << c.due;
}

// Having no quarters and having only unusable ones must end the same way.
TEST(NextDue, WithoutUsableQuartersThereIsNoNextQuarter) {
  EXPECT_EQ(next_text("2025-08-22", Repeat::Quarter), "no next quarter");
  EXPECT_EQ(next_text("2025-08-22", Repeat::Quarter, {{"Q1", "2025-09-01", "2025-06-01"}, {"Q2", "", ""}}),
            "no next quarter");
}

// The usable spans "same" and "a" both start on 2025-06-16, so the earlier end decides and the
// one-day span comes first. A span that starts and ends on the same day is usable.
TEST(Quarters, UsableSpansSortedByStartThenEnd) {
  auto spans = parse_quarters({{"b", "2025-09-01", "2025-11-07"},
                               {"a", " 2025-06-16 ", "2025-08-29"},
                               {"same", "2025-06-16", "2025-06-16"},
                               {"bad", "2025-06-16", "nope"}});
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(format_day(spans[0].second), "2025-06-16");
  EXPECT_EQ(format_day(spans[1].second), "2025-08-29");
  EXPECT_EQ(format_day(spans[2].first), "2025-09-01");
}

}  // namespace
}  // namespace kelbo
