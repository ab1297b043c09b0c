/*
 * Calendar dates without a time of day: strict parsing, stepping by days, numbering and
 * formatting. ParseDate lets through only days that exist; the other functions take a Date as
 * given and count on its month being 1 to 12.
 */
#include "tools/csv/calendar.h"

#include <cstdio>

namespace jss::tools::csv {
namespace {

bool IsLeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table, so callers must have it in range first.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Digits only: a sign or a blank inside a date field is no date.
std::optional<int> Digits(std::string_view text) {
  // No overflow check: ParseDate passes at most four digits.
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

Date DateOf(const system::LocalTime& t) {
  return {t.year, t.month, t.day};
}

std::optional<Date> ParseDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = Digits(text.substr(0, 4));
  const auto month = Digits(text.substr(5, 2));
  const auto day = Digits(text.substr(8, 2));
  if (!year || !month || !day || *month < 1 || *month > 12) return std::nullopt;
  if (*day < 1 || *day > DaysInMonth(*year, *month)) return std::nullopt;
  return Date{*year, *month, *day};
}

Date AddDays(const Date& date, int days) {
  // Walks one day at a time, so the cost grows with the number of days.
  Date d = date;
  for (; days > 0; --days) {
    if (++d.day > DaysInMonth(d.year, d.month)) {
      d.day = 1;
      if (++d.month > 12) {
        d.month = 1;
        ++d.year;
      }
    }
  }
  for (; days < 0; ++days) {
    if (--d.day == 0) {
      if (--d.month == 0) {
        d.month = 12;
        --d.year;
      }
      // Month and year are settled first, as they decide the length: a day before 2024-03-01 is
      // 2024-02-29.
      d.day = DaysInMonth(d.year, d.month);
    }
  }
  return d;
}

int32_t DayNumber(const Date& date) {
  // The civil-days algorithm: years counted from March, so that the leap
  // day ends its year.
  const int y = date.year - (date.month <= 2 ? 1 : 0);
  // Rounds down for negative years too: -1 falls in era -1, as year 399 of it.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  // 1 March is day 0 and 29 February day 365.
  const int day_of_year = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days; the last constant makes 1970-01-01 day 0.
  return era * 146097 + day_of_era - 719468;
}

std::string FormatDate(const Date& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

std::string DateText(const system::LocalTime& day) {
  return FormatDate(DateOf(day));
}

std::string PreviousDateText(const system::LocalTime& day) {
  return FormatDate(AddDays(DateOf(day), -1));
}

}  // namespace jss::tools::csv
