// The staff file's employees sorted into the lists the daily run works on:
// the file read into records, then the work selected from them.
#pragma once

#include <functional>

#include "config/config.h"
#include "tools/csv/calendar.h"
#include "tools/csv/select_staff.h"
#include "tools/csv/staff_info.h"
#include "tools/csv/staff_records.h"
#include "tools/logger/logger.h"

namespace jss::tools::csv {

// Reads the staff file named by g.DataFile (a file that cannot be read ends
// the process) and sorts its employees into the five lists, in file order,
// with the department table DepartmentsJira. The clock is read once, after
// the file was read, for today's and yesterday's date.
StaffLists ParseUsersList(const config::GlobalConf& g, logger::RunLog& log);

// The same with a window of `window_days` past days (see WorkRules), and
// the lists that the run's phases walk by g's modes; with `keep_days`, the
// records' days and places too (StaffDays).
StaffWork ReadStaffWork(const config::GlobalConf& g, logger::RunLog& log, int window_days,
                        bool keep_days = false);

// The same with the window chosen from the run's date, once it is known.
StaffWork ReadStaffWork(const config::GlobalConf& g, logger::RunLog& log,
                        const std::function<int(const Date& today)>& window_days, bool keep_days);

}  // namespace jss::tools::csv
