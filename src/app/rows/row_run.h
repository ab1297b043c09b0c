// The run that takes the staff file's rows as they come (neither Reconcile
// nor CatchUpDays): today's newcomers (or all staff at work with CreateAll)
// with their account, welcome e-mail and groups, then yesterday's
// dismissals (or all with DisableAll), each between the phase records. In
// a dry run no service is called.
#pragma once

#include "app/report/outcome.h"
#include "app/run/workers.h"
#include "config/config.h"

namespace jss::app {

// Reads the staff file into report.work and runs both phases; the
// outcomes go to the report in the order of the log.
void RunRows(const config::GlobalConf& g, Workers& workers, RunReport& report);

}  // namespace jss::app
