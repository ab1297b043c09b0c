// Sorting the staff file's employees into the lists the daily run works on.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "tools/logger/logger.h"
#include "tools/system/big_allocator.h"
#include "tools/system/env.h"

namespace jss::tools::csv {

// One employee as the run handles it. The texts are views: into the staff
// file's bytes, the department table, or the storage of the StaffLists the
// record came from, which must outlive it.
struct StaffInfo {
  std::string_view Department;  // Jira group for staff at work in a known department, else the GUID
  std::string_view StaffFullName;  // surname, a blank, first name
  std::string_view StaffName;      // first name
  std::string_view AdLogin;        // directory login
  std::string_view Email;
  bool Active = false;  // at work in a known department

  bool operator==(const StaffInfo&) const = default;
};

// A list of employees; large ones live in huge pages.
using StaffList = std::vector<StaffInfo, system::BigAllocator<StaffInfo>>;

// "{Department StaffFullName StaffName AdLogin Email true}", texts as they
// stand.
std::string ToText(const StaffInfo& staff);

// "[" records separated by blanks "]"; an empty list is "[]".
std::string ToText(const StaffList& list);

// The same, appended to `out`.
void AppendText(std::string& out, const StaffInfo& staff);
void AppendText(std::string& out, const StaffList& list);

struct StaffLists {
  StaffList StaffWorking;          // at work in a known department
  StaffList StaffNotWorking;       // all dismissed
  StaffList StaffGoWorkToday;      // at work, known department, hired today
  StaffList StaffNotWorkingToday;  // dismissed with yesterday's date
  StaffList StaffError;            // at work, department not in the table

  // Keeps the texts the records point into.
  std::shared_ptr<const void> storage;
};

// Reads the staff file named by g.DataFile (see CSVToMap; a file that cannot
// be read ends the process) and sorts its employees into the five lists, in
// file order. The clock is read once, after the file was read, for today's
// and yesterday's date.
StaffLists ParseUsersList(const config::GlobalConf& g, logger::RunLog& log);

// "YYYY-MM-DD" of `day`, and of the calendar day before it.
std::string DateText(const system::LocalTime& day);
std::string PreviousDateText(const system::LocalTime& day);

}  // namespace jss::tools::csv
