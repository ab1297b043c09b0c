// The staff file read into employee records, before any decision about who
// is worked on: no clock, no department table.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/csv/staff_info.h"
#include "tools/logger/logger.h"
#include "tools/system/big_allocator.h"

namespace jss::tools::csv {

// One data row of the staff file, with the texts the selection reads.
struct StaffRecord {
  // Department holds the "Офис_минус_1_GUID" field with white space trimmed
  // at both ends; Active is false. The other texts are the fields as read
  // (StaffFullName is surname, a blank, first name).
  StaffInfo staff;
  std::string_view status;     // "СтатусРабота", as read
  std::string_view hired;      // "ДатаПриёма", as read
  std::string_view dismissed;  // "ДатаУвольнения", as read
};

struct StaffRecords {
  std::vector<StaffRecord, system::BigAllocator<StaffRecord>> rows;  // in file order
  // Keeps the texts the records point into; lists selected from these
  // records share it.
  std::shared_ptr<const void> storage;
};

// Reads the staff file at `path` (see CSVToMap: a file that cannot be read
// ends the process, after its error record) and hands each record, in file
// order, to `sink`; `expect_rows`, when given, learns an upper bound of
// their number first. Returns what the records' texts point into. A column
// that the file lacks reads as empty text in every record.
std::shared_ptr<const void> ReadStaffRecords(
    const std::string& path, logger::RunLog& log,
    const std::function<void(const StaffRecord&)>& sink,
    const std::function<void(size_t rows)>& expect_rows = nullptr);

// The same, every record kept.
StaffRecords ReadStaffRecords(const std::string& path, logger::RunLog& log);

}  // namespace jss::tools::csv
