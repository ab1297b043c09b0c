/*
 * Sorts staff records into lists by e-mail, status and department, then picks the recent hires and
 * dismissals by date. Add files each record and keeps its day number beside the list entry;
 * Finish, called after the last Add, compares these days with the windows of the run.
 * HiredInWindow and DismissedInWindow compute the same windows from the stored rules, so they
 * agree with the lists that Finish made.
 */
#include "tools/csv/select_staff.h"

#include <algorithm>
#include <climits>

namespace jss::tools::csv {
namespace {

constexpr std::string_view kAtWork = "Работает";
constexpr std::string_view kDismissed = "Не работает";
constexpr std::string_view kNoEmail = "n/a";

int32_t DayOf(std::string_view text) {
  const std::optional<Date> date = ParseDate(text);
  return date ? DayNumber(*date) : kNoDay;
}

// [first, last] as day numbers, both ends included.
struct Window {
  int32_t first, last;
  bool Holds(int32_t day) const { return day != kNoDay && first <= day && day <= last; }
};

Window Hires(const WorkRules& rules) {
  const int32_t today = DayNumber(rules.today);
  // A negative window_days counts as 0. With today as day 100 and a window of 3, the hires of days
  // 97 to 100 count.
  return {today - std::max(rules.window_days, 0), today};
}

Window Dismissals(const WorkRules& rules) {
  const int32_t today = DayNumber(rules.today);
  // The same window one day earlier: with today as day 100 and a window of 3, days 96 to 99.
  return {today - 1 - std::max(rules.window_days, 0), today - 1};
}

}  // namespace

bool StaffWork::HiredInWindow(int32_t day) const {
  return Hires(rules).Holds(day);
}

bool StaffWork::DismissedInWindow(int32_t day) const {
  return Dismissals(rules).Holds(day);
}

void WorkSelector::Reserve(size_t rows) {
  lists_.StaffWorking.reserve(rows);
  lists_.StaffNotWorking.reserve(rows);
  lists_.StaffError.reserve(rows);
  hired_.reserve(rows);
  dismissed_.reserve(rows);
  working_rows_.reserve(rows);
  not_working_rows_.reserve(rows);
}

void WorkSelector::Add(const StaffRecord& r) {
  // Counted before the tests below, so a record that goes into no list still takes a number and
  // row stays the place among all records added, from 0.
  const uint32_t row = row_++;
  if (r.staff.Email == kNoEmail) return;
  const bool at_work = r.status == kAtWork;
  if (!at_work && r.status != kDismissed) return;
  StaffInfo staff = r.staff;
  staff.Active = false;
  if (!at_work) {
    lists_.StaffNotWorking.push_back(staff);
    // The day and the row are pushed together with the list entry, because Finish pairs the three
    // by index.
    dismissed_.push_back(DayOf(r.dismissed));
    not_working_rows_.push_back(row);
    return;
  }
  auto group = table_.find(staff.Department);
  if (group == table_.end()) {
    lists_.StaffError.push_back(staff);
    error_days_.push_back({DayOf(r.hired), row});
    return;
  }
  // The GUID gives way to a view of the group's text in the table; records that went to StaffError
  // above keep the GUID.
  staff.Department = group->second;
  staff.Active = true;
  lists_.StaffWorking.push_back(staff);
  hired_.push_back(DayOf(r.hired));
  working_rows_.push_back(row);
}

StaffWork WorkSelector::Finish(const WorkRules& rules, std::shared_ptr<const void> storage) {
  StaffWork work;
  work.rules = rules;
  const Window hires = Hires(rules);
  const Window dismissals = Dismissals(rules);
  // The two loops copy records out of lists_, so they must run before it is moved away below.
  for (size_t i = 0; i < lists_.StaffWorking.size(); ++i) {
    if (hires.Holds(hired_[i])) lists_.StaffGoWorkToday.push_back(lists_.StaffWorking[i]);
  }
  for (size_t i = 0; i < lists_.StaffNotWorking.size(); ++i) {
    if (dismissals.Holds(dismissed_[i])) {
      lists_.StaffNotWorkingToday.push_back(lists_.StaffNotWorking[i]);
    }
  }
  if (rules.keep_days) {
    work.days.working.reserve(hired_.size());
    for (size_t i = 0; i < hired_.size(); ++i) {
      work.days.working.push_back({hired_[i], working_rows_[i]});
    }
    work.days.not_working.reserve(dismissed_.size());
    for (size_t i = 0; i < dismissed_.size(); ++i) {
      work.days.not_working.push_back({dismissed_[i], not_working_rows_[i]});
    }
    work.days.error = std::move(error_days_);
  }
  hired_ = {};
  dismissed_ = {};
  working_rows_ = {};
  not_working_rows_ = {};
  error_days_ = {};
  row_ = 0;
  work.lists = std::move(lists_);
  // Set after the move, which would otherwise replace it with the storage member of lists_.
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
