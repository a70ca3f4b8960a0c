#pragma once
// Calendar days of the to-do list: the "%Y-%m-%d" text the page and the database hold, the
// school quarters of the settings as spans of days, and the next due day of a repeating task.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/settings.hpp"

namespace kelbo {

using Day = std::chrono::year_month_day;

// How a task repeats. The column and JSON texts are "never", "week", "month" and "quarter".
enum class Repeat { Never, Week, Month, Quarter };

std::string_view repeat_text(Repeat repeat);
// The column's reading: exactly "week", "month" or "quarter"; any other text is Never.
Repeat repeat_from_column(std::string_view text);
// The page's reading: only the four texts; anything else is none.
std::optional<Repeat> repeat_from_text(std::string_view text);

// The text trimmed, then four digits, "-", one or two digits, "-", one or two digits naming a day
// of the calendar (2025-02-30 is none).
std::optional<Day> parse_day(std::string_view text);
// "2025-10-31".
std::string format_day(Day day);

// A usable school quarter: both days readable, end not before start.
using DaySpan = std::pair<Day, Day>;

// The usable quarters as (start, end) pairs, sorted by start, then end; names play no part.
std::vector<DaySpan> parse_quarters(const std::vector<DateRange>& quarters);

// What follows a due day: nothing (the task does not repeat, or the day would leave the
// calendar), no next quarter in the settings, or the next due day.
struct NextDue {
  enum class Kind { None, NoNextQuarter, Due } kind = Kind::None;
  Day day{};
};

NextDue next_due(Day due, Repeat repeat, const std::vector<DateRange>& quarters);

// One reading of the clock: Unix seconds, and the local day and second of that day.
struct ClockReading {
  std::int64_t now = 0;
  Day today{};
  std::int64_t second_of_day = 0;
};

ClockReading read_clock();
// The local reading of a given instant (the offset in force at that instant).
ClockReading clock_at(std::int64_t unix_seconds);

}  // namespace kelbo
