/*
 * Checks how a semicolon-separated staff file is sorted into five employee lists, and how records,
 * lists and dates turn into text. The fixture writes the file into a temporary working folder,
 * points a configuration at it and parses it on a fixed day, so the dates in the rows mean today,
 * yesterday or neither. The list tests compare logins in file order, or list sizes plus the first
 * record. The text and date helpers are called directly, without the fixture.
 */
#include "tools/csv/staff_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_env.h"

namespace jss::tools::csv {
namespace {

using jss::testing::FakeEnv;
using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;

// Row writes its fields in exactly this column order, so the two have to change together.
constexpr const char* kHeader =
    "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n";
constexpr const char* kIt = "D18B78BF-2CFB-40C8-BD6A-3BE47A765794";  // it-members
constexpr const char* kHr = "909EC8C0-D456-444D-A108-DC797AD08633";  // hr-members

// Names are derived from the login, so Row("today", ...) starts with "Фам-today;Имя-today;today;".
// Nothing is quoted: an argument holding a semicolon would shift the later columns.
std::string Row(const std::string& login, const std::string& email, const std::string& status,
                const std::string& hired, const std::string& dismissed, const std::string& guid) {
  return "Фам-" + login + ";Имя-" + login + ";" + login + ";" + email + ";" + status + ";" + hired +
         ";" + dismissed + ";" + guid + "\n";
}

// The logins of a list, in order.
std::string Logins(const StaffList& list) {
  std::string out;
  // A blank follows each login, the last one too, which is why the expected strings end in a
  // blank.
  for (const StaffInfo& s : list) out += std::string(s.AdLogin) + " ";
  return out;
}

class StaffListTest : public ::testing::Test {
 protected:
  // The path is relative to the temporary folder, and a second call in one test writes over the
  // first file.
  StaffLists Parse(const std::string& content) {
    WriteFile("staff.csv", content);
    config::GlobalConf g;
    g.DataFile = "staff.csv";
    return ParseUsersList(g, log_);
  }

  void SetUp() override {
    std::filesystem::create_directories(log_.folder());
    // log_ is already constructed at this point, so the expected lists depend on the date being
    // read from env_ during parsing.
    env_.now = {2024, 3, 1, 0, 0, 5, 5, 3 * 3600};  // yesterday was 29 February
  }

