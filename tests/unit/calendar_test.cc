/*
 * Checks dates in both directions: text to Date and back, and a Date moved by some days and back
 * again. The parser takes only the ten characters of YYYY-MM-DD and gives an empty optional for
 * days the calendar lacks. The arithmetic is tied to a day count from 1970-01-01, so moving a date
 * and subtracting day numbers must give the same distance.
 */
#include "tools/csv/calendar.h"

#include <gtest/gtest.h>

namespace jss::tools::csv {
namespace {

TEST(CalendarTest, ParsesOnlyExactDaysThatExist) {
  const std::pair<std::string, std::optional<Date>> cases[] = {
      {"2025-03-07", Date{2025, 3, 7}},
      {"0987-07-03", Date{987, 7, 3}},
      {"2024-02-29", Date{2024, 2, 29}},
      {"2000-02-29", Date{2000, 2, 29}},
      {"2100-02-29", std::nullopt},  // not a leap year
      {"2025-02-29", std::nullopt},
      {"2025-04-31", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"2025-00-10", std::nullopt},
      {"2025-01-00", std::nullopt},
      {"2025-3-07", std::nullopt},
      {"07.03.2025", std::nullopt},
      {"2025-03-07 ", std::nullopt},
      {" 2025-03-07", std::nullopt},
      {"2025-03-07T09:00", std::nullopt},
      {"+025-03-07", std::nullopt},
      {"2025-0a-07", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, date] : cases) {
    EXPECT_EQ(ParseDate(text), date) << text;
    // Parsing agrees with the text of the date it gives.
    if (date) {
      // The year 987 has to come back as 0987, so formatting must pad years to four digits.
      EXPECT_EQ(FormatDate(*date), text);
    }
  }
}

TEST(CalendarTest, AddsDaysAcrossMonthsYearsAndLeapDays) {
  EXPECT_EQ(DayNumber({1970, 1, 1}), 0);
  // 30 years of 365 days are 10950; 7 leap days make 10957, and January and February 2000 add 31 +
  // 29, giving 11017.
  EXPECT_EQ(DayNumber({2000, 3, 1}), 11017);
  struct Case {
    Date from;
    int days;
    Date to;
  };
  const Case cases[] = {
      {{2025, 3, 1}, -1, {2025, 2, 28}},    {{2024, 3, 1}, -1, {2024, 2, 29}},
      {{2100, 3, 1}, -1, {2100, 2, 28}},    {{2000, 3, 1}, -1, {2000, 2, 29}},
      {{2025, 1, 1}, -1, {2024, 12, 31}},   {{2024, 12, 31}, 1, {2025, 1, 1}},
      {{2024, 2, 28}, 1, {2024, 2, 29}},    {{2024, 2, 29}, 1, {2024, 3, 1}},
      {{2025, 1, 10}, -60, {2024, 11, 11}}, {{2024, 3, 31}, -31, {2024, 2, 29}},
      {{2025, 5, 5}, 0, {2025, 5, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddDays(c.from, c.days), c.to) << FormatDate(c.from) << " " << c.days;
    // Running each row backwards doubles the table: the step from 2024-02-29 to 2024-03-01 also
    // tests -1 across the leap day.
    EXPECT_EQ(AddDays(c.to, -c.days), c.from) << FormatDate(c.to) << " " << -c.days;
    EXPECT_EQ(DayNumber(c.to) - DayNumber(c.from), c.days) << FormatDate(c.from);
  }
}

}  // namespace
}  // namespace jss::tools::csv
