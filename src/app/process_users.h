// The daily run of the process-users command.
#pragma once

#include <vector>

#include "app/outcome.h"
#include "app/staff_services.h"
#include "app/staff_steps.h"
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
RunReport processUsers(const config::GlobalConf& g, tools::logger::RunLog& log,
                       const ServicesFactory& services, tools::system::StopToken& stop);

// The same, for a run that nothing stops from outside.
RunReport processUsers(const config::GlobalConf& g, tools::logger::RunLog& log,
                       const ServicesFactory& services);

}  // namespace jss::app
