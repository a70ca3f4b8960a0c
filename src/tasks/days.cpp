/*
 * Does the calendar work for tasks: reads and writes day texts, works out when a repeating task is
 * next due, and splits a clock time into local day and second. Days that come from text or from
 * date arithmetic pass through checked, which turns an impossible or out-of-range date into no
 * value. Quarter repeats also depend on the date ranges the caller supplies, which are parsed and
 * sorted on each call.
 */
#include "tasks/days.hpp"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "ops/journal.hpp"

namespace kelbo {
namespace {

using namespace std::chrono;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_ascii(std::string_view text) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Reads 1..max digits from the front of `text`.
std::optional<int> take_number(std::string_view& text, std::size_t min, std::size_t max) {
  std::size_t n = 0;
  int value = 0;
  while (n < text.size() && n < max && is_digit(text[n])) value = value * 10 + (text[n++] - '0');
  // Too few digits leaves the text untouched; it is shortened only on success.
  if (n < min) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

// Day texts carry a four-digit year; anything later is beyond the calendar this list keeps.
bool in_calendar(Day day) { return day.ok() && day.year() >= year{0} && day.year() <= year{9999}; }

std::optional<Day> checked(Day day) {
  if (!in_calendar(day)) return std::nullopt;
  return day;
}

}  // namespace

std::string_view repeat_text(Repeat repeat) {
  switch (repeat) {
    case Repeat::Week:
      return "week";
    case Repeat::Month:
      return "month";
    case Repeat::Quarter:
      return "quarter";
    case Repeat::Never:
      break;
  }
  return "never";
}

// Unknown text in a stored column counts as Never, whereas repeat_from_text lets its caller tell
// it apart.
Repeat repeat_from_column(std::string_view text) { return repeat_from_text(text).value_or(Repeat::Never); }

std::optional<Repeat> repeat_from_text(std::string_view text) {
  // Comparing against repeat_text keeps each spelling in one place. A new Repeat value must be
  // added to this list too, or its text won't be recognised.
  for (Repeat repeat : {Repeat::Never, Repeat::Week, Repeat::Month, Repeat::Quarter})
    if (text == repeat_text(repeat)) return repeat;
  return std::nullopt;
}

std::optional<Day> parse_day(std::string_view text) {
  text = trim_ascii(text);
  // The year needs exactly four digits, but month and day may have one: "2024-5-7" is read and
  // format_day writes it back as "2024-05-07".
  auto y = take_number(text, 4, 4);
  if (!y || !text.starts_with('-')) return std::nullopt;
  text.remove_prefix(1);
  auto m = take_number(text, 1, 2);
  if (!m || !text.starts_with('-')) return std::nullopt;
  text.remove_prefix(1);
  auto d = take_number(text, 1, 2);
  if (!d || !text.empty()) return std::nullopt;
  return checked(Day{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}});
}

std::string format_day(Day day) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

std::vector<DaySpan> parse_quarters(const std::vector<DateRange>& quarters) {
  std::vector<DaySpan> spans;
  for (const auto& quarter : quarters) {
    auto start = parse_day(quarter.start);
    auto end = parse_day(quarter.end);
    // A range with an unreadable or reversed date is dropped without an error, so the result may
    // be shorter than the input.
    if (start && end && *start <= *end) spans.emplace_back(*start, *end);
  }
  // next_due takes the first span that fits, which is the earliest only because of this sort.
  std::sort(spans.begin(), spans.end());
  return spans;
}

NextDue next_due(Day due, Repeat repeat, const std::vector<DateRange>& quarters) {
  auto due_on = [](std::optional<Day> day) {
    return day ? NextDue{NextDue::Kind::Due, *day} : NextDue{};
  };
  switch (repeat) {
    case Repeat::Never:
      return {};
    case Repeat::Week:
      return due_on(checked(Day{sys_days{due} + days{7}}));
    case Repeat::Month: {
      const year_month next = year_month{due.year(), due.month()} + months{1};
      // The day is cut to the length of the next month: 31 January 2024 gives 29 February. The
      // following step starts from that 29, so the 31st doesn't come back.
      const auto last = year_month_day_last{next.year(), month_day_last{next.month()}}.day();
      return due_on(checked(Day{next.year(), next.month(), std::min(due.day(), last)}));
    }
    case Repeat::Quarter:
      break;
  }
  const NextDue none{NextDue::Kind::NoNextQuarter, {}};
  const std::vector<DaySpan> spans = parse_quarters(quarters);
  auto first_starting_after = [&](Day day) {
    return std::find_if(spans.begin(), spans.end(), [&](const DaySpan& span) { return span.first > day; });
  };
  auto holding = std::find_if(spans.begin(), spans.end(),
                              [&](const DaySpan& span) { return span.first <= due && due <= span.second; });
  // A due day outside every quarter has no distance to keep, so the task moves to the last day of
  // the next quarter.
  if (holding == spans.end()) {
    auto next = first_starting_after(due);
    return next == spans.end() ? none : NextDue{NextDue::Kind::Due, next->second};
  }
  // Searching from the end of the current quarter, not from the due day, passes over a range that
  // overlaps it.
  auto next = first_starting_after(holding->second);
  if (next == spans.end()) return none;
  // The task keeps its distance from the end of its quarter, but never lands before the next one starts.
  const days to_end = sys_days{holding->second} - sys_days{due};
  // With quarters 1 September to 31 October and 1 November to 20 December, due 24 October is 7
  // days before the end and becomes 13 December. Due 1 September is 60 days before it, which would
  // give 21 October, so it is raised to 1 November.
  const auto candidate = checked(Day{sys_days{next->second} - to_end});
  const Day day = candidate ? std::max(next->first, *candidate) : next->second;
  return {NextDue::Kind::Due, day};
}

ClockReading clock_at(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  ClockReading reading;
  reading.now = unix_seconds;
  // tm counts years from 1900 and months from 0. The day follows the machine's time zone, so one
  // instant can be a different today elsewhere.
  reading.today = Day{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                      day{static_cast<unsigned>(local.tm_mday)}};
  // Local wall-clock time: 13:05:09 gives 46800 + 300 + 9 = 47109.
  reading.second_of_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return reading;
}

ClockReading read_clock() { return clock_at(unix_now()); }

}  // namespace kelbo
