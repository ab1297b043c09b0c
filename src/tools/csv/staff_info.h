// One employee as the run handles it, and the text form of employees in the
// run log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/system/big_allocator.h"

namespace jss::tools::csv {

// The texts are views: into the staff file's bytes, the department table,
// or the storage of the lists the record came from, which must outlive it.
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

}  // namespace jss::tools::csv
