// The daily run of the process-users command.
#pragma once

#include <vector>

#include "app/report/outcome.h"
#include "app/state/run_state.h"
#include "app/state/state_book.h"
#include "app/run/staff_services.h"
#include "app/rows/staff_steps.h"
#include "config/config.h"
#include "tools/logger/logger.h"
#include "tools/system/stop_token.h"

namespace jss::app {

// Reads and sorts the staff file, creates today's newcomers (or all staff at
// work with CreateAll) with their welcome e-mail and groups, deactivates
// yesterday's dismissals (or all with DisableAll), and logs the totals and
// lists, all with the prefix "[USERS]". With CatchUpDays the newcomers and
// dismissals of that many days before count too, and with reconciliation
// only what Jira lacks is done (see staff_steps.h). A failed step is logged, the
// employee goes on the error list once per failed step, and the run goes
// on. In a dry run no service is called.
//
// The employees of each phase run on an EmployeePool of g.Parallel workers
// (at most 256), each with services made by `services`; the log, the lists
// and the totals are those of a run that took them one after another. After
// a stop request on `stop` no employee starts; those never started are
// reported as such. A fatal failure (Fatal) ends the run after the records
// of every employee that finished are written.
//
// A reconciling run with `memory` (the state of the last runs, and the file
// to keep it in; run_state.h) looks back to the last finished morning (see
// catch_up.h), reads the people with a problem still open, keeps the
// letters owed (letters.h), and lets a mail failure end the run only after
// the Jira work (report.mail_failure). Every change to the state is on disk
// before the step it guards; a dry run writes nothing.
struct RunMemory {
  RunState state;
  std::string path;
};
RunReport processUsers(const config::GlobalConf& g, tools::logger::RunLog& log,
                       const ServicesFactory& services, tools::system::StopToken& stop,
                       const RunMemory* memory = nullptr);

// After a person's steps: a failed step (not a letter) opens or updates the
// person's problem in `book`; a person handled without one has none.
void KeepProblems(const StaffInfo& staff, const std::vector<Outcome>& outcomes, StateBook& book);

// The same, for a run that nothing stops from outside.
RunReport processUsers(const config::GlobalConf& g, tools::logger::RunLog& log,
                       const ServicesFactory& services);

}  // namespace jss::app
