#include "tools/csv/select_staff.h"

#include <climits>

namespace jss::tools::csv {
namespace {

constexpr std::string_view kAtWork = "Работает";
constexpr std::string_view kDismissed = "Не работает";
constexpr std::string_view kNoEmail = "n/a";

constexpr int32_t kNoDate = INT32_MIN;

int32_t DayOf(std::string_view text) {
  const std::optional<Date> date = ParseDate(text);
  return date ? DayNumber(*date) : kNoDate;
}

// [first, last] as day numbers, both ends included.
struct Window {
  int32_t first, last;
  bool Holds(int32_t day) const { return day != kNoDate && first <= day && day <= last; }
};

}  // namespace

void WorkSelector::Reserve(size_t rows) {
  lists_.StaffWorking.reserve(rows);
  lists_.StaffNotWorking.reserve(rows);
  lists_.StaffError.reserve(rows);
  hired_.reserve(rows);
  dismissed_.reserve(rows);
}

void WorkSelector::Add(const StaffRecord& r) {
  if (r.staff.Email == kNoEmail) return;
  const bool at_work = r.status == kAtWork;
  if (!at_work && r.status != kDismissed) return;
  StaffInfo staff = r.staff;
  staff.Active = false;
  if (!at_work) {
    lists_.StaffNotWorking.push_back(staff);
    dismissed_.push_back(DayOf(r.dismissed));
    return;
  }
  auto group = table_.find(staff.Department);
  if (group == table_.end()) {
    lists_.StaffError.push_back(staff);
    return;
  }
  staff.Department = group->second;
  staff.Active = true;
  lists_.StaffWorking.push_back(staff);
  hired_.push_back(DayOf(r.hired));
}

StaffWork WorkSelector::Finish(const WorkRules& rules, std::shared_ptr<const void> storage) {
  StaffWork work;
  work.rules = rules;
  const int32_t today = DayNumber(rules.today);
  const int32_t back = rules.window_days > 0 ? rules.window_days : 0;
  const Window hires{today - back, today};
  const Window dismissals{today - 1 - back, today - 1};
  for (size_t i = 0; i < lists_.StaffWorking.size(); ++i) {
    if (hires.Holds(hired_[i])) lists_.StaffGoWorkToday.push_back(lists_.StaffWorking[i]);
  }
  for (size_t i = 0; i < lists_.StaffNotWorking.size(); ++i) {
    if (dismissals.Holds(dismissed_[i])) {
      lists_.StaffNotWorkingToday.push_back(lists_.StaffNotWorking[i]);
    }
  }
  hired_ = {};
  dismissed_ = {};
  work.lists = std::move(lists_);
  work.lists.storage = std::move(storage);
  lists_ = {};
  return work;
}

StaffWork SelectWork(const StaffRecords& records, const WorkRules& rules,
                     const DepartmentTable& table) {
  WorkSelector selector(table);
  selector.Reserve(records.rows.size());
  for (const StaffRecord& r : records.rows) selector.Add(r);
  return selector.Finish(rules, records.storage);
}

}  // namespace jss::tools::csv