  // Members are built in this order: the temporary folder is current before log_ gets its relative
  // path, and env_ exists before log_ takes it.
  ScopedTempCwd cwd_;
  FakeEnv env_;
  logger::RunLog log_{env_, "./logs/l"};
};

TEST_F(StaffListTest, SortsEveryEmployeeIntoItsLists) {
  const std::string work = "Работает", gone = "Не работает";
  const StaffLists lists = Parse(
      std::string(kHeader) + Row("today", "t@x", work, "2024-03-01", "", kIt) +
      Row("today_unknown", "u@x", work, "2024-03-01", "", "00000000-0000-0000-0000-000000000000") +
      Row("past", "p@x", work, "2023-01-10", "", kHr) +
      Row("future", "f@x", work, "2024-04-01", "", kHr) +
      Row("dotted_date", "d@x", work, "01.03.2024", "", kIt) +
      Row("date_blank", "d@x", work, "2024-03-01 ", "", kIt) +
      Row("skipped", "n/a", work, "2024-03-01", "", kIt) +
      Row("upper_na", "N/A", work, "2024-03-01", "", kIt) +
      Row("spaced_na", " n/a", gone, "", "2024-02-29", kIt) +
      Row("skipped_gone", "n/a", gone, "", "2024-02-29", kIt) +
      Row("yesterday", "y@x", gone, "", "2024-02-29", std::string(" \t") + kHr + "\xc2\xa0") +
      Row("today_gone", "g@x", gone, "", "2024-03-01", kHr) +
      Row("long_gone", "l@x", gone, "", "2020-02-29", kHr) +
      Row("spaced_guid", "s@x", work, "", "",
          std::string("\xe3\x80\x80") + kIt + "\v\f\xe2\x80\xa8 ") +
      Row("lower_guid", "l@x", work, "", "", "d18b78bf-2cfb-40c8-bd6a-3be47a765794") +
      Row("status_blank", "b@x", "Работает ", "2024-03-01", "", kIt) +
      Row("status_lower", "b@x", "работает", "2024-03-01", "", kIt) +
      Row("status_empty", "b@x", "", "2024-03-01", "", kIt) +
      Row("twice", "w@x", work, "2024-03-01", "", kIt) +
      Row("twice", "w@x", work, "2024-03-01", "", kIt));

  // The hire date plays no part here: past, future and dotted dates all count. An e-mail of
  // exactly "n/a" keeps a row off the lists, while "N/A" does not. A status with a trailing blank,
  // in lower case or empty matches neither known value, so those rows appear nowhere.
  EXPECT_EQ(Logins(lists.StaffWorking),
            "today past future dotted_date date_blank upper_na spaced_guid twice twice ");
  // The hire date is compared as text with "2024-03-01". The trailing blank of date_blank and the
  // other notation of dotted_date both miss it. A repeated row is kept twice.
  EXPECT_EQ(Logins(lists.StaffGoWorkToday), "today upper_na twice twice ");
  EXPECT_EQ(Logins(lists.StaffNotWorking), "spaced_na yesterday today_gone long_gone ");
  // A dismissal is handled the day after its date: 2024-02-29 matches, 2024-03-01 is still too
  // early, and 2020-02-29 shows that the year counts.
  EXPECT_EQ(Logins(lists.StaffNotWorkingToday), "spaced_na yesterday ");
  // The GUID lookup is case-sensitive, so lower_guid fails with the same digits as kIt. A working
  // employee without a group goes here and not on the working lists.
  EXPECT_EQ(Logins(lists.StaffError), "today_unknown lower_guid ");

  EXPECT_EQ(lists.StaffGoWorkToday[0], lists.StaffWorking[0]);
  // The first name shows up twice because the full name, surname then first name, is followed by
  // the first name alone.
  EXPECT_EQ(ToText(lists.StaffWorking[0]),
            "{it-members Фам-today Имя-today Имя-today today t@x true}");
  // Dismissed employees keep the trimmed GUID even when it is in the table.
  EXPECT_EQ(
      ToText(lists.StaffNotWorkingToday[1]),
      std::string("{") + kHr + " Фам-yesterday Имя-yesterday Имя-yesterday yesterday y@x false}");
  EXPECT_EQ(lists.StaffError[0].Department, "00000000-0000-0000-0000-000000000000");
  EXPECT_FALSE(lists.StaffError[0].Active);
  // Trimming has to cover the multi-byte blanks as well as \v and \f, or the lookup would miss.
  EXPECT_EQ(lists.StaffWorking[6].Department, "it-members");  // spaced_guid found its group
}

TEST_F(StaffListTest, MissingColumns) {
  struct Case {
    std::string header;
    std::string row;
    std::string expected;  // sizes of the five lists, then the first record
  };
  // Every value stays in its usual position, so a renamed header only makes that one column
  // unknown. The hire date is the fixture's today.
  const std::string today_row =
      "Иванов;Иван;ivanov;i@x;Работает;2024-03-01;;" + std::string(kIt) + "\n";
  // Without the status column no list gets the row; without the GUID column it is an error with an
  // empty department. An unknown hire date column only costs the place among today's newcomers. In
  // the last case five blanks precede the e-mail: four separators and the one joining the empty
  // surname and first name.
  const Case cases[] = {
      {"Фамилия;Имя;AD_UserID;Email;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n",
       "Иванов;Иван;ivanov;i@x;2024-03-01;;" + std::string(kIt) + "\n", "0 0 0 0 0"},
      {"Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения\n",
       "Иванов;Иван;ivanov;i@x;Работает;2024-03-01;\n",
       "0 0 0 0 1 { Иванов Иван Иван ivanov i@x false}"},
      // "е" in place of "ё" names another column.
      {"Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПрием;ДатаУвольнения;Офис_минус_1_GUID\n",
       today_row, "1 0 0 0 0 {it-members Иванов Иван Иван ivanov i@x true}"},
      {"Фамилия;Имя;AD_UserID;Mail;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n",
       today_row, "1 0 1 0 0 {it-members Иванов Иван Иван ivanov  true}"},
      {"Surname;Name;Login;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n",
       today_row, "1 0 1 0 0 {it-members     i@x true}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const StaffLists l = Parse(c.header + c.row);
    // The sizes run working, not working, starting today, dismissed yesterday, errors; "1 0 1 0 0"
    // is a single newcomer of today.
    std::string got =
        std::to_string(l.StaffWorking.size()) + " " + std::to_string(l.StaffNotWorking.size()) +
        " " + std::to_string(l.StaffGoWorkToday.size()) + " " +
        std::to_string(l.StaffNotWorkingToday.size()) + " " + std::to_string(l.StaffError.size());
    if (!l.StaffWorking.empty()) got += " " + ToText(l.StaffWorking[0]);
    if (!l.StaffError.empty()) got += " " + ToText(l.StaffError[0]);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(StaffListTest, EmptyAndHeaderOnlyFilesGiveEmptyLists) {
  // The first content has no header line at all, the second a header without rows.
  for (const std::string& content : {std::string(), std::string(kHeader)}) {
    const StaffLists l = Parse(content);
    EXPECT_TRUE(l.StaffWorking.empty() && l.StaffNotWorking.empty() && l.StaffGoWorkToday.empty() &&
                l.StaffNotWorkingToday.empty() && l.StaffError.empty());
  }
}

TEST(StaffTextTest, ListForm) {
  const StaffList two = {{"A", "B", "C", "D", "E", true}, {"F", "G", "H", "I", "", false}};
  // An empty field leaves its separators in place, hence the two blanks before "false".
  EXPECT_EQ(ToText(two), "[{A B C D E true} {F G H I  false}]");
  EXPECT_EQ(ToText(StaffList{}), "[]");
}

TEST(StaffDatesTest, YesterdayFollowsTheCalendar) {
  // 2100 is divisible by 100 but not by 400, so its February has 28 days; 2000 is divisible by 400
  // and has 29. The other cases cross a year, enter a 30-day month and stay within a month.
  const std::pair<system::LocalTime, std::string> cases[] = {
      {{2025, 3, 1}, "2025-02-28"},  {{2024, 3, 1}, "2024-02-29"}, {{2100, 3, 1}, "2100-02-28"},
      {{2000, 3, 1}, "2000-02-29"},  {{2025, 1, 1}, "2024-12-31"}, {{2025, 5, 1}, "2025-04-30"},
      {{2025, 3, 31}, "2025-03-30"},
  };
  for (const auto& [day, yesterday] : cases) {
    EXPECT_EQ(PreviousDateText(day), yesterday) << DateText(day);
  }
  // The year is padded to four digits, which keeps the text ten characters wide.
  EXPECT_EQ(DateText({987, 7, 3}), "0987-07-03");
}

}  // namespace
}  // namespace jss::tools::csv
