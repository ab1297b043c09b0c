// The daily run of the process-users command, stage by stage.
#pragma once

#include "app/reconcile/morning.h"
#include "app/report/outcome.h"
#include "app/run/staff_services.h"
#include "config/config.h"
#include "tools/logger/logger.h"
#include "tools/system/stop_token.h"

namespace jss::app {

// Whether the run reads each account first and works on people rather than
// rows.
bool Reconciling(const config::GlobalConf& g);

// Writes the start records, reads and sorts the staff file, then runs the
// morning: row by row as the staff file has it (rows/row_run.h), or, with
// reconciliation, as one plan of the people against what Jira holds
// (reconcile/morning.h); then the totals and the lists, all with the prefix
// "[USERS]". A failed step is logged, the employee goes on the error list
// once per failed step, and the run goes on.
//
// The employees of each phase run on g.Parallel workers (at most 256),
// each with services made by `services`; the log, the lists and the totals
// are those of a run that took them one after another. After a stop
// request on `stop` no employee starts; those never started are reported
// as such. A fatal failure (Fatal) ends the run after the records of every
// employee that finished are written.
//
// A reconciling run with `memory` looks back to the last finished morning,
// reads the people with a problem still open, keeps the letters owed, and
// lets a mail failure end the run only after the Jira work
// (report.mail_failure). Every change to the state is on disk before the
// step it guards; a dry run writes nothing.
RunReport processUsers(const config::GlobalConf& g, tools::logger::RunLog& log,
                       const ServicesFactory& services, tools::system::StopToken& stop,
                       const RunMemory* memory = nullptr);

// The same, for a run that nothing stops from outside.
RunReport processUsers(const config::GlobalConf& g, tools::logger::RunLog& log,
                       const ServicesFactory& services);

}  // namespace jss::app
