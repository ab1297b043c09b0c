#include "tools/csv/select_staff.h"

namespace jss::tools::csv {
namespace {

constexpr std::string_view kAtWork = "Работает";
constexpr std::string_view kDismissed = "Не работает";
constexpr std::string_view kNoEmail = "n/a";

// [first, last], both ends included.
struct Window {
  Date first, last;
  bool Holds(std::string_view text) const {
    const std::optional<Date> date = ParseDate(text);
    return date && first <= *date && *date <= last;
  }
};

}  // namespace

StaffWork SelectWork(const StaffRecords& records, const WorkRules& rules,
                     const DepartmentTable& table) {
  StaffWork work;
  work.rules = rules;
  StaffLists& lists = work.lists;
  const int back = rules.window_days > 0 ? rules.window_days : 0;
  const Date yesterday = AddDays(rules.today, -1);
  const Window hires{AddDays(rules.today, -back), rules.today};
  const Window dismissals{AddDays(yesterday, -back), yesterday};

  // Room for every row up front: the lists live in memory that is only paid
  // for when written, and never grow by copying.
  const size_t rows = records.rows.size();
  lists.StaffWorking.reserve(rows);
  lists.StaffNotWorking.reserve(rows);
  lists.StaffError.reserve(rows);
  for (const StaffRecord& r : records.rows) {
    if (r.staff.Email == kNoEmail) continue;
    const bool at_work = r.status == kAtWork;
    if (!at_work && r.status != kDismissed) continue;
    StaffInfo staff = r.staff;
    staff.Active = false;
    if (!at_work) {
      if (dismissals.Holds(r.dismissed)) lists.StaffNotWorkingToday.push_back(staff);
      lists.StaffNotWorking.push_back(staff);
      continue;
    }
    auto group = table.find(staff.Department);
    if (group == table.end()) {
      lists.StaffError.push_back(staff);
      continue;
    }
    staff.Department = group->second;
    staff.Active = true;
    if (hires.Holds(r.hired)) lists.StaffGoWorkToday.push_back(staff);
    lists.StaffWorking.push_back(staff);
  }
  lists.storage = records.storage;
  return work;
}

}  // namespace jss::tools::csv
