// Calendar dates of the staff file and the run: "YYYY-MM-DD" texts, days
// before and after. Arithmetic works on the calendar fields, never on
// seconds, so that a change to or from daylight saving time cannot move a
// date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/system/env.h"

namespace jss::tools::csv {

struct Date {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..days of the month

  auto operator<=>(const Date&) const = default;
};

// The date of a local clock reading.
Date DateOf(const system::LocalTime& t);

// Exactly "YYYY-MM-DD" with a day that exists (29 February only in leap
// years); nothing for any other text. A date field that parses here is
// equal to a date exactly when its text equals that date's FormatDate, so
// date windows and the plain text comparison agree on every input.
std::optional<Date> ParseDate(std::string_view text);

// `days` calendar days later (earlier for a negative count).
Date AddDays(const Date& date, int days);

// Days since 1970-01-01 in the proleptic Gregorian calendar: consecutive
// dates have consecutive numbers.
int32_t DayNumber(const Date& date);

// "YYYY-MM-DD", the year with at least four digits.
std::string FormatDate(const Date& date);
std::string DateText(const system::LocalTime& day);

// "YYYY-MM-DD" of the calendar day before `day`.
std::string PreviousDateText(const system::LocalTime& day);

}  // namespace jss::tools::csv
