// Who the run works on: the staff file's records sorted into the five
// lists, from the date of the run, a window of past days and the modes. A
// pure function of its arguments: no clock, no file, no log.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/csv/calendar.h"
#include "tools/csv/staff_info.h"
#include "tools/csv/staff_records.h"

namespace jss::tools::csv {

// Department GUID to Jira group, looked up by the exact text.
using DepartmentTable = std::map<std::string, std::string, std::less<>>;

struct StaffLists {
  StaffList StaffWorking;          // at work in a known department
  StaffList StaffNotWorking;       // all dismissed
  StaffList StaffGoWorkToday;      // at work, known department, hired within the window
  StaffList StaffNotWorkingToday;  // dismissed within the window
  StaffList StaffError;            // at work, department not in the table

  // Keeps the texts the records point into.
  std::shared_ptr<const void> storage;
};

struct WorkRules {
  Date today;
  // Days before today (for hires) and before yesterday (for dismissals)
  // that still count; 0 takes only today's hires and yesterday's
  // dismissals. A date after today, or after yesterday, never counts.
  int window_days = 0;
  bool create_all = false;   // the newcomer phase walks every employee at work
  bool disable_all = false;  // the dismissal phase walks every dismissed employee
  // Keep each record's deciding day and place in the file (StaffDays), for
  // a run that looks at people rather than rows.
  bool keep_days = false;
};

// A date text that is no date.
inline constexpr int32_t kNoDay = INT32_MIN;

// Of one record of a list: the day that decides between the records of one
// login (the hire date of staff at work, the dismissal date of the
// dismissed; kNoDay for a text that is no date), and its place in the file.
struct RecordDay {
  int32_t day;
  uint32_t row;
};

// Beside StaffWorking, StaffNotWorking and StaffError, record for record.
struct StaffDays {
  std::vector<RecordDay> working, not_working, error;
};

// The five lists and the two that the run's phases walk.
struct StaffWork {
  StaffLists lists;
  WorkRules rules;
  StaffDays days;  // only with rules.keep_days

  // Whether a hire, or a dismissal, on `day` falls into the window.
  bool HiredInWindow(int32_t day) const;
  bool DismissedInWindow(int32_t day) const;

  const StaffList& newcomers() const {
    return rules.create_all ? lists.StaffWorking : lists.StaffGoWorkToday;
  }
  const StaffList& dismissed() const {
    return rules.disable_all ? lists.StaffNotWorking : lists.StaffNotWorkingToday;
  }
};

// Sorts the records, in file order, as they come: the status, department
// and e-mail decide the lists at once; only the dates wait (as day numbers,
// not as records) for the date of the run, which is known only once the
// whole file was read.
class WorkSelector {
 public:
  // The groups' texts point into `table`, which must outlive the lists.
  explicit WorkSelector(const DepartmentTable& table) : table_(table) {}

  // Room for `rows` records up front: the lists live in memory that is only
  // paid for when written, and never grow by copying.
  void Reserve(size_t rows);

  // The next record, by the rules of SelectWork.
  void Add(const StaffRecord& record);

  // The lists, with the windows of `rules`; `storage` keeps the texts the
  // records point into.
  StaffWork Finish(const WorkRules& rules, std::shared_ptr<const void> storage);

 private:
  const DepartmentTable& table_;
  StaffLists lists_;
  // Day numbers beside StaffWorking and StaffNotWorking, with a mark for a
  // text that is no date.
  std::vector<int32_t, system::BigAllocator<int32_t>> hired_, dismissed_;
  // With keep_days only, and then also the rows and the error list's days.
  std::vector<uint32_t, system::BigAllocator<uint32_t>> working_rows_, not_working_rows_;
  std::vector<RecordDay> error_days_;
  uint32_t row_ = 0;
};

// Sorts the records, in file order:
// - an "Email" of exactly "n/a" goes into no list;
// - status "Работает": with a department in `table`, the record (Department
//   = the group, Active = true) goes into StaffWorking, and also into
//   StaffGoWorkToday when its hire date lies in the window; otherwise it
//   goes into StaffError with the GUID;
// - status "Не работает": the record (GUID, Active = false) goes into
//   StaffNotWorking, and also into StaffNotWorkingToday when its dismissal
//   date lies in the window;
// - any other status: no list.
// A date that is not exactly "YYYY-MM-DD" is outside every window. The
// groups' texts point into `table`, which must outlive the lists.
StaffWork SelectWork(const StaffRecords& records, const WorkRules& rules,
                     const DepartmentTable& table);

}  // namespace jss::tools::csv
