// The daily run of the process-users command.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/staff_operations.h"
#include "config/config.h"
#include "tools/csv/staff_list.h"
#include "tools/logger/logger.h"
#include "tools/system/env.h"

namespace jss::app {

// One step of an employee that failed.
struct FailedStep {
  std::string login;
  std::string step;   // "create", "email", "group" or "deactivate"
  std::string group;  // the group text of a group step; empty otherwise
  std::string error;  // the text that was logged
};

// What a run did, for its summary.
struct RunReport {
  tools::system::LocalTime start;
  tools::system::LocalTime end;
  size_t newcomers = 0;              // the newcomer list that was walked
  size_t dismissed = 0;              // the dismissal list that was walked
  size_t deactivated = 0;            // successful deactivations
  std::vector<FailedStep> failures;  // in the order of the run's log
  tools::csv::StaffLists lists;      // as they ended: StaffError with the run's failures
};

// Reads and sorts the staff file, creates today's newcomers (or all staff at
// work with CreateAll) with their welcome e-mail and groups, deactivates
// yesterday's dismissals (or all with DisableAll), and logs the totals and
// lists, all with the prefix "[USERS]". A failed operation is logged, the
// employee is appended to the error list once per failed step, and the run
// goes on. In a dry run no operation is called.
//
// With g.Parallel above 1 and `workers` given, up to that many employees of
// a phase are handled at once, each by a worker with operations made by
// `workers`; the log, the lists and the totals are those of a run that took
// them one after another (see EmployeePool).
RunReport processUsers(
    const config::GlobalConf& g, tools::logger::RunLog& log, StaffOperations& ops,
    const std::function<std::unique_ptr<StaffOperations>(tools::logger::Logger&)>* workers =
        nullptr);

// One newcomer's steps: the account, the welcome e-mail (when the account
// was created and e-mails are on), the department's group, the default
// groups. Each failure is logged as an error record through `log`.
std::vector<FailedStep> HandleNewcomer(const StaffInfo& staff, const config::GlobalConf& g,
                                       tools::logger::Logger& log, StaffOperations& ops);

// One dismissed employee's deactivation; the failure, if any, logged.
std::vector<FailedStep> HandleDismissal(const StaffInfo& staff, const config::GlobalConf& g,
                                        tools::logger::Logger& log, StaffOperations& ops);

}  // namespace jss::app
