// The daily run of the process-users command.
#pragma once

#include "app/staff_operations.h"
#include "config/config.h"
#include "tools/logger/logger.h"

namespace jss::app {

// Reads and sorts the staff file, creates today's newcomers (or all staff at
// work with CreateAll) with their welcome e-mail and groups, deactivates
// yesterday's dismissals (or all with DisableAll), and logs the totals and
// lists, all with the prefix "[USERS]". A failed operation is logged, the
// employee is appended to the error list once per failed step, and the run
// goes on. In a dry run no operation is called.
void processUsers(const config::GlobalConf& g, tools::logger::RunLog& log, StaffOperations& ops);

}  // namespace jss::app
