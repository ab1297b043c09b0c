/*
 * Feeds hand-made staff rows to SelectWork and checks which lists each person lands in. Rows are
 * sorted by status, department, e-mail and dates into lists, from which newcomers() and
 * dismissed() pick the ones to walk. The first test covers the date windows, the second the other
 * conditions and the two modes.
 */
#include "tools/csv/select_staff.h"

#include <gtest/gtest.h>

namespace jss::tools::csv {
namespace {

// With a single known department, any other GUID counts as unknown.
const DepartmentTable kTable = {{"IT", "it-members"}};

// The defaults describe a person who passes the department and e-mail checks, so a test spells out
// only what it wants to vary.
StaffRecord Row(std::string_view login, std::string_view status, std::string_view hired,
                std::string_view dismissed, std::string_view guid = "IT",
                std::string_view email = "x@y") {
  StaffRecord r;
  r.staff = {guid, "Фам Имя", "Имя", login, email, false};
  r.status = status;
  r.hired = hired;
  r.dismissed = dismissed;
  return r;
}

// Joins the logins in list order, each with a blank after it, so one comparison checks both
// members and order. An empty list gives an empty string.
std::string Logins(const StaffList& list) {
  std::string out;
  for (const StaffInfo& s : list) out += std::string(s.AdLogin) + " ";
  return out;
}

// Who falls into the windows, at the edges of months, years and leap days.
TEST(SelectWorkTest, WindowsOfHiresAndDismissals) {
  struct Case {
    Date today;
    int window;
    std::string hired;      // of one newcomer
    std::string dismissed;  // of one dismissed employee
    bool newcomer;          // in StaffGoWorkToday
    bool dismissal;         // in StaffNotWorkingToday
  };
  // With window n, hires count from today - n to today, and dismissals from one day earlier up to
  // yesterday, since a person still works on the day of dismissal. For 2025-01-01 and n = 3 that
  // is 2024-12-29 to 2025-01-01 for hires and 2024-12-28 to 2024-12-31 for dismissals. Window 0
  // leaves today and yesterday.
  const Case cases[] = {
      {{2025, 3, 7}, 0, "2025-03-07", "2025-03-06", true, true},
      {{2025, 3, 7}, 0, "2025-03-06", "2025-03-07", false, false},  // hired yesterday, dismissed
                                                                    // today
      {{2025, 3, 7}, 0, "2025-03-08", "2025-03-05", false, false},
      {{2024, 3, 1}, 0, "2024-03-01", "2024-02-29", true, true},  // leap day yesterday
      {{2025, 3, 1}, 0, "2025-03-01", "2025-02-28", true, true},
      {{2025, 1, 1}, 0, "2025-01-01", "2024-12-31", true, true},    // year end
      {{2025, 1, 1}, 3, "2024-12-29", "2024-12-28", true, true},    // window's first day
      {{2025, 1, 1}, 3, "2024-12-28", "2024-12-27", false, false},  // one day before it
      {{2024, 3, 2}, 2, "2024-02-29", "2024-02-28", true, true},
      {{2024, 3, 2}, 2, "2024-02-28", "2024-02-27", false, false},
      {{2025, 1, 1}, 3, "2025-01-02", "2025-01-01", false, false},  // the future never counts
      {{2025, 1, 1}, 60, "2024-11-02", "2024-11-01", true, true},
      {{2025, 1, 1}, 60, "2024-11-01", "2024-10-31", false, false},
      {{2025, 3, 7}, 5, "07.03.2025", "2025-3-6", false, false},  // not the file's date form
      {{2025, 3, 7}, 5, "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatDate(c.today) + " window " + std::to_string(c.window) + " " + c.hired + " " +
                 c.dismissed);
    StaffRecords records;
    records.rows.push_back(Row("new", "Работает", c.hired, ""));
    records.rows.push_back(Row("gone", "Не работает", "", c.dismissed));
    // The two false values keep the create-all and disable-all modes off.
    const StaffWork work = SelectWork(records, {c.today, c.window, false, false}, kTable);
    EXPECT_EQ(Logins(work.lists.StaffGoWorkToday), c.newcomer ? "new " : "");
    EXPECT_EQ(Logins(work.lists.StaffNotWorkingToday), c.dismissal ? "gone " : "");
    // Everybody at work and everybody dismissed, whatever their dates.
    EXPECT_EQ(Logins(work.lists.StaffWorking), "new ");
    // Even an empty or malformed date does not keep a person out of the complete lists; it only
    // keeps them out of the windows.
    EXPECT_EQ(Logins(work.lists.StaffNotWorking), "gone ");
  }
}

TEST(SelectWorkTest, ModesChooseTheWalkedLists) {
  StaffRecords records;
  records.rows.push_back(Row("today", "Работает", "2025-03-07", ""));
  records.rows.push_back(Row("old", "Работает", "2020-01-01", ""));
  // HR is not in the table, so this person goes to the error list instead of the newcomers.
  records.rows.push_back(Row("unknown", "Работает", "2025-03-07", "", "HR"));
  // The e-mail "n/a" drops the row quietly: it shows up neither among the newcomers nor among the
  // errors. The status in the next row has the same effect.
  records.rows.push_back(Row("skipped", "Работает", "2025-03-07", "", "IT", "n/a"));
  records.rows.push_back(Row("other", "В отпуске", "2025-03-07", ""));
  records.rows.push_back(Row("gone", "Не работает", "", "2025-03-06", "IT"));
  records.rows.push_back(Row("long_gone", "Не работает", "", "2020-01-01"));
  const struct {
    bool create_all, disable_all;
    std::string newcomers, dismissed;
  } cases[] = {
      {false, false, "today ", "gone "},
      {true, false, "today old ", "gone "},
      {false, true, "today ", "gone long_gone "},
  };
  for (const auto& c : cases) {
    const StaffWork work =
        SelectWork(records, {{2025, 3, 7}, 0, c.create_all, c.disable_all}, kTable);
    // Each mode widens only its own list, and the people keep the order of their rows.
    EXPECT_EQ(Logins(work.newcomers()), c.newcomers);
    EXPECT_EQ(Logins(work.dismissed()), c.dismissed);
    EXPECT_EQ(Logins(work.lists.StaffError), "unknown ");
    // A dismissed employee keeps the GUID even when the table knows it.
    EXPECT_EQ(work.lists.StaffNotWorking[0].Department, "IT");
    // Index 0 is "today", the first working row; here the GUID has been replaced by the group name
    // from the table.
    EXPECT_EQ(work.lists.StaffWorking[0].Department, "it-members");
  }
}

}  // namespace
}  // namespace jss::tools::csv
